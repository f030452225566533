// The language manager: lists the language files of a directory, selects one
// by name, re-labels a component's members from one of its sections and looks
// up single texts with built-in defaults. Every lookup sees the file as it is
// on disk at that moment. Meant for the UI thread; GetValue may also run on
// another thread as long as no language is being selected meanwhile.
#pragma once

#include "NotifyEvent.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace i18n {
class IniProfileReader;
}

// Called for each entry that BindLanguage cannot apply: the section used, the
// key, and the key's value as read from the file (before escape decoding).
using TOnLanguageManageError =
    std::function<void(const QString& Section, const QString& Ident, const QString& Value)>;

class TMyLanguageManage : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString LanguageFilesDir READ languageFilesDir WRITE setLanguageFilesDir)
    Q_PROPERTY(QString LanguageName READ languageName WRITE setLanguageName)
    Q_PROPERTY(QStringList Languages READ languages)

  public:
    explicit TMyLanguageManage(QObject* AOwner = nullptr);
    ~TMyLanguageManage() override;

    // The directory is used as a plain prefix of file paths, so it should end
    // with a separator. Writing it lists the "*.lng" files found there; the
    // selection and the open file stay as they are.
    [[nodiscard]] QString languageFilesDir() const { return FLanguageFilesDir; }
    void setLanguageFilesDir(const QString& Value);

    // Writing selects the listed language whose name matches ignoring ASCII
    // case; an unlisted name clears the name but keeps the open file.
    [[nodiscard]] QString languageName() const { return FLanguageName; }
    void setLanguageName(const QString& Value);

    [[nodiscard]] QStringList languages() const { return FLanguages; }

    [[nodiscard]] TOnLanguageManageError onLanguageManageError() const { return FOnLanguageManageError; }
    void setOnLanguageManageError(TOnLanguageManageError Handler);

    // Callbacks run after each successful selection, in registration order.
    void RegisterLoadLanguageCallBack(const TNotifyEvent& LoadLanguageEvent);
    // Removes the first registered entry equal to the event, if any.
    void UnRegisterLoadLanguageCallBack(const TNotifyEvent& LoadLanguageEvent);

    // Applies every entry of Section (the component's class name when empty)
    // to the members of Component that the keys name.
    void BindLanguage(QObject* Component, const QString& Section);

    // The text of Ident in Section, or Default when there is none.
    [[nodiscard]] QString GetValue(const QString& Section, const QString& Ident,
                                   const QString& Default) const;

  private:
    void notifyLanguageLoaded();

    QStringList FLanguages;
    QString FLanguageFilesDir;
    QList<TNotifyEvent> FLoadLanguageCallBackEventList;
    QString FLanguageName;
    std::unique_ptr<i18n::IniProfileReader> FLanguageFile;
    TOnLanguageManageError FOnLanguageManageError;
};
