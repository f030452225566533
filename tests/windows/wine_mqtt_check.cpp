// The broker side of the Wine test of veyractl.exe watch --mqtt: a Mosquitto of the test's
// own on a free loopback port (and for "tls" a second one with TLS and an authority of its
// own), a subscriber to the station's topics, then the station's command line run to its
// end, and whether every report it says it sent arrived, seq by seq.
//
//   wine_mqtt_check <work folder> plain|tls <program> <arguments...>
//
// In the arguments {url} becomes the broker's URL (topic prefix wine/station) and {ca} the
// authority's certificate, <work folder>/ca.pem, as a Windows program names it (Z: and the
// Linux path). Exit 0 when every seq from 1 to the count the station reports arrived.
#include "MqttHarness.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>

#include <cstdio>
#include <set>

using veyra::test::MosquittoBroker;
using veyra::test::MqttSubscriber;
using veyra::test::Received;

namespace {

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

bool openssl(const QString& folder, const QStringList& arguments)
{
    QProcess program;
    program.setWorkingDirectory(folder);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral("openssl"), arguments);
    const bool done = program.waitForFinished(30000) && program.exitStatus() == QProcess::NormalExit &&
                      program.exitCode() == 0;
    if (!done)
        out() << "openssl " << arguments.join(u' ') << " failed: " << program.readAll() << Qt::endl;
    return done;
}

// ca.pem, and server.pem with server.key for localhost signed by it.
bool makeCertificates(const QString& folder)
{
    const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    QFile extensions(folder + QStringLiteral("/server.ext"));
    return extensions.open(QIODevice::WriteOnly) &&
           extensions.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n") > 0 && extensions.flush() &&
           openssl(folder, QStringList{"req", "-x509"} + ec +
                               QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj",
                                           "/CN=wine-test-ca"}) &&
           openssl(folder, QStringList{"req"} + ec +
                               QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj",
                                           "/CN=localhost"}) &&
           openssl(folder, {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                            "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext"});
}

// The seq of a weight message, or 0.
qint64 seqOf(const Received& message)
{
    return QJsonDocument::fromJson(message.payload).object().value(QStringLiteral("seq")).toInteger();
}

// Runs the station to its end; its exit code (-1 when it did not end) and what it said.
int runStation(const QStringList& command, QString& said)
{
    QProcess station;
    station.setProcessChannelMode(QProcess::MergedChannels);
    station.start(command.first(), command.mid(1));
    const bool ended = station.waitForFinished(120000);
    said = QString::fromUtf8(station.readAll());
    if (!ended)
        station.kill();
    return ended && station.exitStatus() == QProcess::NormalExit ? station.exitCode() : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4 || (args[2] != u"plain" && args[2] != u"tls")) {
        std::fprintf(stderr, "usage: wine_mqtt_check <work folder> plain|tls <program> <arguments...>\n");
        return 2;
    }
    const QString folder = QDir(args[1]).absolutePath();
    const bool tls = args[2] == u"tls";
    (void)QDir().mkpath(folder);
    // A second run in the same folder keeps the authority (which the test may have put
    // into Windows' certificate store in between).
    if (tls && !QFile::exists(folder + QStringLiteral("/server.pem")) && !makeCertificates(folder))
        return 1;
    // The subscriber speaks plain MQTT on the broker's first port; a station over TLS
    // connects to a second one.
    const int tlsPort = tls ? veyra::test::freeLoopbackPort() : 0;
    QStringList settings;
    if (tls)
        settings << QStringLiteral("listener %1 127.0.0.1").arg(tlsPort)
                 << "certfile " + folder + "/server.pem"
                 << "keyfile " + folder + "/server.key";
    MosquittoBroker broker(folder + QStringLiteral("/broker"), settings);
    if (!broker.start()) {
        out() << broker.problem() << Qt::endl;
        return 1;
    }
    MqttSubscriber subscriber(broker.serverUri(), QStringLiteral("wine-test-subscriber"), true);
    if (!subscriber.connect({QStringLiteral("wine/station/#")})) {
        out() << "the subscriber could not connect: " << broker.log() << Qt::endl;
        return 1;
    }
    const QString url = QStringLiteral("%1://localhost:%2/wine/station")
                            .arg(tls ? "mqtts" : "mqtt")
                            .arg(tls ? tlsPort : broker.port());
    QStringList command = args.mid(3);
    for (QString& arg : command)
        arg.replace(QStringLiteral("{url}"), url).replace(QStringLiteral("{ca}"), "Z:" + folder + "/ca.pem");

    QString said;
    const int exit = runStation(command, said);
    out() << said;
    const QRegularExpressionMatch delivered =
        QRegularExpression(QStringLiteral("mqtt: (\\d+) reports, all delivered")).match(said);
    if (exit != 0 || !delivered.hasMatch()) {
        out() << "FAILED: the station ended with " << exit
              << " without saying that all its reports were delivered" << Qt::endl;
        return 1;
    }
    const qint64 count = delivered.captured(1).toLongLong();
    std::set<qint64> seqs;
    const auto collect = [&](const std::vector<Received>& messages) {
        seqs.clear();
        for (const Received& message : messages)
            if (message.topic == u"wine/station/weight")
                seqs.insert(seqOf(message));
        return qint64(seqs.size()) >= count;
    };
    (void)subscriber.receiveUntil(collect, 10000);
    std::set<qint64> expected;
    for (qint64 seq = 1; seq <= count; ++seq)
        expected.insert(seq);
    if (count == 0 || seqs != expected) {
        QStringList missing;
        for (const qint64 seq : expected)
            if (!seqs.count(seq))
                missing << QString::number(seq);
        out() << "FAILED: the station sent " << count << " reports; the subscriber received " << seqs.size()
              << " distinct seqs; missing: " << missing.join(u' ') << Qt::endl;
        return 1;
    }
    out() << "The subscriber received every seq from 1 to " << count << " over " << (tls ? "mqtts" : "mqtt")
          << " (" << subscriber.messages().size() << " messages with the status)" << Qt::endl;
    return 0;
}
