/*
 * Runs the whole banner refresh of a real main window against a local HTTP server. `RefreshBanner`
 * asks the endpoint for a reply, fetches the image named in it by way of temp.gif, and puts the
 * picture and the link on the window. Each test first sets the server's answers, then calls the
 * refresh, and then looks at the pixels, the link, the log and the temporary file. The refresh
 * works without running events, so effects that are queued, such as the log entry, appear after
 * `processEvents`.
 */
#include "app/frmMain.h"
#include "desktop/frmLog.h"
#include "support/Fakes.h"
#include "support/LoopbackHttpServer.h"
#include "support/QtPrint.h"
#include "support/TempHome.h"
#include "support/TestContext.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

const QString kEndpoint = QStringLiteral("/tolvar/ads/Ads.php");

// A 6x3 GIF filled with #1060c0.
const QByteArray kGif = QByteArray::fromHex("47494638396106000300f000001060c000000021f90400000000002c"
                                             "0000000006000300000204848f7905003b");

// The same GIF in another colour: a file of the same size.
QByteArray RecolouredGif(QColor color)
{
    // In a GIF, 6 bytes of signature and 7 of screen description come before the colour table, so
    // bytes 13, 14 and 15 are the red, green and blue of its first colour. The change is made to a
    // copy, and `kGif` keeps its own.
    QByteArray gif = kGif;
    gif[13] = char(color.red());
    gif[14] = char(color.green());
    gif[15] = char(color.blue());
    return gif;
}

