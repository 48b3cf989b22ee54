#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>
#include <vector>

// A profile (INI-style) file held in memory: sections of key=value lines.
// Section and key names are compared without regard to letter case. A new
// section is appended at the end, a new key at the end of its section, and the
// value of a key that exists is replaced in place.
//
// Text form: lines end in CR LF when written and in LF or CR LF when read; text
// is UTF-8, a line that is not valid UTF-8 reads as Latin-1. Blanks around
// names and values are not part of them; a value that begins and ends with a
// double quote loses that pair when read, and a value that would lose blanks or
// quotes is written inside such a pair, so every written value reads back whole.
// Lines that are neither section lines nor key=value lines are ignored.
class ProfileFile final {
public:
    static ProfileFile Parse(const QByteArray& bytes);
    QByteArray Serialize() const;

    // The value of key in section, or nothing when either is missing.
    std::optional<QString> Value(const QString& section, const QString& key) const;
    void SetValue(const QString& section, const QString& key, const QString& value);

private:
    struct Entry {
        QString key;
        QString value;
    };
    struct Section {
        QString name;
        std::vector<Entry> entries;
        QHash<QString, size_t> index; // folded key -> entry
    };

    Section& SectionNamed(const QString& name);

    std::vector<Section> sections_;
    QHash<QString, size_t> index_; // folded section name -> section
};
