#include "banner/modDownload.h"

#include "net/Inet.h"

#include <QFile>

namespace modDownload {

bool DownloadFile(Inet& inet, const QString& url, const QString& path)
{
    const std::optional<QByteArray> body = inet.FetchBytes(url, kBannerTimeoutMs, kBannerImageMaxBytes);
    if (!body)
        return false;
    // Truncate: a left-over longer file must not leave its tail behind the new bytes.
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(*body) == body->size()
        && file.flush();
}

} // namespace modDownload
