/*
 * Points HOME and the XDG variables at folders under dir for the object's life. The constructor
 * saves each variable before overwriting it, and the destructor puts the saved values back.
 */
#include "support/TempHome.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>

#include <optional>

TempHome::TempHome()
{
    const QList<std::pair<QByteArray, QString>> folders = {
        {"HOME", ""},
        {"XDG_CONFIG_HOME", "/.config"},
        {"XDG_DATA_HOME", "/.local/share"},
        {"XDG_CACHE_HOME", "/.cache"},
        {"XDG_STATE_HOME", "/.local/state"},
        {"XDG_RUNTIME_DIR", "/runtime"},
    };
    for (const auto& [name, sub] : folders) {
        // An unset variable is kept apart from an empty one, so the destructor can unset it again.
        saved[name] = qEnvironmentVariableIsSet(name.constData()) ? std::optional(qgetenv(name.constData())) : std::nullopt;
        const QString folder = dir.path() + sub;
        QDir().mkpath(folder);
        qputenv(name.constData(), QFile::encodeName(folder));
    }
    // The XDG rules want the runtime folder open to its owner only.
    QFile::setPermissions(dir.path() + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir().mkpath(ProgramFolder());
}

TempHome::~TempHome()
{
    for (const auto& [name, value] : saved) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
}

QByteArray TempHome::ReadFile(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void TempHome::WriteFile(const QString& path, const QByteArray& content) const
{
    // Creates missing parent folders, since opening a file for writing does not.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}
