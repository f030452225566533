// Gravity compensation clicked as a user would, against the test double: the
// province and city cascade, what the setting sends and logs around the
// unprotected state, the conversion-error box, clearing and the read-out.
#include "DoubleFixture.h"
#include "FactoryChord.h"
#include "TypeAsUser.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QMessageBox>
#include <QTabWidget>
#include <QTimer>

using veyradouble::Call;

namespace {

// Closes every message box that opens while it lives, as the user would, and
// notes what each said and which library calls had been made by then.
class MessageBoxCloser {
  public:
    // One record per box, filled while the box is still open.
    struct Seen {
        QMessageBox::Icon icon;
        QString text;
        std::vector<std::string> callsBefore;
    };

    // The timer also fires inside the nested event loop of a modal box, so a click that opens one
    // can return to the test. The lambda keeps this, so the object has to stay at one address
    // while it polls.
    MessageBoxCloser()
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this] { closeOpenBox(); });
        m_poll.start(10);
    }
    [[nodiscard]] const std::vector<Seen>& seen() const { return m_seen; }

  private:
    // Runs on each 10 ms tick and does nothing unless the active modal widget is a visible message
    // box; other modal dialogs stay open.
    void closeOpenBox()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // Recorded before the click because the click ends the box and lets the code behind it run
        // on. Library calls made after that point are therefore not in callsBefore.
        m_seen.push_back({box->icon(), box->text(), doubleRecorder().callNames()});
        box->buttons().front()->click();
    }

    QTimer m_poll;
    std::vector<Seen> m_seen;
};

// The entries in list order, so a comparison checks order as well as content; an empty list gives
// an empty result.
QStringList items(const QComboBox* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->itemText(i);
    return texts;
}

// Object names of the widgets in one selector row: the province list, its city list and the field
// that takes the proposed value. Tests look the widgets up by these strings, so they must match
// the names in the window.
struct Row {
    const char* province;
    const char* city;
    const char* edit;
};
const Row kCalibration{"cbAdJustJZ", "cbAdJustJZ1", "edAdJustJZ"};
const Row kUse{"cbAdJustSY", "cbAdJustSY1", "edAdJustSY"};

} // namespace

// Each test builds its own window, works it through simulated input and then compares the recorded
// library calls and the log lines as whole lists. An extra, absent or reordered entry therefore
// fails the test.
class TestGravity : public QObject {
    Q_OBJECT

    const QLocale m_regional;                  // as the test started
    std::unique_ptr<MessageBoxCloser> m_boxes; // no box can block a test

    // Valid between init() and cleanup(), while m_boxes holds a closer.
    [[nodiscard]] bool noBoxShown() const { return m_boxes->seen().empty(); }

    // QVERIFY returns from this helper alone. If the chord fails, the test is marked as failed,
    // but the calling function still runs on.
    static void revealByChord(TfrmMain* w)
    {
        pressFactoryChord(w);
        QVERIFY(w->factoryControlsShown());
    }

    static QString text(TfrmMain* w, const char* edit) { return control<QLineEdit>(w, edit)->text(); }

    // Each ModuleSend as its command name and, for the setting, its block in hex.
    static QStringList sent()
    {
        QStringList names;
        // Call order is kept and each recorded call adds one entry. A code outside the three named
        // ones appears as its hex number, so an unexpected command shows up in the comparison
        // instead of vanishing.
        for (const Call& call : doubleRecorder().calls()) {
            switch (call.code) {
            case CMD_ENTER_UNPROTECT:
                names << "ENTER_UNPROTECT";
                break;
            case CMD_EXIT_UNPROTECT:
                names << "EXIT_UNPROTECT";
                break;
            case CMD_SET_GRAVITY:
                // The block is compared byte by byte, as upper-case pairs with spaces, so both the
                // byte order and the order of the two values count.
                names << "SET_GRAVITY " + QByteArray(reinterpret_cast<const char*>(call.data.data()),
                                                     static_cast<qsizetype>(call.data.size()))
                                              .toHex(' ')
                                              .toUpper();
                break;
            default:
                names << QString::number(call.code, 16);
            }
        }
        return names;
    }

