// The weight in words, as a screen reader says it: "净重 3.000 kg, 皮重 0.000 kg, 毛重
// 3.000 kg, 重量稳定", and when to say it again without being asked.
#pragma once

#include <QList>
#include <QString>

struct WeightRow {
    QString caption; // as the window shows it, "净重："
    QString value;   // "3.000 kg"
};

// A caption without its colon and blanks: "净重：" gives "净重", "Net:" gives "Net".
[[nodiscard]] QString captionWord(const QString& caption);

// The rows as "caption value", then the weight's state; a weight that is not current
// starts with why (`notCurrent`) and leaves the state out, which is as old as the values.
[[nodiscard]] QString weightInWords(const QList<WeightRow>& rows, const QString& state,
                                    const QString& notCurrent);

// Says a weight once when it has changed and come to rest: ten reports a second of the
// same weight are not news.
class SettledWeight {
  public:
    // True for a stable report whose values differ from those last said.
    bool changedAndSettled(bool stable, const QString& net, const QString& tare, const QString& gross);

  private:
    QString m_net, m_tare, m_gross;
    bool m_said = false;
};
