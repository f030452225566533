// The parsed content of a profile (INI) file, read by the rules of the
// Windows profile-file reader that language files were written for.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

namespace i18n {

struct IniEntry {
    QString key;
    QString value;
    friend bool operator==(const IniEntry&, const IniEntry&) = default;
};

class IniDocument {
  public:
    // Longest value handed out; the rest of a longer value is cut.
    static constexpr qsizetype kMaxValueLength = 2047;

    // Lines end in LF or CR LF. "[name]" opens a section; "key=value" is an
    // entry (key up to the first "="); lines starting with ";" are comments;
    // anything else is ignored. Blanks around names and values are dropped, and
    // one enclosing pair of double or single quotes is removed from a value.
    [[nodiscard]] static IniDocument parse(QStringView text);

    // The value of the first entry with this key in the first section of this
    // name (both compared without regard to case); nullptr when missing.
    [[nodiscard]] const QString* find(QStringView section, QStringView key) const;

    // Every entry of the section in file order; a key that occurs twice
    // yields the first occurrence's value both times, as lookups would.
    [[nodiscard]] QList<IniEntry> sectionEntries(QStringView section) const;

    [[nodiscard]] qsizetype sectionCount() const { return m_sections.size(); }

  private:
    struct Section {
        QString name;
        QList<IniEntry> entries;
        QHash<QString, qsizetype> firstByKey; // folded key -> entry index
        QHash<QString, qsizetype> exactByKey; // key as spelt -> the same index, without folding
    };
    [[nodiscard]] const Section* findSection(QStringView name) const;
    [[nodiscard]] static const QString* findEntry(const Section& s, QStringView key);
    void addLine(QStringView line);

    QList<Section> m_sections;
    QHash<QString, qsizetype> m_firstBySection; // folded name -> section index
    QHash<QString, qsizetype> m_exactBySection; // name as spelt -> the same index
};

// Cuts a value to kMaxValueLength without splitting a surrogate pair.
[[nodiscard]] QString cutProfileValue(QString value);

} // namespace i18n
