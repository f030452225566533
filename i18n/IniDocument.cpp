#include "IniDocument.h"

namespace i18n {

namespace {

bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

QStringView trimBlanks(QStringView s) {
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.sliced(b, e - b);
}

QString fold(QStringView s) { return s.toString().toCaseFolded(); }

QString profileValue(QStringView raw) {
    QStringView v = trimBlanks(raw);
    if (v.size() >= 2 && v.front() == v.back() && (v.front() == u'"' || v.front() == u'\''))
        v = v.sliced(1, v.size() - 2);
    return cutProfileValue(v.toString());
}

} // namespace

QString cutProfileValue(QString value) {
    if (value.size() > IniDocument::kMaxValueLength) {
        qsizetype n = IniDocument::kMaxValueLength;
        if (value[n - 1].isHighSurrogate())
            --n;
        value.truncate(n);
    }
    return value;
}

IniDocument IniDocument::parse(QStringView text) {
    IniDocument doc;
    qsizetype start = 0;
    while (start < text.size()) {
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

void IniDocument::addLine(QStringView rawLine) {
    const QStringView line = trimBlanks(rawLine);
    if (line.isEmpty() || line.front() == u';')
        return;
    if (line.front() == u'[') {
        qsizetype close = line.indexOf(u']');
        if (close < 0)
            close = line.size();
        Section s;
        s.name = trimBlanks(line.sliced(1, close - 1)).toString();
        // The first section of a name is the one lookups use.
        const QString folded = fold(s.name);
        if (!m_firstBySection.contains(folded))
            m_firstBySection.insert(folded, m_sections.size());
        m_sections.append(std::move(s));
        return;
    }
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0 || m_sections.isEmpty())
        return;
    Section& s = m_sections.back();
    IniEntry e{trimBlanks(line.first(eq)).toString(), profileValue(line.sliced(eq + 1))};
    const QString folded = fold(e.key);
    if (!s.firstByKey.contains(folded))
        s.firstByKey.insert(folded, s.entries.size());
    s.entries.append(std::move(e));
}

const IniDocument::Section* IniDocument::findSection(QStringView name) const {
    const auto it = m_firstBySection.constFind(fold(trimBlanks(name)));
    return it == m_firstBySection.cend() ? nullptr : &m_sections[*it];
}

const QString* IniDocument::find(QStringView section, QStringView key) const {
    const Section* s = findSection(section);
    if (!s)
        return nullptr;
    const auto it = s->firstByKey.constFind(fold(trimBlanks(key)));
    return it == s->firstByKey.cend() ? nullptr : &s->entries[*it].value;
}

QList<IniEntry> IniDocument::sectionEntries(QStringView section) const {
    const Section* s = findSection(section);
    if (!s)
        return {};
    QList<IniEntry> out;
    out.reserve(s->entries.size());
    for (const IniEntry& e : s->entries)
        out.append({e.key, s->entries[s->firstByKey.value(fold(e.key))].value});
    return out;
}

} // namespace i18n
