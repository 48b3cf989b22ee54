#include <gio/gio.h>

#include "platform/DefaultApplication.h"

namespace platform {

namespace {

// Takes the reference to appInfo.
QString ExecutablePath(GAppInfo* appInfo)
{
    if (!appInfo)
        return {};
    QString path;
    const char* executable = g_app_info_get_executable(appInfo);
    if (gchar* found = executable && *executable ? g_find_program_in_path(executable) : nullptr) {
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
