// The twenty exported functions of the test double: record, answer as scripted.
#include "VeyraDouble.h"

#include <cstdio>
#include <cstdlib>

using veyradouble::Call;

namespace {

// Stands in for the device library: the exported functions turn their arguments into a Call, hand
// it to the one Recorder created here on first use, and return the scripted result. Reply and
// result areas are filled only after a successful result, and downloads also send their scripted
// events. Tests get the same Recorder from VeyraDouble_Instance and must script it before the call
// they mean to steer.
veyradouble::Recorder& recorder()
{
    static veyradouble::Recorder instance;
    return instance;
}

// VEYRA_DOUBLE_TRACE=1 prints every call, for running the tool itself against the double.
void trace(const Call& call)
{
    // Read once, at the first call; later changes of the environment have no effect.
    static const bool enabled = std::getenv("VEYRA_DOUBLE_TRACE") != nullptr;
    if (!enabled)
        return;
    std::fprintf(stderr, "[VeyraDouble] %s text=\"%s\" code=0x%08X", call.name.c_str(), call.text.c_str(),
                 static_cast<unsigned>(call.code));
    for (int v : call.ints)
        std::fprintf(stderr, " %d", v);
    std::fprintf(stderr, " reply=%d\n", call.hasReply ? call.replySize : 0);
}

int record(Call call)
{
    // Must come before the next line, which moves the call's contents away.
    trace(call);
    return recorder().record(std::move(call));
}

int plain(const char* name)
{
    // The fields in order: name, text, ints, code, data, hasReply, replySize.
    return record(Call{name, {}, {}, 0, {}, false, 0});
}
int withInt(const char* name, int value)
{
    return record(Call{name, {}, {value}, 0, {}, false, 0});
}
std::string textOf(const char* text)
{
    // A std::string must not be built from null, so a null text is recorded as an empty one.
    return text ? std::string(text) : std::string();
}

int resultText(const char* name, char* result)
{
    const int r = record(Call{name, {}, {}, 0, {}, result != nullptr, VEYRA_RESULT_TEXT_SIZE});
    // After a scripted failure the area stays untouched and the scripted text stays queued for the
    // next successful call.
    if (r == VEYRA_OK)
        recorder().writeResultText(result);
    return r;
}

int download(const char* name, const char* path, TDownloadCallBack callBack)
{
    const int r = record(Call{name, textOf(path), {}, 0, {}, false, 0});
    // Runs whatever the scripted result is, so a failing download sends its events too. It blocks
    // while this function is held, and the call is already recorded by then.
    recorder().runDownload(name, callBack);
    return r;
}

} // namespace