  private slots:
    void initTestCase() { doubleRecorder(); }
    // Qt Test runs init() and cleanup() around each data row, so every row starts with an empty
    // list of seen boxes.
    void init() { m_boxes = std::make_unique<MessageBoxCloser>(); }
    // Runs even when a check has ended the test early. The default locale is process-wide, so
    // without the restore a German locale set by one test would reach the tests after it.
    void cleanup()
    {
        m_boxes.reset();
        QLocale::setDefault(m_regional);
    }

    // Both rows start alike: 32 provinces with indexes 0 to 31, 福建 selected, and its first city 厦门
    // supplying the 9.7887 in the field.
    void startUpFillsBothRows()
    {
        auto w = newShownWindow();
        for (const Row& row : {kCalibration, kUse}) {
            auto* provinces = control<QComboBox>(w.get(), row.province);
            QCOMPARE(provinces->count(), 32);
            QCOMPARE(provinces->currentText(), QStringLiteral("福建"));
            QCOMPARE(provinces->itemText(31), QStringLiteral("台湾"));
            auto* cities = control<QComboBox>(w.get(), row.city);
            QCOMPARE(items(cities), (QStringList{"厦门", "福州"}));
            QCOMPARE(cities->currentText(), QStringLiteral("厦门"));
            QCOMPARE(text(w.get(), row.edit), QStringLiteral("9.7887"));
        }
    }

    // The value in proposed belongs to the first city of the list, since choosing a province also
    // selects that city. For 黑龙江 the field first shows 9.8066 for 哈尔滨, then 9.8121 once 漠河 is
    // chosen.
    void cascade_data()
    {
        QTest::addColumn<bool>("useRow");
        QTest::addColumn<QString>("province");
        QTest::addColumn<QStringList>("cities");
        QTest::addColumn<QString>("proposed");
        QTest::addColumn<QString>("city"); // then chosen
        QTest::addColumn<QString>("cityProposed");
        QTest::newRow("黑龙江, then 漠河")
            << false << "黑龙江" << QStringList{"哈尔滨", "佳木斯", "牡丹江", "齐齐哈尔", "漠河"} << "9.8066"
            << "漠河"
            << "9.8121";
        QTest::newRow("内蒙, then 呼和浩特 (use row)")
            << true << "内蒙" << QStringList{"乌兰里哈", "包头", "乌兰浩特", "海蓝尔", "呼和浩特"} << "9.7994"
            << "呼和浩特"
            << "9.8066";
        // The province shares its name with its second city. Both cities carry 9.8048, so the
        // field reads the same after either choice.
        QTest::newRow("吉林, then the city 吉林")
            << false << "吉林" << QStringList{"长春", "吉林"} << "9.8048"
            << "吉林"
            << "9.8048";
        // 福建 is already selected at the start, so the index does not change, yet the typed 9.8
        // must give way to 9.7887. A handler tied to index changes would not run here.
        QTest::newRow("福建 again, then 福州") << true << "福建" << QStringList{"厦门", "福州"} << "9.7887"
                                               << "福州"
                                               << "9.7891";
    }

    void cascade()
    {
        QFETCH(bool, useRow);
        QFETCH(QString, province);
        QFETCH(QStringList, cities);
        QFETCH(QString, proposed);
        QFETCH(QString, city);
        QFETCH(QString, cityProposed);
        auto w = newShownWindow();
        const Row& row = useRow ? kUse : kCalibration;
        const Row& other = useRow ? kCalibration : kUse;
        typeInto(w.get(), row.edit, QStringLiteral("9.8")); // a province choice overwrites it

        // The province choice has to refill the city list, select entry 0 and overwrite the typed
        // 9.8 in one go; the three checks below cover these effects in turn.
        chooseAsUser(w.get(), row.province, province);
        auto* cityList = control<QComboBox>(w.get(), row.city);
        QCOMPARE(items(cityList), cities);
        QCOMPARE(cityList->currentIndex(), 0);
        QCOMPARE(text(w.get(), row.edit), proposed);

        chooseAsUser(w.get(), row.city, city);
        QCOMPARE(text(w.get(), row.edit), cityProposed);

        // The other row and the library are untouched.
        QCOMPARE(control<QComboBox>(w.get(), other.province)->currentText(), QStringLiteral("福建"));
        QCOMPARE(items(control<QComboBox>(w.get(), other.city)), (QStringList{"厦门", "福州"}));
        QCOMPARE(text(w.get(), other.edit), QStringLiteral("9.7887"));
        QVERIFY(doubleRecorder().calls().empty());
    }

