// The module model: weighing operations, protection, command replies and reports, driven
// through its public interface in simulated time with the noise switched off.
#include "Bytes.h"
#include "Module.h"
#include "SimCheck.h"
#include "uDefineCmd.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

using kivsim::Module;
using kivsim::ModuleSettings;
using kivsim::Reply;
using kivsim::Status;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The load is on the module from the start, so it decides whether a power-on zero can be taken.
// The flash time of 0.25 s is the delay that downloads() expects back from upgradeFinish().
Module quietModule(double loadKg = 0.0, int seal = 0)
{
    ModuleSettings settings;
    settings.loadKg = loadKg;
    settings.noiseShare = 0.0;
    settings.seal = seal;
    settings.flashSeconds = 0.25;
    return Module(settings);
}

// Three simulated seconds are enough for the weight to count as stable; powerOnZeroAndStability()
// shows that 0.1 s is not.
void settle(Module& m, double kg)
{
    m.setLoad(kg);
    m.advance(3.0);
}

Reply cmd(Module& m, std::uint32_t code, std::int32_t value = 0, const Bytes& data = {})
{
    return m.command(code, value, data);
}

// Index 0 is the first field, and empty fields count: in "N,S,,kg,1.000,0.000,1.000" field 2 is
// empty and field 6 is the last weight. The text must hold at least index commas, because a failed
// find() yields npos and npos + 1 wraps to 0, back to the start. For the last field the length is
// larger than what remains, and substr() cuts it to the end.
std::string field(const std::string& text, int index)
{
    std::size_t start = 0;
    for (int i = 0; i < index; ++i)
        start = text.find(',', start) + 1;
    return text.substr(start, text.find(',', start) - start);
}

// The fixed-size span does not check the vector's length, so the block must hold at least offset +
// 4 bytes.
std::int32_t le32(const Bytes& b, std::size_t offset)
{
    return veyra::proto::getI32(std::span<const std::uint8_t, 4>(b.data() + offset, 4));
}

// The gravity command takes its numbers with the high byte first, while its read answers low byte
// first, which is why le32() is used there. 9'700'000 becomes 00 94 02 A0.
Bytes bigEndianPair(std::uint32_t a, std::uint32_t b)
{
    Bytes out;
    for (std::uint32_t v : {a, b})
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<std::uint8_t>(v >> shift));
    return out;
}

// A sequence of load changes and operations with the report each should leave behind.
void weighingSequence()
{
    // One module runs through the whole table, so a row starts from the zero, tare and load left
    // by the row before it. Inserting or reordering rows changes the expected reports that follow.
    Module m = quietModule();
    enum class Op { None, Zero, Tare, ExitTare, PreTare, PowOnZero };
    struct Step {
        const char* name;
        double load;
        Op op;
        std::int32_t arg;
        Status status;
        const char* report;
    };
    // Zeroing at 0.2 kg moves the zero, so 1.2 kg then shows 1.000 and 16.0 kg shows 15.800, which
    // is above the limit of 15.045. The power-on zero at 0.1 kg replaces that zero, and an empty
    // module then shows -0.100. A refused operation leaves the report of the row before it
    // unchanged.
    const Step steps[] = {
        {"power-up at zero", 0.0, Op::None, 0, Status::Ok, "N,S,Z,kg,0.000,0.000,0.000"},
        {"small drift is zeroed", 0.2, Op::Zero, 0, Status::Ok, "N,S,Z,kg,0.000,0.000,0.000"},
        {"load on", 1.2, Op::None, 0, Status::Ok, "N,S,,kg,1.000,0.000,1.000"},
        {"tare", 1.2, Op::Tare, 0, Status::Ok, "T,S,,kg,0.000,1.000,1.000"},
        {"more on top of tare", 3.7, Op::None, 0, Status::Ok, "T,S,,kg,2.500,1.000,3.500"},
        {"zero refused far from zero", 3.7, Op::Zero, 0, Status::ZeroRange, "T,S,,kg,2.500,1.000,3.500"},
        {"leave tare", 3.7, Op::ExitTare, 0, Status::Ok, "N,S,,kg,3.500,0.000,3.500"},
        {"preset tare in grams", 3.7, Op::PreTare, 500, Status::Ok, "P,S,,kg,3.000,0.500,3.500"},
        {"negative preset tare", 3.7, Op::PreTare, -1, Status::BadArgument, "P,S,,kg,3.000,0.500,3.500"},
        {"preset tare 0 leaves tare", 3.7, Op::PreTare, 0, Status::Ok, "N,S,,kg,3.500,0.000,3.500"},
        {"overflow", 16.0, Op::None, 0, Status::Ok, "N,F,,kg,15.800,0.000,15.800"},
        {"tare refused in overflow", 16.0, Op::Tare, 0, Status::OutOfRange, "N,F,,kg,15.800,0.000,15.800"},
        {"power-on zero taken again", 0.1, Op::PowOnZero, 0, Status::Ok, "N,S,Z,kg,0.000,0.000,0.000"},
        {"below the new zero", 0.0, Op::None, 0, Status::Ok, "N,S,,kg,-0.100,0.000,-0.100"},
        {"tare refused below zero", 0.0, Op::Tare, 0, Status::OutOfRange, "N,S,,kg,-0.100,0.000,-0.100"},
    };
    for (const Step& s : steps) {
        // The load is settled before the operation because tare() refuses a moving weight with
        // NotStable.
        settle(m, s.load);
        // For Op::None no call fills the reply, so its default status has to be Ok for those rows
        // to pass.
        Reply r;
        switch (s.op) {
        case Op::None:
            break;
        case Op::Zero:
            r = m.zero();
            break;
        case Op::Tare:
            r = m.tare();
            break;
        case Op::ExitTare:
            r = m.exitTare();
            break;
        case Op::PreTare:
            r = m.preTare(s.arg);
            break;
        case Op::PowOnZero:
            r = m.powOnZero();
            break;
        }
        CHECK_EQ(s.name, r.status, s.status);
        // No time passes between operation and report, so a new zero or tare must show in the
        // report at once.
        CHECK_EQ(s.name, m.moduleReportText(), std::string(s.report));
    }
}

