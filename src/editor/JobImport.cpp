/*
 * Turns the bytes of an import file into new jobs, known addresses and rejected lines, and puts
 * the new jobs into the table in a separate step. ReadImportFile checks and reads the file, then
 * ParseImport decodes the bytes and picks one of three readers by the first line that is not
 * blank. The reader passes its entries to one Collector, which sorts them into the groups of
 * ImportFound. AddImportedJobs later fills the gaps in each job from the defaults. JobsCsv writes
 * the table under the same column names that the CSV reader looks up.
 */
#include "editor/JobImport.h"

#include "history/Csv.h"
#include "jobs/ProfileFile.h"
#include "jobs/UrlText.h"
#include "jobs/modINI.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

namespace {

// Why the text is no address for a job, or nothing when it is one.
std::optional<QString> AddressProblem(const QString& url)
{
    if (HoldsControlCharacter(url))
        return QStringLiteral("holds a line break or another control character");
    if (!WebUrl(url))
        return QStringLiteral("not a web address (http or https, with a host)");
    return std::nullopt;
}

// Sorts one address into the three groups.
class Collector {
public:
    // Both arguments are kept as references, so they must outlive the collector.
    Collector(ImportFound& found_, const QSet<QString>& listed_) : found(found_), listed(listed_) {}

    void Reject(int line, const QString& text, const QString& reason) { found.rejected.append({line, text, reason}); }

    void Add(int line, const QString& text, ImportedJob job)
    {
        if (const std::optional<QString> problem = AddressProblem(job.url)) {
            Reject(line, text, *problem);
            return;
        }
        // Addresses are compared as exact text. One that stands twice in the file gives one new
        // job and one entry among the known, even if the list did not hold it before.
        if (listed.contains(job.url) || seen.contains(job.url)) {
            found.known.append(job.url);
            return;
        }
        // Must come before the move below, which may leave job.url empty.
        seen.insert(job.url);
        found.jobs.append(std::move(job));
    }

private:
    ImportFound& found;
    const QSet<QString>& listed;
    QSet<QString> seen;
};

// The bytes as text: a byte order mark names the encoding; without one the
// text is UTF-8, or Latin-1 where it is not. Nothing for binary bytes.
std::optional<QString> DecodeText(const QByteArray& bytes)
{
    // This test comes before the search for zero bytes, because UTF-16 text is full of them. A
    // UTF-8 mark takes the ordinary path below, where the decoder drops the mark.
    if (const std::optional<QStringConverter::Encoding> marked = QStringConverter::encodingForData(bytes);
        marked && *marked != QStringConverter::Utf8) {
        QStringDecoder decode(*marked, QStringDecoder::Flag::Stateless);
        QString text = decode(bytes);
        if (decode.hasError() || text.contains(QChar(0)))
            return std::nullopt;
        return text;
    }
    if (bytes.contains('\0'))
        return std::nullopt;
    QStringDecoder utf8(QStringConverter::Utf8);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    // Text in another 8-bit encoding has no control characters but line ends and tabs.
    text = QString::fromLatin1(bytes);
    // fromLatin1 gives a character for every byte and cannot fail, so this test alone tells binary
    // data from text here.
    const bool binary = std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.unicode() < 0x20 && c != u'\n' && c != u'\r' && c != u'\t' && c != u'\f';
    });
    if (binary)
        return std::nullopt;
    return text;
}

// Records of comma-separated values: a quoted field may hold the delimiter,
// doubled quotes and line breaks.
struct CsvRecord {
    int line = 0; // where it starts, from 1
    QStringList fields;
    QString text; // as it stands in the source
};