    // 9.8121 is the value proposed for 漠河, so this also shows that a typed value is not looked up
    // to find a matching city.
    void typingChangesNoSelector()
    {
        auto w = newShownWindow();
        typeInto(w.get(), "edAdJustJZ", QStringLiteral("9.8121"));
        QCOMPARE(control<QComboBox>(w.get(), "cbAdJustJZ")->currentText(), QStringLiteral("福建"));
        QCOMPARE(control<QComboBox>(w.get(), "cbAdJustJZ1")->currentText(), QStringLiteral("厦门"));
        QCOMPARE(text(w.get(), "edAdJustJZ"), QStringLiteral("9.8121"));
    }

    // setCurrentIndex() changes the index without the signal Qt sends for a user's choice. The
    // province list moves to 黑龙江 while the city list and both fields keep their state, so code
    // that wants the cascade cannot rely on setting the index.
    void aSelectionFromCodeProposesNothing()
    {
        auto w = newShownWindow();
        control<QComboBox>(w.get(), "cbAdJustJZ")->setCurrentIndex(5);  // 黑龙江
        control<QComboBox>(w.get(), "cbAdJustSY1")->setCurrentIndex(1); // 福州
        QCOMPARE(items(control<QComboBox>(w.get(), "cbAdJustJZ1")), (QStringList{"厦门", "福州"}));
        QCOMPARE(text(w.get(), "edAdJustJZ"), QStringLiteral("9.7887"));
        QCOMPARE(text(w.get(), "edAdJustSY"), QStringLiteral("9.7887"));
    }

    // Values travel as whole millionths in four bytes each, high byte first, calibration place
    // before use place. The untouched 9.7887 becomes 9788700, or 00 95 5D 1C, and 北京 gives 9.8015,
    // so 9801500, or 00 95 8F 1C.
    void setBracketedByTheUnprotectedState()
    {
        auto w = newShownWindow();
        chooseAsUser(w.get(), "cbAdJustSY", QStringLiteral("北京"));
        QTest::mouseClick(control<QPushButton>(w.get(), "btnSetAdjust"), Qt::LeftButton);

        QCOMPARE(sent(),
                 (QStringList{"ENTER_UNPROTECT", "SET_GRAVITY 00 95 5D 1C 00 95 8F 1C", "EXIT_UNPROTECT"}));
        // The comparison above returns on a mismatch, so the setting is known to be at index 1,
        // between entering and leaving.
        const Call set = doubleRecorder().calls()[1];
        // The 8 matches the length of the block, two values of four bytes.
        QCOMPARE(set.ints, (std::vector<int>{0, 8}));
        QVERIFY(!set.hasReply);
        QCOMPARE(logLines(w.get()), (QStringList{"进入无保护状态: OK!", "设定: OK!", "离开无保护状态: OK!"}));
    }

    // Once the chord has shown the factory controls, the same click neither enters nor leaves the
    // unprotected state, and the two log lines for those steps go too.
    void setAfterTheChordSendsOnlyTheSetting()
    {
        auto w = newShownWindow();
        revealByChord(w.get());
        chooseAsUser(w.get(), "cbAdJustSY", QStringLiteral("北京"));
        QTest::mouseClick(control<QPushButton>(w.get(), "btnSetAdjust"), Qt::LeftButton);
        QCOMPARE(sent(), QStringList{"SET_GRAVITY 00 95 5D 1C 00 95 8F 1C"});
        QCOMPARE(logLines(w.get()), QStringList{"设定: OK!"});
    }

