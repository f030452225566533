// The read-outs of the page "其它" and the serial-number writes of the settings
// page, clicked as a user would, against the test double: what reaches the
// library and what the log says.
#include "DoubleFixture.h"
#include "FactoryChord.h"
#include "TypeAsUser.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QTabWidget>

#include <climits>

using veyradouble::Call;

namespace {

// The iterators carry the size, so zero bytes inside the text are kept. A byte above 0x7F keeps
// its value on conversion: 0xD0 stays 0xD0 whether or not char is signed.
std::vector<std::uint8_t> bytesOf(const QByteArray& bytes)
{
    return {bytes.begin(), bytes.end()};
}

// Fills text up to size with zero bytes, so "AD-7" padded to 14 is 4 characters and 10 zeros. It
// pads and does not cut, so text must not be longer than size.
QByteArray zeroPadded(const QByteArray& text, int size)
{
    return text + QByteArray(size - text.size(), '\0');
}

// Builds the whole log block of a successful status read. Only the seal and the two list texts
// vary. The 1, 15 and 0 are fixed here, so a row using this helper must carry 1 and 15 as its
// second and third integers and 0 as its sixth.
QStringList statusLines(const QString& fullType, const QString& solution, std::int32_t seal = 0)
{
    return {"读取状态: OK!  >>",
            "    铅封:    " + QString::number(seal),
            "    软保护:  1",
            "    满重值:  15",
            "    满重级别:" + fullType,
            "    精度:    " + solution,
            "    温度补偿:0"};
}

} // namespace

// Most tests here are pairs: a _data function lists button, command and expected text, and the
// test scripts the double, presses the button, then checks the recorded call and the log. The
// double has to be scripted before the press, and the recorder must hold nothing but the tested
// call when onlyCall() looks at it.
class TestReadouts : public QObject {
    Q_OBJECT

    // A button on the page in front is clicked with the mouse; the five hidden
    // ones can only be run from code.
    static void press(TfrmMain* w, const char* name)
    {
        // Runs the button's handler by whichever way is open to it. A button counts as visible
        // only if its page is in front too, so the caller has to select the page first if it wants
        // a real mouse click.
        auto* button = control<QPushButton>(w, name);
        // click() works on a hidden button, while a simulated mouse click needs one that is on
        // screen.
        if (button->isVisible())
            QTest::mouseClick(button, Qt::LeftButton);
        else
            button->click();
    }

    // Opens a window with the read-outs page in front, so that press() reaches its shown buttons
    // with the mouse.
    static std::unique_ptr<TfrmMain> windowOnOtherPage()
    {
        auto w = newShownWindow();
        control<QTabWidget>(w.get(), "pcMain")->setCurrentWidget(control<QWidget>(w.get(), "tsOther"));
        return w;
    }

    // Brings the factory page to the front before pressing the chord, and leaves it there for the
    // clicks on the serial-number controls.
    static std::unique_ptr<TfrmMain> windowWithFactoryControls()
    {
        auto w = newShownWindow();
        control<QTabWidget>(w.get(), "pcMain")->setCurrentWidget(control<QWidget>(w.get(), "tsFactory"));
        pressFactoryChord(w.get());
        return w;
    }

    // Returns the single recorded call by value, so it outlives the local copy of the list. A
    // missing or extra call ends the whole test program through qFatal, because the QTest check
    // macros return without a value and so cannot be used in a function that returns one.
    static Call onlyCall()
    {
        const std::vector<Call> calls = doubleRecorder().calls();
        if (calls.size() != 1)
            qFatal("expected one library call, got %zu", calls.size());
        return calls.front();
    }

    // Checks the shape shared by the read commands: both integers 0, no data sent, and room given
    // for a reply. A failing QCOMPARE leaves only this helper. The test is then marked failed, but
    // the caller still goes on to its own checks.
    static void verifyReadCall(std::uint32_t code)
    {
        const Call call = onlyCall();
        QCOMPARE(call.name, std::string("Tamo_ModuleSend"));
        QCOMPARE(call.code, code);
        QCOMPARE(call.ints, (std::vector<int>{0, 0}));
        QVERIFY(call.data.empty());
        QVERIFY(call.hasReply);
    }

