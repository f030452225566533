/*
 * Turns a library event's numbers into a log line and, for progress, bar values, without touching
 * a widget.
 */
#include "DownloadEvent.h"

#include "VeyraLib.h"
#include "uLangDefine.h"

#include <algorithm>
#include <cstdint>

ProgressBarSetting progressBarSetting(int index, int total)
{
    const std::int64_t position = std::int64_t(index) + 5; // index may be INT_MAX
    const int maximum = std::max(total, 0);
    // With total 0, index -5 gives position 0 and an empty bar, index -4 gives 1 and a full one.
    if (maximum == 0) // one step instead of an empty range: full or empty, never busy
        return {0, 1, position > 0 ? 1 : 0};
    // Index 98 of 100 gives 103, clamped to 100; the clamped value fits an int again.
    return {0, maximum, int(std::clamp<std::int64_t>(position, 0, maximum))};
}

DownloadEventView describeDownloadEvent(int code, int index, int total, const DownloadTextLookup& comm)
{
    switch (code) {
    case VEYRA_DL_END:
        return {comm(uLangDefine::End, QStringLiteral("结束")), std::nullopt};
    case VEYRA_DL_FILE_ERROR:
        return {comm(uLangDefine::FileError, QStringLiteral("文件错误")), std::nullopt};
    case VEYRA_DL_PROGRESS:
        return {QStringLiteral("进度: %1/%2").arg(index).arg(total), progressBarSetting(index, total)};
    case VEYRA_DL_SUCCESS:
        return {QStringLiteral("成功"), std::nullopt};
    case VEYRA_DL_FAILURE:
        return {QStringLiteral("失败"), std::nullopt};
    case VEYRA_DL_UPGRADE_MODE:
        return {QStringLiteral("进入升级模式"), std::nullopt};
    default:
        // Both members stay empty, so the caller neither logs nor moves the bar.
        return {};
    }
}