extern "C" {

VEYRA_EXPORT veyradouble::Recorder* VeyraDouble_Instance(void)
{
    // The Recorder belongs to the library; the caller must not delete it.
    return &recorder();
}

#if !defined(VEYRA_DOUBLE_WITHOUT_RESULT_CODES)
// Speaks the codes of VeyraLib.h, as our own library does; the build without it stands for a
// library whose codes beyond 1 mean nothing to the tool.
VEYRA_EXPORT int VEYRA_CALL VeyraSDK_ResultCodes(void)
{
    return VEYRA_RESULT_CODES;
}
#endif

VEYRA_EXPORT int VEYRA_CALL Tamo_Open(const char* openText)
{
    return record(Call{"Tamo_Open", textOf(openText), {}, 0, {}, false, 0});
}
VEYRA_EXPORT int VEYRA_CALL Tamo_Close(void)
{
    // Wakes held calls on other threads before the close is recorded, even if the close is
    // scripted to fail.
    recorder().portClosed();
    return plain("Tamo_Close");
}
VEYRA_EXPORT int VEYRA_CALL Tamo_SetAutoMode(void)
{
    return plain("Tamo_SetAutoMode");
}
#ifndef VEYRA_DOUBLE_WITHOUT_ZERO
VEYRA_EXPORT int VEYRA_CALL Tamo_Zero(void)
{
    return plain("Tamo_Zero");
}
#endif
VEYRA_EXPORT int VEYRA_CALL Tamo_Tare(void)
{
    return plain("Tamo_Tare");
}
VEYRA_EXPORT int VEYRA_CALL Tamo_ExitTare(void)
{
    return plain("Tamo_ExitTare");
}
VEYRA_EXPORT int VEYRA_CALL Tamo_PowOnZero(void)
{
    return plain("Tamo_PowOnZero");
}
VEYRA_EXPORT int VEYRA_CALL Tamo_OrvoZero(void)
{
    return plain("Tamo_OrvoZero");
}
VEYRA_EXPORT int VEYRA_CALL Tamo_OrvoTare(void)
{
    return plain("Tamo_OrvoTare");
}
VEYRA_EXPORT int VEYRA_CALL Tamo_PreTare(int value)
{
    return withInt("Tamo_PreTare", value);
}
VEYRA_EXPORT int VEYRA_CALL Tamo_SendFre(int value)
{
    return withInt("Tamo_SendFre", value);
}
VEYRA_EXPORT int VEYRA_CALL Tamo_SetUnit(int unit)
{
    return withInt("Tamo_SetUnit", unit);
}
VEYRA_EXPORT int VEYRA_CALL Tamo_GetResult(char* result)
{
    return resultText("Tamo_GetResult", result);
}
VEYRA_EXPORT int VEYRA_CALL Tamo_OrvoGetResult(char* result)
{
    return resultText("Tamo_OrvoGetResult", result);
}

VEYRA_EXPORT int VEYRA_CALL Tamo_ModuleSend(uint32_t code, int value, const void* data, int length,
                                            void* reply)
{
    // A negative size is raised to 0, since writeReply converts it to an unsigned size, where -1
    // would become a huge limit.
    const int replySize = reply ? std::max(0, cmdReplySize(code)) : 0;
    std::vector<std::uint8_t> block;
    // The bytes are copied because the caller's block need not outlive the call. Null data or a
    // length of 0 or less gives an empty block, while the length is recorded as passed.
    if (data && length > 0)
        block.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + length);
    const int r = record(Call{veyradouble::Recorder::kModuleSend,
                              {},
                              {value, length},
                              code,
                              std::move(block),
                              reply != nullptr,
                              replySize});
    // Waits after recording, so a test can see the call while it is held. A port closed meanwhile
    // outranks the scripted result, which is already used up.
    if (recorder().waitWhileHeld(veyradouble::Recorder::kModuleSend))
        return VEYRA_ERR_NOT_OPEN;
    if (r == VEYRA_OK)
        recorder().writeReply(code, reply, replySize);
    return r;
}

VEYRA_EXPORT int VEYRA_CALL Tamo_SetModuleCallBack(TModuleCallBack callBack)
{
    // Registered before the call is recorded, so whoever sees the call finds the callback in
    // place. Null removes it.
    recorder().setModule(callBack);
    return plain("Tamo_SetModuleCallBack");
}
VEYRA_EXPORT int VEYRA_CALL Tamo_SetOrvoCallBack(TOrvoCallBack callBack)
{
    recorder().setOrvo(callBack);
    return plain("Tamo_SetOrvoCallBack");
}
VEYRA_EXPORT int VEYRA_CALL Tamo_SetCallBack(const char* kind, TFactoryCallBack callBack)
{
    // There is one factory callback whatever the kind, so a later registration replaces the
    // earlier one.
    recorder().setFactory(callBack);
    return record(Call{"Tamo_SetCallBack", textOf(kind), {}, 0, {}, false, 0});
}
VEYRA_EXPORT int VEYRA_CALL Tamo_DownloadProgramme(const char* path, TDownloadCallBack callBack)
{
    return download(veyradouble::Recorder::kFirmwareDownload, path, callBack);
}
VEYRA_EXPORT int VEYRA_CALL Tamo_DownloadLCDProgramme(const char* path, TDownloadCallBack callBack)
{
    // The name is also the key for holding, so this download can be held while the firmware one
    // runs on.
    return download(veyradouble::Recorder::kDisplayDownload, path, callBack);
}

} // extern "C"