void powerOnZeroAndStability()
{
    Module m = quietModule(5.0); // beyond +-10 % of 15 kg: no power-on zero
    CHECK_EQ("loaded at power-up", m.hasPowerOnZero(), false);
    CHECK_EQ("loaded at power-up", field(m.moduleReportText(), 1), std::string("F"));
    // The limit is 1.5 kg here, so a load of 5 kg keeps refusing the power-on zero, and zero() is
    // refused as long as that is missing. Until then the state field shows F although the load is
    // below full scale.
    CHECK_EQ("loaded at power-up", m.powOnZero().status, Status::ZeroRange);
    CHECK_EQ("zero without power-on zero", m.zero().status, Status::ZeroRange);
    settle(m, 0.0);
    CHECK_EQ("emptied", m.powOnZero().status, Status::Ok);
    CHECK_EQ("emptied", field(m.moduleReportText(), 1), std::string("S"));

    // There is a second way out of the same start: learning the zero point also supplies the
    // power-on zero, without a call of powOnZero(). The load is removed and settled first.
    Module learned = quietModule(5.0);
    settle(learned, 0.0);
    (void)cmd(learned, CMD_ENTER_UNPROTECT);
    CHECK_EQ("zero learned", cmd(learned, CMD_WEIGHT_STUDY_0).status, Status::Ok);
    CHECK_EQ("learned zero counts as power-on zero", learned.hasPowerOnZero(), true);

    // settle() would run past the state wanted here, so the load is set directly and time moves on
    // by just 0.1 s.
    m.setLoad(2.0);
    m.advance(0.1); // still settling
    CHECK_EQ("settling", field(m.moduleReportText(), 1), std::string("U"));
    CHECK_EQ("settling", m.tare().status, Status::NotStable);
    m.advance(3.0);
    CHECK_EQ("settled", field(m.moduleReportText(), 1), std::string("S"));
    // The same tare that was refused while settling is accepted once the state is S, with no other
    // change in between.
    CHECK_EQ("settled", m.tare().status, Status::Ok);
}

