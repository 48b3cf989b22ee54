/*
 * Moves the job table to and from an INI file and guards against losing what the file held.
 * Loading parses the whole file, replaces unreadable values by defaults and, if anything would be
 * lost at the next save, first copies the original bytes to a backup. Saving builds the complete
 * text in memory and replaces the file in one go, unless it is marked read-only. JobFileWatch
 * remembers a digest of the content, so that a change made elsewhere can be backed up before it is
 * overwritten. Functions that return an optional message return nothing on success.
 */
#include "jobs/JobFile.h"

#include "jobs/UrlText.h"
#include "jobs/modINI.h"
#include "platform/AtomicWrite.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using modINI::ReadINI;
using modINI::WriteINI;

namespace {

const QString kOptions = QStringLiteral("Options");
const QString kNotify = QStringLiteral("notify");
const QString kZero = QStringLiteral("0");

// Reading and writing both take their section names from here, counted from 0: Job0, Job1 and so
// on.
QString JobSection(int index)
{
    return QStringLiteral("Job") + QString::number(index);
}

// Reads the values of the file, remembering each that cannot be converted.
class ValueReader {
public:
    // The file is held by reference and must outlive the reader.
    explicit ValueReader(const ProfileFile& file_) : file(file_) {}

    // fallback is the default's text; it must read as a number.
    qint16 Integer(const QString& section, const QString& key, const QString& fallback)
    {
        // A missing key yields the fallback's text, which converts, so only a value that is
        // present but unreadable is remembered as bad.
        const QString text = ReadINI(file, section, key, fallback);
        if (const auto value = modINI::ReadInteger(text))
            return *value;
        bad.push_back({section, key, text});
        // Dereferenced without a check, hence the condition on fallback.
        return *modINI::ReadInteger(fallback);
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

QString Failure(const QString& what, const QString& path, const QString& reason)
{
    // All three texts go in with one call, so a path that happens to contain %2 is not filled in
    // again.
    return QStringLiteral("The job file %1 could not be %2: %3").arg(QDir::toNativeSeparators(path), what, reason);
}

// A job file marked read-only is neither replaced nor deleted, whoever runs the
// program (the owner's write permission is read, not the caller's access).
bool IsReadOnly(const QString& path)
{
    const QFileInfo info(path);
    // A file that does not exist is not read-only, which lets the first save create it.
    return info.exists() && !(info.permissions() & QFileDevice::WriteOwner);
}

// backupFailure: why the file as it was could not be kept, or nothing when it was.
QString LoadProblemMessage(const QString& path, const LoadReport& report, const std::optional<QString>& backupFailure)
{
    QStringList lines;
    const QString file = QDir::toNativeSeparators(path);
    if (!report.badValues.isEmpty()) {
        lines << QStringLiteral("Some values in the job file %1 could not be read and were replaced by their defaults:").arg(file);
        for (const BadValue& value : report.badValues)
            lines << QStringLiteral("[%1] %2=%3").arg(value.section, value.key, value.text);
    }
    if (!report.notJobs.isEmpty()) {
        lines << QStringLiteral("These sections of the job file %1 hold an address but are no jobs, since only "
                                "activated=True makes a section a job; they are never visited:")
                     .arg(file);
        for (const NotAJob& section : report.notJobs)
            lines << QStringLiteral("[%1] url=%2").arg(section.section, UrlForDisplay(section.url));
    }
    const QString backup = QDir::toNativeSeparators(BackupPath(path));
    // Every message ends by telling what became of the backup, so the copy has to be tried before
    // this text is built.
    lines << (backupFailure ? QStringLiteral("The file as it was could not be copied to %1: %2").arg(backup, *backupFailure)
                            : QStringLiteral("The file as it was is kept as %1.").arg(backup));
    return lines.join(QStringLiteral("\r\n"));
}

// The options section: the count of job sections and the notify option.
ProfileFile OptionsFile(int jobSections, bool notify)
{
    // JobFileText adds the job sections to this; for an empty list it is the whole file.
    ProfileFile file;
    WriteINI(file, kOptions, QStringLiteral("jobs"), QString::number(jobSections));
    WriteINI(file, kOptions, kNotify, modINI::BooleanText(notify));
    return file;
}

// The digest of the file's content; nothing when it cannot be read.
std::optional<QByteArray> ContentDigest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A read error midway gives no digest rather than one of half the content. An empty file does
    // have a digest.
    if (!hash.addData(&file))
        return std::nullopt;
    return hash.result();
}

std::optional<QString> WriteJobFile(const QString& path, const QByteArray& content)
{
    const QString written = QStringLiteral("written");
    // Asked before anything is written, so that a read-only file stays exactly as it is and the
    // message names the reason.
    if (IsReadOnly(path))
        return Failure(written, path, QStringLiteral("the file is read-only"));
    if (const std::optional<QString> reason = platform::WriteFileAtomically(path, content))
        return Failure(written, path, *reason);
    return std::nullopt;
}

} // namespace

LoadReport ReadJobs(const ProfileFile& file, JobTable& jobs, const IntervalDraw& drawMissingCountdown)
{
    LoadReport report;
    ValueReader read(file);
    // Without a readable count one section, Job0, is read. A count of zero or less reads none.
    const int count = read.Integer(kOptions, QStringLiteral("jobs"), QStringLiteral("1"));
    // A missing or unreadable value leaves notifications on.
    jobs.SetNotify(modINI::ReadBoolean(ReadINI(file, kOptions, kNotify, QString())).value_or(true));
    for (int i = 0; i < count; ++i) {
        const QString section = JobSection(i);
        // The slot is filled in place, whether or not its section turns out to be an active job.
        Job& slot = jobs.SlotForNewJob();
        slot.activated = read.Boolean(section, QStringLiteral("activated"));
        slot.url = ReadINI(file, section, QStringLiteral("url"), QString());
        slot.enabled = read.Boolean(section, QStringLiteral("enabled"));
        slot.lower = read.Integer(section, QStringLiteral("lower"), kZero);
        slot.upper = read.Integer(section, QStringLiteral("upper"), kZero);
        // A missing countdown is drawn between the limits, so lower and upper must be read first.
        // One that is present but unreadable becomes 0 and is remembered as bad instead of being
        // drawn.
        slot.random = file.Value(section, QStringLiteral("random"))
            ? read.Integer(section, QStringLiteral("random"), kZero)
            : drawMissingCountdown(slot.lower, slot.upper);
        // One entry for each section read, in file order and with empty addresses included, so
        // that entry i belongs to section i.
        report.rows.push_back(slot.url);
        // A section without an address is passed over in silence, such as the Job0 that is assumed
        // when the file gives no count.
        if (!slot.activated && !slot.url.isEmpty())
            report.notJobs.push_back({section, slot.url});
    }
    report.badValues = read.bad;
    return report;
}

LoadReport LoadJobs(const QString& path, JobTable& jobs, const IntervalDraw& drawMissingCountdown)
{
    QFile source(path);
    // A missing file is no problem: the report is empty and the table is left as it was.
    if (!source.exists())
        return {};
    if (!source.open(QIODevice::ReadOnly)) {
        LoadReport report;
        report.problem = Failure(QStringLiteral("read"), path, source.errorString());
        return report;
    }
    // The raw bytes are kept because the backup must hold what parsing drops or replaces; text
    // built again from the table would not.
    const QByteArray content = source.readAll();
    source.close();
    LoadReport report = ReadJobs(ProfileFile::Parse(content), jobs, drawMissingCountdown);
    if (!report.badValues.isEmpty() || !report.notJobs.isEmpty()) {
        // Keep the file as it was before the next save rewrites it without what was lost.
        report.problem = LoadProblemMessage(path, report, platform::WriteFileAtomically(BackupPath(path), content));
    }
    return report;
}

QByteArray JobFileText(const JobTable& jobs, bool bSaveRandom)
{
    // The count must equal the number of sections written below, since ReadJobs stops after that
    // many: two jobs give jobs=2, Job0 and Job1.
    ProfileFile file = OptionsFile(jobs.Count(), jobs.Notify());
    int i = 0;
    for (const Job& job : jobs) {
        const QString section = JobSection(i++);
        WriteINI(file, section, QStringLiteral("url"), job.url);
        WriteINI(file, section, QStringLiteral("activated"), modINI::BooleanText(job.activated));
        WriteINI(file, section, QStringLiteral("enabled"), modINI::BooleanText(job.enabled));
        WriteINI(file, section, QStringLiteral("lower"), QString::number(job.lower));
        WriteINI(file, section, QStringLiteral("upper"), QString::number(job.upper));
        // Left out, the key is missing at the next load, and ReadJobs then draws a new countdown
        // for each job.
        if (bSaveRandom)
            WriteINI(file, section, QStringLiteral("random"), QString::number(job.random));
    }
    return file.Serialize();
}

std::optional<QString> SaveJobs(const QString& path, const JobTable& jobs, bool bSaveRandom)
{
    return WriteJobFile(path, JobFileText(jobs, bSaveRandom));
}

std::optional<QString> SaveEmptyJobList(const QString& path, bool notify)
{
    // Without jobs the file is kept only for an option that is not its default.
    if (notify)
        return DeleteJobFile(path);
    // The count of 0 has to be written out, because ReadJobs takes a missing count as 1.
    return WriteJobFile(path, OptionsFile(0, notify).Serialize());
}

std::optional<QString> DeleteJobFile(const QString& path)
{
    const QString deleted = QStringLiteral("deleted");
    // On Unix the right to delete a file comes from its directory, so remove could succeed on a
    // read-only file without this check.
    if (IsReadOnly(path))
        return Failure(deleted, path, QStringLiteral("the file is read-only"));
    QFile file(path);
    // A file that is already gone counts as deleted.
    if (!file.exists() || file.remove())
        return std::nullopt;
    return Failure(deleted, path, file.errorString());
}

QString BackupPath(const QString& path)
{
    // The ending is added to the full name: jobs.ini becomes jobs.ini.bak. LoadJobs and
    // KeepIfChanged share this one name, so a newer backup replaces the older.
    return path + QStringLiteral(".bak");
}

void JobFileWatch::Remember(const QString& path)
{
    // To be called after each load and save; otherwise KeepIfChanged takes the program's own
    // writing for a change from elsewhere. If the file cannot be read, nothing is known, and any
    // content found later counts as changed.
    known = ContentDigest(path);
}

std::optional<JobFileWatch::Kept> JobFileWatch::KeepIfChanged(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt; // nothing there to lose
    // Read once and used for both the comparison and the backup, so what is kept is exactly what
    // was found to differ.
    const QByteArray content = file.readAll();
    // The algorithm must be the one ContentDigest uses, or every file would look changed.
    if (known == QCryptographicHash::hash(content, QCryptographicHash::Sha256))
        return std::nullopt;
    const QString changed = QStringLiteral("The job file %1 was changed since Tolvar last read or wrote it, and "
                                           "Tolvar is about to replace it. ")
                                .arg(QDir::toNativeSeparators(path));
    const QString backup = QDir::toNativeSeparators(BackupPath(path));
    // The flag beside the message tells the caller whether the copy was made. The remembered
    // digest is left alone, so until Remember is called again the same change is found again.
    if (const std::optional<QString> failure = platform::WriteFileAtomically(BackupPath(path), content))
        return Kept{changed + QStringLiteral("The file as it was could not be copied to %1: %2").arg(backup, *failure), false};
    return Kept{changed + QStringLiteral("The file as it was is kept as %1.").arg(backup), true};
}
