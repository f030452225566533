// The shipped English language file, applied to a window with the same
// controls as the tool's: every entry applies and no Chinese text is left.
#include "ExtrasTexts.h"
#include "MyComLanguageManage.h"
#include "ServiceTexts.h"
#include "uLangDefine.h"

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

enum class Kind { Page, Button, Label, Group, Combo };

struct Control {
    const char* name;
    Kind kind;
    const char* design; // design text; items separated by '|'
};

// The controls of the main window that carry a caption or item list.
const Control kControls[] = {
    {"tsComm", Kind::Page, "通讯设置"},
    {"ts2", Kind::Page, "操作"},
    {"tsFactory", Kind::Page, "设置"},
    {"tsOther", Kind::Page, "其它"},
    {"tsDownPrograms", Kind::Page, "下载"},
    {"Label1", Kind::Label, "串口名称："},
    {"Label2", Kind::Label, "波特率："},
    {"btnComOpen", Kind::Button, "打开"},
    {"btnComClose", Kind::Button, "关闭"},
    {"gbChangeBate", Kind::Group, "更改波特率"},
    {"btnChangeBate", Kind::Button, "确定"},
    {"btnGetResult", Kind::Button, "读取测量结果"},
    {"btnPowOnZero", Kind::Button, "重新开机归原点"},
    {"btnOrvoResult", Kind::Button, "读取测量结果(Orvo协议)"},
    {"btnSetAutoMode", Kind::Button, "设置主动上传"},
    {"grbSendFre", Kind::Group, "设定发送频率"},
    {"btnSendFre", Kind::Button, "确定"},
    {"grbSetUnit", Kind::Group, "设定发送单位"},
    {"cbbSetUnit", Kind::Combo, "千克|港斤|港两|台斤|台两|磅|盎司"},
    {"btnSetUnit", Kind::Button, "确定"},
    {"grbPreTare", Kind::Group, "预制去皮"},
    {"btnPreTare", Kind::Button, "确定"},
    {"btnZero", Kind::Button, "归零"},
    {"btnTare", Kind::Button, "去皮"},
    {"btnEixtTare", Kind::Button, "退出去皮"},
    {"btnReadModule", Kind::Button, "读取模块设置"},
    {"chkReadOnOpen", Kind::Button, "打开时读取"},
    {"btnBackup", Kind::Button, "备份…"},
    {"btnRestore", Kind::Button, "恢复…"},
    {"grbWorkMode", Kind::Group, "设定工作模式"},
    {"cbbWorkMode", Kind::Combo, "正常|工厂|检定"},
    {"btnWorkMode", Kind::Button, "确定"},
    {"grbWindLevel", Kind::Group, "设定抗风等级"},
    {"btnSetWindLevel", Kind::Button, "确定"},
    {"grbSetCountry", Kind::Group, "设定地区信息"},
    {"cbbCountry", Kind::Combo, "中国|台湾|巴西|约旦|斯里兰卡|泰国"},
    {"btnSetCountry", Kind::Button, "确定"},
    {"btnFallRehab", Kind::Button, "抗摔修复"},
    {"gbSetGravity", Kind::Group, "设定重力加速度"},
    {"lblAdjust", Kind::Label, "较准地:"},
    {"lblAdApply", Kind::Label, "使用地:"},
    {"btnSetAdjust", Kind::Button, "设定"},
    {"btnClearGravity", Kind::Button, "清除"},
    {"Label9", Kind::Label, "------------------------以下功能需要进入无保护状态------------------------"},
    {"btnEnterUnprotect", Kind::Button, "进入无保护状态"},
    {"btnExitUnprotect", Kind::Button, "离开无保护状态"},
    {"grbSltFullType", Kind::Group, "满量程设置"},
    {"cbbFullType", Kind::Combo, "g|10g|100g|1kg(默认)|10kg|100kg|1t|10t"},
    {"btnSltFullType", Kind::Button, "确定"},
    {"grbSetSolution", Kind::Group, "精度设置"},
    {"cbbSetSolution", Kind::Combo,
     "4量程超高精度|3量程超高精度|3量程高精度|2量程超高精度|2量程高精度|2量程中精度|1量程超高精度|"
     "1量程中精度|1量程高精度|1量程低精度"},
    {"btnSetSolution", Kind::Button, "确定"},
    {"grbWeightStudy", Kind::Group, "称重学习"},
    {"btnStudy0", Kind::Button, "称重学习(0)"},
    {"btnStudy1", Kind::Button, "称重学习(5)"},
    {"btnStudy2", Kind::Button, "称重学习(15)"},
    {"GroupBox2", Kind::Group, "带有温度的称重学习"},
    {"btnEnTempR", Kind::Button, "开启温度补偿"},
    {"btnDisTempR", Kind::Button, "关闭温度补偿"},
    {"btnEnterTempStudy", Kind::Button, "进入温度学习"},
    {"btnExitTempStudy", Kind::Button, "退出温度学习"},
    {"GroupBox4", Kind::Group, "学   习"},
    {"btnStudyTemp0", Kind::Button, "称重学习(0)"},
    {"btnStudyTemp1", Kind::Button, "称重学习(5)"},
    {"btnStudyTemp2", Kind::Button, "称重学习(15)"},
    {"btnTempClear", Kind::Button, "清除温度补偿值"},
    {"btnClearAllPara", Kind::Button, "清除所有参数"},
    {"btnSetAdSN", Kind::Button, "设置AD sn 号"},
    {"btnSetSN", Kind::Button, "设置M-K2 SN号"},
    {"btnGetProtectF", Kind::Button, "读取状态"},
    {"btnReadGravity", Kind::Button, "读取重力加速度值"},
    {"btnReadCountry", Kind::Button, "读取地区"},
    {"btnWindLevel", Kind::Button, "读取抗风等级"},
    {"Button3", Kind::Button, "读取零重、半重、满重"},
    {"btnSoftON", Kind::Button, "读取软开关"},
    {"btnSing", Kind::Button, "读取铅封"},
    {"btnReadFactoryMode", Kind::Button, "读取工作模式"},
    {"btnReadSendMode", Kind::Button, "读取发送模式"},
    {"btnSigningMsg", Kind::Button, "读取版本号"},
    {"btnReadFallRehab", Kind::Button, "读取抗摔修复值"},
    {"Button1", Kind::Button, "读取AD SN号"},
    {"Button2", Kind::Button, "读取M-K2 SN号"},
    {"btnKivVER", Kind::Button, "读取认证版本号"},
    {"btnDownLoadprg", Kind::Button, "固件下载"},
    {"btnLCDProgramme", Kind::Button, "程序下载（LCD）"},
    {"Label6", Kind::Label, "净重："},
    {"Label7", Kind::Label, "皮重："},
    {"Label8", Kind::Label, "毛重："},
    {"Label12", Kind::Label, "原始AD："},
    {"Label13", Kind::Label, "滤波后AD："},
    {"Label14", Kind::Label, "归零AD："},
    {"lblTempRAdCaption", Kind::Label, "当前温度AD："},
    {"lblNetWei10XCaption", Kind::Label, "净重 X10："},
    {"btnOrvoZero", Kind::Button, "归零（Orvo）"},
    {"btnbtnOrvoTare", Kind::Button, "去皮（Orvo）"},
    {"Label3", Kind::Label, "净重："},
    {"Label4", Kind::Label, "皮重："},
    {"Label5", Kind::Label, "毛重："},
    {"GroupBox1", Kind::Group, "Log"},
    {"btnClear", Kind::Button, "Clear"},
};

