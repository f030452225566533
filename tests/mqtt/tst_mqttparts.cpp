// The broker link's parts without a broker: the URL, the messages, the password file and
// the entries of the queue.
#include "MqttMessages.h"
#include "MqttPassword.h"
#include "MqttPublisher.h"
#include "MqttUrl.h"
#include "QueueOwner.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <set>
#include <sys/stat.h>

// Checks the parts of the broker link as plain functions, with no network: text or bytes go in,
// and the result, the refusal or the problem text is compared. Most checks come in pairs, a slot
// ending in _data that fills a table and a slot of the same name that Qt Test runs once for each
// row, fetching the columns by name. The slots share no fields, so they do not depend on an order.
// What touches the file system gets a temporary directory of its own, and the password variable of
// the process is cleared again at the end of the check that sets it.
class TestMqttParts : public QObject {
    Q_OBJECT

  private slots:
    void urls_data()
    {
        // A row that is accepted gives the broker's address and the topic prefix. A row that is
        // refused leaves the server empty, and its third column is then a piece of the problem
        // text, so the wording around that piece may change freely.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("server"); // empty: refused
        QTest::addColumn<QString>("prefix"); // or the problem
        // Without a port the scheme decides: mqtt gives 1883. The address handed on says tcp where
        // the URL said mqtt.
        QTest::newRow("host and prefix") << "mqtt://broker.plant/line1/scale3"
                                         << "tcp://broker.plant:1883"
                                         << "line1/scale3";
        QTest::newRow("port") << "mqtt://10.0.0.5:1884/a"
                              << "tcp://10.0.0.5:1884"
                              << "a";
        // mqtts changes both halves of the address: the scheme becomes ssl and the default port
        // 8883.
        QTest::newRow("TLS on its port") << "mqtts://broker/a"
                                         << "ssl://broker:8883"
                                         << "a";
        QTest::newRow("scheme in capitals") << "MQTT://broker/a"
                                            << "tcp://broker:1883"
                                            << "a";
        // A URL without a prefix is no error. The prefix stays empty here, and topicPrefix() makes
        // one from the serial number later, as topicsOfAStation() checks.
        QTest::newRow("no prefix: the serial number's") << "mqtt://broker"
                                                        << "tcp://broker:1883"
                                                        << "";
        QTest::newRow("a slash alone") << "mqtt://broker/"
                                       << "tcp://broker:1883"
                                       << "";
        // All slashes at the end go, not just the last one, while the slash between the levels
        // stays: a/b// becomes a/b. Otherwise the topics made from the prefix would have empty
        // levels.
        QTest::newRow("slashes at the end") << "mqtt://broker/a/b//"
                                            << "tcp://broker:1883"
                                            << "a/b";
        // The colons inside the brackets belong to the address; only the one after the closing
        // bracket starts the port. The brackets stay in the server address, which needs them for
        // the same reason.
        QTest::newRow("IPv6") << "mqtt://[::1]:1999/a"
                              << "tcp://[::1]:1999"
                              << "a";
        // The prefix is compared as plain text: letters outside ASCII pass through without percent
        // encoding.
        QTest::newRow("unicode prefix") << "mqtt://broker/车间/秤"
                                        << "tcp://broker:1883"
                                        << "车间/秤";
        // tcp is what serverUri() puts out, but it is not taken as input.
        QTest::newRow("other scheme") << "tcp://broker/a"
                                      << ""
                                      << "expected mqtt://host[:port]/topic-prefix";
        QTest::newRow("no scheme") << "broker:1883"
                                   << ""
                                   << "expected mqtt://";
        // The password has ways of its own, a file or the environment, which
        // passwordFromTheEnvironmentOrTheFile() checks.
        QTest::newRow("credentials") << "mqtt://user:pw@broker/a"
                                     << ""
                                     << "put no user name or password";
        QTest::newRow("no host") << "mqtt:///a"
                                 << ""
                                 << "no host";
        // This row and the next stand just outside the two ends of the range: 0 is one below the
        // lowest port, 65536 one above the highest. The problem has to quote the port as it was
        // typed.
        QTest::newRow("port 0") << "mqtt://broker:0/a"
                                << ""
                                << "from 1 to 65535, got \"0\"";
        QTest::newRow("port too big") << "mqtt://broker:65536"
                                      << ""
                                      << "got \"65536\"";
        QTest::newRow("port not a number") << "mqtt://broker:mqtt/a"
                                           << ""
                                           << "got \"mqtt\"";
        // Common number conversions read +1883 as 1883, so this row fails if the port is merely
        // converted and not checked for digits.
        QTest::newRow("port with a sign") << "mqtt://broker:+1883/a"
                                          << ""
                                          << "got \"+1883\"";
        // A colon with nothing after it is refused and does not fall back to 1883, unlike a URL
        // with no colon at all.
        QTest::newRow("colon without port") << "mqtt://broker:/a"
                                            << ""
                                            << "no port after the colon";
        QTest::newRow("IPv6 unclosed") << "mqtt://[::1/a"
                                       << ""
                                       << "closing ]";
        // Without brackets the text begins with a colon, so nothing stands before it that could be
        // a host; the problem speaks of the host, not of a bad port.
        QTest::newRow("IPv6 without brackets") << "mqtt://::1/a"
                                               << ""
                                               << "no host";
        QTest::newRow("blank in the host") << "mqtt://bro ker/a"
                                           << ""
                                           << "is no host name";
        // MQTT allows + and # only in the filters of subscribers. A topic that is published to
        // must not contain them, so a prefix with either could never be used.
        QTest::newRow("wildcard +") << "mqtt://broker/line/+"
                                    << ""
                                    << "wildcards";
        QTest::newRow("wildcard #") << "mqtt://broker/#"
                                    << ""
                                    << "wildcards";
        // Topics that begin with $ are set apart by MQTT for the server's own use.
        QTest::newRow("the broker's own topics") << "mqtt://broker/$SYS/x"
                                                 << ""
                                                 << "belong to the broker";
        QTest::newRow("query") << "mqtt://broker/a?qos=2"
                               << ""
                               << "a query";
        QTest::newRow("control character") << "mqtt://broker/a\tb"
                                           << ""
                                           << "control characters";
    }

