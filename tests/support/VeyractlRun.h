// veyractl run as a script runs it, for the tests of the programs together (the test's
// target defines VEYRACTL_PATH).
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

struct Run {
    int exit = -1; // -1: it crashed or did not end within a minute
    QString out;
    QString err;
};

inline Run veyractl(const QStringList& args)
{
    QProcess program;
    program.start(QStringLiteral(VEYRACTL_PATH), args);
    Run run;
    if (!program.waitForFinished(60000)) {
        program.kill();
        program.waitForFinished();
        return run;
    }
    run.exit = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    run.out = QString::fromUtf8(program.readAllStandardOutput());
    run.err = QString::fromUtf8(program.readAllStandardError());
    return run;
}