class DialogStub : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Filter MEMBER filter)
  public:
    using QObject::QObject;
    QString filter;
};

bool hasChinese(const QString& s)
{
    for (QChar c : s)
        if ((c.unicode() >= 0x3000 && c.unicode() <= 0x9FFF) ||
            (c.unicode() >= 0xFF00 && c.unicode() <= 0xFFEF))
            return true;
    return false;
}

} // namespace

class TestEnglishLanguageFile : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir m_tmp;
    TMyLanguageManage m_manager;

    static QWidget* makeControl(QTabWidget* tabs, QWidget* host, const Control& c);
    static QString shownText(QWidget* window, const Control& c);

  private slots:
    void initTestCase();
    void windowLeftWithoutChinese();
    void statusMessages_data();
    void statusMessages();
    void extrasTexts_data();
    void extrasTexts();
    void serviceTexts_data();
    void serviceTexts();
};

void TestEnglishLanguageFile::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    QVERIFY(QFile::copy(VEYRA_SOURCE_DIR "/lang/english.lng", m_tmp.filePath("default.lng")));
    m_manager.setLanguageFilesDir(m_tmp.path() + "/");
    m_manager.setLanguageName("default");
    QCOMPARE(m_manager.languageName(), QString("default"));
}

QWidget* TestEnglishLanguageFile::makeControl(QTabWidget* tabs, QWidget* host, const Control& c)
{
    const QString design = QString::fromUtf8(c.design);
    QWidget* w = nullptr;
    switch (c.kind) {
    case Kind::Page:
        w = new QWidget;
        tabs->addTab(w, design);
        break;
    case Kind::Button:
        w = new QPushButton(design, host);
        break;
    case Kind::Label:
        w = new QLabel(design, host);
        break;
    case Kind::Group:
        w = new QGroupBox(design, host);
        break;
    case Kind::Combo: {
        auto* combo = new QComboBox(host);
        combo->addItems(design.split('|'));
        w = combo;
        break;
    }
    }
    w->setObjectName(QString::fromLatin1(c.name));
    return w;
}

