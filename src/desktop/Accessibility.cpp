/*
 * Gives widgets three accessibility aids. ReadAsWindow marks a widget with a dynamic property,
 * which the accessible factory looks up when an interface is requested, so the mark has to be
 * there first. OpenContextMenuOnShiftF10 attaches an event filter that turns the key press into a
 * context menu event. KeepSelectionReadable passes a view's palette through WithReadableHighlight,
 * which walks the highlight colour until ContrastRatio, built on RelativeLuminance, reaches the
 * minimum.
 */
#include "desktop/Accessibility.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// The dynamic property that marks a widget for WindowAccessible.
constexpr char kReadsAsWindow[] = "tolvarReadsAsWindow";

// A widget that ReadAsWindow marked reads as a window, whatever class it is.
QAccessibleInterface* WindowAccessible(const QString&, QObject* object)
{
    if (object && object->isWidgetType() && object->property(kReadsAsWindow).toBool())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    // Null means "not mine": Qt then goes on to its other factories, so unmarked widgets keep
    // their usual interface.
    return nullptr;
}

// Owned by the widget it filters, so it needs no other owner and goes when the widget does.
class ShiftF10Menu final : public QObject {
public:
    explicit ShiftF10Menu(QWidget* widget)
        : QObject(widget)
    {
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // The modifiers must be Shift exactly; Ctrl+Shift+F10, for one, still reaches the widget.
        if (key->key() != Qt::Key_F10 || key->modifiers() != Qt::ShiftModifier)
            return false;
        // A request from the keyboard, as the menu key makes it: a list's is
        // at its current row, in the coordinates of the rows' area.
        auto* widget = static_cast<QWidget*>(watched);
        QWidget* area = widget;
        QPoint pos = widget->rect().center();
        if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
            area = view->viewport();
            pos = view->currentIndex().isValid() ? view->visualRect(view->currentIndex()).center() : area->rect().center();
        }
        QContextMenuEvent request(QContextMenuEvent::Keyboard, pos, area->mapToGlobal(pos), key->modifiers());
        // Sent, not posted: the event lives on the stack and is handled before this returns. The
        // key press is then swallowed.
        QCoreApplication::sendEvent(widget, &request);
        return true;
    }
};

double RelativeLuminance(const QColor& colour)
{
    // Undoes the sRGB gamma of a channel in 0 to 1, since the weights below hold for linear light
    // only.
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

} // namespace

void OpenContextMenuOnShiftF10(QWidget* widget)
{
    new ShiftF10Menu(widget);
}

double ContrastRatio(const QColor& a, const QColor& b)
{
    const double first = RelativeLuminance(a);
    const double second = RelativeLuminance(b);
    // The order of the arguments does not matter. Black and white give (1 + 0.05) / (0 + 0.05) =
    // 21.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QPalette WithReadableHighlight(QPalette palette)
{
    // The disabled group keeps its colours.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        const QColor text = palette.color(group, QPalette::HighlightedText);
        QColor highlight = palette.color(group, QPalette::Highlight);
        // Decided once, before the walk, so the highlight moves away from the text's luminance and
        // cannot swing back and forth.
        const bool darken = RelativeLuminance(text) > RelativeLuminance(highlight);
        // Each step changes the value by 5 %; black or white ends the walk.
        for (int step = 0; step < 100 && ContrastRatio(text, highlight) < kMinimumTextContrast; ++step)
            highlight = darken ? highlight.darker(105) : highlight.lighter(105);
        palette.setColor(group, QPalette::Highlight, highlight);
    }
    return palette;
}

void KeepSelectionReadable(QWidget* view)
{
    view->setPalette(WithReadableHighlight(view->palette()));
}

void ReadAsWindow(QWidget* window)
{
    // A static local, so the factory is installed once however many windows are marked.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(WindowAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    window->setProperty(kReadsAsWindow, true);
}
