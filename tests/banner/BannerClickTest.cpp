/*
 * Drives the banner label of a real main window and checks what opening its link starts. The
 * fixture builds the window over a temporary home and writes a shell script there that acts as the
 * browser and records each start in a file. A test sets `sBrowser` and `sAdLink`, clicks or
 * presses a key, and then reads one of two records: the script's files through `WaitForCalls`, or
 * the URLs that reached the desktop's handlers through `urls`. Browser starts are separate
 * processes and have to be waited for, while the handlers have been called by the time the click
 * returns.
 */
#include "app/frmMain.h"
#include "support/Fakes.h"
#include "support/TempHome.h"
#include "support/TestContext.h"

#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Receives the URLs that the system's own way of opening them would get.
class UrlRecorder final : public QObject {
    Q_OBJECT

public:
    // The handlers are registered for the whole process, so one recorder at a time can hold these
    // schemes. Qt calls the slot by its name, so "Open" has to stay a slot that takes one QUrl.
    UrlRecorder()
    {
        for (const char* scheme : {"http", "https", "file", "javascript", "data"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "Open");
    }
    ~UrlRecorder() override
    {
        // The list has to match the constructor's. A scheme left registered would still point at
        // this object after its end.
        for (const char* scheme : {"http", "https", "file", "javascript", "data"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    QStringList opened;

public slots:
    void Open(const QUrl& url) { opened << url.toString(); }
};

class BannerClick : public ::testing::Test {
protected:
    BannerClick()
    {
        // The context is built from `home`, `clock` and `random`, and the window from the context.
        // The members are declared in that same order, so the window is destroyed before the
        // things it was built on.
        context = TestContext(home.ProgramPath(), clock, random);
        window = std::make_unique<frmMain>(context);

        // A stand-in browser: each start writes its arguments, NUL-terminated, to a file of its own.
        QDir().mkpath(Calls());
        // printf repeats its format for each argument, so a start with `a` and `b` writes a, NUL,
        // b, NUL. NUL cannot occur inside an argument, which makes spaces, quotes and line feeds
        // in a link recoverable. mktemp gives each start a new name, so two quick clicks do not
        // overwrite each other's record.
        home.WriteFile(Browser(),
            "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$(mktemp '" + Calls().toUtf8() + "/call.XXXXXX')\"\n");
        // The script can be started as a program only with the execute permission.
        QFile::setPermissions(Browser(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString Browser() const { return home.Path() + "/bin/standin-browser"; }
    QString Calls() const { return home.Path() + "/calls"; }

    void ClickBanner() { QTest::mouseClick(window->Picture1, Qt::LeftButton); }

    // The argument lists of the browser starts, once `count` have been recorded.
    QList<QStringList> WaitForCalls(qsizetype count)
    {
        // The list is filled by the polling below and returned even when the time runs out, so a
        // caller has to check its size or contents. The files come sorted by their random names,
        // so the order of the lists says nothing about the order of the starts.
        QList<QStringList> calls;
        (void)QTest::qWaitFor([&] {
            const QStringList files = QDir(Calls()).entryList(QDir::Files);
            // Each poll reads the folder afresh; without this, calls seen in an earlier poll would
            // be counted again.
            calls.clear();
            for (const QString& file : files) {
                const QByteArray content = home.ReadFile(Calls() + "/" + file);
                // mktemp creates the file before printf fills it, so an empty file or one without
                // its last NUL belongs to a script that is still at work. The whole poll is then
                // given up and repeated.
                if (!content.endsWith('\0'))
                    return false; // still being written
                QStringList arguments;
                // The last NUL ends an argument and does not separate two. Left in place, it would
                // make the split of a, NUL, b, NUL yield a third, empty argument.
                for (const QByteArray& argument : content.chopped(1).split('\0'))
                    arguments << QString::fromUtf8(argument);
                calls << arguments;
            }
            // More calls than asked for also end the wait, so a surplus start that is already
            // recorded shows up in the caller's comparison.
            return calls.size() >= count;
        }, 10000);
        return calls;
    }

    TempHome home;
    FixedClock clock;
    ScriptedRandom random;
    AppContext context;
    std::unique_ptr<frmMain> window;
    UrlRecorder urls;
};

TEST_F(BannerClick, StartsTheBrowserOncePerClickWithTheLinkAsItsOneArgument)
{
    window->sBrowser = Browser();
    // The space, the quotes, `$(...)`, the semicolon and the backticks would each change the
    // argument list if the link went through a shell or were split into words.
    window->sAdLink = QStringLiteral("http://127.0.0.1/click?a=1&b=\"quoted\" $(touch x);`y`");
    ClickBanner();
    ClickBanner();

    const QList<QStringList> calls = WaitForCalls(2);
    ASSERT_EQ(calls.size(), 2);
    for (const QStringList& arguments : calls)
        EXPECT_EQ(arguments, QStringList{window->sAdLink});
    // The browser took the link, so it must not be opened a second time through the desktop.
    EXPECT_TRUE(urls.opened.isEmpty());
}

TEST_F(BannerClick, EnterAndSpaceOnTheFocusedBannerOpenTheLinkAsAClickDoes)
{
    window->sBrowser = Browser();
    window->sAdLink = QStringLiteral("http://127.0.0.1/click");
    QTest::keyClick(window->Picture1, Qt::Key_A); // no other key
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space})
        QTest::keyClick(window->Picture1, key);

    const QList<QStringList> calls = WaitForCalls(3);
    // Three lists of one argument each: one for Return, one for the keypad's Enter and one for
    // Space.
    EXPECT_EQ(calls, QList<QStringList>(3, {window->sAdLink}));
}

TEST_F(BannerClick, RefusesEveryLinkThatIsNotAWebAddress)
{
    window->sBrowser = Browser();
    // The cases cover an empty link, text that a browser would take for an option, schemes other
    // than http and https, and a host name without a scheme.
    for (const QString& link : {QString(), QStringLiteral("-new-window"), QStringLiteral("--help"),
             QStringLiteral("file:///etc/passwd"), QStringLiteral("javascript:alert(1)"),
             QStringLiteral("data:text/html,hi"), QStringLiteral("www.example.test")}) {
        window->sAdLink = link;
        ClickBanner();
    }
    // A last click that is let through shows that the ones before started nothing.
    window->sAdLink = QStringLiteral("https://127.0.0.1/last");
    ClickBanner();

    const QList<QStringList> calls = WaitForCalls(1);
    EXPECT_EQ(calls, QList<QStringList>{{QStringLiteral("https://127.0.0.1/last")}});
    EXPECT_TRUE(urls.opened.isEmpty());
}

TEST_F(BannerClick, OpensTheLinkTheSystemWayWithoutAStartableBrowser)
{
    // Three settings give no browser that can start: an empty path, a path where nothing exists,
    // and a file that is there but is given no execute permission.
    const QString notExecutable = home.Path() + "/not-executable";
    home.WriteFile(notExecutable, "#!/bin/sh\n");
    for (const QString& browser : {QString(), home.Path() + "/missing", notExecutable}) {
        SCOPED_TRACE(browser.toStdString());
        // The recorder lives as long as the test, so the URL of the round before has to go first.
        urls.opened.clear();
        window->sBrowser = browser;
        window->sAdLink = QStringLiteral("https://127.0.0.1/click");
        ClickBanner();
        EXPECT_EQ(urls.opened, QStringList{QStringLiteral("https://127.0.0.1/click")});
    }
}

} // namespace

#include "BannerClickTest.moc"
#include "support/QtPrint.h"