  private slots:
    // Runs once before the tests, so the first use of the recorder happens here and not inside one
    // of them.
    void initTestCase() { doubleRecorder(); }

    // Each row gives the raw reply bytes and the complete log they must produce. The lists are
    // compared whole, so an extra or missing line fails a row as much as a wrong text does.
    void reads_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<uint>("code");
        QTest::addColumn<QByteArray>("reply"); // what the library writes
        QTest::addColumn<QStringList>("lines");
        // Turns integers into the bytes of a reply, four for each value. The length is passed
        // explicitly because small values are mostly zero bytes, and a QByteArray made from the
        // pointer alone would stop at the first of them.
        auto ints = [](std::initializer_list<std::int32_t> values) {
            const std::vector<std::uint8_t> bytes = int32Bytes(values);
            return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
        };

        // The integers are seal, soft protection, full-scale weight, FullType, Solution and
        // temperature compensation. FullType counts from 1 and Solution from 0, so FullType 4
        // picks list item 3 and Solution 5 picks item 5.
        QTest::newRow("status: FullType 4, Solution 5")
            << "btnGetProtectF" << uint(CMD_READ_STATUS) << ints({0, 1, 15, 4, 5, 0})
            << statusLines("1kg(默认)", "2量程中精度");
        // FullType 0 would be item -1. The line is still logged, with nothing after its label.
        QTest::newRow("status: FullType 0 shows nothing")
            << "btnGetProtectF" << uint(CMD_READ_STATUS) << ints({0, 1, 15, 0, 5, 0})
            << statusLines("", "2量程中精度");
        // FullType 9 would be item 8, one past the last, since 8 already names the last item.
        QTest::newRow("status: FullType 9 shows nothing")
            << "btnGetProtectF" << uint(CMD_READ_STATUS) << ints({0, 1, 15, 9, 5, 0})
            << statusLines("", "2量程中精度");
        // Going from a count that starts at 1 to an item index means taking 1 away, which
        // overflows for INT_MIN. The value must end as an empty text and not come round to some
        // item.
        QTest::newRow("status: FullType INT_MIN does not wrap")
            << "btnGetProtectF" << uint(CMD_READ_STATUS) << ints({0, 1, 15, INT_MIN, 5, 0})
            << statusLines("", "2量程中精度");
        // Both ends of the lists: FullType 8 is item 7, and Solution 0 is item 0.
        QTest::newRow("status: FullType 8 and Solution 0, last and first items")
            << "btnGetProtectF" << uint(CMD_READ_STATUS) << ints({0, 1, 15, 8, 0, 0})
            << statusLines("10t", "4量程超高精度");
        // FullType 1 is the first item, "g". Solution 10 is one past the last item, 9.
        QTest::newRow("status: Solution 10 shows nothing")
            << "btnGetProtectF" << uint(CMD_READ_STATUS) << ints({0, 1, 15, 1, 10, 0})
            << statusLines("g", "");
        QTest::newRow("status: Solution 9, the last item")
            << "btnGetProtectF" << uint(CMD_READ_STATUS) << ints({0, 1, 15, 4, 9, 0})
            << statusLines("1kg(默认)", "1量程低精度");
        // The seal is printed as a signed number; read as unsigned, the same bytes would show
        // 4294967295.
        QTest::newRow("status: Seal -1 keeps its sign")
            << "btnGetProtectF" << uint(CMD_READ_STATUS) << ints({-1, 1, 15, 4, 5, 0})
            << statusLines("1kg(默认)", "2量程中精度", -1);