QByteArray Png(QSize size, QColor color)
{
    // PNG loses nothing and this format has no transparency, so the colour read back from the
    // shown banner can be compared exactly.
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

// An endpoint reply: four lines of anything, the banner line, one more line.
QByteArray Reply(const QString& bannerLine, const QByteArray& eol = "\n")
{
    return "Tolvar ads" + eol + "1" + eol + "###" + eol + "3" + eol + bannerLine.toUtf8() + eol + "5" + eol;
}

class RefreshBanner : public ::testing::Test {
protected:
    // The server is a member and is running by the time this body asks for its port.
    RefreshBanner() { window = MakeWindow("127.0.0.1:" + QString::number(server.Port())); }

    std::unique_ptr<frmMain> MakeWindow(const QString& adHost)
    {
        context = TestContext(home.ProgramPath(), clock, random);
        context.adHost = adHost;
        return std::make_unique<frmMain>(context);
    }

    QString TempGif() const { return home.ProgramFolder() + "/temp.gif"; }

    // The banner as shown: its size and the colour of its first pixel.
    std::pair<QSize, QColor> Shown() const
    {
        // With no banner shown, this gives an empty size and an invalid colour, since a null image
        // has no first pixel to read.
        const QImage image = window->Picture1->pixmap().toImage();
        return {image.size(), image.isNull() ? QColor() : image.pixelColor(0, 0)};
    }

    bool Requested(const QString& path) const
    {
        // The list is fetched once, because `begin` and `end` have to come from the same list.
        const QList<LoopbackHttpServer::Request> requests = server.Requests();
        return std::any_of(requests.begin(), requests.end(),
            [&](const LoopbackHttpServer::Request& r) { return r.target == path.toUtf8(); });
    }

    TempHome home;
    LoopbackHttpServer server;
    FixedClock clock;
    ScriptedRandom random;
    AppContext context;
    std::unique_ptr<frmMain> window;
};

TEST_F(RefreshBanner, ShowsTheNamedImageAndKeepsTheLink)
{
    struct Case {
        const char* name;
        QByteArray image;
        QString fields; // after the image URL and "###"
        QByteArray eol;
        QString link;
        std::pair<QSize, QColor> shown;
    };
    // The order of the first two cases matters. Both images pass through temp.gif and have the
    // same size in bytes, so an image cached by file name and size would show the first colour
    // again.
    const std::vector<Case> cases = {
        {"line feeds, a GIF", kGif, "http://127.0.0.1/click?id=1", "\n", "http://127.0.0.1/click?id=1",
         {{6, 3}, QColor(0x10, 0x60, 0xc0)}},
        {"a file of the same size right after", RecolouredGif(QColor(0x20, 0xa0, 0x40)), "http://127.0.0.1/2", "\n",
         "http://127.0.0.1/2", {{6, 3}, QColor(0x20, 0xa0, 0x40)}},
        {"CR LF: the link has no carriage return", Png({473, 65}, Qt::red), "https://127.0.0.1/a b\"c",
         "\r\n", "https://127.0.0.1/a b\"c", {{473, 65}, Qt::red}},
        {"three fields: the third is ignored", Png({20, 10}, Qt::green), "http://127.0.0.1/x###third",
         "\r\n", "http://127.0.0.1/x", {{20, 10}, Qt::green}},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A path of its own for each image means that `Requested` cannot be satisfied by a fetch
        // from an earlier round.
        const QString imagePath = "/image" + QString::number(++serial);
        server.Answer(imagePath, 200, "OK", c.image);
        server.Answer(kEndpoint, 200, "OK", Reply(server.Url(imagePath) + "###" + c.fields, c.eol));
        // A longer file left over from an interrupted refresh does not spoil the image.
        home.WriteFile(TempGif(), QByteArray(64 * 1024, '\xff'));

        // The refresh waits without running events: a due timer fires only afterwards.
        bool timerFired = false;
        // The lambda refers to a local variable of this round, so the timer has to fire in the
        // `processEvents` call below, before the variable goes out of scope.
        QTimer::singleShot(0, [&] { timerFired = true; });
        window->RefreshBanner();
        EXPECT_FALSE(timerFired);
        QCoreApplication::processEvents();

        EXPECT_TRUE(Requested(imagePath));
        EXPECT_EQ(window->sAdLink, c.link);
        EXPECT_EQ(window->Picture1->accessibleDescription(), c.link); // what a screen reader says of it
        EXPECT_EQ(Shown(), c.shown);
        EXPECT_FALSE(QFile::exists(TempGif()));
    }
}

TEST_F(RefreshBanner, KeepsThePreviousBannerWhenTheRefreshCannotComplete)
{
    // A complete refresh comes first, so that there is a picture and a link which the failures
    // could spoil.
    server.Answer("/good.png", 200, "OK", Png({10, 10}, Qt::blue));
    server.Answer(kEndpoint, 200, "OK", Reply(server.Url("/good.png") + "###http://127.0.0.1/good"));
    window->RefreshBanner();
    const std::pair<QSize, QColor> previous{{10, 10}, Qt::blue};
    ASSERT_EQ(Shown(), previous);

    const QString localImage = home.Path() + "/local.png";
    // The local file is a valid image, so its URL is refused for its scheme and not for what it
    // holds.
    home.WriteFile(localImage, Png({5, 5}, Qt::yellow));
    server.Answer("/text", 200, "OK", "this is not an image");
    // The picture at the front is intact and the 2 MiB of zeros after it would not stop a decoder,
    // so the size is what rules it out.
    server.Answer("/huge.png", 200, "OK", Png({5, 5}, Qt::yellow) + QByteArray(2 * 1024 * 1024, '\0'));
    server.StreamForever("/endless");
    server.NeverAnswer("/silent");

    struct Case {
        const char* name;
        std::function<void()> serve;
    };
    const auto reply = [&](const QString& line) {
        // The line is captured by value because the parameter is gone by the time the case calls
        // the lambda. The server outlives the cases and is captured by reference.
        return [&, line] { server.Answer(kEndpoint, 200, "OK", Reply(line)); };
    };
    const QString link = "###http://127.0.0.1/new";
    // Each case spoils one step and leaves the rest in order. The endpoint error, for one, carries
    // a reply that would be accepted with status 200.
    const std::vector<Case> cases = {
        {"endpoint error", [&] { server.Answer(kEndpoint, 500, "Internal Server Error", Reply(server.Url("/good.png") + link)); }},
        {"fewer than five lines", [&] { server.Answer(kEndpoint, 200, "OK", "0\n1\n2\n" + server.Url("/good.png").toUtf8() + link.toUtf8()); }},
        {"no ###", reply(server.Url("/good.png") + " http://127.0.0.1/new")},
        {"image URL of another scheme", reply(QUrl::fromLocalFile(localImage).toString() + link)},
        {"image not found", reply(server.Url("/missing.png") + link)},
        {"image is not an image", reply(server.Url("/text") + link)},
        {"image past the size limit", reply(server.Url("/huge.png") + link)},
        {"image never ends", reply(server.Url("/endless") + link)},
        {"reply never ends", [&] { server.StreamForever(kEndpoint); }},
        {"reply never comes (time limit)", [&] { server.NeverAnswer(kEndpoint); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.serve();
        window->RefreshBanner();
        // The picture and the link belong together: a new link under the old picture would be as
        // wrong as the reverse, so both are checked after each failure.
        EXPECT_EQ(Shown(), previous);
        EXPECT_EQ(window->sAdLink, "http://127.0.0.1/good");
        EXPECT_FALSE(QFile::exists(TempGif()));
    }
}

TEST_F(RefreshBanner, AFailedTransferIsLoggedOnceEventsRun)
{
    window->RefreshBanner(); // the endpoint answers 404
    // The failure is already known here, but its log entry is not written until events run.
    EXPECT_FALSE(window->Log()->txtLog->toPlainText().contains(" ===> ERROR:"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->Log()->txtLog->toPlainText().contains(" ===> ERROR:404,Not Found"));
}

TEST_F(RefreshBanner, LeavesTheBannerEmptyWhenTheEndpointIsDown)
{
    // Only the port of this URL is needed, as the window puts its own path after the host.
    const QUrl closed(LoopbackHttpServer::ClosedPortUrl());
    // The new window has never shown a banner, so the empty picture and link below are its initial
    // state, kept through a failed refresh.
    window = MakeWindow("127.0.0.1:" + QString::number(closed.port()));
    window->RefreshBanner();
    EXPECT_TRUE(window->Picture1->pixmap().isNull());
    EXPECT_TRUE(window->sAdLink.isEmpty());
}

} // namespace
