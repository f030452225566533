// The tool's decoding of the three report kinds, from what the library's callbacks hand
// over: a module or Orvo report text with its length, or the factory report's arguments.
//
// Properties:
// - a report text is read within its length only: here it lies in a buffer of exactly that
//   size without a terminator, and ASan stops any read past it; it ends at a zero byte;
// - its fields joined again with commas are the text, and the views show the fields they
//   name;
// - the factory report's texts are shown with one unit name, the one of its index, and its
//   numbers as decimal texts that read back as the same numbers.
#include "FactoryReport.h"
#include "FuzzCheck.h"
#include "LibraryText.h"
#include "ReportDecoding.h"
#include "UnitNames.h"

#include <QStringList>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The bytes in a heap block of exactly their size: no terminator, nothing after them.
std::unique_ptr<char[]> exactCopy(const std::uint8_t* data, std::size_t size)
{
    auto copy = std::make_unique_for_overwrite<char[]>(size);
    if (size > 0)
        std::memcpy(copy.get(), data, size);
    return copy;
}

void checkModuleView(const QString& text, const QStringList& fields)
{
    const ModuleReportView view = decodeModuleReport(text, defaultCommTexts());
    const QString unit = u' ' + textField(fields, 3);
    FUZZ_CHECK(view.net == textField(fields, 4) + unit);
    FUZZ_CHECK(view.tare == textField(fields, 5) + unit);
    FUZZ_CHECK(view.gross == textField(fields, 6) + unit);
    const QString zero =
        textField(fields, 2).isEmpty() ? QStringLiteral("   非零点 ") : QStringLiteral("   零点 ");
    FUZZ_CHECK(view.state.endsWith(zero));
}

void checkOrvoView(const QString& text)
{
    const OrvoReportView view = decodeOrvoReport(text);
    FUZZ_CHECK(view.info == text);
    const QString first = textField(textFields(text), 0);
    const bool known = first == u"F" || first == u"S" || first == u"U";
    FUZZ_CHECK(known != (view.state == QStringLiteral("Orvo协议")));
}

void checkReportText(const std::uint8_t* data, std::size_t size)
{
    const auto area = exactCopy(data, size);
    const QString text = libraryText(area.get(), size);
    const std::string upToZero(reinterpret_cast<const char*>(data), ::strnlen(area.get(), size));
    FUZZ_CHECK(text == QString::fromLocal8Bit(upToZero.data(), qsizetype(upToZero.size())));
    const QStringList fields = textFields(text);
    FUZZ_CHECK(fields.isEmpty() == text.isEmpty());
    FUZZ_CHECK(fields.join(u',') == text);
    checkModuleView(text, fields);
    checkOrvoView(text);
}

int takeInt(const std::uint8_t*& data, std::size_t& size)
{
    std::uint32_t value = 0;
    const std::size_t n = size < sizeof value ? size : sizeof value;
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return static_cast<int>(value);
}

// The next text of the input up to a zero byte, as the library hands it over: a block
// of its length plus the terminator.
std::unique_ptr<char[]> takeText(const std::uint8_t*& data, std::size_t& size)
{
    const std::size_t length = ::strnlen(reinterpret_cast<const char*>(data), size);
    auto text = std::make_unique<char[]>(length + 1);
    std::memcpy(text.get(), data, length);
    const std::size_t used = length < size ? length + 1 : length;
    data += used;
    size -= used;
    return text;
}

void checkFactoryReport(const std::uint8_t* data, std::size_t size)
{
    FactoryReport r;
    for (int* value :
         {&r.WorkMode, &r.Flags, &r.UnitIndex, &r.TempR_Ad, &r.NetWei10X, &r.ZeroAd, &r.AdFilter, &r.RawAD})
        *value = takeInt(data, size);
    const auto net = takeText(data, size);
    const auto tare = takeText(data, size);
    const auto gross = takeText(data, size);
    r.NetWeight = libraryText(net.get());
    r.TareWeight = libraryText(tare.get());
    r.GrossWeight = libraryText(gross.get());
    FUZZ_CHECK(r.NetWeight == QString::fromLocal8Bit(net.get()));

    const FactoryReportView view = decodeFactoryReport(r, defaultCommTexts());
    const bool knownUnit = r.UnitIndex >= 0 && r.UnitIndex < int(UnitNames.size());
    const QString unit = knownUnit ? UnitNames[std::size_t(r.UnitIndex)] : QString();
    FUZZ_CHECK(view.net == r.NetWeight + unit && view.tare == r.TareWeight + unit &&
               view.gross == r.GrossWeight + unit);
    const std::pair<const QString*, int> numbers[] = {{&view.rawAd, r.RawAD},
                                                      {&view.adFilter, r.AdFilter},
                                                      {&view.zeroAd, r.ZeroAd},
                                                      {&view.netWei10X, r.NetWei10X},
                                                      {&view.tempRAd, r.TempR_Ad}};
    for (const auto& [shown, value] : numbers) {
        bool ok = false;
        FUZZ_CHECK(shown->toInt(&ok) == value && ok);
    }
    FUZZ_CHECK(view.state.has_value() == (r.WorkMode == 102 || r.WorkMode == 136));
    FUZZ_CHECK(view.stable == ((r.Flags & 0x01) != 0));
    for (const QString& flagText : view.flagTexts)
        FUZZ_CHECK(!flagText.isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    checkReportText(data, size);
    checkFactoryReport(data, size);
    return 0;
}
