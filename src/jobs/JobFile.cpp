#include "jobs/JobFile.h"

#include "jobs/modINI.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

using modINI::ReadINI;
using modINI::WriteINI;

namespace {

const QString kOptions = QStringLiteral("Options");

QString JobSection(int index)
{
    return QStringLiteral("Job") + QString::number(index);
}

// Reads the values of the file, remembering each that cannot be converted.
class ValueReader {
public:
    explicit ValueReader(const ProfileFile& file_) : file(file_) {}

    qint16 Integer(const QString& section, const QString& key, qint16 fallback)
    {
        const QString text = ReadINI(file, section, key, QString::number(fallback));
        if (const auto value = modINI::ReadInteger(text))
            return *value;
        bad.push_back({section, key, text});
        return fallback;
    }

    bool Boolean(const QString& section, const QString& key)
    {
        const QString text = ReadINI(file, section, key, modINI::BooleanText(false));
        if (const auto value = modINI::ReadBoolean(text))
            return *value;
        bad.push_back({section, key, text});
        return false;
    }

    const ProfileFile& file;
    QList<BadValue> bad;
};

QString Describe(const QString& path, const QFileDevice& device)
{
    return QStringLiteral("The job file %1 could not be written: %2")
        .arg(QDir::toNativeSeparators(path), device.errorString());
}

QString BadValuesMessage(const QString& path, const QList<BadValue>& bad, bool backedUp)
{
    QStringList lines;
    lines << QStringLiteral("Some values in the job file %1 could not be read and were replaced by their defaults:")
                 .arg(QDir::toNativeSeparators(path));
    for (const BadValue& value : bad)
        lines << QStringLiteral("[%1] %2=%3").arg(value.section, value.key, value.text);
    lines << (backedUp ? QStringLiteral("The file as it was is kept as %1.").arg(QDir::toNativeSeparators(path + ".bak"))
                       : QStringLiteral("The file as it was could not be copied to %1.").arg(QDir::toNativeSeparators(path + ".bak")));
    return lines.join(QStringLiteral("\r\n"));
}

} // namespace

LoadReport LoadJobs(const QString& path, JobTable& jobs, const IntervalDraw& drawMissingCountdown)
{
    LoadReport report;
    QFile source(path);
    if (!source.exists())
        return report;
    if (!source.open(QIODevice::ReadOnly)) {
        report.problem = QStringLiteral("The job file %1 could not be read: %2")
                             .arg(QDir::toNativeSeparators(path), source.errorString());
        return report;
    }
    const ProfileFile file = ProfileFile::Parse(source.readAll());
    source.close();

    ValueReader read(file);
    const int count = read.Integer(kOptions, QStringLiteral("jobs"), 1);
    for (int i = 0; i < count; ++i) {
        const QString section = JobSection(i);
        Job& slot = jobs.SlotForNewJob();
        slot.activated = read.Boolean(section, QStringLiteral("activated"));
        slot.url = ReadINI(file, section, QStringLiteral("url"), QString());
        slot.enabled = read.Boolean(section, QStringLiteral("enabled"));
        slot.lower = read.Integer(section, QStringLiteral("lower"), 0);
        slot.upper = read.Integer(section, QStringLiteral("upper"), 0);
        slot.random = file.Value(section, QStringLiteral("random"))
            ? read.Integer(section, QStringLiteral("random"), 0)
            : drawMissingCountdown(slot.lower, slot.upper);
        report.rows.push_back(slot.url);
    }

    report.badValues = read.bad;
    if (!report.badValues.isEmpty()) {
        const QString backup = path + QStringLiteral(".bak");
        QFile::remove(backup);
        report.problem = BadValuesMessage(path, report.badValues, QFile::copy(path, backup));
    }
    return report;
}

QByteArray JobFileText(const JobTable& jobs, bool bSaveRandom)
{
    ProfileFile file;
    WriteINI(file, kOptions, QStringLiteral("jobs"), QString::number(jobs.Count()));
    int i = 0;
    for (const Job& job : jobs) {
        const QString section = JobSection(i++);
        WriteINI(file, section, QStringLiteral("url"), job.url);
        WriteINI(file, section, QStringLiteral("activated"), modINI::BooleanText(job.activated));
        WriteINI(file, section, QStringLiteral("enabled"), modINI::BooleanText(job.enabled));
        WriteINI(file, section, QStringLiteral("lower"), QString::number(job.lower));
        WriteINI(file, section, QStringLiteral("upper"), QString::number(job.upper));
        if (bSaveRandom)
            WriteINI(file, section, QStringLiteral("random"), QString::number(job.random));
    }
    return file.Serialize();
}

std::optional<QString> SaveJobs(const QString& path, const JobTable& jobs, bool bSaveRandom)
{
    QSaveFile target(path);
    if (!target.open(QIODevice::WriteOnly))
        return Describe(path, target);
    target.write(JobFileText(jobs, bSaveRandom));
    if (!target.commit())
        return Describe(path, target);
    return std::nullopt;
}

std::optional<QString> DeleteJobFile(const QString& path)
{
    QFile file(path);
    if (!file.exists() || file.remove())
        return std::nullopt;
    return QStringLiteral("The job file %1 could not be deleted: %2")
        .arg(QDir::toNativeSeparators(path), file.errorString());
}
