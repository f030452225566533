/*
 * Turns a weighing sample, the station's state or a count of dropped reports into a JSON object,
 * and such an object into compact bytes. A weight message starts from sampleJson(), has its
 * weights replaced by numbers under other names, then gains its properties from the factory flags
 * when the sample has them, else from the report's own letters. A property the report does not
 * tell is left out, while a weight that is no number stays as null. The functions keep no state
 * between calls.
 */
#include "MqttMessages.h"

#include "FactoryFlags.h"
#include "ReportColumns.h"

#include <QJsonDocument>
#include <QJsonValue>

namespace {

// Null rather than no key: a reader sees that the weight has no value and does not take it for
// zero.
QJsonValue numberOrNull(const QString& text)
{
    const std::optional<double> value = weightNumber(text);
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// OPC 40200's TareMode, in the JSON form of its enumerations ("Name_Value").
QJsonValue tareMode(const QString& mode)
{
    if (mode == u"N")
        return QStringLiteral("None_0");
    if (mode == u"T")
        return QStringLiteral("MeasuredTare_1");
    if (mode == u"P")
        return QStringLiteral("PresetTare_2");
    // Undefined is not JSON null: it means "not told", and insertKnown() then leaves the key out.
    return QJsonValue(QJsonValue::Undefined);
}

// S and U tell stability; F (overflow, or no power-on zero) does not.
QJsonValue stableFromState(const QString& state)
{
    if (state == u"S")
        return true;
    if (state == u"U")
        return false;
    return QJsonValue(QJsonValue::Undefined);
}

void insertKnown(QJsonObject& object, const QString& name, const QJsonValue& value)
{
    // QJsonObject::insert() removes the key when given an undefined value; with this test the
    // object stays as it is.
    if (!value.isUndefined())
        object.insert(name, value);
}

// The properties of OPC 40200's WeightItemType that this report tells.
void insertWeightProperties(QJsonObject& object, const WeightSample& sample)
{
    // Factory flags win over the letters: with them, state, zero and mode are not looked at, so
    // TareMode is missing.
    if (const std::optional<FactoryValues>& factory = sample.factory) {
        object.insert(QStringLiteral("WeightStable"), bool(factory->flags & FactoryFlags::Stable));
        object.insert(QStringLiteral("Overload"), bool(factory->flags & FactoryFlags::Overflow));
        object.insert(QStringLiteral("Underload"), bool(factory->flags & FactoryFlags::BelowMinimum));
        object.insert(QStringLiteral("CenterOfZero"), bool(factory->flags & FactoryFlags::AtZero));
        return;
    }
    insertKnown(object, QStringLiteral("WeightStable"), stableFromState(sample.state));
    // For other kinds the keys are left out, as a false CenterOfZero would claim something the
    // report did not tell.
    if (sample.kind == ReportKind::Module) {
        object.insert(QStringLiteral("CenterOfZero"), sample.zero == u"Z");
        insertKnown(object, QStringLiteral("TareMode"), tareMode(sample.mode));
    }
}

} // namespace

QJsonObject weightMessage(const WeightMessageHead& head, const QString& time, const WeightSample& sample)
{
    QJsonObject message = sampleJson(time, sample);
    // JSON keys are case-sensitive, so without the removals "net" would stand beside "Net".
    message.remove(QStringLiteral("net"));
    message.remove(QStringLiteral("tare"));
    message.remove(QStringLiteral("gross"));
    message.insert(QStringLiteral("Net"), numberOrNull(sample.net));
    message.insert(QStringLiteral("Tare"), numberOrNull(sample.tare));
    message.insert(QStringLiteral("Gross"), numberOrNull(sample.gross));
    insertWeightProperties(message, sample);
    // Inserted last, so these replace any key of the same name from sampleJson().
    message.insert(QStringLiteral("seq"), head.seq);
    message.insert(QStringLiteral("run"), head.run);
    message.insert(QStringLiteral("serial"), head.serial);
    return message;
}

QJsonObject statusMessage(const StationStatus& station, bool online, const QString& time,
                          const QString& reason)
{
    QJsonObject message{
        {QStringLiteral("status"), online ? QStringLiteral("online") : QStringLiteral("offline")},
        {QStringLiteral("port"), station.port},
        {QStringLiteral("serial"), station.serial},
        {QStringLiteral("versions"), QJsonObject{{QStringLiteral("veyractl"), station.program},
                                                 {QStringLiteral("firmware"), station.firmware},
                                                 {QStringLiteral("display"), station.display}}}};
    if (!time.isEmpty())
        message.insert(QStringLiteral("time"), time);
    if (!reason.isEmpty())
        message.insert(QStringLiteral("reason"), reason);
    return message;
}

QJsonObject droppedMessage(qint64 dropped, const QString& serial, const QString& time)
{
    return {{QStringLiteral("dropped"), dropped},
            {QStringLiteral("serial"), serial},
            {QStringLiteral("time"), time}};
}

QByteArray compactJson(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
