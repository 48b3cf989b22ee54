#include "jobs/ProfileFile.h"

#include <QStringDecoder>

namespace {

QString DecodeLine(QByteArrayView line)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(line);
    if (utf8.hasError())
        text = QString::fromLatin1(line);
    return text;
}

QString Unquote(QString value)
{
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
        return value.mid(1, value.size() - 2);
    return value;
}

QString Quote(const QString& value)
{
    const bool wouldLoseBlanks = !value.isEmpty() && (value.front().isSpace() || value.back().isSpace());
    const bool wouldLoseQuotes = value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"');
    if (wouldLoseBlanks || wouldLoseQuotes)
        return u'"' + value + u'"';
    return value;
}

} // namespace

ProfileFile ProfileFile::Parse(const QByteArray& bytes)
{
    ProfileFile file;
    Section* current = nullptr;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        QByteArrayView raw(bytes.constData() + start, end - start);
        start = end + 1;
        if (raw.endsWith('\r'))
            raw.chop(1);
        const QString line = DecodeLine(raw);
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(u'[')) {
            const qsizetype close = trimmed.indexOf(u']');
            if (close > 0) {
                current = &file.SectionNamed(trimmed.mid(1, close - 1).trimmed());
                continue;
            }
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!current || equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString folded = key.toCaseFolded();
        if (key.isEmpty() || current->index.contains(folded))
            continue; // the first of two equal keys is the one that counts
        current->index.insert(folded, current->entries.size());
        current->entries.push_back({key, Unquote(line.mid(equals + 1).trimmed())});
    }
    return file;
}

QByteArray ProfileFile::Serialize() const
{
    QString text;
    for (const Section& section : sections_) {
        text += u'[' + section.name + QStringLiteral("]\r\n");
        for (const Entry& entry : section.entries)
            text += entry.key + u'=' + Quote(entry.value) + QStringLiteral("\r\n");
    }
    return text.toUtf8();
}

std::optional<QString> ProfileFile::Value(const QString& section, const QString& key) const
{
    const auto s = index_.constFind(section.trimmed().toCaseFolded());
    if (s == index_.cend())
        return std::nullopt;
    const Section& found = sections_[*s];
    const auto e = found.index.constFind(key.trimmed().toCaseFolded());
    if (e == found.index.cend())
        return std::nullopt;
    return found.entries[*e].value;
}

void ProfileFile::SetValue(const QString& section, const QString& key, const QString& value)
{
    Section& target = SectionNamed(section.trimmed());
    const QString name = key.trimmed();
    const QString folded = name.toCaseFolded();
    if (const auto e = target.index.constFind(folded); e != target.index.cend()) {
        target.entries[*e].value = value;
        return;
    }
    target.index.insert(folded, target.entries.size());
    target.entries.push_back({name, value});
}

ProfileFile::Section& ProfileFile::SectionNamed(const QString& name)
{
    const QString folded = name.toCaseFolded();
    if (const auto s = index_.constFind(folded); s != index_.cend())
        return sections_[*s];
    index_.insert(folded, sections_.size());
    sections_.push_back({name, {}, {}});
    return sections_.back();
}
