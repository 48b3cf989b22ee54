// The ad endpoint's reply is outside input: reading it must never crash, and
// whatever it yields must be a web address to fetch.
#include "banner/BannerReply.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString reply = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<BannerLine> banner = ReadBannerReply(reply);
    if (banner && !IsWebUrl(banner->imageUrl))
        std::abort();
    return 0;
}