        // The reply is 26 bytes: 15 characters of text and 11 zeros. The log must end at the first
        // zero.
        QTest::newRow("version") << "btnSigningMsg" << uint(CMD_READ_VERSION)
                                 << zeroPadded("KIV-M2 FW 2.3.7", 26)
                                 << QStringList{"读取版本号: KIV-M2 FW 2.3.7"};
        // The text fills all 26 bytes, so no zero ends it and the reader has to stop at the
        // reply's size.
        QTest::newRow("version of 26 bytes without a zero")
            << "btnSigningMsg" << uint(CMD_READ_VERSION) << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZ")
            << QStringList{"读取版本号: ABCDEFGHIJKLMNOPQRSTUVWXYZ"};
        // The reply is in the system's 8-bit encoding and must be decoded with the same one. The
        // padding counts encoded bytes, not characters.
        QTest::newRow("version in 8-bit text") << "btnSigningMsg" << uint(CMD_READ_VERSION)
                                               << zeroPadded(QStringLiteral("版本 1.0").toLocal8Bit(), 26)
                                               << QStringList{"读取版本号: 版本 1.0"};
        // The button is hidden, so press() runs it through click().
        QTest::newRow("certification version (hidden)")
            << "btnKivVER" << uint(CMD_READ_CERT_VERSION) << zeroPadded("KIV-M2 LCD 1.0.3", 26)
            << QStringList{"读取认证版本号: KIV-M2 LCD 1.0.3"};

        // Regions count from 0, unlike FullType: the value 2 is list item 2.
        QTest::newRow("region 2") << "btnReadCountry" << uint(CMD_READ_COUNTRY) << ints({2})
                                  << QStringList{"读取地区: 巴西"};
        QTest::newRow("region 5, the last item")
            << "btnReadCountry" << uint(CMD_READ_COUNTRY) << ints({5}) << QStringList{"读取地区: 泰国"};
        // One past the last region. The caption is still logged, with an empty text after it.
        QTest::newRow("region 6 shows nothing")
            << "btnReadCountry" << uint(CMD_READ_COUNTRY) << ints({6}) << QStringList{"读取地区: "};
        QTest::newRow("region -1 shows nothing")
            << "btnReadCountry" << uint(CMD_READ_COUNTRY) << ints({-1}) << QStringList{"读取地区: "};
        QTest::newRow("wind level") << "btnWindLevel" << uint(CMD_READ_WIND_LEVEL) << ints({3})
                                    << QStringList{"读取抗风等级: 3"};
        // The wind level is printed as it arrives and not looked up in a list, so a value the list
        // lacks still shows.
        QTest::newRow("wind level 7, shown as the number though outside the list")
            << "btnWindLevel" << uint(CMD_READ_WIND_LEVEL) << ints({7}) << QStringList{"读取抗风等级: 7"};
        QTest::newRow("soft switch (hidden)")
            << "btnSoftON" << uint(CMD_READ_SOFT_SWITCH) << ints({1}) << QStringList{"读取软开关: 1"};
        QTest::newRow("seal (hidden)")
            << "btnSing" << uint(CMD_READ_SEAL) << ints({1}) << QStringList{"读取铅封:(0-解锁、1-保护) 1"};
        QTest::newRow("seal -1") << "btnSing" << uint(CMD_READ_SEAL) << ints({-1})
                                 << QStringList{"读取铅封:(0-解锁、1-保护) -1"};
        QTest::newRow("work mode 2 (hidden)") << "btnReadFactoryMode" << uint(CMD_READ_WORK_MODE) << ints({2})
                                              << QStringList{"读取工作模式:  检定"};
        // One past the last work mode, 2: the caption stays and the text is empty.
        QTest::newRow("work mode 3 shows nothing") << "btnReadFactoryMode" << uint(CMD_READ_WORK_MODE)
                                                   << ints({3}) << QStringList{"读取工作模式:  "};
        QTest::newRow("drop repair") << "btnReadFallRehab" << uint(CMD_READ_FALL_REPAIR) << ints({-1234})
                                     << QStringList{"读取抗摔修复值:  -1234"};
        QTest::newRow("drop repair, largest")
            << "btnReadFallRehab" << uint(CMD_READ_FALL_REPAIR) << ints({INT_MAX})
            << QStringList{"读取抗摔修复值:  2147483647"};

