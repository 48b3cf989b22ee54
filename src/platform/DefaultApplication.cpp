#include <gio/gio.h>

#include "platform/DefaultApplication.h"

namespace platform {

namespace {

// True when the application's command line is its program and at most the
// field code for the URL or file it opens. A launcher that runs the real program
// with arguments of its own (flatpak run, env, a sandbox) is no browser to hand
// a link to.
bool RunsItsProgramAlone(GAppInfo* appInfo)
{
    const char* commandLine = g_app_info_get_commandline(appInfo);
    if (!commandLine)
        return true;
    gchar** argv = nullptr;
    if (!g_shell_parse_argv(commandLine, nullptr, &argv, nullptr))
        return false;
    bool alone = true;
    for (gchar** argument = argv + 1; *argument; ++argument) {
        const QByteArray code(*argument);
        alone = alone && (code == "%u" || code == "%U" || code == "%f" || code == "%F");
    }
    g_strfreev(argv);
    return alone;
}

// The application's program as a path found through PATH; empty when there is
// none or the application is a launcher. Takes the reference to appInfo.
QString ExecutablePath(GAppInfo* appInfo)
{
    if (!appInfo)
        return {};
    QString path;
    const char* executable = g_app_info_get_executable(appInfo);
    const bool usable = executable && *executable && RunsItsProgramAlone(appInfo);
    if (gchar* found = usable ? g_find_program_in_path(executable) : nullptr) {
        path = QString::fromLocal8Bit(found);
        g_free(found);
    }
    g_object_unref(appInfo);
    return path;
}

} // namespace

QString DefaultApplicationForScheme(const QString& scheme)
{
    return ExecutablePath(g_app_info_get_default_for_uri_scheme(scheme.toUtf8().constData()));
}

QString DefaultApplicationForType(const QString& contentType)
{
    return ExecutablePath(g_app_info_get_default_for_type(contentType.toUtf8().constData(), FALSE));
}

} // namespace platform
