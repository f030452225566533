/*
 * Converts a serial number into a fixed block, checking its length before conversion and again
 * after it, so the copy cannot overrun.
 */
#include "SerialNumberBlock.h"

#include "LibraryText.h"

#include <algorithm>

std::optional<SerialNumberBlock> serialNumberBlock(const QString& text)
{
    if (text.size() > qsizetype(CMD_SN_BLOCK_SIZE))
        return std::nullopt;
    const QByteArray bytes = toLibraryText(text);
    if (bytes.size() > qsizetype(CMD_SN_BLOCK_SIZE))
        return std::nullopt;
    SerialNumberBlock block{};
    std::copy(bytes.cbegin(), bytes.cend(), block.begin());
    return block;
}
