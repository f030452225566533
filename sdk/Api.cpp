// The twenty exported functions: argument checks, then one exchange with the module.
#include "Download.h"
#include "Library.h"
#include "OpenText.h"
#include "Payload.h"
#include "Reply.h"
#include "uDefineCmd.h"

#include <algorithm>
#include <string_view>

using namespace veyra::sdk;
using veyra::proto::Op;

namespace {

// Runs one request against the open session; the common refusals first. An ok answer
// must carry exactly answerBytes result bytes (at most that many when upTo is set).
Result request(const std::vector<std::uint8_t>& payload, std::size_t answerBytes, bool upTo,
               std::vector<std::uint8_t>& result)
{
    Library& lib = Library::instance();
    // Tested before the session, so every request during a download gets Busy and cannot slip in
    // between the upgrade blocks.
    if (lib.downloading())
        return Result::Busy;
    const auto session = lib.session();
    if (!session)
        return Result::NotOpen;
    // A download whose abort went unanswered leaves one owed. It is settled before the request,
    // since the module may still be in upgrade mode.
    lib.settleOwedAbort(*session);
    const Budget budget{payload.size(), answerBytes, upTo};
    const Result r = session->transact(payload, budget, result);
    // Once the leftover upgrade has been aborted, the same request is sent a second time. There is
    // no third try: whatever the second exchange returns goes to the caller.
    if (r == Result::UpgradeMode && lib.abortOrphanedUpgrade(*session))
        return session->transact(payload, budget, result);
    return r;
}

// For operations that carry no value and return no data: an ok answer must have zero result bytes,
// so the local vector is dropped.
int simple(Op op)
{
    std::vector<std::uint8_t> result;
    return toInt(request(veyra::proto::requestPayload(op), 0, false, result));
}

// Like simple, with one int added to the payload; the ok answer must still be empty.
int withValue(Op op, int value)
{
    std::vector<std::uint8_t> result;
    return toInt(request(veyra::proto::requestPayload(op, value), 0, false, result));
}

int resultText(Op op, char* out)
{
    // Refused before anything is sent, so the module does not act on a call whose answer has
    // nowhere to go.
    if (!out)
        return toInt(Result::BadArgument);
    std::vector<std::uint8_t> text;
    // The text's length varies, so kMaxResultText is an upper limit here and not the exact size.
    const Result r = request(veyra::proto::requestPayload(op), veyra::proto::kMaxResultText, true, text);
    // On failure the caller's buffer is left untouched.
    if (r != Result::Ok)
        return toInt(r);
    // A bare pointer carries no length: the caller must provide at least VEYRA_RESULT_TEXT_SIZE
    // chars.
    writeResultText(text, std::span(out, VEYRA_RESULT_TEXT_SIZE));
    return toInt(Result::Ok);
}

// The rates of the baud-rate command's value 1..5.
int commandRate(int value)
{
    const auto count = static_cast<int>(kModuleBaudRates.size());
    // Turns the 1-based value into an index: 1 takes element 0 and 5 takes element 4. Values
    // outside the table, such as 0 or 6, give 0, which moduleSend reads as no rate to follow.
    return value >= 1 && value <= count ? kModuleBaudRates[static_cast<std::size_t>(value - 1)] : 0;
}

// Sends a command chosen by its code, with an optional data block. The caller does not state the
// reply's size; it is looked up from the code and decides both how many bytes the answer must have
// and how many are written to reply.
Result moduleSend(std::uint32_t code, int value, const void* data, int length, void* reply)
{
    const int replySize = cmdReplySize(code);
    if (replySize < 0)
        return Result::UnknownCommand; // its reply size is unknown, so it is not sent
    // Null data is accepted with length 0, and null reply when the command returns nothing.
    // Everything is checked before sending, so a refused call has no effect on the module.
    if (length < 0 || static_cast<std::size_t>(length) > veyra::proto::kMaxCommandData ||
        (length > 0 && !data) || (replySize > 0 && !reply))
        return Result::BadArgument;
    const auto block = std::span(static_cast<const std::uint8_t*>(data), data ? std::size_t(length) : 0);
    std::vector<std::uint8_t> answer;
    const Result r = request(veyra::proto::moduleCmdPayload(code, value, block),
                             static_cast<std::size_t>(replySize), false, answer);
    if (r != Result::Ok)
        return r;
    if (replySize > 0) // the answer has exactly the reply size here
        writeReply(answer, std::span(static_cast<std::uint8_t*>(reply), static_cast<std::size_t>(replySize)));
    // The module answered at the old rate and now listens at the new one: follow it.
    if (code == CMD_SET_BAUD_RATE && commandRate(value) > 0) {
        // The session is fetched again because request keeps its own to itself, and there may be
        // none by now. The result of changeRate is returned, so the call can fail although the
        // module accepted the command.
        if (const auto session = Library::instance().session())
            return session->changeRate(commandRate(value));
    }
    return Result::Ok;
}

} // namespace

