/*
 * Checks `DownloadFile` against a local HTTP server: a body that arrives whole and within the size
 * limit is stored byte for byte, and any other outcome returns false. The second test also expects
 * that a failed download leaves no file behind.
 */
#include "banner/modDownload.h"
#include "net/Inet.h"
#include "support/LoopbackHttpServer.h"
#include "support/QtPrint.h"
#include "support/TempHome.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

TEST(DownloadFile, StoresExactlyTheBodyWithinTheSizeLimit)
{
    TempHome home;
    LoopbackHttpServer server;
    Inet inet;
    const QString path = home.ProgramFolder() + "/temp.gif";
    // The left-over file is longer than the short body, so its tail would show if the file were
    // written over without being cut first.
    const QByteArray stale(4096, 'x');

    struct Case {
        const char* name;
        QByteArray body;
        bool stored;
    };
    // The limit itself is still allowed; one byte more is refused.
    const std::vector<Case> cases = {
        {"short body over a longer left-over file", "GIF89a new", true},
        {"empty body", "", true},
        {"exactly the limit", QByteArray(modDownload::kBannerImageMaxBytes, 'a'), true},
        {"one byte past the limit", QByteArray(modDownload::kBannerImageMaxBytes + 1, 'a'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        home.WriteFile(path, stale);
        server.Answer("/image", 200, "OK", c.body);
        EXPECT_EQ(modDownload::DownloadFile(inet, server.Url("/image"), path), c.stored);
        // After a refusal the contents of the file are left unchecked, as just the return value
        // matters there.
        if (c.stored) {
            EXPECT_EQ(home.ReadFile(path), c.body);
        }
    }
}

TEST(DownloadFile, FailsWhenTheBodyCannotBeFetchedOrStored)
{
    TempHome home;
    LoopbackHttpServer server;
    Inet inet;
    // This body can be fetched, so the case with the missing folder fails at storing and not at
    // the transfer.
    server.Answer("/image", 200, "OK", "GIF89a");
    server.StreamForever("/endless");
    const QString path = home.ProgramFolder() + "/temp.gif";

    struct Case {
        const char* name;
        QString url;
        QString path;
    };
    const std::vector<Case> cases = {
        {"not found", server.Url("/missing"), path},
        {"nothing listening", LoopbackHttpServer::ClosedPortUrl(), path},
        {"endless body", server.Url("/endless"), path},
        {"folder missing", server.Url("/image"), home.Path() + "/no-such-folder/temp.gif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(modDownload::DownloadFile(inet, c.url, c.path));
        // Three of the cases share one path, so a partial file from one would also make the
        // following ones fail.
        EXPECT_FALSE(QFile::exists(c.path));
    }
}

} // namespace
