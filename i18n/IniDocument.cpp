/*
 * Splits profile text into sections and entries once, then finds names through hash indexes. parse
 * hands addLine one line at a time, and an entry joins the section opened last, so line order
 * matters. Names are indexed twice, as spelt and case-folded, and both indexes lead to the first
 * occurrence. find and sectionEntries share the same lookups and so agree on duplicates.
 */
#include "IniDocument.h"

#include <optional>

namespace i18n {

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

QStringView trimBlanks(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.sliced(b, e - b);
}

QString fold(QStringView s)
{
    return s.toString().toCaseFolded();
}

// A QString over the view's characters, without copying them: only for the
// duration of a hash lookup.
QString borrowed(QStringView s)
{
    return QString::fromRawData(reinterpret_cast<const QChar*>(s.utf16()), s.size());
}

// Looks a name up as spelt first (no allocation; callers nearly always spell
// names as the file does), then folded.
std::optional<qsizetype> lookUp(const QHash<QString, qsizetype>& exact,
                                const QHash<QString, qsizetype>& folded, QStringView name)
{
    const auto e = exact.constFind(borrowed(name));
    if (e != exact.cend())
        return *e;
    const auto f = folded.constFind(fold(name));
    if (f != folded.cend())
        return *f;
    return std::nullopt;
}

QString profileValue(QStringView raw)
{
    // The order matters: outer blanks go first so that the quotes stand at the ends, blanks inside
    // the quotes survive, and the length limit applies to what is left. A lone quote character is
    // kept, since a pair needs two.
    QStringView v = trimBlanks(raw);
    if (v.size() >= 2 && v.front() == v.back() && (v.front() == u'"' || v.front() == u'\''))
        v = v.sliced(1, v.size() - 2);
    return cutProfileValue(v.toString());
}

} // namespace

QString cutProfileValue(QString value)
{
    if (value.size() > IniDocument::kMaxValueLength) {
        qsizetype n = IniDocument::kMaxValueLength;
        // A high surrogate at index 2046 would lose its partner at 2047, so the cut then leaves
        // 2046 characters.
        if (value[n - 1].isHighSurrogate())
            --n;
        value.truncate(n);
    }
    return value;
}

IniDocument IniDocument::parse(QStringView text)
{
    IniDocument doc;
    qsizetype start = 0;
    while (start < text.size()) {
        // A last line without a line feed is still read: end becomes the text's size, and start
        // then moves past it.
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        QStringView line = text.sliced(start, end - start);
        if (line.endsWith(u'\r'))
            line.chop(1);
        doc.addLine(line);
        start = end + 1;
    }
    return doc;
}

void IniDocument::addLine(QStringView rawLine)
{
    const QStringView line = trimBlanks(rawLine);
    if (line.isEmpty() || line.front() == u';')
        return;
    if (line.front() == u'[') {
        // Without a closing bracket the name runs to the end of the line; text after a closing
        // bracket is ignored.
        qsizetype close = line.indexOf(u']');
        if (close < 0)
            close = line.size();
        Section s;
        s.name = trimBlanks(line.sliced(1, close - 1)).toString();
        // The first section of a name is the one lookups use.
        const QString folded = fold(s.name);
        if (!m_firstBySection.contains(folded))
            m_firstBySection.insert(folded, m_sections.size());
        // After [Main] and then [MAIN], both spellings lead to index 0. The second section keeps
        // its own entries, but no lookup reaches them.
        if (!m_exactBySection.contains(s.name))
            m_exactBySection.insert(s.name, m_firstBySection.value(folded));
        m_sections.append(std::move(s));
        return;
    }
    const qsizetype eq = line.indexOf(u'=');
    // Entries before the first section header have no section to join and are dropped.
    if (eq < 0 || m_sections.isEmpty())
        return;
    Section& s = m_sections.back();
    IniEntry e{trimBlanks(line.first(eq)).toString(), profileValue(line.sliced(eq + 1))};
    const QString folded = fold(e.key);
    if (!s.firstByKey.contains(folded))
        s.firstByKey.insert(folded, s.entries.size());
    if (!s.exactByKey.contains(e.key))
        s.exactByKey.insert(e.key, s.firstByKey.value(folded));
    s.entries.append(std::move(e));
}

const IniDocument::Section* IniDocument::findSection(QStringView name) const
{
    const auto index = lookUp(m_exactBySection, m_firstBySection, trimBlanks(name));
    return index ? &m_sections[*index] : nullptr;
}

// The pointer leads into the section's own entry, so it is valid only while the document lives.
const QString* IniDocument::findEntry(const Section& s, QStringView key)
{
    const auto index = lookUp(s.exactByKey, s.firstByKey, trimBlanks(key));
    return index ? &s.entries[*index].value : nullptr;
}

const QString* IniDocument::find(QStringView section, QStringView key) const
{
    const Section* s = findSection(section);
    return s ? findEntry(*s, key) : nullptr;
}

QList<IniEntry> IniDocument::sectionEntries(QStringView section) const
{
    const Section* s = findSection(section);
    if (!s)
        return {};
    QList<IniEntry> out;
    out.reserve(s->entries.size());
    // addLine indexes each key it stores, so findEntry cannot return null here. For a=1 and A=2
    // the result is a with 1 and A with 1.
    for (const IniEntry& e : s->entries)
        out.append({e.key, *findEntry(*s, e.key)});
    return out;
}

} // namespace i18n
