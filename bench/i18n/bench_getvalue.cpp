// Cost of GetValue on a language file of about 300 keys, against reading and
// parsing the file again at every call. Prints median times per call.
#include "IniDocument.h"
#include "IniProfileReader.h"
#include "LanguageFileDecoding.h"
#include "LanguageText.h"
#include "MyComLanguageManage.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// An odd count leaves one middle value for the median: index 31 / 2 = 15, with 15 rounds on either
// side.
constexpr int kRounds = 31;

QByteArray languageFile(const QString& marker)
{
    // The 278 keys here and the 22 under [TComm] make the 300 that the output names. The marker is
    // part of each [TComm] value, so two markers of equal length give files of equal size with
    // different text.
    QByteArray text = "; benchmark language file\r\n[frmMain]\r\n";
    for (int i = 0; i < 278; ++i)
        text += "btnControl" + QByteArray::number(i) + ".Caption='\"Caption number " + QByteArray::number(i) +
                "\"'\r\n";
    text += "[TComm]\r\n";
    for (int i = 0; i < 22; ++i)
        text += "Message" + QByteArray::number(i) + "=\"'" + marker.toUtf8() + " text " +
                QByteArray::number(i) + "  '\"\r\n";
    return text;
}

void writeFile(const QString& path, const QByteArray& bytes, bool settled)
{
    // Truncating and rewriting the same path replaces the contents in place, so a size check alone
    // cannot tell the two versions apart when the markers are equally long.
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    // A language file is normally written long before the tool reads it.
    if (settled)
        f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60), QFileDevice::FileModificationTime);
}

// Median over rounds of the time per call, in microseconds.
template <class F> double medianMicros(int callsPerRound, F&& call)
{
    // Each round yields one mean, and the median is taken over those means, so a few rounds slowed
    // by other work on the machine do not move the figure.
    std::vector<double> perCall;
    for (int r = 0; r < kRounds; ++r) {
        // The clock is read only around the whole round, which spreads its own cost over all the
        // calls in it.
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < callsPerRound; ++i)
            call(i);
        const auto t1 = std::chrono::steady_clock::now();
        perCall.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count() / callsPerRound);
    }
    std::sort(perCall.begin(), perCall.end());
    return perCall[perCall.size() / 2];
}

QString rereadAndParse(const QString& path, const QString& key)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const auto doc = i18n::IniDocument::parse(i18n::decodeLanguageFile(f.readAll()));
    // A null pointer means the key is absent, which comes back as an empty string. The text is
    // returned by value because the document ends with this function.
    const QString* v = doc.find(u"TComm", key);
    return v ? *v : QString();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath("default.lng");
    writeFile(path, languageFile("first"), true);

    TMyLanguageManage manager;
    manager.setLanguageFilesDir(dir.path() + "/");
    manager.setLanguageName("default");
    QStringList keys;
    for (int i = 0; i < 22; ++i)
        keys << "Message" + QString::number(i);

    // Adding up the lengths makes the results used, so the lookups cannot be optimised away.
    qint64 sink = 0;
    // Calls cycle through the 22 keys: call 22 asks for Message0 again.
    const auto key = [&](int i) -> const QString& { return keys[i % keys.size()]; };
    const double notified =
        medianMicros(20000, [&](int i) { sink += manager.GetValue("TComm", key(i), "default").size(); });

    // The same lookup when change notifications are not available and the
    // file's identity, size and time are checked at every call.
    using i18n::IniProfileReader;
    const IniProfileReader stampReader(path, IniProfileReader::ChangeCheck::Stamp);
    const auto stampLookup = [&](int i) {
        const QString raw = stampReader.readString(u"TComm", key(i), "default");
        sink += i18n::decodeEscapes(i18n::dequoteSingle(raw)).size();
    };
    const double stamped = medianMicros(20000, stampLookup);
    // Only 200 calls a round, against 20000 above, because each one reads and parses the whole
    // file.
    const double reparsed = medianMicros(200, [&](int i) { sink += rereadAndParse(path, key(i)).size(); });

    // Same size, same second: the next call must already see the new text.
    writeFile(path, languageFile("secnd"), false);
    // Asked straight after the write, with no event loop turned in between. GetValue is expected
    // to start with the marker, while the reader's raw text may still have its quotes in front,
    // hence contains().
    const bool seen = manager.GetValue("TComm", keys[0], "d").startsWith("secnd") &&
                      stampReader.readString(u"TComm", keys[0], "d").contains("secnd");
    const double notifiedAfterChange =
        medianMicros(20000, [&](int i) { sink += manager.GetValue("TComm", key(i), "default").size(); });
    // Fewer calls a round keep this short, since the figure is meant for the 2 s after the write
    // and the measurement before it has already used some of that time.
    const double stampedRecent = medianMicros(2000, stampLookup);

    std::printf("language file: %lld bytes, 300 keys; median of %d rounds per figure\n",
                static_cast<long long>(QFile(path).size()), kRounds);
    std::printf("GetValue, change notifications:            %8.3f us per call\n", notified);
    std::printf("  the same just after the file changed:    %8.3f us per call\n", notifiedAfterChange);
    std::printf("lookup checking the file stamp every call: %8.3f us per call\n", stamped);
    std::printf("  the same within 2 s of a change (bytes re-read and compared): %.3f us per call\n",
                stampedRecent);
    std::printf("re-read and re-parse at every call:        %8.3f us per call\n", reparsed);
    std::printf("change seen at the next call:              %s\n", seen ? "yes" : "NO");
    std::printf("goal of 2 us per GetValue:                 %s\n", notified <= 2.0 ? "met" : "missed");
    // The exit code depends only on whether the lookups returned any text; the goal and the change
    // check show in the printed lines alone.
    return sink == 0 ? 1 : 0;
}