QString TestEnglishLanguageFile::shownText(QWidget* window, const Control& c)
{
    QWidget* w = window->findChild<QWidget*>(QString::fromLatin1(c.name));
    switch (c.kind) {
    case Kind::Page: {
        auto* tabs = window->findChild<QTabWidget*>();
        return tabs->tabText(tabs->indexOf(w));
    }
    case Kind::Button:
        return static_cast<QPushButton*>(w)->text();
    case Kind::Label:
        return static_cast<QLabel*>(w)->text();
    case Kind::Group:
        return static_cast<QGroupBox*>(w)->title();
    case Kind::Combo: {
        auto* combo = static_cast<QComboBox*>(w);
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        return items.join('|');
    }
    }
    return {};
}

void TestEnglishLanguageFile::windowLeftWithoutChinese()
{
    QWidget window;
    window.setObjectName("frmMain");
    window.setWindowTitle(QString::fromUtf8("秤台上位机 v1.009"));
    auto* tabs = new QTabWidget(&window);
    auto* host = new QWidget(&window);
    auto* dialog = new DialogStub(&window);
    dialog->setObjectName("dlgOpen1");
    for (const Control& c : kControls)
        makeControl(tabs, host, c);

    QStringList failed;
    m_manager.setOnLanguageManageError(
        [&](const QString&, const QString& key, const QString&) { failed << key; });
    m_manager.BindLanguage(&window, "frmMain");
    QCOMPARE(failed.join(", "), QString());

    QVERIFY2(!hasChinese(window.windowTitle()), qPrintable(window.windowTitle()));
    QVERIFY(window.windowTitle().endsWith("v1.009"));
    QCOMPARE(dialog->filter, QString("programme file(*.hex;*.bin)|*.hex;*.bin"));
    for (const Control& c : kControls) {
        const QString text = shownText(&window, c);
        QVERIFY2(!text.trimmed().isEmpty() && !hasChinese(text), c.name);
        // Items are sent by position: an item list must keep its length.
        if (c.kind == Kind::Combo)
            QCOMPARE(text.count('|'), QString::fromUtf8(c.design).count('|'));
    }
}

