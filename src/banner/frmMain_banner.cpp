#include "app/frmMain.h"

#include "banner/BannerReply.h"
#include "platform/Launcher.h"

#include <QLabel>
#include <QMouseEvent>

#include <functional>

namespace {

// Turns a left-button release over the watched widget into a click.
class ClickFilter final : public QObject {
public:
    ClickFilter(QWidget* watched, std::function<void()> onClick)
        : QObject(watched)
        , onClick(std::move(onClick))
    {
        watched->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton
                && static_cast<QWidget*>(watched)->rect().contains(mouse->position().toPoint()))
                onClick();
        }
        return false;
    }

private:
    std::function<void()> onClick;
};

} // namespace

void frmMain::SetUpBanner()
{
    if (Picture1)
        new ClickFilter(Picture1, [this] { Picture1_Click(); });
}

void frmMain::RefreshBanner() {}

void frmMain::Picture1_Click()
{
    // The link comes from the ad server and goes to another program: only a web
    // address is handed on, as the browser's one argument.
    if (!IsWebUrl(sAdLink))
        return;
    if (sBrowser.isEmpty() || !platform::StartProgram(sBrowser, sAdLink))
        platform::OpenUrl(sAdLink);
}