void units()
{
    Module m = quietModule();
    settle(m, 1.0);
    // The index is the unit code. At 1 kg net and gross are equal, and the texts agree with those
    // in the metrology test.
    const char* expected[] = {"kg,1.000",    "jin,1.655", "liang,26.5", "tjin,1.665",
                              "tliang,26.7", "lb,2.205",  "oz,35.3"};
    for (int unit = 0; unit < 7; ++unit) {
        CHECK_EQ("unit " + std::to_string(unit), m.setUnit(unit).status, Status::Ok);
        const std::string text = m.moduleReportText();
        // Fields 3 and 4 are the unit name and the net weight, joined again with the comma so that
        // one comparison covers both.
        CHECK_EQ("unit " + std::to_string(unit), field(text, 3) + "," + field(text, 4),
                 std::string(expected[unit]));
        CHECK_EQ("factory unit index", m.factoryReport().values[2], unit);
    }
    CHECK_EQ("unit 7", m.setUnit(7).status, Status::BadArgument);
    CHECK_EQ("unit -1", m.setUnit(-1).status, Status::BadArgument);
    CHECK_EQ("rate 11", m.sendFre(11).status, Status::BadArgument);
    // The argument is a rate code, not a frequency: code 10 stands for 100 reports per second, and
    // 11 is the first code refused.
    CHECK_EQ("rate 10", m.sendFre(10).status, Status::Ok);
    CHECK_EQ("rate 10", m.reportRateHz(), 100.0);
}

void protection()
{
    const std::uint32_t guarded[] = {
        CMD_SET_FULL_SCALE,   CMD_SET_FULL_SCALE_TYPE, CMD_SET_PRECISION,    CMD_WEIGHT_STUDY_0,
        CMD_WEIGHT_STUDY_1,   CMD_WEIGHT_STUDY_2,      CMD_TEMP_STUDY_0,     CMD_TEMP_STUDY_1,
        CMD_TEMP_STUDY_2,     CMD_CLEAR_GRAVITY,       CMD_SET_GRAVITY,      CMD_CLEAR_TEMP_COMP,
        CMD_ENABLE_TEMP_COMP, CMD_DISABLE_TEMP_COMP,   CMD_ENTER_TEMP_STUDY, CMD_EXIT_TEMP_STUDY,
        CMD_FALL_REPAIR,      CMD_CLEAR_ALL_PARAMS,    CMD_SET_AD_SN,        CMD_SET_MODULE_SN,
    };
    for (std::uint32_t code : guarded) {
        // A new module per code is needed because these commands change settings and modes, which
        // would otherwise carry over to the next code.
        Module m = quietModule();
        const std::string ctx = "code " + std::to_string(code);
        CHECK_EQ(ctx + " protected", cmd(m, code).status, Status::Protected);
        CHECK_EQ(ctx, cmd(m, CMD_ENTER_UNPROTECT).status, Status::Ok);
        // The code is sent with value 0 and no data, so it may still be refused for another
        // reason, such as BadArgument for CMD_WEIGHT_STUDY_2. What counts is that protection no
        // longer stops it.
        CHECK(ctx + " unprotected", cmd(m, code).status != Status::Protected);
        CHECK_EQ(ctx, cmd(m, CMD_EXIT_UNPROTECT).status, Status::Ok);
        CHECK_EQ(ctx + " protected again", cmd(m, code).status, Status::Protected);
    }
    // Settings above the protected part, and reads, work while protected.
    Module m = quietModule();
    // The value 1 is within the range of the four settings in this list, so a refusal would point
    // to protection and not to the argument.
    for (std::uint32_t code : {CMD_SET_WIND_LEVEL, CMD_SET_COUNTRY, CMD_SET_WORK_MODE, CMD_READ_STATUS,
                               CMD_READ_GRAVITY, CMD_SET_BAUD_RATE})
        CHECK_EQ("open code " + std::to_string(code), cmd(m, code, 1).status, Status::Ok);
    CHECK_EQ("unknown code", cmd(m, 0x50990000u).status, Status::Unknown);
    CHECK_EQ("unknown code", cmd(m, 0x30010000u).status, Status::Unknown);
}

