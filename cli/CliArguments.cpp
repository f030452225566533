/*
 * Checks of command arguments that answer with a value or a wording and leave the refusal itself
 * to the caller.
 */
#include "CliArguments.h"

#include <limits>

std::optional<int> integerIn(const QString& text, int low, int high)
{
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok);
    // Comparing with the trimmed text refuses " 5". The range is tested in 64 bits, so int(value)
    // cannot cut anything off.
    if (!ok || text.trimmed() != text || value < low || value > high)
        return std::nullopt;
    return int(value);
}

QString argumentCountProblem(const QStringList& args, int low, int high)
{
    if (args.size() >= low && args.size() <= high)
        return {};
    if (low == high)
        return low == 0 ? QStringLiteral("takes no arguments")
                        : QStringLiteral("expected %1 argument(s), got %2").arg(low).arg(args.size());
    return QStringLiteral("expected %1 to %2 arguments, got %3").arg(low).arg(high).arg(args.size());
}

QString badArgument(const QString& what, const QString& expected, const QString& given)
{
    return QStringLiteral("%1: expected %2, got \"%3\"").arg(what, expected, given);
}