        // Six characters fill the reply exactly, so here too the size and not a zero ends the
        // text.
        QTest::newRow("send mode of 6 bytes without a zero (hidden)")
            << "btnReadSendMode" << uint(CMD_READ_SEND_MODE) << QByteArray("MOD/01")
            << QStringList{"读取发送模式: MOD/01"};
        // The area is cleared first: nothing of an earlier use shows after a short reply.
        QTest::newRow("send mode shorter than its area")
            << "btnReadSendMode" << uint(CMD_READ_SEND_MODE) << QByteArray("OFF")
            << QStringList{"读取发送模式: OFF"};
        // The serial number takes 14 of the 101 bytes, and the other 87 are zeros.
        QTest::newRow("AD serial number")
            << "Button1" << uint(CMD_READ_AD_SN) << zeroPadded("AD202612170001", 101)
            << QStringList{"读取AD SN号: AD202612170001"};
        QTest::newRow("AD serial number of 101 bytes without a zero")
            << "Button1" << uint(CMD_READ_AD_SN) << QByteArray(101, 'a')
            << QStringList{"读取AD SN号: " + QString(101, QLatin1Char('a'))};
        QTest::newRow("module serial number")
            << "Button2" << uint(CMD_READ_MODULE_SN) << zeroPadded("MK2-0000000001", 101)
            << QStringList{"读取M-K2 SN号: MK2-0000000001"};
        // A zero in the first byte means an empty number. The read still succeeded, so the caption
        // is logged.
        QTest::newRow("empty module serial number")
            << "Button2" << uint(CMD_READ_MODULE_SN) << QByteArray(101, '\0')
            << QStringList{"读取M-K2 SN号: "};