void gravity()
{
    struct Row {
        const char* name;
        Bytes block;
        Status status;
    };
    // Gravity is given in millionths of m/s2, with 9.7 and 9.9 as inclusive limits for both
    // places. In the wrong byte order 1C 5D 95 00 reads as 475 895 040, far above the limit, so
    // the mistake is refused instead of scaling the weight. The short block has 7 bytes where two
    // numbers need 8.
    const Row rows[] = {
        {"both limits", bigEndianPair(9'700'000, 9'900'000), Status::Ok},
        {"calibration too low", bigEndianPair(9'699'999, 9'800'000), Status::BadArgument},
        {"use too high", bigEndianPair(9'800'000, 9'900'001), Status::BadArgument},
        {"short block", Bytes(7, 0x95), Status::BadArgument},
        {"little-endian by mistake", {0x1C, 0x5D, 0x95, 0x00, 0x1C, 0x8F, 0x95, 0x00}, Status::BadArgument},
    };
    for (const Row& r : rows) {
        Module m = quietModule();
        (void)cmd(m, CMD_ENTER_UNPROTECT);
        // The command must be unprotected first, or each row would end with Protected before its
        // block is looked at.
        CHECK_EQ(r.name, cmd(m, CMD_SET_GRAVITY, 0, r.block).status, r.status);
    }

    Module m = quietModule();
    settle(m, 1.0);
    (void)cmd(m, CMD_ENTER_UNPROTECT);
    // Xiamen calibration, Beijing use: the block the tool builds for them.
    const Bytes block{0x00, 0x95, 0x5D, 0x1C, 0x00, 0x95, 0x8F, 0x1C};
    CHECK_EQ("set", cmd(m, CMD_SET_GRAVITY, 0, block).status, Status::Ok);
    const Reply read = cmd(m, CMD_READ_GRAVITY);
    CHECK_EQ("read size", read.result.size(), std::size_t{8});
    // The block went in with the high byte first (00 95 5D 1C) and the same number comes back with
    // the low byte first.
    CHECK_EQ("calibration place", le32(read.result, 0), 9'788'700);
    CHECK_EQ("use place", le32(read.result, 4), 9'801'500);
    // Time has to pass before the new factor shows in the weight. The 1.0013 kg are 500.65 steps
    // of 2 g, which round to 501 steps and so to 1.002.
    m.advance(1.0);
    // 1 kg x 9.8015 / 9.7887 = 1.0013 kg
    CHECK_EQ("scaled weight", field(m.moduleReportText(), 6), std::string("1.002"));
    CHECK_EQ("clear", cmd(m, CMD_CLEAR_GRAVITY).status, Status::Ok);
    m.advance(1.0);
    CHECK_EQ("cleared weight", field(m.moduleReportText(), 6), std::string("1.000"));
    // Cleared places read back as zeros, not as a standard gravity, and the weight is then
    // unscaled.
    CHECK_EQ("cleared read", cmd(m, CMD_READ_GRAVITY).result, Bytes(8, 0));
}

void statusRecord()
{
    Module m = quietModule(0.0, 1);
    // The record is six 32-bit numbers, low byte first. The size test inside the loop condition
    // leaves the array at zero when the reply is not 24 bytes long, so a wrong reply fails the
    // comparison instead of being read past its end.
    auto status = [&m] {
        const Reply r = cmd(m, CMD_READ_STATUS);
        std::array<std::int32_t, 6> v{};
        for (std::size_t i = 0; i < v.size() && r.result.size() == 24; ++i)
            v[i] = le32(r.result, 4 * i);
        return v;
    };
    using Six = std::array<std::int32_t, 6>;
    // The order is seal, protected, full value, full type, precision and temperature compensation.
    // Seal and protection start at 1, so the later change of the second number to 0 comes from
    // leaving protection.
    CHECK("delivery", status() == (Six{1, 1, 15, 4, 5, 0}));
    (void)cmd(m, CMD_ENTER_UNPROTECT);
    CHECK_EQ("full", cmd(m, CMD_SET_FULL_SCALE, 20).status, Status::Ok);
    CHECK_EQ("type", cmd(m, CMD_SET_FULL_SCALE_TYPE, 5).status, Status::Ok);
    CHECK_EQ("precision", cmd(m, CMD_SET_PRECISION, 9).status, Status::Ok);
    CHECK_EQ("temp comp", cmd(m, CMD_ENABLE_TEMP_COMP).status, Status::Ok);
    CHECK("changed", status() == (Six{1, 0, 20, 5, 9, 1}));
    CHECK_EQ("type 9", cmd(m, CMD_SET_FULL_SCALE_TYPE, 9).status, Status::BadArgument);
    CHECK_EQ("full 100", cmd(m, CMD_SET_FULL_SCALE, 100).status, Status::BadArgument);
    CHECK("bad values change nothing", status() == (Six{1, 0, 20, 5, 9, 1}));
    CHECK_EQ("clear all", cmd(m, CMD_CLEAR_ALL_PARAMS).status, Status::Ok);
    // Clearing returns full value, type, precision and compensation to their delivery values, but
    // protection stays off and the seal stays as it was.
    CHECK("after clear", status() == (Six{1, 0, 15, 4, 5, 0}));
}

