#include "desktop/frmLog.h"

#include "platform/TrayHost.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QShortcut>

#include <algorithm>
#include <cstdio>

namespace {

// The window's measures are kept in twips, 15 to the pixel at 96 dots per inch.
constexpr int kTwipsPerPixel = 15;
constexpr int Pixels(int twips) { return twips / kTwipsPerPixel; }
constexpr int Twips(int pixels) { return pixels * kTwipsPerPixel; }

constexpr QSize kClientSize{Pixels(4680), Pixels(3090)};
constexpr QSize kInitialLogSize{Pixels(4695), Pixels(3135)};
constexpr int kWidthMargin = 100;  // twips between the outer width and the text box's
constexpr int kHeightMargin = 400; // twips between the outer height and the text box's

void WriteToStandardOutput(const QString& entry)
{
    std::fputs((entry.toLocal8Bit() + '\n').constData(), stdout);
    std::fflush(stdout);
}

} // namespace

frmLog::frmLog(QWidget* owner, const Clock& clock)
    // A sizable window without minimize and maximize boxes, owned by `owner`,
    // which keeps it in front of the owner (a plain Qt::Window gets no owner on X11).
    : QWidget(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                         | Qt::WindowCloseButtonHint)
    , text(clock)
{
    setObjectName(QStringLiteral("frmLog"));
    setWindowTitle(QStringLiteral("Tolvar - Log"));
    resize(kClientSize);

    txtLog = new QPlainTextEdit(this);
    txtLog->setObjectName(QStringLiteral("txtLog"));
    txtLog->setReadOnly(true);
    txtLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtLog->setGeometry(QRect(QPoint(0, 0), kInitialLogSize));

    // Escape is a close request, as the close box is.
    new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &QWidget::close);
}

void frmLog::StartLog(const QString& entry)
{
    const QString line = text.Start(entry);
    txtLog->setPlainText(line);
    WriteToStandardOutput(line);
}

void frmLog::AppendLog(const QString& entry)
{
    // One block more at the end: the cost does not grow with the log.
    const QString line = text.Append(entry);
    txtLog->appendPlainText(line);
    WriteToStandardOutput(line);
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

void frmLog::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Form_Resize();
}

// The window system may tell the frame's size only once the window is shown
// and placed, so the rule runs again then.
void frmLog::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    Form_Resize();
}

void frmLog::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    Form_Resize();
}

// The text box stays 100 twips narrower and 400 twips shorter than the whole
// window, frame and caption included, and never goes below zero. A Wayland
// compositor that draws the frame does not tell its size; there the text box
// fills the window, as it does where the frame is measured.
void frmLog::Form_Resize()
{
    const QSize outer = frameGeometry().size();
    if (outer == size() && platform::IsWaylandClient()) {
        txtLog->resize(outer);
        return;
    }
    txtLog->resize(std::max(0, Pixels(Twips(outer.width()) - kWidthMargin)),
                   std::max(0, Pixels(Twips(outer.height()) - kHeightMargin)));
}
