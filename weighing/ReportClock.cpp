/*
 * Formats a time stamp as ISO 8601 text, redoing the date and offset only when the second changes.
 */
#include "ReportClock.h"

QString IsoTimeText::text(qint64 msSinceEpoch)
{
    // Rounds down before 1970 too: -1500 gives second -2 and 500 ms, not a negative remainder.
    const qint64 second = msSinceEpoch >= 0 ? msSinceEpoch / 1000 : (msSinceEpoch - 999) / 1000;
    if (second != m_second) {
        const QDateTime local = QDateTime::fromSecsSinceEpoch(second);
        const QString full = local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
        // "yyyy-MM-ddTHH:mm:ss" and then "Z" or "+hh:mm".
        m_date = full.left(19);
        m_offset = full.mid(19);
        m_second = second;
    }
    const int ms = int(msSinceEpoch - second * 1000);
    return m_date + u'.' + QString::number(ms).rightJustified(3, u'0') + m_offset;
}
