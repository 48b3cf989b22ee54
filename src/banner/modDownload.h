#pragma once

#include <QString>

class Inet;

namespace modDownload {

// Limits of every banner transfer, so that a slow, endless or oversized answer
// of the ad endpoint is given up on instead of holding up the program.
inline constexpr int kBannerTimeoutMs = 10'000;
inline constexpr qint64 kBannerReplyMaxBytes = 64 * 1024;
inline constexpr qint64 kBannerImageMaxBytes = 2 * 1024 * 1024;

// Fetches url (blocking, within the banner limits) and stores its body at path,
// replacing the whole of any file there. False when the transfer failed or the
// file could not be written.
bool DownloadFile(Inet& inet, const QString& url, const QString& path);

} // namespace modDownload