// Every read of the tool's command table answers exactly its reply size, and no
// command of the table is unknown to the module.
void replySizes()
{
    // This module is still protected during the table, so a guarded command answers Protected,
    // which counts as known. The reads have to answer Ok in that state.
    Module m = quietModule();
    for (const ModuleCommand& command : kModuleCommands) {
        const std::string name(command.name);
        const Reply r = cmd(m, command.code);
        CHECK(name + " known", r.status != Status::Unknown);
        // A command that is not a read gets no further check, since value 0 may be out of range
        // for it.
        if (!command.isRead())
            continue;
        CHECK_EQ(name, r.status, Status::Ok);
        CHECK_EQ(name, static_cast<int>(r.result.size()), command.replySize);
    }
    (void)cmd(m, CMD_ENTER_UNPROTECT);
    // CMD_EXIT_UNPROTECT stands last, because the temperature learning command before it needs the
    // module unprotected.
    for (std::uint32_t code : {CMD_SET_WIND_LEVEL, CMD_ENTER_TEMP_STUDY, CMD_EXIT_UNPROTECT})
        CHECK_EQ("no reply " + std::to_string(code), cmd(m, code).result.size(), std::size_t{0});
    // The value 1 alone would be accepted; the extra data byte is what makes the command fail.
    CHECK_EQ("data on a plain command", cmd(m, CMD_SET_WIND_LEVEL, 1, Bytes{1}).status, Status::BadArgument);
}