// Walks the text once, with `quoted` telling whether delimiters and line breaks are plain
// characters. The line a,"b,""c""" gives the two fields a and b,"c". A blank line gives a record
// with one empty field, which ReadCsvJobs passes over; empty text gives no record.
QList<CsvRecord> ReadCsv(const QString& text, QChar delimiter)
{
    QList<CsvRecord> records;
    CsvRecord record{1, {}, {}};
    QString field;
    bool quoted = false;
    int line = 1;
    qsizetype recordStart = 0;
    // Closes the record before `end`, which leaves out the line break, and starts the next one at
    // the current `line`.
    const auto endRecord = [&](qsizetype end) {
        record.fields.append(field);
        record.text = text.mid(recordStart, end - recordStart);
        records.append(record);
        field.clear();
        record = CsvRecord{line, {}, {}};
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Two quotes inside a quoted field stand for one; the extra step skips the second,
            // which would otherwise close the field.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                // A line break in a quoted field moves the count on but not the record's own line,
                // so a rejection names the line where the record starts.
                if (c == u'\n')
                    ++line;
                field += c;
            }
        } else if (c == u'"' && field.trimmed().isEmpty()) {
            // Only blanks may stand before an opening quote, and they are dropped. A quote after
            // other text is an ordinary character: 5"x stays 5"x.
            field.clear();
            quoted = true;
        } else if (c == delimiter) {
            record.fields.append(field);
            field.clear();
        } else if (c == u'\r' || c == u'\n') {
            const qsizetype end = i;
            // A carriage return with its line feed is one break; counted as two, it would add a
            // blank record and shift the later line numbers.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            // Raised before endRecord, which gives this number to the next record.
            ++line;
            endRecord(end);
            recordStart = i + 1;
        } else {
            field += c;
        }
    }
    // Adds a last record that no line break ends. After a final break both tests fail, so no empty
    // record follows. A quote left open takes the rest of the text into its field.
    if (!field.isEmpty() || !record.fields.isEmpty())
        endRecord(text.size());
    return records;
}

// A field as a spreadsheet wrote it: blanks around it are no part of it, and
// an apostrophe that keeps a leading =, +, - or @ from reading as a formula
// (or that stands before an apostrophe of the field's own) goes.
QString CsvValue(const QString& field)
{
    QString value = field.trimmed();
    // '=1 becomes =1 and ''x becomes 'x, while 'abc keeps its apostrophe. The size test guards
    // value[1].
    if (value.size() > 1 && value.front() == u'\'' && QStringLiteral("=+-@'").contains(value[1]))
        value.remove(0, 1);
    return value;
}

std::optional<qint16> Minutes(const QString& text)
{
    // Text that is no number gives nothing here, so the caller can reject the record; ReadBounds,
    // by contrast, reads such text as 0.
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? modINI::RoundToInteger(value) : std::nullopt;
}

void ReadCsvJobs(const QString& text, QChar delimiter, Collector& collect)
{
    QList<CsvRecord> records = ReadCsv(text, delimiter);
    QStringList header;
    // takeFirst needs a record to take. ParseImport calls this function only after it has found a
    // url column name in the text, so there is one.
    for (const QString& name : records.takeFirst().fields)
        header.append(CsvValue(name).toLower());
    const qsizetype url = header.indexOf(QStringLiteral("url"));
    const qsizetype enabled = header.indexOf(QStringLiteral("enabled"));
    const qsizetype lower = header.indexOf(QStringLiteral("lower"));
    const qsizetype upper = header.indexOf(QStringLiteral("upper"));
    for (const CsvRecord& record : records) {
        // A column that is missing (-1) and a record too short to reach it both read as an empty
        // cell, which leaves that setting to the defaults.
        const auto cell = [&](qsizetype column) { return column >= 0 ? CsvValue(record.fields.value(column)) : QString(); };
        // Passes over blank lines and rows of bare delimiters such as ,,, without reporting them.
        if (std::all_of(record.fields.cbegin(), record.fields.cend(), [](const QString& f) { return f.trimmed().isEmpty(); }))
            continue;
        ImportedJob job{cell(url), {}, {}, {}};
        if (const QString value = cell(enabled); !value.isEmpty()) {
            job.enabled = modINI::ReadBoolean(value);
            if (!job.enabled) {
                collect.Reject(record.line, record.text, QStringLiteral("enabled is neither True nor False"));
                continue;
            }
        }
        // A continue inside the loop over the bounds would only go on to the other bound, so this
        // flag carries the failure out. It also keeps a record with two bad bounds from being
        // rejected twice.
        bool bad = false;
        for (const auto& [column, bound, name] : {std::tuple{lower, &job.lower, "lower"}, std::tuple{upper, &job.upper, "upper"}}) {
            if (const QString value = cell(column); !bad && !value.isEmpty()) {
                *bound = Minutes(value);
                if (!*bound) {
                    collect.Reject(record.line, record.text,
                                   QStringLiteral("%1 is no whole number of minutes from -32768 to 32767").arg(QLatin1String(name)));
                    bad = true;
                }
            }
        }
        if (bad)
            continue;
        // Only a record that gives both bounds can be judged here; with one bound, the check waits
        // for AddImportedJobs, which knows the defaults.
        if (job.lower && job.upper && *job.lower > *job.upper) {
            collect.Reject(record.line, record.text, QStringLiteral("lower is above upper"));
            continue;
        }
        collect.Add(record.line, record.text, std::move(job));
    }
}

