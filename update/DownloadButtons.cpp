/*
 * Keeps one count of running downloads per kind.
 */
#include "DownloadButtons.h"

int& DownloadButtonStates::countOf(DownloadKind kind)
{
    return kind == DownloadKind::Firmware ? m_firmware : m_display;
}

void DownloadButtonStates::started(DownloadKind kind)
{
    ++countOf(kind);
}

void DownloadButtonStates::ended(DownloadKind kind)
{
    int& count = countOf(kind);
    // A surplus end stops at 0; -1 would disable buttons too.
    if (count > 0)
        --count;
}