    // An empty results list scripts nothing and the rows then expect success. Otherwise there is
    // one result per expected call: three when the setting is bracketed, one after the chord.
    void setOutcomes_data()
    {
        QTest::addColumn<bool>("revealed");
        QTest::addColumn<QString>("calibration");
        QTest::addColumn<QString>("use");
        QTest::addColumn<QList<int>>("results"); // of the ModuleSend calls, in order
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QStringList>("log");
        // 9.7 becomes 9700000, or 00 94 02 A0, and 9.9 becomes 9900000, or 00 97 0F E0. Both
        // limits belong to the accepted range.
        const QString set = QStringLiteral("SET_GRAVITY 00 94 02 A0 00 97 0F E0");
        QTest::newRow("both ends of the range")
            << false << "9.7"
            << "9.9" << QList<int>{} << QStringList{"ENTER_UNPROTECT", set, "EXIT_UNPROTECT"}
            << QStringList{"进入无保护状态: OK!", "设定: OK!", "离开无保护状态: OK!"};
        // 9.6999999 is 9699999.9 millionths; rounded before the check it would become 9700000 and
        // pass. The log quotes the value unrounded, and the module is still left although no
        // setting was sent.
        QTest::newRow("calibration below the range")
            << false << "9.6999999"
            << "9.8" << QList<int>{} << QStringList{"ENTER_UNPROTECT", "EXIT_UNPROTECT"}
            << QStringList{"进入无保护状态: OK!", "设定9.6999999: Value Fail!", "离开无保护状态: OK!"};
        QTest::newRow("use place negative")
            << false << "9.8"
            << "-9.8" << QList<int>{} << QStringList{"ENTER_UNPROTECT", "EXIT_UNPROTECT"}
            << QStringList{"进入无保护状态: OK!", "设定-9.8: Value Fail!", "离开无保护状态: OK!"};
        // The calibration place is checked first and its failure ends the attempt, so 1e9 is never
        // reported. After the chord there is no bracket either, which leaves the list of calls
        // empty.
        QTest::newRow("both wrong: only the calibration place is named")
            << true << "98"
            << "1e9" << QList<int>{} << QStringList{} << QStringList{"设定98: Value Fail!"};
        QTest::newRow("refused by the module")
            << false << "9.7"
            << "9.9" << QList<int>{1, VEYRA_ERR_REFUSED, 1}
            << QStringList{"ENTER_UNPROTECT", set, "EXIT_UNPROTECT"}
            << QStringList{"进入无保护状态: OK!", "设定: Fail! Error Code:0106", "离开无保护状态: OK!"};
        // A failed entry stops nothing: all three commands go out and each logs its own error
        // code.
        QTest::newRow("entering fails: the setting is sent and left all the same")
            << false << "9.7"
            << "9.9" << QList<int>{VEYRA_ERR_TIMEOUT, VEYRA_ERR_REFUSED, VEYRA_ERR_TIMEOUT}
            << QStringList{"ENTER_UNPROTECT", set, "EXIT_UNPROTECT"}
            << QStringList{"进入无保护状态: Fail! Error Code:0104", "设定: Fail! Error Code:0106",
                           "离开无保护状态: Fail! Error Code:0104"};
        QTest::newRow("revealed, refused") << true << "9.7"
                                           << "9.9" << QList<int>{VEYRA_ERR_REFUSED} << QStringList{set}
                                           << QStringList{"设定: Fail! Error Code:0106"};
    }

    void setOutcomes()
    {
        QFETCH(bool, revealed);
        QFETCH(QString, calibration);
        QFETCH(QString, use);
        QFETCH(QList<int>, results);
        QFETCH(QStringList, sent);
        QFETCH(QStringList, log);
        auto w = newShownWindow();
        if (revealed)
            revealByChord(w.get());
        typeInto(w.get(), "edAdJustJZ", calibration);
        typeInto(w.get(), "edAdJustSY", use);
        // Results are used up in call order, so they must be queued before the click and in the
        // order enter, set, leave.
        for (int result : results)
            doubleRecorder().scriptResult("Tamo_ModuleSend", result);
        QTest::mouseClick(control<QPushButton>(w.get(), "btnSetAdjust"), Qt::LeftButton);
        // The fetched column hides the static function of the same name, hence the qualified call.
        QCOMPARE(TestGravity::sent(), sent);
        QCOMPARE(logLines(w.get()), log);
        QVERIFY(noBoxShown());
    }