void TestEnglishLanguageFile::statusMessages_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("trailingBlanks"); // as the built-in default has them
    const std::pair<const QString*, int> rows[] = {{&uLangDefine::End, 0},
                                                   {&uLangDefine::FileError, 0},
                                                   {&uLangDefine::NetMode, 2},
                                                   {&uLangDefine::TareMode, 2},
                                                   {&uLangDefine::PreTare, 2},
                                                   {&uLangDefine::ZeroError, 2},
                                                   {&uLangDefine::Stable, 2},
                                                   {&uLangDefine::unStable, 2},
                                                   {&uLangDefine::Zero, 1},
                                                   {&uLangDefine::unZero, 1},
                                                   {&uLangDefine::FactoryMode, 0},
                                                   {&uLangDefine::CheckMode, 0},
                                                   {&uLangDefine::OverFlow, 0},
                                                   {&uLangDefine::unOverFlow, 0},
                                                   {&uLangDefine::LessRange, 0},
                                                   {&uLangDefine::MoreRange, 0},
                                                   {&uLangDefine::Hardunlock, 0},
                                                   {&uLangDefine::Hardlock, 0},
                                                   {&uLangDefine::Softunlock, 0},
                                                   {&uLangDefine::Softlock, 0},
                                                   {&uLangDefine::PowerUnZero, 0},
                                                   {&uLangDefine::PowerZero, 0},
                                                   {&uLangDefine::NoReports, 0},
                                                   {&uLangDefine::LinkLost, 0},
                                                   {&uLangDefine::PortClosed, 0},
                                                   {&uLangDefine::PortNotOpen, 0},
                                                   {&uLangDefine::WeightAreaKeys, 0},
                                                   {&uLangDefine::CloseDuringDownload, 0},
                                                   {&uLangDefine::PathNotInCodePage, 1},
                                                   {&uLangDefine::PortNotFound, 0},
                                                   {&uLangDefine::PortInUse, 0},
                                                   {&uLangDefine::PortDenied, 0},
                                                   {&uLangDefine::NotSerialPort, 0},
                                                   {&uLangDefine::PortOpenFailed, 0},
                                                   {&uLangDefine::UpgradeModeHint, 0}};
    for (const auto& [key, blanks] : rows)
        QTest::newRow(qPrintable(*key)) << *key << blanks;
}

// Every message is translated and keeps the blanks that separate the parts
// of the composed status line.
void TestEnglishLanguageFile::statusMessages()
{
    QFETCH(QString, key);
    QFETCH(int, trailingBlanks);
    const QString text = m_manager.GetValue("TComm", key, QString::fromUtf8("缺少"));
    QVERIFY2(!hasChinese(text), qPrintable(text));
    const QString core = text.trimmed();
    QVERIFY(!core.isEmpty());
    QCOMPARE(text, core + QString(trailingBlanks, u' '));
}

void TestEnglishLanguageFile::extrasTexts_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("defaultText");
    for (const ExtrasText& text : ExtrasTexts::kAll)
        QTest::newRow(qPrintable(text.key())) << text.key() << text.fallback();
}

// Every text of the trend, the recording and their menu is translated and
// keeps the places where numbers and names are filled in.
void TestEnglishLanguageFile::extrasTexts()
{
    QFETCH(QString, key);
    QFETCH(QString, defaultText);
    const QString text = m_manager.GetValue(ExtrasTexts::kSection, key, QString::fromUtf8("缺少"));
    QVERIFY2(!hasChinese(text), qPrintable(text));
    QVERIFY(!text.trimmed().isEmpty());
    for (const QString& place : {QStringLiteral("%1"), QStringLiteral("%2")})
        QCOMPARE(text.count(place), defaultText.count(place));
}

void TestEnglishLanguageFile::serviceTexts_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("defaultText");
    for (const ExtrasText& text : ServiceTexts::kAll)
        QTest::newRow(qPrintable(text.key())) << text.key() << text.fallback();
}

// Every text of reading the module in, backup, restore and the record is translated and
// keeps the places where values are filled in.
void TestEnglishLanguageFile::serviceTexts()
{
    QFETCH(QString, key);
    QFETCH(QString, defaultText);
    const QString text = m_manager.GetValue(ServiceTexts::kSection, key, QString::fromUtf8("缺少"));
    QVERIFY2(!hasChinese(text), qPrintable(text));
    QVERIFY(!text.trimmed().isEmpty());
    for (const QString& place : {QStringLiteral("%1"), QStringLiteral("%2"), QStringLiteral("%3")})
        QCOMPARE(text.count(place), defaultText.count(place));
}

QTEST_MAIN(TestEnglishLanguageFile)
#include "tst_englishlng.moc"