    void urls()
    {
        QFETCH(QString, text);
        QFETCH(QString, server);
        QFETCH(QString, prefix);
        QString problem;
        const std::optional<MqttUrl> url = parseMqttUrl(text, problem);
        // An empty server marks a row that must be refused. The return matters: there is no URL to
        // look into below.
        if (server.isEmpty()) {
            QVERIFY(!url);
            QVERIFY2(problem.contains(prefix), qPrintable(problem));
            return;
        }
        // QVERIFY2 leaves the slot when it fails, so the lines below only run with a URL that is
        // there.
        QVERIFY2(url, qPrintable(problem));
        QCOMPARE(url->serverUri(), server);
        QCOMPARE(url->prefix, prefix);
    }

    void topicsOfAStation_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("weight"); // empty: no prefix can be made
        // A prefix in the URL wins; the serial number leaves no trace in the topic.
        QTest::newRow("the URL's prefix") << "mqtt://b/plant/scale"
                                          << "MK2-1"
                                          << "plant/scale/weight";
        QTest::newRow("the serial number's") << "mqtt://b"
                                             << "MK2-0000000001"
                                             << "veyra/MK2-0000000001/weight";
        // The slash, the plus and the hash each become an underscore, so A/B+C#D gives A_B_C_D and
        // the topic keeps its three levels.
        QTest::newRow("a serial number that would split the topic") << "mqtt://b"
                                                                    << "A/B+C#D"
                                                                    << "veyra/A_B_C_D/weight";
        // Blanks alone count as no serial number. The prefix comes back empty, which tells the
        // caller that no topics can be made.
        QTest::newRow("a blank serial number") << "mqtt://b"
                                               << "   "
                                               << "";
    }

    void topicsOfAStation()
    {
        QFETCH(QString, url);
        QFETCH(QString, serial);
        QFETCH(QString, weight);
        QString problem;
        // The URL is dereferenced unchecked, so a new row in this table needs one that parses;
        // refused URLs belong in urls_data().
        const QString prefix = topicPrefix(*parseMqttUrl(url, problem), serial);
        // mqttTopics() is only asked when there is a prefix; an empty one is compared as an empty
        // weight topic.
        QCOMPARE(prefix.isEmpty() ? QString() : mqttTopics(prefix).weight, weight);
        if (!prefix.isEmpty()) {
            QCOMPARE(mqttTopics(prefix).status, prefix + QStringLiteral("/status"));
            QCOMPARE(mqttTopics(prefix).dropped, prefix + QStringLiteral("/dropped"));
        }
    }

    // The recording's columns with numbers as numbers, the weighing names of OPC 40200
    // where a report tells them, and the run's own fields.
    void weightMessages_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("report");
        QTest::addColumn<QJsonObject>("expected"); // besides time, seq, run and serial
        // The expected objects are compared whole: a key too many fails as surely as one missing,
        // so a row also says which keys must not appear.
        QTest::newRow("module, measured tare, stable") << "module"
                                                       << "T,S,,kg,1.000,0.500,1.500"
                                                       << QJsonObject{{"kind", "module"},
                                                                      {"mode", "T"},
                                                                      {"state", "S"},
                                                                      {"zero", ""},
                                                                      {"unit", "kg"},
                                                                      {"Net", 1.0},
                                                                      {"Tare", 0.5},
                                                                      {"Gross", 1.5},
                                                                      {"WeightStable", true},
                                                                      {"CenterOfZero", false},
                                                                      {"TareMode", "MeasuredTare_1"}};
        // The Z in the third field turns CenterOfZero true, and U gives a WeightStable of false,
        // not a missing key.
        QTest::newRow("module at zero, unstable, no tare")
            << "module"
            << "N,U,Z,lb,-0.002,0.000,-0.002"
            << QJsonObject{{"kind", "module"},     {"mode", "N"},         {"state", "U"},
                           {"zero", "Z"},          {"unit", "lb"},        {"Net", -0.002},
                           {"Tare", 0.0},          {"Gross", -0.002},     {"WeightStable", false},
                           {"CenterOfZero", true}, {"TareMode", "None_0"}};
        // With F in the second field WeightStable is left out, since neither true nor false would
        // be right. The dashes become null, so that Net and Gross keep their keys, while the tare
        // is still a number.
        QTest::newRow("module overflow: stability unknown, weights no numbers")
            << "module"
            << "P,F,,kg,------,0.200,------"
            << QJsonObject{{"kind", "module"},      {"mode", "P"},
                           {"state", "F"},          {"zero", ""},
                           {"unit", "kg"},          {"Net", QJsonValue::Null},
                           {"Tare", 0.2},           {"Gross", QJsonValue::Null},
                           {"CenterOfZero", false}, {"TareMode", "PresetTare_2"}};
        // This report has its own order: state first, unit last. It has no field for the mode or
        // the zero mark, so these two stay as empty strings while TareMode and CenterOfZero are
        // missing.
        QTest::newRow("orvo: no zero, no tare mode")
            << "orvo"
            << "S,1.000,0.000,1.000,kg"
            << QJsonObject{{"kind", "orvo"}, {"mode", ""},   {"state", "S"},
                           {"zero", ""},     {"unit", "kg"}, {"Net", 1.0},
                           {"Tare", 0.0},    {"Gross", 1.0}, {"WeightStable", true}};
        // The report is empty because weightMessages() builds this sample from fixed numbers. The
        // flags 0x87 have four bits set, and four booleans come out true; WeightStable is there
        // although the state is F, unlike in the module's overflow row.
        QTest::newRow("factory: its flags")
            << "factory"
            << "" << QJsonObject{{"kind", "factory"},    {"mode", "102"},    {"state", "F"},
                                 {"zero", "Z"},          {"unit", "千克"},   {"Net", 1.5},
                                 {"Tare", 0.0},          {"Gross", 1.5},     {"flags", 0x87},
                                 {"unit_index", 0},      {"temp_ad", 21500}, {"net_x10", 15},
                                 {"zero_ad", 1},         {"ad_filter", 2},   {"raw_ad", 3},
                                 {"WeightStable", true}, {"Overload", true}, {"Underload", true},
                                 {"CenterOfZero", true}};
    }

    void weightMessages()
    {
        QFETCH(QString, kind);
        QFETCH(QString, report);
        QFETCH(QJsonObject, expected);
        // Any kind but module and orvo ends in the factory sample, so a new kind needs a branch
        // here.
        const WeightSample sample =
            kind == u"module" ? sampleFromModuleReport(report)
            : kind == u"orvo"
                ? sampleFromOrvoReport(report)
                : sampleFromFactoryReport({102, 0x87, 0, "1.5", "0.0", "1.5", 21500, 15, 1, 2, 3});
        const WeightMessageHead head{42, QStringLiteral("2026-01-02T03:04:05.006+08:00"),
                                     QStringLiteral("MK2-7")};
        QJsonObject message = weightMessage(head, QStringLiteral("2026-01-02T03:04:06.000+08:00"), sample);
        // take() removes each key as it checks it. After the four fields that are the same for
        // every row, the rest must equal the row's object exactly; a key that is missing comes
        // back undefined and fails its comparison.
        QCOMPARE(message.take("seq"), QJsonValue(42));
        QCOMPARE(message.take("run"), QJsonValue("2026-01-02T03:04:05.006+08:00"));
        QCOMPARE(message.take("serial"), QJsonValue("MK2-7"));
        QCOMPARE(message.take("time"), QJsonValue("2026-01-02T03:04:06.000+08:00"));
        QCOMPARE(message, expected);
        // Sent compact, one line.
        QVERIFY(!compactJson(message).contains('\n'));
    }

    void statusAndDroppedMessages()
    {
        const StationStatus station{"COM2:115200", "MK2-1", "1.009", "KIV-M2 FW 2.3.7", "KIV-M2 LCD 1.0.3"};
        // The last three strings of the station, in their order, under the keys they get in the
        // message.
        const QJsonObject versions{
            {"veyractl", "1.009"}, {"firmware", "KIV-M2 FW 2.3.7"}, {"display", "KIV-M2 LCD 1.0.3"}};
        QCOMPARE(statusMessage(station, true, "T"), (QJsonObject{{"status", "online"},
                                                                 {"port", "COM2:115200"},
                                                                 {"serial", "MK2-1"},
                                                                 {"versions", versions},
                                                                 {"time", "T"}}));
        // The last will is made before it is due: it carries no time.
        QCOMPARE(statusMessage(station, false, QString()), (QJsonObject{{"status", "offline"},
                                                                        {"port", "COM2:115200"},
                                                                        {"serial", "MK2-1"},
                                                                        {"versions", versions}}));
        // Offline because the module's line was lost: the reason with it.
        QCOMPARE(statusMessage(station, false, "T", "line lost on COM2:115200").value("reason").toString(),
                 QStringLiteral("line lost on COM2:115200"));
        QCOMPARE(droppedMessage(17, "MK2-1", "T"),
                 (QJsonObject{{"dropped", 17}, {"serial", "MK2-1"}, {"time", "T"}}));
    }

    // A queue's owner: the broker with its scheme, the user and the certificates; each owner
    // has a folder of its own, and the note in a queue's directory reads back as written.
    void queueOwners()
    {
        QString problem;
        // The first two URLs name the same host and port and differ in the scheme alone. The third
        // leaves the port out, so it has the same owner as the first only because 1883 is filled
        // in.
        const MqttUrl plain = *parseMqttUrl("mqtt://broker.plant:1883/line1/scale1", problem);
        const MqttUrl tls = *parseMqttUrl("mqtts://broker.plant:1883/line1/scale1", problem);
        const MqttUrl otherTopic = *parseMqttUrl("mqtt://broker.plant/line2", problem);
        const QueueOwner owner = queueOwner(plain, QString(), QString());
        QCOMPARE(owner.broker, QStringLiteral("mqtt://broker.plant:1883"));
        QCOMPARE(queueOwner(otherTopic, QString(), QString()), owner); // the topics are no part of it
        // Each differs from the first owner: by scheme, by user, by scheme and certificate. The
        // first and the last of them differ only in the certificate path, which therefore has to
        // count by itself.
        const std::vector<QueueOwner> others{queueOwner(tls, QString(), QString()),
                                             queueOwner(plain, QStringLiteral("scale1"), QString()),
                                             queueOwner(tls, QString(), QStringLiteral("/etc/veyra/ca.pem"))};
        // A set keeps equal names once, so four owners give four entries only if no two share a
        // folder.
        std::set<QString> folders{owner.folderName()};
        for (const QueueOwner& other : others) {
            QVERIFY(!(other == owner));
            folders.insert(other.folderName());
        }
        QCOMPARE(folders.size(), std::size_t(4));
        // Only the readable start is pinned. The user is not part of it, so what follows the last
        // dash has to keep the owners apart.
        QVERIFY2(owner.folderName().startsWith(QStringLiteral("mqtt-broker.plant-1883-")),
                 qPrintable(owner.folderName()));
        QCOMPARE(others[1].text(), QStringLiteral("mqtt://broker.plant:1883 as user scale1"));

        QTemporaryDir dir;
        // A directory without a note gives no owner, rather than an empty one.
        QCOMPARE(readQueueOwner(dir.path()), std::optional<QueueOwner>());
        // This owner has a certificate but no user, so the note must also bring back an empty
        // field as empty.
        QVERIFY(writeQueueOwner(dir.path(), others[2], problem));
        QCOMPARE(readQueueOwner(dir.path()), std::optional(others[2]));
    }

    void queueEntries_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("plain") << "veyra/MK2-1/weight" << QByteArray("{\"seq\":1}");
        QTest::newRow("empty payload") << "a" << QByteArray();
        // The length is given because the payload starts with a zero byte; without it the array
        // would end there and be empty.
        QTest::newRow("unicode topic, binary payload") << "车间/秤" << QByteArray("\0\1\2", 3);
        // 300 does not fit into one byte (255 at most), so a length cut to its low byte would come
        // back as a topic of 44.
        QTest::newRow("topic of 300 bytes") << QString(300, u'x') << QByteArray("p");
    }

    void queueEntries()
    {
        QFETCH(QString, topic);
        QFETCH(QByteArray, payload);
        // There and back through both functions: the check holds them to each other and does not
        // fix the layout of the bytes.
        const std::optional<QueuedMessage> back = queuedMessage(queueEntry({topic, payload}));
        QVERIFY(back);
        QCOMPARE(back->topic, topic);
        QCOMPARE(back->payload, payload);
    }

    void damagedQueueEntries_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::newRow("empty") << QByteArray();
        // Too short for the two bytes that stand before the topic.
        QTest::newRow("one byte") << QByteArray("\x05", 1);
        QTest::newRow("no topic") << QByteArray("\0\0payload", 9);
        // The first two bytes announce more than the three that follow, so reading on would pass
        // the end of the entry.
        QTest::newRow("topic longer than the entry") << QByteArray("\x09\0abc", 5);
    }

    void damagedQueueEntries()
    {
        QFETCH(QByteArray, entry);
        QVERIFY(!queuedMessage(entry));
    }

    void passwordFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        // File permissions in octal, as chmod takes them.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("password"); // empty: refused
        QTest::addColumn<QString>("problem");
        // Only the first line counts, and its line end is not part of the password.
        QTest::newRow("first line") << QByteArray("s3cret\nignored\n") << 0600 << "s3cret"
                                    << "";
        // The CR goes with the LF; left in place, it would be an invisible last character of the
        // password.
        QTest::newRow("CR LF") << QByteArray("s3cret\r\n") << 0600 << "s3cret"
                               << "";
        // A blank inside the password stays, and a file that its owner can only read is enough.
        QTest::newRow("no line end") << QByteArray("pass word") << 0400 << "pass word"
                                     << "";
        QTest::newRow("others may read") << QByteArray("s3cret\n") << 0604 << ""
                                         << "mode 0604";
        QTest::newRow("the group may read") << QByteArray("s3cret\n") << 0640 << ""
                                            << "chmod 600";
        // An empty first line is a refusal; the search does not go on to the second line.
        QTest::newRow("empty first line") << QByteArray("\ns3cret\n") << 0600 << ""
                                          << "no password";
        QTest::newRow("empty file") << QByteArray() << 0600 << ""
                                    << "no password";
    }

    void passwordFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, mode);
        QFETCH(QString, password);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("password"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        // Closing writes out what QFile still buffers, so the reader finds the whole content.
        file.close();
        // The mode is set explicitly because that of a new file depends on the umask. It comes
        // after the writing, since the 0400 row could otherwise not be opened for it.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
        QString said;
        const std::optional<QByteArray> read = readPasswordFile(path, said);
        if (password.isEmpty()) {
            QVERIFY(!read);
            QVERIFY2(said.contains(problem), qPrintable(said));
        } else {
            QCOMPARE(read, std::optional(password.toUtf8()));
        }
    }

    void passwordFromTheEnvironmentOrTheFile()
    {
        QString problem;
        // The shell that starts the tests may have the variable set, which would spoil the first
        // comparison.
        qunsetenv(kMqttPasswordVariable);
        QCOMPARE(mqttPassword(QString(), problem), std::nullopt);
        qputenv(kMqttPasswordVariable, "from-environment");
        QCOMPARE(mqttPassword(QString(), problem), std::optional(QByteArray("from-environment")));
        // A file named wins; one that cannot be read is a problem, not a fallback.
        QCOMPARE(mqttPassword(QStringLiteral("/nonexistent/password"), problem), std::nullopt);
        // The variable is still set at this point, so the empty result above shows that it was not
        // used in the file's place.
        QVERIFY(problem.contains(QStringLiteral("cannot read /nonexistent/password")));
        // The environment belongs to the whole process, so the value must not stay behind for
        // later checks.
        qunsetenv(kMqttPasswordVariable);
    }
};

// A main with a core application only, so no display is needed. The include after it brings in the
// meta-object code, which a Q_OBJECT class declared in a source file needs there.
QTEST_GUILESS_MAIN(TestMqttParts)
#include "tst_mqttparts.moc"