void ReadJobFileJobs(const QString& text, Collector& collect)
{
    // The parser takes bytes, so the decoded text goes back to UTF-8 whatever the encoding of the
    // file was.
    const ProfileFile file = ProfileFile::Parse(text.toUtf8());
    const int count = modINI::ReadInteger(modINI::ReadINI(file, QStringLiteral("Options"), QStringLiteral("jobs"),
                                                          QStringLiteral("1")))
                          .value_or(0);
    // Sections are counted from 0: a count of 3 reads Job0, Job1 and Job2. An unreadable count
    // becomes 0 and reads none.
    for (int i = 0; i < count; ++i) {
        const QString section = QStringLiteral("Job") + QString::number(i);
        const QString url = file.Value(section, QStringLiteral("url")).value_or(QString());
        // A section without an address is passed over in silence, not rejected.
        if (url.isEmpty())
            continue;
        // A key that is missing and a value that cannot be read both give nothing, so the defaults
        // apply; the CSV reader rejects an unreadable value instead.
        const auto number = [&](const char* key) {
            const std::optional<QString> value = file.Value(section, QString::fromLatin1(key));
            return value ? modINI::ReadInteger(*value) : std::nullopt;
        };
        const std::optional<QString> enabled = file.Value(section, QStringLiteral("enabled"));
        ImportedJob job{url, enabled ? modINI::ReadBoolean(*enabled) : std::nullopt, number("lower"), number("upper")};
        const QString shown = QStringLiteral("[%1] url=%2").arg(section, url);
        if (job.lower && job.upper && *job.lower > *job.upper)
            collect.Reject(0, shown, QStringLiteral("lower is above upper"));
        else
            collect.Add(0, shown, std::move(job));
    }
}

void ReadLines(const QString& text, Collector& collect)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QString url = line.trimmed();
        // Blank lines and # comments are skipped but still counted, so the numbers match those in
        // an editor.
        if (url.isEmpty() || url.startsWith(u'#'))
            continue;
        collect.Add(int(i + 1), line, {url, {}, {}, {}});
    }
}

} // namespace

// The first line that is not blank decides: a leading [ means a job file, a url column means
// comma-separated values, and other text is read as one address a line. A file of blank lines ends
// in ReadLines and gives empty groups without a problem.
ImportFound ParseImport(const QByteArray& bytes, const QSet<QString>& listed)
{
    ImportFound found;
    const std::optional<QString> text = DecodeText(bytes);
    if (!text) {
        found.problem = QStringLiteral("it holds binary bytes, not text");
        return found;
    }
    Collector collect(found, listed);
    QString first;
    for (const QStringView line : QStringView(*text).split(u'\n')) {
        if (!line.trimmed().isEmpty()) {
            first = line.trimmed().toString();
            break;
        }
    }
    if (first.startsWith(u'[')) {
        ReadJobFileJobs(*text, collect);
        return found;
    }
    // The more frequent sign wins, and a tie goes to the comma: url;enabled;lower has two
    // semicolons and no comma, so it is split at semicolons.
    const QChar delimiter = first.count(u';') > first.count(u',') ? u';' : u',';
    // value(0) gives an empty record where ReadCsv returns none, as it does for an empty first
    // line.
    const QStringList header = ReadCsv(first, delimiter).value(0).fields;
    const bool namesUrl = std::any_of(header.cbegin(), header.cend(), [](const QString& name) {
        return CsvValue(name).compare(QLatin1String("url"), Qt::CaseInsensitive) == 0;
    });
    if (namesUrl) {
        ReadCsvJobs(*text, delimiter, collect);
    } else if (header.size() > 1 && !first.startsWith(u'#') && !WebUrl(first)) {
        found.problem = QStringLiteral("its first line names no url column (it reads as comma-separated values, "
                                       "whose first line names the columns)");
    } else {
        ReadLines(*text, collect);
    }
    return found;
}

