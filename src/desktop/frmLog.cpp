#include "desktop/frmLog.h"

#include "desktop/Accessibility.h"
#include "platform/Launcher.h"
#include "platform/TrayHost.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QShortcut>

#include <algorithm>
#include <cstdio>

namespace {

// The window's measures are kept in twips, 15 to the pixel at 96 dots per inch.
constexpr int kTwipsPerPixel = 15;
constexpr int Pixels(int twips) { return twips / kTwipsPerPixel; }

constexpr QSize kClientSize{Pixels(4680), Pixels(3090)};
constexpr QSize kInitialLogSize{Pixels(4695), Pixels(3135)};
// The line height that those measures were made for (the usual 9-point font
// at 96 dots per inch); a larger font makes the window larger in proportion.
constexpr double kLayoutLineHeight = 14.0;

void WriteToStandardOutput(const QString& entry)
{
    std::fputs((entry.toLocal8Bit() + '\n').constData(), stdout);
    std::fflush(stdout);
}

} // namespace

LogView::LogView(QWidget* parent)
    : QListView(parent)
{
    setEditTriggers(NoEditTriggers);
    setSelectionMode(ExtendedSelection);
    // Every line has the same height, so the view lays out a long log without measuring each line.
    setUniformItemSizes(true);
    setTextElideMode(Qt::ElideNone);
}

QString LogView::toPlainText() const
{
    QStringList lines;
    for (int row = 0; model() && row < model()->rowCount(); ++row)
        lines.append(model()->index(row, 0).data().toString());
    return lines.join('\n');
}

void LogView::keyPressEvent(QKeyEvent* event)
{
    if (!event->matches(QKeySequence::Copy))
        return QListView::keyPressEvent(event);
    CopySelection();
}

void LogView::CopySelection()
{
    QModelIndexList selected = selectionModel()->selectedRows();
    std::sort(selected.begin(), selected.end());
    QStringList lines;
    for (const QModelIndex& index : selected)
        lines.append(index.data().toString());
    QGuiApplication::clipboard()->setText(lines.join('\n'));
}

frmLog::frmLog(QWidget* owner, const Clock& clock)
    // A sizable window without minimize and maximize boxes, owned by `owner`,
    // which keeps it in front of the owner (a plain Qt::Window gets no owner on X11).
    : QWidget(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                         | Qt::WindowCloseButtonHint)
    , text(clock)
{
    setObjectName(QStringLiteral("frmLog"));
    setWindowTitle(QStringLiteral("Tolvar - Log"));
    ReadAsWindow(this);
    const double scale = std::max(1.0, fontMetrics().height() / kLayoutLineHeight);
    resize(kClientSize * scale);

    txtLog = new LogView(this);
    txtLog->setObjectName(QStringLiteral("txtLog"));
    txtLog->setModel(&text);
    txtLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtLog->setGeometry(QRect(QPoint(0, 0), kInitialLogSize * scale));
    txtLog->setAccessibleName(QStringLiteral("Log"));
    KeepSelectionReadable(txtLog);

    // The text box's context menu: the right button, the menu key or Shift+F10.
    mnuCopy = new QAction(QStringLiteral("&Copy"), txtLog);
    mnuCopy->setObjectName(QStringLiteral("mnuCopy"));
    connect(mnuCopy, &QAction::triggered, txtLog, &LogView::CopySelection);
    mnuOpenHistory = new QAction(QStringLiteral("&Open History"), txtLog);
    mnuOpenHistory->setObjectName(QStringLiteral("mnuOpenHistory"));
    mnuOpenHistory->setEnabled(false);
    connect(mnuOpenHistory, &QAction::triggered, this, &frmLog::OpenHistory);
    txtLog->addActions({mnuCopy, mnuOpenHistory});
    txtLog->setContextMenuPolicy(Qt::ActionsContextMenu);
    OpenContextMenuOnShiftF10(txtLog);

    publishTimer.setSingleShot(true);
    publishTimer.setInterval(kPublishMs);
    connect(&publishTimer, &QTimer::timeout, this, &frmLog::ShowNewEntries);

    // Escape is a close request, as the close box is.
    new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &QWidget::close);
}

void frmLog::StartLog(const QString& entry)
{
    Write(text.Start(entry));
}

void frmLog::OpenHistory()
{
    if (!platform::OpenFile(historyPath))
        AppendLog(QStringLiteral(": The history file %1 could not be opened").arg(QDir::toNativeSeparators(historyPath)));
}

void frmLog::SetHistoryPath(const QString& path)
{
    historyPath = path;
    mnuOpenHistory->setEnabled(!path.isEmpty());
}

// Every entry also goes to standard output and to whoever keeps the history.
void frmLog::Write(const QString& entry)
{
    WriteToStandardOutput(entry);
    emit EntryWritten(entry);
}

void frmLog::AppendLog(const QString& entry)
{
    Write(text.Append(entry));
    // A shown view takes new entries a few times a second, each burst in one
    // go, however many passes of the event loop it spans.
    if (isVisible() && !publishTimer.isActive())
        publishTimer.start();
}

// The view follows new entries while it shows the last one.
void frmLog::ShowNewEntries()
{
    const bool follow = ShowsLastEntry();
    text.PublishRows();
    if (follow)
        txtLog->scrollToBottom();
}

bool frmLog::ShowsLastEntry() const
{
    const QScrollBar* bar = txtLog->verticalScrollBar();
    return bar->value() == bar->maximum();
}

void frmLog::closeEvent(QCloseEvent* event)
{
    if (bQuit) {
        event->accept();
        deleteLater();
        return;
    }
    event->ignore();
    hide();
}

void frmLog::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    text.HoldRows(true);
    if (followOnShow)
        txtLog->scrollToBottom();
}

// A hidden window lays out no line for new entries: it follows them when shown.
void frmLog::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    followOnShow = ShowsLastEntry();
    publishTimer.stop();
    text.HoldRows(false);
}

void frmLog::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Form_Resize();
}

void frmLog::Form_Resize()
{
    // The text box keeps 100 twips of width and 400 twips of height less than
    // the whole window on a frame with 4-pixel borders and a 19-pixel caption
    // (120 and 405 twips), which leaves it the client area. Other desktops
    // draw other frames, often with taller captions, and a Wayland compositor
    // does not tell the size of its frame at all: so the text box takes the
    // client area itself, whatever the frame, and its scroll bar shows whole.
    txtLog->resize(size());
}
