#pragma once

#include <QString>

#include <optional>

// What the ad endpoint's reply names: the banner image and the click-through link.
struct BannerLine {
    QString imageUrl;
    QString link;
};

// Reads the banner line of an ad endpoint reply. The reply is cut into lines at
// each line feed; line 4 (counting from 0) holds the image URL, "###" and the
// link, and anything after a second "###" is ignored. A carriage return ending
// the line (a CR LF reply) is not part of the link. Nothing comes back when the
// reply has fewer than five lines, the line has no "###", or the image URL is
// not one that may be fetched (see IsWebUrl).
std::optional<BannerLine> ReadBannerReply(const QString& reply);

// True for an absolute http or https URL with a host: the only kind of address
// from the endpoint that is fetched or handed to a browser. Text that a program
// would read as an option ("-...") or another scheme (file:, data:, ...) is not.
bool IsWebUrl(const QString& text);
