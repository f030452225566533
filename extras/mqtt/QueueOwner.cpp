/*
 * Ties a queue directory to one broker through a small JSON note kept inside it. queueOwner()
 * builds the identity from the connection settings, and writeQueueOwner() and readQueueOwner()
 * store and load it. folderName() hashes the same JSON that the note holds, so changing its keys
 * or values also changes the folder names.
 */
#include "QueueOwner.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

const QString kNoteName = QStringLiteral("broker");

QString notePath(const QString& directory)
{
    return directory + QLatin1Char('/') + kNoteName;
}

QJsonObject noteJson(const QueueOwner& owner)
{
    return {{QStringLiteral("broker"), owner.broker},
            {QStringLiteral("user"), owner.user},
            {QStringLiteral("ca"), owner.caFile}};
}

} // namespace

QString QueueOwner::text() const
{
    QString text = broker;
    if (!user.isEmpty())
        text += QStringLiteral(" as user ") + user;
    if (!caFile.isEmpty())
        text += QStringLiteral(", trusting ") + caFile;
    return text;
}

QString QueueOwner::folderName() const
{
    QString readable = broker;
    readable.replace(QStringLiteral("://"), QStringLiteral("-"));
    for (QChar& c : readable)
        if (!c.isLetterOrNumber() && c != u'.' && c != u'-')
            c = u'-';
    const QByteArray note = QJsonDocument(noteJson(*this)).toJson(QJsonDocument::Compact);
    const QByteArray hash = QCryptographicHash::hash(note, QCryptographicHash::Sha256).toHex().left(8);
    return readable + u'-' + QString::fromLatin1(hash);
}

// The topic prefix is left out, so a new topic on the same broker keeps the owner. The absolute
// path makes one certificate file compare equal whatever directory the program is started from.
QueueOwner queueOwner(const MqttUrl& url, const QString& user, const QString& caFile)
{
    const QString scheme = url.tls ? QStringLiteral("mqtts://") : QStringLiteral("mqtt://");
    return {scheme + url.address(), user,
            caFile.isEmpty() ? QString() : QFileInfo(caFile).absoluteFilePath()};
}

std::optional<QueueOwner> readQueueOwner(const QString& directory)
{
    QFile file(notePath(directory));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Broken JSON yields an empty object, which the next test turns into "no owner". A missing
    // user or ca reads as an empty string.
    const QJsonObject note = QJsonDocument::fromJson(file.readAll()).object();
    if (!note.value(QStringLiteral("broker")).isString())
        return std::nullopt;
    return QueueOwner{note.value(QStringLiteral("broker")).toString(),
                      note.value(QStringLiteral("user")).toString(),
                      note.value(QStringLiteral("ca")).toString()};
}

bool writeQueueOwner(const QString& directory, const QueueOwner& owner, QString& error)
{
    // QSaveFile writes to a temporary file and replaces the note only in commit(), so a failure on
    // the way leaves the earlier note intact.
    QSaveFile file(notePath(directory));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(noteJson(owner)).toJson(QJsonDocument::Compact) + '\n') < 0 ||
        !file.commit()) {
        error =
            QStringLiteral("cannot note its broker in %1: %2").arg(notePath(directory), file.errorString());
        return false;
    }
    return true;
}
