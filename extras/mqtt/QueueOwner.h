// Which broker a queue of messages belongs to: the broker's address with its scheme (TLS or
// not), the user name the station connects as, and the certificates it trusts. The owner is
// noted in the queue's directory when the queue is first used, so that what the queue holds
// goes to that broker only and never, say, in the clear to another.
#pragma once

#include "MqttUrl.h"

#include <QString>

#include <optional>

struct QueueOwner {
    QString broker; // "mqtts://broker.plant.example:8883": scheme, host and port, no topic
    QString user;   // empty: none
    QString caFile; // the certificates trusted (an absolute path); empty: the system's

    friend bool operator==(const QueueOwner&, const QueueOwner&) = default;
    // "mqtts://broker:8883", with " as user NAME" and ", trusting FILE" where they apply.
    [[nodiscard]] QString text() const;
    // A folder name of this owner: "mqtts-broker.plant.example-8883-1a2b3c4d" (the hash tells
    // apart owners that differ only in the user or the certificates).
    [[nodiscard]] QString folderName() const;
};

[[nodiscard]] QueueOwner queueOwner(const MqttUrl& url, const QString& user, const QString& caFile);

// The owner noted in `directory`; none when there is no note (a new queue, or one of an
// earlier veyractl that did not note it) or it cannot be read.
[[nodiscard]] std::optional<QueueOwner> readQueueOwner(const QString& directory);
// Notes `owner` in `directory`, replacing any earlier note; false, with `error`, when it cannot.
[[nodiscard]] bool writeQueueOwner(const QString& directory, const QueueOwner& owner, QString& error);
