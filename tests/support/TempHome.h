#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <optional>

// A temporary HOME with its own XDG folders (config, data, runtime) and a
// program folder, set in the environment for as long as the object lives, so a
// test meets real files and never the user's own.
class TempHome final {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString Path() const { return dir.path(); }
    QString ProgramFolder() const { return dir.path() + "/program"; }
    // A program path inside the program folder (the file need not exist).
    QString ProgramPath() const { return ProgramFolder() + "/tolvar"; }
    QString JobFile() const { return ProgramFolder() + "/tvJobs.dat"; }

    QByteArray ReadFile(const QString& path) const;
    void WriteFile(const QString& path, const QByteArray& content) const;

private:
    QTemporaryDir dir;
    std::map<QByteArray, std::optional<QByteArray>> saved;
};

// A file's permission bits; and the two modes that the tests of private files
// meet: readable by the user alone (0600), and by everyone (0644).
inline QFile::Permissions FileMode(const QString& path)
{
    return QFile::permissions(path) & QFile::Permissions::fromInt(0x7777);
}
inline const QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
inline const QFile::Permissions kReadableByAll = kOwnerOnly | QFile::ReadGroup | QFile::ReadOther;
