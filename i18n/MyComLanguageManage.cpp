/*
 * Keeps the list of language files, the selected name and the reader of the open file, and serves
 * texts from that reader. Setting the directory fills the list, and only a name on that list can
 * open a file, so the directory comes first. A selection replaces the reader and then runs the
 * registered callbacks, which can re-label their components through BindLanguage. The name and the
 * reader are separate state: BindLanguage needs both, GetValue only the reader.
 */
#include "MyComLanguageManage.h"

#include "IniProfileReader.h"
#include "LanguageDirectory.h"
#include "LanguageText.h"
#include "MemberBinding.h"

#include <algorithm>

using namespace i18n;

TMyLanguageManage::TMyLanguageManage(QObject* AOwner) : QObject(AOwner) {}

// Defined here because the header only forward-declares IniProfileReader, and unique_ptr needs the
// complete type to delete it.
TMyLanguageManage::~TMyLanguageManage() = default;

void TMyLanguageManage::setLanguageFilesDir(const QString& Value)
{
    FLanguageFilesDir = Value;
    // Cleared first, so a directory that does not exist leaves an empty list instead of the old
    // names.
    FLanguages.clear();
    if (languageDirectoryExists(Value))
        FLanguages = listLanguageNames(Value);
}

void TMyLanguageManage::setLanguageName(const QString& Value)
{
    FLanguageName = Value;
    const QString wanted = asciiUpper(Value);
    const bool listed =
        !Value.isEmpty() && std::any_of(FLanguages.cbegin(), FLanguages.cend(),
                                        [&](const QString& name) { return asciiUpper(name) == wanted; });
    if (!listed) {
        // With the name empty BindLanguage does nothing, while GetValue goes on reading the old
        // file.
        FLanguageName.clear(); // the file opened before stays open
        return;
    }
    // Opened under the name as the caller wrote it; the reader finds a file
    // whose name differs only in ASCII case where the file system tells case.
    FLanguageFile =
        std::make_unique<IniProfileReader>(FLanguageFilesDir + FLanguageName + QStringLiteral(".lng"));
    // Comes after the reader is replaced, so callbacks already read the new language.
    notifyLanguageLoaded();
}

void TMyLanguageManage::notifyLanguageLoaded()
{
    // Callbacks registered meanwhile are not called in this round; a list
    // that shrinks below the position reached ends it; a failing callback
    // ends it silently.
    const qsizetype count = FLoadLanguageCallBackEventList.size();
    try {
        for (qsizetype i = 0; i < count; ++i) {
            if (i >= FLoadLanguageCallBackEventList.size())
                return;
            // A copy, so a callback may unregister itself while it runs.
            const TNotifyEvent event = FLoadLanguageCallBackEventList.at(i);
            if (!event.isEmpty())
                event(this);
        }
    } catch (...) {
    }
}

void TMyLanguageManage::setOnLanguageManageError(TOnLanguageManageError Handler)
{
    FOnLanguageManageError = std::move(Handler);
}

void TMyLanguageManage::RegisterLoadLanguageCallBack(const TNotifyEvent& LoadLanguageEvent)
{
    FLoadLanguageCallBackEventList.append(LoadLanguageEvent);
}

void TMyLanguageManage::UnRegisterLoadLanguageCallBack(const TNotifyEvent& LoadLanguageEvent)
{
    // Compares target and method, so a freshly built event finds the registered one.
    const qsizetype i = FLoadLanguageCallBackEventList.indexOf(LoadLanguageEvent);
    if (i >= 0)
        FLoadLanguageCallBackEventList.removeAt(i);
}

void TMyLanguageManage::BindLanguage(QObject* Component, const QString& Section)
{
    if (FLanguageName.isEmpty() || !FLanguageFile || !Component)
        return;
    const QString section =
        Section.isEmpty() ? QString::fromLatin1(Component->metaObject()->className()) : Section;
    const QList<IniEntry> entries = FLanguageFile->readSection(section);
    for (const IniEntry& entry : entries) {
        // Stays BadValue if decoding or binding throws, so the entry is reported and the loop goes
        // on.
        BindOutcome outcome = BindOutcome::BadValue;
        try {
            outcome = bindMember(Component, entry.key, decodeEscapes(entry.value));
        } catch (...) {
        }
        if (outcome != BindOutcome::Applied && FOnLanguageManageError)
            FOnLanguageManageError(section, entry.key, entry.value);
    }
}

QString TMyLanguageManage::GetValue(const QString& Section, const QString& Ident,
                                    const QString& Default) const
{
    // Before any file is opened, Default comes back exactly as given.
    if (!FLanguageFile)
        return Default;
    return decodeEscapes(dequoteSingle(FLanguageFile->readString(Section, Ident, Default)));
}
