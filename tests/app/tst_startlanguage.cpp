// Start-up with a default.lng beside the program: the window is re-labelled from it.
// This test runs from a directory of its own, so the file it writes there is seen
// by no other test.
#include "DoubleFixture.h"
#include "FireReports.h"
#include "MyComLanguageManage.h"

#include <QAbstractAxis>
#include <QAbstractButton>
#include <QAbstractSeries>
#include <QAction>
#include <QChartView>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTabWidget>
#include <QTemporaryDir>

// Writes a language file beside the test program, builds the main window and reads back what it
// shows. The file has to be in place before the window is constructed, because the captions are
// checked straight after construction. One test feeds the same captions in several encodings; the
// other loads the English file, brings up as much of the interface as it can and searches the
// gathered texts for leftover Chinese. Cleanup removes the file, so no case starts with the
// language of the one before.
class TestStartLanguage : public QObject {
    Q_OBJECT

    static QString defaultFile()
    {
        return QDir(QCoreApplication::applicationDirPath()).filePath("default.lng");
    }

    // Truncating replaces whatever an earlier write left, and the file is closed when the function
    // returns, so a window built next reads the complete content.
    static void writeDefault(const QByteArray& bytes)
    {
        QFile file(defaultFile());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    static bool hasChinese(const QString& text)
    {
        // The ranges take in more than ideographs: CJK punctuation from U+3000 and full-width
        // forms from U+FF00 count too, so a translated caption that kept a full-width colon or
        // bracket is also caught.
        static const QRegularExpression han(QStringLiteral("[\\x{3000}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"));
        return text.contains(han);
    }

    // Every text the window shows, named by where it is.
    static QStringList textsOf(TfrmMain& w)
    {
        // Each entry starts with its origin, which makes a failure message readable and lets the
        // caller leave out widgets by name prefix.
        QStringList texts{QStringLiteral("title: ") + w.windowTitle()};
        auto* pages = control<QTabWidget>(&w, "pcMain");
        for (int i = 0; i < pages->count(); ++i)
            texts << QStringLiteral("tab: ") + pages->tabText(i);
        for (QWidget* c : w.findChildren<QWidget*>()) {
            const QString where = c->objectName() + QStringLiteral(": ");
            if (auto* b = qobject_cast<QAbstractButton*>(c))
                texts << where + b->text();
            else if (auto* l = qobject_cast<QLabel*>(c))
                texts << where + l->text();
            else if (auto* g = qobject_cast<QGroupBox*>(c))
                texts << where + g->title();
            else if (auto* e = qobject_cast<QLineEdit*>(c))
                texts << where + e->text();
            // Kept apart from the chain above so that a combo box adds its whole list, not just
            // the item currently chosen.
            if (auto* combo = qobject_cast<QComboBox*>(c))
                for (int i = 0; i < combo->count(); ++i)
                    texts << where + combo->itemText(i);
            if (!c->toolTip().isEmpty())
                texts << where + c->toolTip();
        }
        // The file dialog's filter is read as a property by name, since the object is only looked
        // up as a QObject here.
        texts << QStringLiteral("dlgOpen1: ") +
                     w.findChild<QObject*>("dlgOpen1")->property("Filter").toString();
        // The extras' windows, menu entries and chart.
        for (QWidget* c : w.findChildren<QWidget*>())
            if (c->isWindow())
                texts << c->objectName() + QStringLiteral(" title: ") + c->windowTitle();
        // Actions are not widgets, so the loops above do not reach them.
        for (QAction* a : w.findChildren<QAction*>())
            texts << a->objectName() + QStringLiteral(": ") + a->text();
        for (QChartView* v : w.findChildren<QChartView*>()) {
            for (QAbstractSeries* series : v->chart()->series())
                texts << QStringLiteral("series: ") + series->name();
            for (QAbstractAxis* axis : v->chart()->axes())
                texts << QStringLiteral("axis: ") + axis->titleText();
        }
        return texts;
    }

  private slots:
    void initTestCase() { doubleRecorder(); }
    // Qt Test runs this after each data row as well as after each test, so every encoding starts
    // without a file.
    void cleanup() { QFile::remove(defaultFile()); }

    void captionsFromDefaultLanguageFile_data()
    {
        // Raw bytes rather than a string, because the encoding itself is what varies between rows.
        QTest::addColumn<QByteArray>("bytes");
        const QString content =
            QStringLiteral("[frmMain]\r\nCaption='\"称重工具 新版\"'\r\nbtnComOpen.Caption='\"连接\"'\r\n");
        // Neither this row nor the GB18030 one carries a byte order mark, so the two have to be
        // told apart by their bytes alone.
        QTest::newRow("UTF-8") << content.toUtf8();
        QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF") + content.toUtf8();
        // The encoder puts the byte order mark in front of the first text it converts.
        QStringEncoder utf16le(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
        QTest::newRow("UTF-16 LE with BOM") << QByteArray(utf16le(content));
        QStringEncoder utf16be(QStringEncoder::Utf16BE, QStringEncoder::Flag::WriteBom);
        QTest::newRow("UTF-16 BE with BOM") << QByteArray(utf16be(content));
        // GB18030 bytes of the same file: 称重工具 新版 / 连接.
        QTest::newRow("GB18030") << QByteArray(
            "[frmMain]\r\nCaption='\"\xB3\xC6\xD6\xD8\xB9\xA4\xBE\xDF \xD0\xC2\xB0\xE6\"'\r\n"
            "btnComOpen.Caption='\"\xC1\xAC\xBD\xD3\"'\r\n");
    }

    void captionsFromDefaultLanguageFile()
    {
        QFETCH(QByteArray, bytes);
        writeDefault(bytes);
        TfrmMain w;
        QCOMPARE(w.windowTitle(), QStringLiteral("称重工具 新版"));
        QCOMPARE(control<QPushButton>(&w, "btnComOpen")->text(), QStringLiteral("连接"));
        // The file says nothing about this button, so it keeps its built-in caption: a partial
        // language file changes only what it names.
        QCOMPARE(control<QPushButton>(&w, "btnComClose")->text(), QStringLiteral("关闭"));
    }

    void englishLeavesNoChineseText()
    {
        // The path is a macro set at build time, so the test reads the real English file and not a
        // copy of its own.
        QFile english(QStringLiteral(VEYRA_ENGLISH_LNG));
        QVERIFY(english.open(QIODevice::ReadOnly));
        writeDefault(english.readAll());
        TfrmMain w;
        w.show();
        QCOMPARE(w.languageManager()->languageName(), QStringLiteral("default"));

        // Start-up selects the first items again after the lists were replaced.
        QCOMPARE(control<QComboBox>(&w, "cbbSetUnit")->currentIndex(), 0);
        QCOMPARE(control<QComboBox>(&w, "cbbSetUnit")->count(), 7);
        QCOMPARE(control<QComboBox>(&w, "cbbWorkMode")->currentIndex(), 0);

        fireModuleReport("T,U,,kg,1,0,1");
        // 0x55 and 0xAA are complementary: over the two reports each of the low eight bits is seen
        // once set and once clear, so texts that depend on either state get a chance to appear.
        for (const auto& [workMode, flags] : {std::pair{102, 0x55}, std::pair{136, 0xAA}})
            fireFactoryReport({.workMode = workMode,
                               .flags = flags,
                               .net = "1",
                               .tare = "0",
                               .gross = "1",
                               .tempAd = 1,
                               .net10 = 1,
                               .zeroAd = 1,
                               .adFilter = 1,
                               .rawAd = 1});

        // The extras: their menu, the trend window and the recording's note.
        fireModuleReport("T,U,,kg,1,0,1");
        // The menu, the trend window and the recording are all brought up before the texts are
        // gathered, so that what they add is part of the search.
        w.gbWeightInfoContextPopup(QPoint(5, 5));
        w.miWeightTrendClick();
        QTemporaryDir dir;
        QVERIFY(w.startRecording(dir.filePath("english.csv")));
        // Sent again now that the trend window is open and recording has begun, so both have a
        // reading to work with.
        fireModuleReport("T,U,,kg,1,0,1");
        QTest::qWait(100); // the trend draws on its timer

        // The gravity lists hold place names from the built-in table; the factory
        // report's unit names come from the same fixed table as the unit list.
        QStringList chinese;
        // The exceptions go by the widget name at the start of each entry. Leftovers are collected
        // rather than failing at the first, so one run lists them all.
        for (const QString& text : textsOf(w))
            if (hasChinese(text) && !text.startsWith(QStringLiteral("cbAdJust")) &&
                !text.startsWith(QStringLiteral("lblFactory")))
                chinese << text;
        QVERIFY2(chinese.isEmpty(), qPrintable(chinese.join(QLatin1Char('\n'))));
        QVERIFY(!hasChinese(control<QLabel>(&w, "lblState")->text()));
    }
};

QTEST_MAIN(TestStartLanguage)
#include "tst_startlanguage.moc"