    // Text that cannot be converted opens an error box and logs no 设定 line, whereas a number
    // outside the range logs a line and opens no box.
    void textThatIsNoNumber_data()
    {
        QTest::addColumn<bool>("revealed");
        QTest::addColumn<QString>("calibration");
        QTest::addColumn<QString>("use");
        QTest::addColumn<QString>("named");
        QTest::newRow("calibration place") << false << "abc"
                                           << "9.8"
                                           << "abc";
        // The whole text must convert; 9.8x is not cut down to 9.8. The good calibration value is
        // not sent alone either, as both values share one block.
        QTest::newRow("use place, after a good calibration place") << false << "9.8"
                                                                   << "9.8x"
                                                                   << "9.8x";
        // Depends on the starting locale not using a decimal comma; under the German locale of
        // decimalCommaRegion() such text is accepted.
        QTest::newRow("a comma where the point is the separator") << false << "9.7887"
                                                                  << "9,8015"
                                                                  << "9,8015";
        QTest::newRow("empty, revealed") << true << ""
                                         << "9.8"
                                         << "";
    }

    void textThatIsNoNumber()
    {
        QFETCH(bool, revealed);
        QFETCH(QString, calibration);
        QFETCH(QString, use);
        QFETCH(QString, named);
        auto w = newShownWindow();
        if (revealed)
            revealByChord(w.get());
        typeInto(w.get(), "edAdJustJZ", calibration);
        typeInto(w.get(), "edAdJustSY", use);
        QTest::mouseClick(control<QPushButton>(w.get(), "btnSetAdjust"), Qt::LeftButton);

        // Has to come before front(), which needs at least one entry; a failed comparison returns
        // from the test here.
        QCOMPARE(m_boxes->seen().size(), size_t(1));
        const MessageBoxCloser::Seen& box = m_boxes->seen().front();
        QCOMPARE(box.icon, QMessageBox::Critical);
        // The text is quoted exactly as typed, so an empty field gives two quotes with nothing
        // between them.
        QCOMPARE(box.text, "'" + named + "' is not a valid floating point value.");
        // Nothing sent; the module was left before the box showed.
        const QStringList expected =
            revealed ? QStringList{} : QStringList{"ENTER_UNPROTECT", "EXIT_UNPROTECT"};
        QCOMPARE(sent(), expected);
        // The names are checked above over the whole run; this count was taken while the box was
        // open. Two calls by then mean that the leave command had already gone out.
        QCOMPARE(box.callsBefore.size(), size_t(expected.size()));
        const QStringList log =
            revealed ? QStringList{} : QStringList{"进入无保护状态: OK!", "离开无保护状态: OK!"};
        QCOMPARE(logLines(w.get()), log);
    }

    // Under a German locale the point is the group separator, yet the proposed values are written
    // with a point. Both spellings must therefore work, even in the same click.
    void decimalCommaRegion_data()
    {
        QTest::addColumn<QString>("calibration");
        QTest::addColumn<QString>("use");
        QTest::addColumn<QString>("set");
        QTest::newRow("comma and the proposed point alike") << "9,8015"
                                                            << "9.7887"
                                                            << "SET_GRAVITY 00 95 8F 1C 00 95 5D 1C";
        // 9,80000099 is 9800000.99 millionths and is cut to 9800000, or 00 95 89 40; rounding
        // would give 9800001 and end in 41.
        QTest::newRow("truncated") << "9,80000099"
                                   << "9,7"
                                   << "SET_GRAVITY 00 95 89 40 00 94 02 A0";
    }

    void decimalCommaRegion()
    {
        QFETCH(QString, calibration);
        QFETCH(QString, use);
        QFETCH(QString, set);
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        auto w = newShownWindow();
        revealByChord(w.get());
        typeInto(w.get(), "edAdJustJZ", calibration);
        typeInto(w.get(), "edAdJustSY", use);
        QTest::mouseClick(control<QPushButton>(w.get(), "btnSetAdjust"), Qt::LeftButton);
        QCOMPARE(sent(), QStringList{set});
        QCOMPARE(logLines(w.get()), QStringList{"设定: OK!"});
        QVERIFY(noBoxShown());
    }

