/*
 * Checks which program the default browser lookup names for different desktop settings. Each case
 * fills a fresh temporary home with scripts and .desktop entries and registers defaults through
 * the real xdg-mime tool. It then runs the lookup in a separate probe process and compares the
 * path that the probe prints. Preparation has to be complete before `Lookup`, since the probe
 * reads the settings as it finds them.
 */
#include "support/QtPrint.h"
#include "support/TempHome.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// A prepared home: stand-in applications with their .desktop entries, the
// defaults chosen with xdg-mime, and no system-wide applications at all.
class BrowserHome {
public:
    // The folders have to exist before the probe runs. The one for system data stays empty on
    // purpose, and the temporary one is later checked for left-over files.
    BrowserHome()
    {
        QDir().mkpath(Bin());
        QDir().mkpath(Temp());
        QDir().mkpath(home.Path() + "/no-system-data");
    }

    QString Path() const { return home.Path(); }
    QString Bin() const { return home.Path() + "/bin"; }
    QString Temp() const { return home.Path() + "/tmp"; }

    // An executable script and an entry whose Exec names it as given.
    void AddApplication(const QString& desktopName, const QString& execName, const QString& scriptPath)
    {
        // An empty script path writes the entry alone, which gives an application whose executable
        // is missing.
        if (!scriptPath.isEmpty()) {
            home.WriteFile(scriptPath, "#!/bin/sh\nexit 0\n");
            QFile::setPermissions(scriptPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // This is the per-user folder for desktop entries. `%u` marks the place of the URL in the
        // command, so it is not an argument of the application's own.
        home.WriteFile(home.Path() + "/.local/share/applications/" + desktopName,
            "[Desktop Entry]\nType=Application\nName=" + desktopName.toUtf8() + "\nExec=" + execName.toUtf8()
                + " %u\n");
    }

    // The ASSERT macros need a function that returns void, and a failure in one leaves just this
    // function: the case itself goes on to its lookup.
    void SetDefault(const QString& desktopName, const QStringList& types)
    {
        QProcess xdgMime;
        // With two types the command reads, for example, `xdg-mime default web.desktop
        // x-scheme-handler/http text/html`, which makes one application the default for both.
        xdgMime.start(QStringLiteral("xdg-mime"), QStringList{"default", desktopName} + types);
        ASSERT_TRUE(xdgMime.waitForFinished());
        ASSERT_EQ(xdgMime.exitCode(), 0) << xdgMime.readAllStandardError().toStdString();
    }

    QString Lookup()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), Bin() + ":/usr/bin:/bin");
        env.insert(QStringLiteral("XDG_DATA_DIRS"), home.Path() + "/no-system-data");
        // A temporary file made by the lookup would land in this folder, where the test looks for
        // it afterwards.
        env.insert(QStringLiteral("TMPDIR"), Temp());
        QProcess probe;
        probe.setProcessEnvironment(env);
        // The path of the probe program comes in as a macro that the build has to define as a
        // string literal.
        probe.start(QStringLiteral(TOLVAR_DEFAULT_BROWSER_PROBE), {});
        EXPECT_TRUE(probe.waitForFinished());
        // A probe that crashed or aborted (a sanitizer's report) would look
        // like "no browser" by its empty answer.
        const std::string errors = probe.readAllStandardError().toStdString();
        EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << errors;
        EXPECT_EQ(probe.exitCode(), 0) << errors;
        // The probe writes its answer in the local 8-bit encoding and without a line feed, so it
        // is decoded the same way and needs no trimming.
        return QString::fromLocal8Bit(probe.readAllStandardOutput());
    }

private:
    TempHome home;
};

TEST(DefaultBrowser, FindsTheHttpHandlerElseTheHtmlHandlerAsAnExecutablePath)
{
    struct Case {
        const char* name;
        std::function<QString(BrowserHome&)> prepare; // returns the expected path
    };
    const std::vector<Case> cases = {
        {"http handler on the PATH", [](BrowserHome& h) {
             // Both applications can be started, so the result shows that the handler for http
             // goes before the one for text/html.
             h.AddApplication("web.desktop", "standin-web", h.Bin() + "/standin-web");
             h.AddApplication("editor.desktop", "standin-editor", h.Bin() + "/standin-editor");
             h.SetDefault("web.desktop", {"x-scheme-handler/http"});
             h.SetDefault("editor.desktop", {"text/html"});
             return h.Bin() + "/standin-web";
         }},
        {"http handler by absolute path", [](BrowserHome& h) {
             // The script lies outside the folders on PATH, so it can be found only by the full
             // path in its Exec line.
             const QString path = h.Path() + "/apps/standin-web";
             h.AddApplication("web.desktop", path, path);
             h.SetDefault("web.desktop", {"x-scheme-handler/http", "text/html"});
             return path;
         }},
        {"no http handler: the text/html handler", [](BrowserHome& h) {
             h.AddApplication("editor.desktop", "standin-editor", h.Bin() + "/standin-editor");
             h.SetDefault("editor.desktop", {"text/html"});
             return h.Bin() + "/standin-editor";
         }},
        {"http handler missing its executable: the text/html handler", [](BrowserHome& h) {
             // The entry is registered, but no file named standin-gone is created.
             h.AddApplication("web.desktop", "standin-gone", QString());
             h.AddApplication("editor.desktop", "standin-editor", h.Bin() + "/standin-editor");
             h.SetDefault("web.desktop", {"x-scheme-handler/http"});
             h.SetDefault("editor.desktop", {"text/html"});
             return h.Bin() + "/standin-editor";
         }},
        {"http handler that launches the browser with arguments of its own: the text/html handler",
         [](BrowserHome& h) {
             // The launcher exists and is executable, so the refusal comes from its extra
             // arguments. A result that is just a path could not carry `run org.example.Browser`
             // along.
             h.AddApplication("web.desktop", "standin-launcher run org.example.Browser", h.Bin() + "/standin-launcher");
             h.AddApplication("editor.desktop", "standin-editor", h.Bin() + "/standin-editor");
             h.SetDefault("web.desktop", {"x-scheme-handler/http"});
             h.SetDefault("editor.desktop", {"text/html"});
             return h.Bin() + "/standin-editor";
         }},
        {"no handler at all", [](BrowserHome&) { return QString(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new home for each case keeps the entries and defaults of one case out of the next.
        BrowserHome home;
        const QString expected = c.prepare(home);
        EXPECT_EQ(home.Lookup(), expected);
        // The lookup asks by type: it leaves no probe file behind.
        EXPECT_TRUE(QDir(home.Temp()).isEmpty());
    }
}

} // namespace
