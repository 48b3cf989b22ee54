#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <memory>
#include <optional>
#include <unordered_map>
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
    std::optional<QString> Value(QStringView section, QStringView key) const;
    void SetValue(const QString& section, const QString& key, const QString& value);

private:
    // Case-blind hashing and comparison of names, usable with QStringView keys.
    struct CaseBlindHash {
        using is_transparent = void;
        size_t operator()(QStringView name) const;
    };
    struct CaseBlindEqual {
        using is_transparent = void;
        bool operator()(QStringView a, QStringView b) const;
    };
    using NameIndex = std::unordered_map<QString, size_t, CaseBlindHash, CaseBlindEqual>;

    struct Entry {
        QString key;
        QString value;
    };
    // A section's few keys are searched in turn; a section with many keys gets an index.
    struct Section {
        QString name;
        std::vector<Entry> entries;
        std::unique_ptr<NameIndex> index;

        Entry* Find(QStringView key);
        const Entry* Find(QStringView key) const;
        void Add(QString key, QString value);
    };

    Section& SectionNamed(QStringView name);
    const Section* FindSection(QStringView name) const;

    std::vector<Section> sections_;
    NameIndex index_;
    // Reads and writes go section by section; the last section found is tried first.
    mutable size_t lastSection_ = 0;
};
