#include "app/frmMain.h"

#include "banner/BannerReply.h"
#include "banner/modDownload.h"
#include "net/Inet.h"
#include "platform/Launcher.h"

#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>

namespace {

// The image in the file, in whatever format its contents show. Read afresh every
// time: QPixmap::load would answer from its cache for a file of the same name,
// size and second of modification.
QImage ReadImage(const QString& path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return reader.read();
}

} // namespace

void frmMain::SetUpBanner()
{
    connect(Picture1, &BannerLabel::Clicked, this, &frmMain::Picture1_Click);
}

void frmMain::RefreshBanner()
{
    // Without an endpoint the banner keeps its first contents and nothing goes on the network.
    if (context.adHost.isEmpty())
        return;
    const std::optional<QString> reply = Inet1->FetchText(
        "http://" + context.adHost + "/tolvar/ads/Ads.php", modDownload::kBannerTimeoutMs,
        modDownload::kBannerReplyMaxBytes);
    const std::optional<BannerLine> banner = reply ? ReadBannerReply(*reply) : std::nullopt;
    if (!banner)
        return;

    // The image goes through a file in the program's folder (the user's cache
    // folder for the installed copy) whatever its format; the file lives only for
    // this refresh. A refresh that fails anywhere keeps the previous picture and link.
    const QString imagePath = context.TempImagePath();
    QImage picture;
    if (modDownload::DownloadFile(*Inet1, banner->imageUrl, imagePath))
        picture = ReadImage(imagePath);
    QFile::remove(imagePath);
    if (picture.isNull())
        return;
    sAdLink = banner->link;
    Picture1->setPixmap(QPixmap::fromImage(picture));
    // A screen reader tells where the banner leads.
    Picture1->setAccessibleDescription(sAdLink);
}

void frmMain::Picture1_Click()
{
    // The link comes from the ad server and goes to another program: only a web
    // address is handed on, as the browser's one argument.
    if (!IsWebUrl(sAdLink))
        return;
    if (sBrowser.isEmpty() || !platform::StartProgram(sBrowser, sAdLink))
        platform::OpenUrl(sAdLink);
}
