// Loads the test double of VeyraSDK through the tool's own loader and hands
// the test its recorder. Qt Core only: the window's tests and the command
// line's tests share it.
#pragma once

#include "VeyraDouble.h"
#include "VeyraLibrary.h"

#include <QLibrary>

#include <cstring>
#include <initializer_list>
#include <vector>

inline veyradouble::Recorder& doubleRecorder()
{
    static veyradouble::Recorder* recorder = [] {
        const QString path = QStringLiteral(VEYRA_DOUBLE_PATH);
        if (const QString problem = VeyraLibrary::loadFrom({path}); !problem.isEmpty())
            qFatal("cannot load the test double: %s", qPrintable(problem));
        QLibrary library(path); // the same image the loader opened
        if (!library.load())
            qFatal("cannot open the test double: %s", qPrintable(library.errorString()));
        auto instance = reinterpret_cast<VeyraDouble_Instance_t>(library.resolve("VeyraDouble_Instance"));
        if (!instance)
            qFatal("the test double exports no VeyraDouble_Instance");
        return instance();
    }();
    return *recorder;
}

inline std::vector<std::uint8_t> int32Bytes(std::initializer_list<std::int32_t> values)
{
    std::vector<std::uint8_t> bytes(values.size() * 4);
    std::memcpy(bytes.data(), std::data(values), bytes.size());
    return bytes;
}
