/*
 * Checks the two text rules behind the banner with tables of inputs. `ReadBannerReply` takes the
 * fifth line of an endpoint's reply and splits it at "###" into an image URL and a link, or gives
 * nothing when the line or the image URL does not qualify. `IsWebUrl` decides whether a text is an
 * absolute http or https address.
 */
#include "banner/BannerReply.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

namespace {

// An `expected` without a value means that the reply has to be refused as a whole.
struct ReplyCase {
    const char* name;
    QString reply;
    std::optional<BannerLine> expected;
};

const QString kHead = QStringLiteral("line 0\nline 1\nline 2\nline 3\n");

TEST(BannerReply, ReadsLineFourFieldsZeroAndOne)
{
    const QString image = QStringLiteral("http://127.0.0.1/banner.gif");
    const QString link = QStringLiteral("https://example.test/click?id=7");
    const std::vector<ReplyCase> cases = {
        {"line feeds", kHead + image + "###" + link + "\nline 5\n", BannerLine{image, link}},
        {"no end of line", kHead + image + "###" + link, BannerLine{image, link}},
        {"CR LF: the carriage return is not part of the link",
         "0\r\n1\r\n2\r\n3\r\n" + image + "###" + link + "\r\n5\r\n", BannerLine{image, link}},
        {"three fields: the third is ignored", kHead + image + "###" + link + "###extra\r\n", BannerLine{image, link}},
        {"empty link", kHead + image + "###\n", BannerLine{image, ""}},
        {"other lines hold ###", "a###b\n\n\n\n" + image + "###" + link + "\nc###d", BannerLine{image, link}},
        {"only a carriage return cuts nothing", "0\r1\r2\r3\r" + image + "###" + link, std::nullopt},
        {"fewer than five lines", "0\n1\n2\n" + image + "###" + link + "\n", std::nullopt},
        {"empty line 4", kHead, std::nullopt},
        {"empty reply", "", std::nullopt},
        {"line 4 without ###", kHead + image + " " + link + "\n", std::nullopt},
        {"image URL with another scheme", kHead + "file:///etc/passwd###" + link, std::nullopt},
        {"image URL as data", kHead + "data:image/gif;base64,R0lGOD###" + link, std::nullopt},
        {"relative image URL", kHead + "/banner.gif###" + link, std::nullopt},
        {"empty image URL", kHead + "###" + link, std::nullopt},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<BannerLine> read = ReadBannerReply(c.reply);
        // Stopping here on a mismatch keeps the block below from reading `expected` when it holds
        // nothing.
        ASSERT_EQ(read.has_value(), c.expected.has_value());
        if (read) {
            EXPECT_EQ(read->imageUrl, c.expected->imageUrl);
            EXPECT_EQ(read->link, c.expected->link);
        }
    }
}

TEST(BannerReply, OnlyAbsoluteHttpAndHttpsAreWebUrls)
{
    const std::vector<std::pair<QString, bool>> cases = {
        {"http://example.test/", true},
        {"https://example.test/a?b=c#d", true},
        {"HTTP://127.0.0.1:8080/x", true},
        {"http://[::1]/", true},
        {"http://example.test/say\"hi\"", true},
        {"", false},
        {"-http://example.test/", false},
        {"--new-window", false},
        {"-", false},
        {" http://example.test/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"data:text/html,hi", false},
        {"ftp://example.test/", false},
        {"http:/example.test", false},
        {"http:example.test", false},
        {"http://", false},
        {"example.test", false},
        {"//example.test/", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(IsWebUrl(text), expected) << text.toStdString();
}

} // namespace
