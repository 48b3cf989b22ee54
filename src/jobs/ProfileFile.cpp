/*
 * Turns the bytes of an INI-style text into ordered sections of entries, and back again. Parse
 * decodes the bytes, walks the lines, and passes section lines to SectionNamed and new keys to
 * Section::Add; Serialize writes the same vectors out in their order. Lookups go through
 * FindSection, which shares lastSection_ as a shortcut, and then through Section::Find. Both kinds
 * of index hold positions rather than pointers, so they stay right when the vectors grow.
 */
#include "jobs/ProfileFile.h"

#include <QList>
#include <QStringDecoder>

namespace {

// A section with more keys than this is indexed instead of searched.
constexpr size_t kKeysSearchedInTurn = 16;
// Room for the keys of a job section, made when the section is.
constexpr size_t kKeysExpected = 8;

char16_t Folded(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return u >= u'A' && u <= u'Z' ? u + (u'a' - u'A') : u;
    return c.toCaseFolded().unicode();
}

// The same few keys stand in every section; their strings are made once and shared.
class KeyStrings {
public:
    QString Get(QStringView key)
    {
        for (const QString& known : known_) {
            if (known == key)
                return known;
        }
        QString made = key.toString();
        // The cap bounds the search above; a key that comes after sixteen different ones still
        // gets its string, only not a shared one.
        if (known_.size() < 16)
            known_.push_back(made);
        return made;
    }

private:
    std::vector<QString> known_;
};

QString Unquote(QStringView value)
{
    // The size test keeps a lone quote mark, which both begins and ends the value, from being
    // taken for a pair.
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
        value = value.mid(1, value.size() - 2);
    return value.toString();
}

QString Quote(const QString& value)
{
    const bool wouldLoseBlanks = !value.isEmpty() && (value.front().isSpace() || value.back().isSpace());
    // Unquote strips one outer pair, so a value that is itself "a" goes out as ""a"" and comes
    // back with its own quotes.
    const bool wouldLoseQuotes = value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"');
    if (wouldLoseBlanks || wouldLoseQuotes)
        return u'"' + value + u'"';
    return value;
}

// The whole text as UTF-8 when it is valid; otherwise line by line, a line that
// is not valid UTF-8 read as Latin-1.
QString Decode(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    text.clear();
    for (const QByteArray& line : bytes.split('\n')) {
        QStringDecoder lineDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString decoded = lineDecoder.decode(line);
        // split drops the line feeds, so each is put back; one more after the last line does Parse
        // no harm.
        text += (lineDecoder.hasError() ? QString::fromLatin1(line) : decoded) + u'\n';
    }
    return text;
}

} // namespace

size_t ProfileFile::CaseBlindHash::operator()(QStringView name) const
{
    size_t hash = 1469598103934665603ULL;
    // Names that compare equal must hash alike, so the folded character goes in.
    for (QChar c : name)
        hash = (hash ^ Folded(c)) * 1099511628211ULL;
    return hash;
}

bool ProfileFile::CaseBlindEqual::operator()(QStringView a, QStringView b) const
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && Folded(a[i]) != Folded(b[i]))
            return false;
    }
    return true;
}

const ProfileFile::Entry* ProfileFile::Section::Find(QStringView key) const
{
    if (index) {
        const auto found = index->find(key);
        return found == index->end() ? nullptr : &entries[found->second];
    }
    for (const Entry& entry : entries) {
        if (CaseBlindEqual()(entry.key, key))
            return &entry;
    }
    return nullptr;
}

ProfileFile::Entry* ProfileFile::Section::Find(QStringView key)
{
    return const_cast<Entry*>(std::as_const(*this).Find(key));
}

// The key must be new, which Parse and SetValue check with Find first: emplace would leave a
// duplicate pointing at the older entry.
void ProfileFile::Section::Add(QString key, QString value)
{
    entries.push_back({std::move(key), std::move(value)});
    if (index) {
        index->emplace(entries.back().key, entries.size() - 1);
    } else if (entries.size() > kKeysSearchedInTurn) {
        // The seventeenth entry gets here and indexes all seventeen; later ones are added to the
        // index one by one.
        index = std::make_unique<NameIndex>();
        for (size_t i = 0; i < entries.size(); ++i)
            index->emplace(entries[i].key, i);
    }
}

ProfileFile ProfileFile::Parse(const QByteArray& bytes)
{
    ProfileFile file;
    // Points into the section vector, which only SectionNamed can reallocate, and its result
    // replaces this pointer at once. While it is null, keys before the first section line are
    // skipped.
    Section* current = nullptr;
    KeyStrings keys;
    const QString text = Decode(bytes);
    for (qsizetype start = 0, end = 0; start < text.size(); start = end + 1) {
        end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        QStringView line = QStringView(text).mid(start, end - start);
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QStringView trimmed = line.trimmed();
        if (trimmed.startsWith(u'[')) {
            const qsizetype close = trimmed.indexOf(u']');
            if (close > 0) {
                // A name met before gives back its existing section, so the keys of both places
                // are merged.
                current = &file.SectionNamed(trimmed.mid(1, close - 1).trimmed());
                continue;
            }
        }
        // Only the first equals sign splits the line: a=b=c is key a with value b=c.
        const qsizetype equals = line.indexOf(u'=');
        if (!current || equals < 0)
            continue;
        const QStringView key = line.left(equals).trimmed();
        if (key.isEmpty() || current->Find(key))
            continue; // the first of two equal keys is the one that counts
        // Blanks are trimmed before the quotes come off, so blanks inside the quotes survive.
        current->Add(keys.Get(key), Unquote(line.mid(equals + 1).trimmed()));
    }
    return file;
}

QByteArray ProfileFile::Serialize() const
{
    const QLatin1String lineEnd("\r\n");
    QString text;
    for (const Section& section : sections_) {
        text.append(u'[').append(section.name).append(u']').append(lineEnd);
        for (const Entry& entry : section.entries)
            text.append(entry.key).append(u'=').append(Quote(entry.value)).append(lineEnd);
    }
    return text.toUtf8();
}

const ProfileFile::Section* ProfileFile::FindSection(QStringView name) const
{
    if (lastSection_ < sections_.size() && CaseBlindEqual()(sections_[lastSection_].name, name))
        return &sections_[lastSection_];
    const auto found = index_.find(name);
    if (found == index_.end())
        return nullptr;
    // Even this const lookup writes lastSection_, so threads that read one object at the same time
    // need a lock.
    lastSection_ = found->second;
    return &sections_[lastSection_];
}

std::optional<QString> ProfileFile::Value(QStringView section, QStringView key) const
{
    const Section* found = FindSection(section);
    const Entry* entry = found ? found->Find(key) : nullptr;
    if (!entry)
        return std::nullopt;
    return entry->value;
}

void ProfileFile::SetValue(const QString& section, const QString& key, const QString& value)
{
    // Trimmed as Parse trims names, so the section and key are found again after a round trip.
    Section& target = SectionNamed(section.trimmed());
    const QString name = key.trimmed();
    if (Entry* entry = target.Find(name))
        entry->value = value;
    else
        target.Add(name, value);
}

ProfileFile::Section& ProfileFile::SectionNamed(QStringView name)
{
    if (const Section* found = FindSection(name))
        return const_cast<Section&>(*found);
    lastSection_ = sections_.size();
    // This can move all sections, which ends references and pointers obtained earlier.
    sections_.push_back({name.toString(), {}, {}});
    sections_.back().entries.reserve(kKeysExpected);
    index_.emplace(sections_.back().name, sections_.size() - 1);
    return sections_.back();
}
