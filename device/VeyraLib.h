/*
 * VeyraLib.h - the boundary to the module maker's device library "VeyraSDK".
 *
 * Plain C so that the library (any language, any compiler) and the tool agree
 * on one set of shapes. Texts cross the boundary as 8-bit zero-terminated text
 * in the system code page; int is signed 32-bit; a result of 1 means success.
 */
#ifndef VEYRALIB_H
#define VEYRALIB_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define VEYRA_CALL __stdcall
#else
#define VEYRA_CALL
#endif

#if defined(_WIN32)
#if defined(VEYRA_BUILDING_SDK)
#define VEYRA_EXPORT __declspec(dllexport)
#else
#define VEYRA_EXPORT __declspec(dllimport)
#endif
#else
#define VEYRA_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. 1 is success; every other value is an error. */
enum {
    VEYRA_OK = 1,
    VEYRA_ERR_NOT_OPEN = 0x0101,        /* no port is open */
    VEYRA_ERR_OPEN_FAILED = 0x0102,     /* the port cannot be opened or configured */
    VEYRA_ERR_BAD_OPEN_TEXT = 0x0103,   /* the open text is not "NAME:RATE" */
    VEYRA_ERR_TIMEOUT = 0x0104,         /* no answer within the time-out */
    VEYRA_ERR_FRAMING = 0x0105,         /* malformed answer or checksum failure */
    VEYRA_ERR_REFUSED = 0x0106,         /* the module refused (e.g. protected command) */
    VEYRA_ERR_UNKNOWN_COMMAND = 0x0107, /* the command code is not known */
    VEYRA_ERR_BUSY = 0x0108,            /* a download is running, or the module is busy */
    VEYRA_ERR_BAD_ARGUMENT = 0x0109,    /* missing reply area, bad length, ... */
    VEYRA_ERR_LINK_LOST = 0x010A,       /* the line went away during the exchange */
    VEYRA_ERR_UPGRADE_MODE = 0x010B,    /* the module is in upgrade mode and stays there */
    VEYRA_ERR_PORT_NOT_FOUND = 0x010C,  /* no port of that name (no device, no link, no hardware) */
    VEYRA_ERR_PORT_IN_USE = 0x010D,     /* another program holds the port */
    VEYRA_ERR_PORT_DENIED = 0x010E,     /* the user may not open the port */
    VEYRA_ERR_NOT_SERIAL = 0x010F,      /* the name is not a serial device */
    VEYRA_ERR_NOT_STABLE = 0x0110,      /* the module refused: the reading is not stable */
    VEYRA_ERR_ZERO_RANGE = 0x0111,      /* the module refused: outside the zero range */
    VEYRA_ERR_PROTECTED = 0x0112,       /* the module refused: needs the unprotected state */
    VEYRA_ERR_OUT_OF_RANGE = 0x0113,    /* the module refused: weight or point out of range */
    VEYRA_ERR_NO_LIBRARY = 0x01FF,      /* the tool found no usable VeyraSDK (tool side) */
    VEYRA_ERR_UNDECLARED = 0x7FFFFFFF   /* tool side: a failure of a library that declares no codes */
};

/* Download progress event codes handed to TDownloadCallBack. */
enum {
    VEYRA_DL_END = -2,
    VEYRA_DL_FILE_ERROR = -1,
    VEYRA_DL_PROGRESS = 0,
    VEYRA_DL_SUCCESS = 1,
    VEYRA_DL_FAILURE = 2,
    VEYRA_DL_UPGRADE_MODE = 3
};

/* Callback shapes. The text pointers live only for the duration of the call. */
typedef void(VEYRA_CALL* TModuleCallBack)(const char* text, int length);
typedef void(VEYRA_CALL* TOrvoCallBack)(const char* text, int length);
typedef void(VEYRA_CALL* TFactoryCallBack)(int WorkMode, int Flags, int UnitIndex, int Reserved,
                                           const char* NetWeight, const char* TareWeight,
                                           const char* GrossWeight, int TempR_Ad, int NetWei10X, int ZeroAd,
                                           int AdFilter, int RawAD);
typedef void(VEYRA_CALL* TDownloadCallBack)(int nErrorCode, int Index, int Total);

/* Size of the caller's buffer for Tamo_GetResult and Tamo_OrvoGetResult. */
#define VEYRA_RESULT_TEXT_SIZE 200

/* The twenty functions. X-macro: VEYRA_FUNCTION(name, result, parameter list). */
#define VEYRA_FUNCTIONS(X)                                                                                   \
    X(Tamo_Open, int, (const char* openText))                                                                \
    X(Tamo_Close, int, (void))                                                                               \
    X(Tamo_SetAutoMode, int, (void))                                                                         \
    X(Tamo_Zero, int, (void))                                                                                \
    X(Tamo_Tare, int, (void))                                                                                \
    X(Tamo_ExitTare, int, (void))                                                                            \
    X(Tamo_PowOnZero, int, (void))                                                                           \
    X(Tamo_OrvoZero, int, (void))                                                                            \
    X(Tamo_OrvoTare, int, (void))                                                                            \
    X(Tamo_PreTare, int, (int value))                                                                        \
    X(Tamo_SendFre, int, (int value))                                                                        \
    X(Tamo_SetUnit, int, (int unit))                                                                         \
    X(Tamo_GetResult, int, (char* result))                                                                   \
    X(Tamo_OrvoGetResult, int, (char* result))                                                               \
    X(Tamo_ModuleSend, int, (uint32_t code, int value, const void* data, int length, void* reply))           \
    X(Tamo_SetModuleCallBack, int, (TModuleCallBack callBack))                                               \
    X(Tamo_SetOrvoCallBack, int, (TOrvoCallBack callBack))                                                   \
    X(Tamo_SetCallBack, int, (const char* kind, TFactoryCallBack callBack))                                  \
    X(Tamo_DownloadProgramme, int, (const char* path, TDownloadCallBack callBack))                           \
    X(Tamo_DownloadLCDProgramme, int, (const char* path, TDownloadCallBack callBack))

#define VEYRA_DECLARE_FUNCTION(name, result, params) VEYRA_EXPORT result VEYRA_CALL name params;
VEYRA_FUNCTIONS(VEYRA_DECLARE_FUNCTION)
#undef VEYRA_DECLARE_FUNCTION

#define VEYRA_DECLARE_POINTER_TYPE(name, result, params) typedef result(VEYRA_CALL* name##_t) params;
VEYRA_FUNCTIONS(VEYRA_DECLARE_POINTER_TYPE)
#undef VEYRA_DECLARE_POINTER_TYPE

/* Optional, beside the twenty: a library that exports it and answers VEYRA_RESULT_CODES
 * declares that its results other than 1 mean what the codes above say. A library without
 * it (the maker's own, say) may use other numbers: then a result other than 1 is only a
 * failure, with no further meaning. */
#define VEYRA_RESULT_CODES 1
VEYRA_EXPORT int VEYRA_CALL VeyraSDK_ResultCodes(void);
typedef int(VEYRA_CALL* VeyraSDK_ResultCodes_t)(void);

#ifdef __cplusplus
}
#endif

#endif /* VEYRALIB_H */