void textsAndIntegers()
{
    Module m = quietModule(0.0, 1);
    // The text comes as six bare bytes without a terminator, and setAutoMode() changes its first
    // three letters from OFF to MOD.
    CHECK_EQ("send mode", cmd(m, CMD_READ_SEND_MODE).result, (Bytes{'O', 'F', 'F', '/', '0', '1'}));
    (void)m.setAutoMode();
    CHECK_EQ("send mode", cmd(m, CMD_READ_SEND_MODE).result, (Bytes{'M', 'O', 'D', '/', '0', '1'}));
    CHECK_EQ("seal", le32(cmd(m, CMD_READ_SEAL).result, 0), 1);
    CHECK_EQ("soft switch", le32(cmd(m, CMD_READ_SOFT_SWITCH).result, 0), 0);
    // Region, wind level and work mode are each set to their highest value, read back as a 32-bit
    // number, and then tried one higher: 5 and 6, 3 and 4, 2 and 3.
    CHECK_EQ("region", cmd(m, CMD_SET_COUNTRY, 5).status, Status::Ok);
    CHECK_EQ("region", le32(cmd(m, CMD_READ_COUNTRY).result, 0), 5);
    CHECK_EQ("region 6", cmd(m, CMD_SET_COUNTRY, 6).status, Status::BadArgument);
    CHECK_EQ("wind", cmd(m, CMD_SET_WIND_LEVEL, 3).status, Status::Ok);
    CHECK_EQ("wind", le32(cmd(m, CMD_READ_WIND_LEVEL).result, 0), 3);
    CHECK_EQ("wind 4", cmd(m, CMD_SET_WIND_LEVEL, 4).status, Status::BadArgument);
    CHECK_EQ("work mode", cmd(m, CMD_SET_WORK_MODE, 2).status, Status::Ok);
    CHECK_EQ("work mode", le32(cmd(m, CMD_READ_WORK_MODE).result, 0), 2);
    CHECK_EQ("work mode 3", cmd(m, CMD_SET_WORK_MODE, 3).status, Status::BadArgument);
    // The value is a rate code, and the reply hands the resulting rate back in newBaud, so the
    // caller can switch its own side.
    CHECK_EQ("baud 9600", cmd(m, CMD_SET_BAUD_RATE, 1).newBaud, 9600);
    CHECK_EQ("baud 56700", cmd(m, CMD_SET_BAUD_RATE, 4).newBaud, 56700);
    CHECK_EQ("baud 6", cmd(m, CMD_SET_BAUD_RATE, 6).status, Status::BadArgument);

    // A 14-character serial number fills the block without a terminator.
    (void)cmd(m, CMD_ENTER_UNPROTECT);
    const Bytes full{'S', 'N', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C'};
    CHECK_EQ("sn 14", cmd(m, CMD_SET_MODULE_SN, 0, full).status, Status::Ok);
    Bytes expected = full;
    // Serial numbers are read as a block of 101 bytes, so 14 characters are followed by 87 zeros.
    expected.resize(101, 0);
    CHECK_EQ("sn 14 read", cmd(m, CMD_READ_MODULE_SN).result, expected);
    // The number ends at the first zero byte. The X behind it must be dropped, so that the read
    // gives AD7 and 98 zeros.
    const Bytes shortSn{'A', 'D', '7', 0, 'X', 0, 0, 0, 0, 0, 0, 0, 0, 0};
    CHECK_EQ("sn short", cmd(m, CMD_SET_AD_SN, 0, shortSn).status, Status::Ok);
    expected.assign({'A', 'D', '7'});
    expected.resize(101, 0);
    CHECK_EQ("sn up to zero byte", cmd(m, CMD_READ_AD_SN).result, expected);
    // The block must have its full 14 bytes; a shorter number is padded with zeros by the sender.
    CHECK_EQ("sn 13 bytes", cmd(m, CMD_SET_AD_SN, 0, Bytes(13, 'x')).status, Status::BadArgument);
}

void learningAndRepair()
{
    Module m = quietModule();
    // The points are raw counts with the high byte first: 100 000 at zero, 250 000 at half and 400
    // 000 at full load. That is 300 000 counts over 15 kg, or 20 000 per kg, which the later
    // numbers build on.
    CHECK_EQ("delivery points", cmd(m, CMD_READ_CAL_POINTS).result,
             (Bytes{0x00, 0x01, 0x86, 0xA0, 0x00, 0x03, 0xD0, 0x90, 0x00, 0x06, 0x1A, 0x80}));
    (void)cmd(m, CMD_ENTER_UNPROTECT);
    CHECK_EQ("zero point needs value 0", cmd(m, CMD_WEIGHT_STUDY_0, 1).status, Status::BadArgument);
    CHECK_EQ("zero point", cmd(m, CMD_WEIGHT_STUDY_0).status, Status::Ok);
    settle(m, 5.0);
    // Tell the module that the 5 kg on it weigh 10 kg: from now on it shows double.
    CHECK_EQ("half point", cmd(m, CMD_WEIGHT_STUDY_1, 10).status, Status::Ok);
    CHECK_EQ("learned", field(m.moduleReportText(), 6), std::string("10.000"));
    CHECK_EQ("point value 0", cmd(m, CMD_WEIGHT_STUDY_2, 0).status, Status::BadArgument);
    // The load has not changed since the half point, so the counts are the same, and one count
    // value cannot stand for both 10 kg and 15 kg.
    CHECK_EQ("full point at the same load", cmd(m, CMD_WEIGHT_STUDY_2, 15).status, Status::OutOfRange);
    // The half point is now 100 000 + 5 x 20 000 = 200 000 counts (00 03 0D 40). The full point
    // keeps its 400 000, because its learning was refused.
    CHECK_EQ("points read back", cmd(m, CMD_READ_CAL_POINTS).result,
             (Bytes{0x00, 0x01, 0x86, 0xA0, 0x00, 0x03, 0x0D, 0x40, 0x00, 0x06, 0x1A, 0x80}));

    // A knock moves the cell's zero; the repair takes it out again.
    Module r = quietModule();
    // The shift is in counts: 1000 / 20 000 per kg = 0.050 kg.
    r.shiftCellZero(1000); // 50 g
    r.advance(2.0);
    CHECK_EQ("knocked", field(r.moduleReportText(), 6), std::string("0.050"));
    CHECK_EQ("repair protected", cmd(r, CMD_FALL_REPAIR).status, Status::Protected);
    (void)cmd(r, CMD_ENTER_UNPROTECT);
    CHECK_EQ("repair", cmd(r, CMD_FALL_REPAIR).status, Status::Ok);
    CHECK_EQ("repaired", field(r.moduleReportText(), 6), std::string("0.000"));
    // The repair keeps the offset it took out, in counts, and it can be read back.
    CHECK_EQ("repair value", le32(cmd(r, CMD_READ_FALL_REPAIR).result, 0), 1000);
    // A known load after the repair shows that the zero was moved and the slope kept.
    settle(r, 2.0);
    CHECK_EQ("weighs right after repair", field(r.moduleReportText(), 6), std::string("2.000"));

    Module far = quietModule();
    (void)cmd(far, CMD_ENTER_UNPROTECT);
    // The span is 400 000 - 100 000 = 300 000 counts, so a fifth is 60 000 and a shift of 100 000
    // is refused.
    far.shiftCellZero(100000); // 5 kg: beyond a fifth of the span
    far.advance(2.0);
    CHECK_EQ("repair too far from the learned zero", cmd(far, CMD_FALL_REPAIR).status, Status::ZeroRange);
    far.setLoad(2.0);
    // After 0.1 s the 2 kg are still settling, and a learning point taken now would store counts
    // between two loads.
    far.advance(0.1);
    CHECK_EQ("learning while settling", cmd(far, CMD_WEIGHT_STUDY_1, 2).status, Status::NotStable);

    Module t = quietModule();
    (void)cmd(t, CMD_ENTER_UNPROTECT);
    // Temperature points need their learning mode in addition to leaving protection. The same call
    // with the same value is Busy before the mode is entered and Ok after it.
    CHECK_EQ("temp point outside temp learning", cmd(t, CMD_TEMP_STUDY_1, 5).status, Status::Busy);
    CHECK_EQ("enter temp learning", cmd(t, CMD_ENTER_TEMP_STUDY).status, Status::Ok);
    CHECK_EQ("temp point", cmd(t, CMD_TEMP_STUDY_1, 5).status, Status::Ok);
    CHECK_EQ("temp point range", cmd(t, CMD_TEMP_STUDY_2, 100).status, Status::BadArgument);
}

void reportsAndFlags()
{
    Module m = quietModule();
    CHECK("no upload before auto mode", m.reportKind() == kivsim::ReportKind::None);
    (void)m.setAutoMode();
    // setAutoMode() turns the upload on, and the work mode then selects its kind: the delivery
    // mode gives the module report, mode 1 the factory report.
    CHECK("module report", m.reportKind() == kivsim::ReportKind::Module);
    (void)cmd(m, CMD_SET_WORK_MODE, 1);
    auto report = m.factoryReport();
    CHECK_EQ("factory mode", report.values[0], 102);
    // stable, below minimum, seal 0, at zero; protected and with power-on zero
    CHECK_EQ("flags at rest", report.values[1], 0x01 | 0x04 | 0x10 | 0x80);
    (void)cmd(m, CMD_ENTER_UNPROTECT);
    settle(m, 16.0);
    report = m.factoryReport();
    // Bit 0x02 is overflow and 0x20 is protection switched off. The bits for below minimum (0x04)
    // and at zero (0x80) are gone with the load on. The stable bit 0x01 stays set in overflow,
    // unlike the module report, whose state field changes to F.
    CHECK_EQ("flags overflow", report.values[1], 0x01 | 0x02 | 0x10 | 0x20);
    // The number is in tenths of a gram: 16 kg x 10 000 = 160 000.
    CHECK_EQ("net x10", report.values[5], 160000);
    // This is the zero point of 100 000 counts plus 20 000 per kg, so 420 000 for 16 kg.
    CHECK_EQ("raw counts", report.values[8], 100000 + 16 * 20000);
    CHECK_EQ("net text", report.net, std::string("16.000"));
    (void)cmd(m, CMD_SET_WORK_MODE, 2);
    CHECK_EQ("check mode", m.factoryReport().values[0], 136);

    (void)m.orvoGetResult();
    CHECK("orvo", m.reportKind() == kivsim::ReportKind::Orvo);
    CHECK_EQ("orvo text", m.orvoReportText(), std::string("F,16.000,0.000,16.000,kg"));
    (void)m.setAutoMode();
    CHECK("back from orvo", m.reportKind() == kivsim::ReportKind::Factory);

    Module s = quietModule(0.0, 1);
    (void)s.setAutoMode();
    (void)cmd(s, CMD_SET_WORK_MODE, 1);
    // The bit is inverted against the seal: seal 1 gives 0 and seal 0 gives 0x10. It follows
    // setSeal() without time passing.
    CHECK_EQ("sealed: hardware lock bit clear", s.factoryReport().values[1] & 0x10, 0);
    s.setSeal(0);
    CHECK_EQ("seal broken", s.factoryReport().values[1] & 0x10, 0x10);
}

void downloads()
{
    // 3000 is deliberately no multiple of 1024: the blocks are 1024, 1024 and 952 bytes, so a
    // short last block is covered.
    Bytes image(3000);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const std::uint32_t crc = veyra::proto::crc32(image);
    // The block that starts at skip is left out; 99999 matches no offset, so the whole image goes
    // through. The blocks after a gap must still be accepted, because the gap is to be reported by
    // upgradeFinish() and not earlier.
    auto send = [&image](Module& m, std::size_t skip) {
        for (std::size_t offset = 0; offset < image.size(); offset += 1024) {
            if (offset == skip)
                continue;
            const std::size_t n = std::min<std::size_t>(1024, image.size() - offset);
            CHECK_EQ(
                "chunk",
                m.upgradeData(static_cast<std::uint32_t>(offset), std::span(image).subspan(offset, n)).status,
                Status::Ok);
        }
    };
    struct Row {
        const char* name;
        std::uint8_t target;
        std::uint32_t crc;
        std::size_t skip; // offset of a block not sent
        Status finish;
        const char* version;
        const char* display;
    };
    // A good download raises the last number of the chosen target by one and leaves the other text
    // alone. One flipped checksum bit or one missing block leaves both versions as they were.
    const Row rows[] = {
        {"firmware", 0, crc, 99999, Status::Ok, "KIV-M2 FW 2.3.8", "KIV-M2 LCD 1.0.3"},
        {"display", 1, crc, 99999, Status::Ok, "KIV-M2 FW 2.3.7", "KIV-M2 LCD 1.0.4"},
        {"bad crc", 0, crc ^ 1, 99999, Status::BadArgument, "KIV-M2 FW 2.3.7", "KIV-M2 LCD 1.0.3"},
        {"block missing", 0, crc, 1024, Status::BadArgument, "KIV-M2 FW 2.3.7", "KIV-M2 LCD 1.0.3"},
    };
    for (const Row& r : rows) {
        Module m = quietModule();
        (void)m.setAutoMode();
        CHECK_EQ(r.name, m.upgradeEnter(r.target, static_cast<std::uint32_t>(image.size()), r.crc).status,
                 Status::Ok);
        // Entering the upgrade stops the upload although auto mode is on.
        CHECK(r.name, m.reportKind() == kivsim::ReportKind::None);
        send(m, r.skip);
        // Finishing ends the upgrade in failure as well as in success: the delay is reported,
        // upgrading() is false and the module report resumes without another setAutoMode().
        const Reply done = m.upgradeFinish();
        CHECK_EQ(r.name, done.status, r.finish);
        CHECK_EQ(r.name, done.delaySeconds, 0.25);
        CHECK_EQ(r.name, m.upgrading(), false);
        CHECK_EQ(r.name, m.firmwareVersion(), std::string(r.version));
        CHECK_EQ(r.name, m.displayVersion(), std::string(r.display));
        CHECK(r.name, m.reportKind() == kivsim::ReportKind::Module);
    }
    // This module is used for the refusals around an upgrade. Data before upgradeEnter() is Busy,
    // and the refused size and target do not keep the valid enter after them from working.
    Module m = quietModule();
    CHECK_EQ("data outside", m.upgradeData(0, image).status, Status::Busy);
    CHECK_EQ("size 0", m.upgradeEnter(0, 0, 0).status, Status::BadArgument);
    CHECK_EQ("target 2", m.upgradeEnter(2, 10, 0).status, Status::BadArgument);
    CHECK_EQ("enter", m.upgradeEnter(0, 10, 0).status, Status::Ok);
    // Offset 8 plus 3 bytes ends at 11, one past the announced size of 10.
    CHECK_EQ("past the end", m.upgradeData(8, Bytes(3, 1)).status, Status::BadArgument);
    CHECK_EQ("abort", m.upgradeAbort().status, Status::Ok);
    CHECK_EQ("aborted", m.upgrading(), false);
}

} // namespace

// The groups build their own modules, so they can run in any order; finish() supplies the exit
// code.
int main()
{
    weighingSequence();
    powerOnZeroAndStability();
    units();
    protection();
    gravity();
    statusRecord();
    replySizes();
    textsAndIntegers();
    learningAndRepair();
    reportsAndFlags();
    downloads();
    return simtest::finish("test_sim_module");
}
