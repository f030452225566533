#include "VeyraLibrary.h"
#include "uMain.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QScreen>
#include <QStyle>

namespace {
// The window is designed for Tahoma. Debian ships a metric-compatible Tahoma
// with Wine's fonts outside the font search path; use it when present. Windows
// has Tahoma of its own, and there the path would be one on the current drive:
// under Wine that is Linux's file again, loaded as a private font, which Wine
// draws with pieces of the glyphs missing.
void loadDesignFont()
{
#if !defined(Q_OS_WIN)
    for (const char* file : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"}) {
        if (QFile::exists(QString::fromLatin1(file)))
            QFontDatabase::addApplicationFont(QString::fromLatin1(file));
    }
#endif
}
} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    loadDesignFont();
    VeyraLibrary::loadDefault(); // a problem is shown as the window's first log line

    TfrmMain frmMain;
    frmMain.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, frmMain.size(),
                                            frmMain.screen()->availableGeometry()));
    frmMain.show();
    return app.exec();
}
