// What one progress event of a programme download shows, decided without the window.
#pragma once

#include <QString>

#include <functional>
#include <optional>

// Answers an identifier of the section TComm with the language file's text or the default.
using DownloadTextLookup = std::function<QString(const QString& ident, const QString& defaultText)>;

// Range and position for the progress bar, always drawable as meant: Qt's bar ignores a
// position outside its range and draws an empty range as a busy indicator.
struct ProgressBarSetting {
    int minimum = 0;
    int maximum = 0;
    int value = 0;
    bool operator==(const ProgressBarSetting&) const = default;
};

// Progress `index` of `total`: the position is index + 5; a position beyond the end shows
// a full bar, one below 0 an empty bar; a total below 0 counts as 0.
[[nodiscard]] ProgressBarSetting progressBarSetting(int index, int total);

struct DownloadEventView {
    std::optional<QString> line;           // nothing at all for an unknown code
    std::optional<ProgressBarSetting> bar; // progress events only
};

// The log line and, for progress, the bar of event `code` (-2 end, -1 file error,
// 0 progress, 1 success, 2 failure, 3 upgrade mode). Only the end and file-error texts
// come from the language file.
[[nodiscard]] DownloadEventView describeDownloadEvent(int code, int index, int total,
                                                      const DownloadTextLookup& comm);
