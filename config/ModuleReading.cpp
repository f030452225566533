#include "ModuleReading.h"

#include "ReplyArea.h"
#include "SettingItems.h"
#include "VeyraLibrary.h"

namespace {

// A read that may come right when asked again: a time-out, or with a library that declares no
// codes any failure (it cannot say which was a time-out, and a read changes nothing).
bool worthAskingAgain(int result)
{
    const int declared = VeyraLibrary::declaredResult(result);
    return declared == VEYRA_ERR_TIMEOUT || declared == VEYRA_ERR_UNDECLARED;
}

} // namespace

int readPatiently(const std::function<int()>& read, int tries)
{
    int result = read();
    for (int attempt = 1; attempt < tries && worthAskingAgain(result); ++attempt)
        result = read();
    return result;
}

// A busy line may hold an answer past the library's time-out now and then.
ModuleReading readModule(const ModuleReadout& read, int tries)
{
    SizedReplyArea area(std::size_t(read.replySize()));
    ModuleReading reading;
    reading.result = readPatiently(
        [&] { return veyraSdk().Tamo_ModuleSend(read.code, 0, nullptr, 0, area.data()); }, tries);
    if (reading.result == VEYRA_OK)
        reading.fields = Readout::decodeReply(read, area.bytes(), &SettingItems::of);
    return reading;
}

QJsonObject positionJson(qint64 position, const QString& item)
{
    return {{Readout::keyText(ReadoutField::PositionValue), QJsonValue(position)},
            {Readout::keyText(ReadoutField::PositionText), item}};
}

QJsonValue fieldJson(const Readout::Field& field)
{
    if (field.isText())
        return field.text;
    // Unsigned 32-bit values too: a JSON number holds them exactly.
    if (!field.item)
        return QJsonValue(*field.number);
    return positionJson(*field.number, *field.item);
}

QJsonValue readingJson(const std::vector<Readout::Field>& fields)
{
    if (fields.size() == 1)
        return fieldJson(fields.front());
    QJsonObject group;
    for (const Readout::Field& field : fields)
        group.insert(field.key, fieldJson(field));
    return group;
}

ModuleStateRead readModuleState()
{
    ModuleStateRead read;
    read.result = VEYRA_OK;
    for (const ModuleReadout& readout : kModuleReadouts) {
        if (!readout.joins.backup)
            continue;
        const ModuleReading reading = readModule(readout);
        if (reading.result != VEYRA_OK) {
            read.result = reading.result;
            read.failedStep = QStringLiteral("read ") + Readout::keyText(readout.readName);
            return read;
        }
        read.state.insert(Readout::keyText(readout.key), readingJson(reading.fields));
    }
    return read;
}
