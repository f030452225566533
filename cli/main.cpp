// veyractl: the command-line companion of VeyraTool.
#include "Veyractl.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("veyractl"));
    return runVeyractl(QCoreApplication::arguments().mid(1), CliConsole::standard());
}