    // Here no value is typed: the start-up 9.7887 and the 9.8015 for 北京 keep their decimal point
    // under the German locale and must give the same block as elsewhere.
    void proposedValuesAreSentInACommaRegion()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        auto w = newShownWindow();
        revealByChord(w.get());
        chooseAsUser(w.get(), "cbAdJustSY", QStringLiteral("北京"));
        QTest::mouseClick(control<QPushButton>(w.get(), "btnSetAdjust"), Qt::LeftButton);
        QCOMPARE(sent(), QStringList{"SET_GRAVITY 00 95 5D 1C 00 95 8F 1C"});
        QVERIFY(noBoxShown());
    }

    void clearSendsOneCommand_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("line");
        QTest::newRow("ok") << 1 << "清除: OK!";
        QTest::newRow("refused") << int(VEYRA_ERR_REFUSED) << "清除: Fail! Error Code:0106";
    }

    void clearSendsOneCommand()
    {
        QFETCH(int, result);
        QFETCH(QString, line);
        auto w = newShownWindow(); // fShow false: still no bracketing
        // A single result is enough, because clearing makes one call even though the chord was not
        // pressed.
        doubleRecorder().scriptResult("Tamo_ModuleSend", result);
        w->btnClearGravityClick(); // its button is never shown
        const std::vector<Call> calls = doubleRecorder().calls();
        QCOMPARE(calls.size(), size_t(1));
        QCOMPARE(calls[0].code, std::uint32_t(CMD_CLEAR_GRAVITY));
        // No data goes with this command, so the length is 0 where the setting has 8.
        QCOMPARE(calls[0].ints, (std::vector<int>{0, 0}));
        QVERIFY(!calls[0].hasReply);
        QCOMPARE(logLines(w.get()), QStringList{line});
        QVERIFY(control<QWidget>(w.get(), "btnClearGravity")->isHidden());
    }

    // Stored numbers are logged as the raw signed integers, without scaling back: 9788700 stays
    // 9788700 and does not become 9.7887. Success gives two lines, the caption and then the
    // values.
    void readBack_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("calibration");
        QTest::addColumn<int>("use");
        QTest::addColumn<QStringList>("log");
        const QString caption = QStringLiteral("读取重力加速度值");
        QTest::newRow("stored values")
            << 1 << 9788700 << 9801500
            << QStringList{caption + ":  ", "   校准地: 9788700     使用地: 9801500"};
        QTest::newRow("cleared") << 1 << 0 << 0 << QStringList{caption + ":  ", "   校准地: 0     使用地: 0"};
        QTest::newRow("signed, unscaled")
            << 1 << -1 << 2147483647 << QStringList{caption + ":  ", "   校准地: -1     使用地: 2147483647"};
        // The reply is scripted with good values here as well, which shows that they are not
        // logged after a failure. Unlike setting and clearing, reading logs no error code.
        QTest::newRow("failure without the code")
            << int(VEYRA_ERR_TIMEOUT) << 9788700 << 9801500 << QStringList{caption + ": Fail!"};
    }

    void readBack()
    {
        QFETCH(int, result);
        QFETCH(int, calibration);
        QFETCH(int, use);
        QFETCH(QStringList, log);
        auto w = newShownWindow();
        // Brings the fourth page to the front before the button is clicked; indexes count from 0.
        control<QTabWidget>(w.get(), "pcMain")->setCurrentIndex(3);
        doubleRecorder().scriptResult("Tamo_ModuleSend", result);
        doubleRecorder().scriptReply(CMD_READ_GRAVITY, int32Bytes({calibration, use}));
        QTest::mouseClick(control<QPushButton>(w.get(), "btnReadGravity"), Qt::LeftButton);
        const std::vector<Call> calls = doubleRecorder().calls();
        QCOMPARE(calls.size(), size_t(1));
        QCOMPARE(calls[0].code, std::uint32_t(CMD_READ_GRAVITY));
        QCOMPARE(calls[0].ints, (std::vector<int>{0, 0}));
        QVERIFY(calls[0].hasReply);
        // Room for two 32-bit values, calibration place first and use place second.
        QCOMPARE(calls[0].replySize, 8);
        QCOMPARE(logLines(w.get()), log);
    }
};

// Creates the QApplication that the widgets need and runs the private slots in the order they are
// declared. The moc output is included after it because the Q_OBJECT class is defined in a source
// file, not a header.
QTEST_MAIN(TestGravity)
#include "tst_gravity.moc"