        // The reply is three 32-bit numbers, highest byte first: 00 03 D0 90 is 3 * 65536 + 53392
        // = 250000. The length 12 has to be given because the literal holds zero bytes.
        QTest::newRow("calibration: 00 00 01 00 is 256")
            << "Button3" << uint(CMD_READ_CAL_POINTS)
            << QByteArray("\x00\x00\x01\x00\x00\x03\xD0\x90\x00\x06\x1A\x80", 12)
            << QStringList{" 零重值： 256", " 半重值： 250000", " 满重值： 400000"};
        // The points are unsigned: FF FF FF FF is 4294967295 and not -1, and 80 00 00 00 is
        // 2147483648 and not a negative number.
        QTest::newRow("calibration: FF FF FF FF has no sign")
            << "Button3" << uint(CMD_READ_CAL_POINTS)
            << QByteArray("\xFF\xFF\xFF\xFF\x80\x00\x00\x00\x00\x00\x00\x00", 12)
            << QStringList{" 零重值： 4294967295", " 半重值： 2147483648", " 满重值： 0"};
    }

    // The reply is scripted for the row's own command code. The call is checked before the log, so
    // a wrong command shows up as such and not just as a wrong text.
    void reads()
    {
        QFETCH(QString, button);
        QFETCH(uint, code);
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, lines);
        auto w = windowOnOtherPage();
        doubleRecorder().scriptReply(code, bytesOf(reply));
        press(w.get(), button.toLatin1().constData());
        verifyReadCall(code);
        QCOMPARE(logLines(w.get()), lines);
    }

    // The captions that open a failure line. For the calibration read this is the only place the
    // caption appears: its successful log consists of the three values alone.
    void failedReads_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<uint>("code");
        QTest::addColumn<QString>("caption");
        QTest::newRow("status") << "btnGetProtectF" << uint(CMD_READ_STATUS) << "读取状态";
        QTest::newRow("version") << "btnSigningMsg" << uint(CMD_READ_VERSION) << "读取版本号";
        QTest::newRow("certification version")
            << "btnKivVER" << uint(CMD_READ_CERT_VERSION) << "读取认证版本号";
        QTest::newRow("region") << "btnReadCountry" << uint(CMD_READ_COUNTRY) << "读取地区";
        QTest::newRow("wind level") << "btnWindLevel" << uint(CMD_READ_WIND_LEVEL) << "读取抗风等级";
        QTest::newRow("soft switch") << "btnSoftON" << uint(CMD_READ_SOFT_SWITCH) << "读取软开关";
        QTest::newRow("seal") << "btnSing" << uint(CMD_READ_SEAL) << "读取铅封";
        QTest::newRow("work mode") << "btnReadFactoryMode" << uint(CMD_READ_WORK_MODE) << "读取工作模式";
        QTest::newRow("drop repair") << "btnReadFallRehab" << uint(CMD_READ_FALL_REPAIR) << "读取抗摔修复值";
        QTest::newRow("send mode") << "btnReadSendMode" << uint(CMD_READ_SEND_MODE) << "读取发送模式";
        QTest::newRow("AD serial number") << "Button1" << uint(CMD_READ_AD_SN) << "读取AD SN号";
        QTest::newRow("module serial number") << "Button2" << uint(CMD_READ_MODULE_SN) << "读取M-K2 SN号";
        QTest::newRow("calibration") << "Button3" << uint(CMD_READ_CAL_POINTS) << "读取零重、半重、满重";
    }

    // One bare line, without the code.
    void failedReads()
    {
        QFETCH(QString, button);
        QFETCH(uint, code);
        QFETCH(QString, caption);
        auto w = windowOnOtherPage();
        // The failure is scripted for the library function, not for one command code. The
        // single-call check that follows also proves that a failed read is not tried again.
        doubleRecorder().scriptResult("Tamo_ModuleSend", VEYRA_ERR_TIMEOUT);
        press(w.get(), button.toLatin1().constData());
        verifyReadCall(code);
        QCOMPARE(logLines(w.get()), QStringList{caption + ": Fail!"});
    }

    void replyPastItsSize_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<uint>("code");
        QTest::addColumn<QByteArray>("reply"); // longer than the command's reply size
        QTest::addColumn<QStringList>("lines");
        // 26 wanted bytes, then 16 more and a zero. If the text were read up to that zero, the x
        // characters would show in the log.
        QTest::newRow("version") << "btnSigningMsg" << uint(CMD_READ_VERSION)
                                 << QByteArray(26, 'v') + QByteArray(16, 'x') + QByteArray(1, '\0')
                                 << QStringList{"读取版本号: " + QString(26, QLatin1Char('v'))};
        QTest::newRow("send mode") << "btnReadSendMode" << uint(CMD_READ_SEND_MODE)
                                   << QByteArray("MOD/01/extra!") << QStringList{"读取发送模式: MOD/01"};
        // Two integers, lowest byte first, where the command answers with one: the 1 is used and
        // the 2 after it must be ignored.
        QTest::newRow("region") << "btnReadCountry" << uint(CMD_READ_COUNTRY)
                                << QByteArray("\x01\x00\x00\x00\x02\x00\x00\x00", 8)
                                << QStringList{"读取地区: 台湾"};
    }

    // A faulty library that writes too much: the tool shows only the reply's size.
    void replyPastItsSize()
    {
        // scriptOverlongReply stands in for scriptReply here because the reply is longer than the
        // command allows.
        QFETCH(QString, button);
        QFETCH(uint, code);
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, lines);
        auto w = windowOnOtherPage();
        doubleRecorder().scriptOverlongReply(code, bytesOf(reply));
        press(w.get(), button.toLatin1().constData());
        QCOMPARE(logLines(w.get()), lines);
    }

    // Each value is chosen so that the reply selects exactly the item that was relabelled, which
    // shows that the log takes its text from the control at the time of the read.
    void relabelledTexts_data()
    {
        QTest::addColumn<QString>("relabel"); // control whose text or item changes
        QTest::addColumn<int>("item");        // -1: the control's caption
        QTest::addColumn<QString>("button");
        QTest::addColumn<uint>("code");
        QTest::addColumn<std::int32_t>("value");
        QTest::addColumn<QString>("line");
        QTest::newRow("region item") << "cbbCountry" << 2 << "btnReadCountry" << uint(CMD_READ_COUNTRY) << 2
                                     << "读取地区: New";
        QTest::newRow("work-mode item") << "cbbWorkMode" << 1 << "btnReadFactoryMode"
                                        << uint(CMD_READ_WORK_MODE) << 1 << "读取工作模式:  New";
        // Item 3 goes with value 4, because FullType counts from 1. In the next row Solution
        // counts from 0, so item 5 goes with value 5.
        QTest::newRow("full-scale item")
            << "cbbFullType" << 3 << "btnGetProtectF" << uint(CMD_READ_STATUS) << 4 << "    满重级别:New";
        QTest::newRow("precision item")
            << "cbbSetSolution" << 5 << "btnGetProtectF" << uint(CMD_READ_STATUS) << 5 << "    精度:    New";
        QTest::newRow("caption") << "btnWindLevel" << -1 << "btnWindLevel" << uint(CMD_READ_WIND_LEVEL) << 2
                                 << "New: 2";
        // The value 0 gives FullType no item, which does not matter here: the row looks only for
        // the header line.
        QTest::newRow("caption of the status header")
            << "btnGetProtectF" << -1 << "btnGetProtectF" << uint(CMD_READ_STATUS) << 0 << "New: OK!  >>";
    }

    // A language file may re-label items and captions; the log follows them.
    void relabelledTexts()
    {
        QFETCH(QString, relabel);
        QFETCH(int, item);
        QFETCH(QString, button);
        QFETCH(uint, code);
        QFETCH(std::int32_t, value);
        QFETCH(QString, line);
        auto w = windowOnOtherPage();
        const QByteArray name = relabel.toLatin1();
        if (item < 0)
            control<QPushButton>(w.get(), name.constData())->setText(QStringLiteral("New"));
        else
            control<QComboBox>(w.get(), name.constData())->setItemText(item, QStringLiteral("New"));
        // For the status: FullType and Solution both at `value`, FullType counted from 1.
        doubleRecorder().scriptReply(code, code == CMD_READ_STATUS ? int32Bytes({0, 1, 15, value, value, 0})
                                                                   : int32Bytes({value}));
        press(w.get(), button.toLatin1().constData());
        // Looks for one line among those logged, since a status read writes seven. On failure the
        // whole log is printed, joined with bars.
        QVERIFY2(logLines(w.get()).contains(line), qPrintable(logLines(w.get()).join(QLatin1Char('|'))));
    }

    // The factory controls are opened first, to show that this does not bring the five buttons
    // out. They must also stay hidden after being run.
    void hiddenButtonsStayHidden()
    {
        auto w = windowWithFactoryControls();
        control<QTabWidget>(w.get(), "pcMain")->setCurrentWidget(control<QWidget>(w.get(), "tsOther"));
        for (const char* name :
             {"btnKivVER", "btnSoftON", "btnSing", "btnReadFactoryMode", "btnReadSendMode"}) {
            press(w.get(), name);
            // isHidden() asks about the button itself, so the answer does not depend on which page
            // is in front.
            QVERIFY2(control<QPushButton>(w.get(), name)->isHidden(), name);
        }
        // One line for each of the five buttons, which proves that every hidden handler really
        // ran.
        QCOMPARE(logLines(w.get()).size(), 5);
    }

    // A null block marks text that must be refused. QByteArray(14, '\0') is not null, so an empty
    // edit counts as a valid write of 14 zero bytes. The text in line is not used for a refused
    // row.
    void serialNumberWrites_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("block"); // null: nothing sent
        QTest::addColumn<QString>("line");     // null: nothing logged
        const QString ad = QStringLiteral("设置AD sn 号: OK!");
        const QString module = QStringLiteral("设置M-K2 SN号: OK!");
        QTest::newRow("AD: empty edit sends 14 zeros") << "btnSetAdSN"
                                                       << "etADSN"
                                                       << "" << QByteArray(14, '\0') << ad;
        // Exactly 14 bytes are sent with no zero to end them, so the block's length is all that
        // marks the end.
        QTest::newRow("AD: 14 characters, no zero") << "btnSetAdSN"
                                                    << "etADSN"
                                                    << "AD202612170099" << QByteArray("AD202612170099") << ad;
        // One character too many: the text is refused whole and not cut to 14.
        QTest::newRow("AD: 15 characters send nothing") << "btnSetAdSN"
                                                        << "etADSN"
                                                        << "AD2026121700999" << QByteArray() << QString();
        QTest::newRow("AD: short text zero-padded") << "btnSetAdSN"
                                                    << "etADSN"
                                                    << "AD-7" << zeroPadded("AD-7", 14) << ad;
        QTest::newRow("module: empty edit sends 14 zeros") << "btnSetSN"
                                                           << "etMK2SN"
                                                           << "" << QByteArray(14, '\0') << module;
        QTest::newRow("module: 14 characters, no zero")
            << "btnSetSN"
            << "etMK2SN"
            << "MK2-0000000042" << QByteArray("MK2-0000000042") << module;
        QTest::newRow("module: 15 characters send nothing") << "btnSetSN"
                                                            << "etMK2SN"
                                                            << "MK2-00000000042" << QByteArray() << QString();
        // The limit counts encoded bytes. In UTF-8 these three characters take 9, so 5 zeros
        // follow.
        QTest::newRow("module: non-ASCII that fits 14 bytes")
            << "btnSetSN"
            << "etMK2SN"
            << "序列号" << zeroPadded(QStringLiteral("序列号").toLocal8Bit(), 14) << module;
        // 8 characters, more than 14 bytes in any multi-byte code page.
        QTest::newRow("module: non-ASCII beyond 14 bytes sends nothing")
            << "btnSetSN"
            << "etMK2SN"
            << "序列号序列号序列" << QByteArray() << QString();
        // 10 characters would pass a limit counted in characters, but two bytes for each of the
        // eight Chinese ones already make 18 with the "AD".
        QTest::newRow("AD: non-ASCII beyond 14 bytes sends nothing")
            << "btnSetAdSN"
            << "etADSN"
            << "AD序列号序列号序列" << QByteArray() << QString();
    }

    void serialNumberWrites()
    {
        QFETCH(QString, button);
        QFETCH(QString, edit);
        QFETCH(QString, text);
        QFETCH(QByteArray, block);
        QFETCH(QString, line);
        auto w = windowWithFactoryControls();
        const QByteArray editName = edit.toLatin1();
        pasteInto(w.get(), editName.constData(), text);
        clickAsUser(w.get(), button.toLatin1().constData());

        // The edit must still hold the full text, even when it is too long. This proves that the
        // handler refused it, and not that the edit cut it short on input.
        QCOMPARE(control<QLineEdit>(w.get(), editName.constData())->text(), text);
        // Refused text leaves no trace: neither a call nor a log line. onlyCall() would abort on
        // the empty list, so this case returns first.
        if (block.isNull()) {
            QVERIFY(doubleRecorder().calls().empty());
            QVERIFY(logLines(w.get()).isEmpty());
            return;
        }
        const Call call = onlyCall();
        QCOMPARE(call.code, std::uint32_t(button == "btnSetAdSN" ? CMD_SET_AD_SN : CMD_SET_MODULE_SN));
        // The second integer is the length of the data, here 14. The read commands send 0 with no
        // data.
        QCOMPARE(call.ints, (std::vector<int>{0, 14}));
        QCOMPARE(call.data, bytesOf(block));
        QVERIFY(!call.hasReply);
        QCOMPARE(logLines(w.get()), QStringList{line});
    }

    // Both edits start with the same text, "etADSN", the module's edit included. Each click
    // therefore sends those 6 characters and 8 zeros.
    void serialNumberEditsStartWithTheirDesignText()
    {
        auto w = windowWithFactoryControls();
        clickAsUser(w.get(), "btnSetAdSN");
        clickAsUser(w.get(), "btnSetSN");
        const std::vector<Call> calls = doubleRecorder().calls();
        QCOMPARE(calls.size(), size_t(2));
        for (const Call& call : calls)
            QCOMPARE(call.data, bytesOf(zeroPadded("etADSN", 14)));
    }

    // Failed writes name the error code in the log, unlike failed reads, which end at "Fail!".
    void failedWritesCarryTheCode_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("line");
        QTest::newRow("AD") << "btnSetAdSN"
                            << "设置AD sn 号: Fail! Error Code:0106";
        QTest::newRow("module") << "btnSetSN"
                                << "设置M-K2 SN号: Fail! Error Code:0106";
    }

    void failedWritesCarryTheCode()
    {
        QFETCH(QString, button);
        QFETCH(QString, line);
        auto w = windowWithFactoryControls();
        doubleRecorder().scriptResult("Tamo_ModuleSend", VEYRA_ERR_REFUSED);
        clickAsUser(w.get(), button.toLatin1().constData());
        QCOMPARE(logLines(w.get()), QStringList{line});
    }
};

QTEST_MAIN(TestReadouts)
#include "tst_readouts.moc"