extern "C" {

VEYRA_EXPORT int VEYRA_CALL Tamo_Open(const char* openText)
{
    // A null text and one that does not parse end the same way, as BadOpenText, and this is
    // checked before Busy.
    const auto settings = openText ? parseOpenText(openText) : std::nullopt;
    if (!settings)
        return toInt(Result::BadOpenText);
    if (Library::instance().downloading())
        return toInt(Result::Busy);
    return toInt(Library::instance().open(*settings));
}

VEYRA_EXPORT int VEYRA_CALL Tamo_Close(void)
{
    Library::instance().close();
    return toInt(Result::Ok);
}

// This function and the six after it differ only in the operation; the refusals and the check for
// an empty answer come from request.
VEYRA_EXPORT int VEYRA_CALL Tamo_SetAutoMode(void)
{
    return simple(Op::SetAutoMode);
}
VEYRA_EXPORT int VEYRA_CALL Tamo_Zero(void)
{
    return simple(Op::Zero);
}
VEYRA_EXPORT int VEYRA_CALL Tamo_Tare(void)
{
    return simple(Op::Tare);
}
VEYRA_EXPORT int VEYRA_CALL Tamo_ExitTare(void)
{
    return simple(Op::ExitTare);
}
VEYRA_EXPORT int VEYRA_CALL Tamo_PowOnZero(void)
{
    return simple(Op::PowOnZero);
}
VEYRA_EXPORT int VEYRA_CALL Tamo_OrvoZero(void)
{
    return simple(Op::OrvoZero);
}
VEYRA_EXPORT int VEYRA_CALL Tamo_OrvoTare(void)
{
    return simple(Op::OrvoTare);
}
// Here and in the next two functions the caller's number travels in the payload.
VEYRA_EXPORT int VEYRA_CALL Tamo_PreTare(int value)
{
    return withValue(Op::PreTare, value);
}
VEYRA_EXPORT int VEYRA_CALL Tamo_SendFre(int value)
{
    return withValue(Op::SendFre, value);
}
VEYRA_EXPORT int VEYRA_CALL Tamo_SetUnit(int unit)
{
    return withValue(Op::SetUnit, unit);
}
VEYRA_EXPORT int VEYRA_CALL Tamo_GetResult(char* result)
{
    return resultText(Op::GetResult, result);
}

VEYRA_EXPORT int VEYRA_CALL Tamo_OrvoGetResult(char* result)
{
    return resultText(Op::OrvoGetResult, result);
}

// The buffer behind reply must hold the full reply size of the command, as no length is passed for
// it.
VEYRA_EXPORT int VEYRA_CALL Tamo_ModuleSend(uint32_t code, int value, const void* data, int length,
                                            void* reply)
{
    return toInt(moduleSend(code, value, data, length, reply));
}

// Only stores the pointer, replacing the previous one, so it needs no open session and also works
// during a download.
VEYRA_EXPORT int VEYRA_CALL Tamo_SetModuleCallBack(TModuleCallBack callBack)
{
    Library::instance().callbacks().module.store(callBack);
    return toInt(Result::Ok);
}

VEYRA_EXPORT int VEYRA_CALL Tamo_SetOrvoCallBack(TOrvoCallBack callBack)
{
    Library::instance().callbacks().orvo.store(callBack);
    return toInt(Result::Ok);
}

VEYRA_EXPORT int VEYRA_CALL Tamo_SetCallBack(const char* kind, TFactoryCallBack callBack)
{
    // The content must match exactly, case included: "factory" gets BadArgument and the stored
    // callback stays.
    if (!kind || std::string_view(kind) != "FACTORY")
        return toInt(Result::BadArgument);
    Library::instance().callbacks().factory.store(callBack);
    return toInt(Result::Ok);
}

// Does not go through request; downloadProgramme makes its own checks for a running download and
// an open session.
VEYRA_EXPORT int VEYRA_CALL Tamo_DownloadProgramme(const char* path, TDownloadCallBack callBack)
{
    return toInt(downloadProgramme(path, veyra::proto::UpgradeTarget::Firmware, callBack));
}

// Shares the download flag with the firmware download, so only one of the two can run at a time.
VEYRA_EXPORT int VEYRA_CALL Tamo_DownloadLCDProgramme(const char* path, TDownloadCallBack callBack)
{
    return toInt(downloadProgramme(path, veyra::proto::UpgradeTarget::Display, callBack));
}

VEYRA_EXPORT int VEYRA_CALL VeyraSDK_ResultCodes(void)
{
    return VEYRA_RESULT_CODES;
}

} // extern "C"
