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
ModuleReading readModule(const ModuleCommand& command, int tries)
{
    SizedReplyArea area(std::size_t(command.replySize));
    ModuleReading reading;
    reading.result = readPatiently(
        [&] { return veyraSdk().Tamo_ModuleSend(command.code, 0, nullptr, 0, area.data()); }, tries);
    if (reading.result == VEYRA_OK)
        reading.fields = Readout::decodeReply(command, area.bytes(), &SettingItems::of);
    return reading;
}

QJsonValue fieldJson(const Readout::Field& field)
{
    if (field.isText())
        return field.text;
    // Unsigned 32-bit values too: a JSON number holds them exactly.
    if (!field.item)
        return QJsonValue(*field.number);
    return QJsonObject{{QStringLiteral("value"), QJsonValue(*field.number)},
                       {QStringLiteral("text"), *field.item}};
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
    for (const ModuleCommand& command : kModuleCommands) {
        if (!command.isRead())
            continue;
        const ModuleReading reading = readModule(command);
        if (reading.result != VEYRA_OK) {
            read.result = reading.result;
            read.failedStep = QStringLiteral("read ") + QString::fromLatin1(command.readName);
            return read;
        }
        read.state.insert(QString::fromLatin1(command.key), readingJson(reading.fields));
    }
    return read;
}
