// The stand-in library's port directory as the port list reads it: where it
// is, when it is trusted, and which of its links are offered.
#include "FoundPorts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// Runs the port directory functions against real directories and symbolic links made in a
// temporary place. One test moves XDG_RUNTIME_DIR to see which path portDirectory() builds. Others
// fill a PortDir and compare what portDirectoryLinks() offers, or spoil one property of the
// directory and expect both isPrivateDirectory() and the link list to refuse it. The last joins
// the parts through foundPorts(). The environment belongs to the whole process, so a test that
// changes it saves the old value first and puts it back.
class TestFoundPorts : public QObject {
    Q_OBJECT

    // A fresh port directory (mode 0700) inside a temporary directory.
    struct PortDir {
        QTemporaryDir root;
        // Built from root, so root has to stay declared before it: members are initialised in the
        // order of declaration.
        QString path = root.filePath("veyra");
        PortDir()
        {
            QDir().mkdir(path);
            // The mode mkdir gives depends on the umask, so it is set outright.
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        void link(const QString& name, const QString& target) const
        {
            // A failing QVERIFY returns from link() alone; the failure is recorded and the calling
            // test runs on.
            QVERIFY(QFile::link(target, path + '/' + name));
        }
    };

  private slots:
    void directoryFollowsTheRuntimeDirectory()
    {
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", "/run/user/4242");
        QCOMPARE(portDirectory(), QStringLiteral("/run/user/4242/veyra"));
        qunsetenv("XDG_RUNTIME_DIR");
        QCOMPARE(portDirectory(), QStringLiteral("/tmp/veyra-%1").arg(::getuid()));
        // Set but empty counts as unset: the path falls back to /tmp with the user id.
        qputenv("XDG_RUNTIME_DIR", "");
        QCOMPARE(portDirectory(), QStringLiteral("/tmp/veyra-%1").arg(::getuid()));
        qputenv("XDG_RUNTIME_DIR", saved);
    }

    void linksByNumber()
    {
        PortDir dir;
        dir.link("COM12", "/dev/null");
        dir.link("COM3", "/dev/zero");
        dir.link("COM5", "/nonexistent/tty"); // the device has gone
        dir.link("ttyUSB0", "/dev/null");     // not a COM name
        dir.link("COM0", "/dev/null");        // no such COM number
        dir.link("com7", "/dev/null");        // links are published in capitals
        // Sorted by number, so COM3 comes before COM12, which an order by text would reverse.
        QCOMPARE(portDirectoryLinks(dir.path),
                 (QList<FoundPort>{{dir.path + "/COM3", QStringLiteral("COM3 → /dev/zero")},
                                   {dir.path + "/COM12", QStringLiteral("COM12 → /dev/null")}}));
    }

    void untrustedDirectories_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("group may write") << "group";
        QTest::newRow("others may write") << "others";
        QTest::newRow("a link to a directory") << "link";
        QTest::newRow("someone else's") << "owner";
        QTest::newRow("missing") << "missing";
        QTest::newRow("a file") << "file";
    }

    void untrustedDirectories()
    {
        QFETCH(QString, how);
        PortDir dir;
        dir.link("COM2", "/dev/null");
        // The directory passes before it is spoilt, so a refusal below comes from the one change
        // made.
        QVERIFY(isPrivateDirectory(dir.path));
        QString looked = dir.path;
        const QByteArray path = QFile::encodeName(dir.path);
        if (how == "group") {
            QCOMPARE(::chmod(path.constData(), 0770), 0);
        } else if (how == "others") {
            QCOMPARE(::chmod(path.constData(), 0702), 0);
        } else if (how == "link") {
            looked = dir.root.filePath("elsewhere");
            // The target itself is still private; the link alone is the reason to refuse.
            QVERIFY(QFile::link(dir.path, looked));
        } else if (how == "owner") {
            if (::geteuid() != 0)
                QSKIP("only root can give a directory away");
            QCOMPARE(::chown(path.constData(), ::getuid() + 1, ::getgid()), 0);
        } else if (how == "missing") {
            looked = dir.root.filePath("none");
        } else if (how == "file") {
            looked = dir.root.filePath("plain");
            QFile file(looked);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QVERIFY(!isPrivateDirectory(looked));
        QVERIFY(portDirectoryLinks(looked).isEmpty());
    }

    // The list offers the machine's ports first, then the links of the port directory.
    void foundPortsJoinBoth()
    {
        PortDir dir;
        dir.link("COM2", "/dev/null");
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        // portDirectory() appends "veyra" to this value, which gives dir.path.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.root.path()));
        const QList<FoundPort> found = foundPorts();
        qputenv("XDG_RUNTIME_DIR", saved);
        QCOMPARE(found, machineSerialPorts() + portDirectoryLinks(dir.path));
        QCOMPARE(found.last().path, dir.path + "/COM2");
        for (const FoundPort& port : machineSerialPorts())
            QVERIFY2(port.label.startsWith(port.path), qPrintable(port.label));
    }
};

QTEST_GUILESS_MAIN(TestFoundPorts)
#include "tst_foundports.moc"