ImportFound ReadImportFile(const QString& path, const QSet<QString>& listed)
{
    // Builds a fresh result, so a failure carries its message and no jobs.
    const auto failed = [&path](const QString& reason) {
        ImportFound found;
        // The system's own reasons end with a period on Windows.
        found.problem = QStringLiteral("The file %1 could not be imported: %2%3")
                            .arg(QDir::toNativeSeparators(path), reason, reason.endsWith(u'.') ? "" : ".");
        return found;
    };
    QFile file(path);
    if (QFileInfo(path).isDir())
        return failed(QStringLiteral("it is a folder"));
    if (!file.open(QIODevice::ReadOnly))
        return failed(file.errorString());
    if (file.size() > kMaxImportBytes)
        return failed(QStringLiteral("it is larger than %1 MB, more than a job list can be").arg(kMaxImportBytes >> 20));
    // Asks for one byte over the limit, so that a file at exactly the limit can be told from a
    // larger one while the memory used stays bounded.
    const QByteArray bytes = file.read(kMaxImportBytes + 1);
    // read returns an empty or shorter array when it fails, so the error must be asked for;
    // otherwise a failed read would pass for a short file.
    if (file.error() != QFileDevice::NoError)
        return failed(file.errorString());
    if (bytes.size() > kMaxImportBytes) // a file that grows while it is read
        return failed(QStringLiteral("it is larger than %1 MB, more than a job list can be").arg(kMaxImportBytes >> 20));
    ImportFound found = ParseImport(bytes, listed);
    // ParseImport gives only the bare reason; this adds the path and the sentence around it.
    if (!found.problem.isEmpty())
        return failed(found.problem);
    return found;
}

std::optional<QString> AddImportedJobs(JobTable& jobs, int rowCount, const QList<ImportedJob>& found,
                                       const ImportDefaults& defaults,
                                       const std::function<qint16(qint16, qint16)>& draw)
{
    // All or nothing: if the jobs do not all fit, none is added.
    if (found.size() > JobTable::kMaxJobs - rowCount)
        return QStringLiteral("The job list has room for %1 more jobs, not for %2.")
            .arg(JobTable::kMaxJobs - rowCount)
            .arg(found.size());
    // Checks every job before the next loop changes the table, so a refusal leaves nothing half
    // added. A job that gives only lower 30 is refused when the default upper is 20.
    for (const ImportedJob& job : found) {
        if (job.lower.value_or(defaults.lower) > job.upper.value_or(defaults.upper))
            return QStringLiteral("The lower bound of %1 would be above its upper bound; please choose other bounds.")
                .arg(UrlForDisplay(job.url));
    }
    for (const ImportedJob& job : found) {
        // The reference serves this turn only, because the table can grow at the next call. A
        // job's own values win over the defaults.
        Job& slot = jobs.SlotForNewJob();
        slot.activated = true;
        slot.url = job.url;
        slot.enabled = job.enabled.value_or(defaults.enabled);
        slot.lower = job.lower.value_or(defaults.lower);
        slot.upper = job.upper.value_or(defaults.upper);
        // Drawn last, from the bounds just stored.
        slot.random = draw(slot.lower, slot.upper);
    }
    return std::nullopt;
}

QByteArray JobsCsv(const JobTable& jobs)
{
    QString text = CsvLine({QStringLiteral("url"), QStringLiteral("enabled"), QStringLiteral("lower"), QStringLiteral("upper")});
    for (const Job& job : jobs) {
        // Leaves out slots that hold no job. The countdown is not written either, so an import of
        // this text draws a new one.
        if (job.activated)
            text += CsvLine({job.url, modINI::BooleanText(job.enabled), QString::number(job.lower), QString::number(job.upper)});
    }
    return text.toUtf8();
}
