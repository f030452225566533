/*
 * Joins captioned weights into one comma-separated line and detects when settled weights differ
 * from the last ones accepted.
 */
#include "WeightWords.h"

#include <QStringList>

QString captionWord(const QString& caption)
{
    QString word = caption.trimmed();
    // Drops trailing colons, full-width or ASCII, even several in a row.
    while (word.endsWith(QChar(0xFF1A)) || word.endsWith(QLatin1Char(':')))
        word.chop(1);
    return word.trimmed();
}

QString weightInWords(const QList<WeightRow>& rows, const QString& state, const QString& notCurrent)
{
    QStringList parts;
    if (!notCurrent.isEmpty())
        parts << notCurrent;
    for (const WeightRow& row : rows) {
        const QString caption = captionWord(row.caption);
        const QString value = row.value.simplified();
        parts << (caption.isEmpty() ? value : caption + QLatin1Char(' ') + value);
    }
    // With notCurrent given, the state is left out, though the weights are still listed.
    if (notCurrent.isEmpty() && !state.simplified().isEmpty())
        parts << state.simplified();
    return parts.join(QStringLiteral(", "));
}

bool SettledWeight::changedAndSettled(bool stable, const QString& net, const QString& tare,
                                      const QString& gross)
{
    // Unstable readings leave the remembered weights alone, so a wobble that returns to them is
    // not reported again.
    if (!stable || (m_said && net == m_net && tare == m_tare && gross == m_gross))
        return false;
    m_net = net;
    m_tare = tare;
    m_gross = gross;
    m_said = true;
    return true;
}
