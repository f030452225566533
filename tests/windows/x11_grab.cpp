// Saves a picture of an X display (the virtual display the Windows programs run on under
// Wine) and prints a digest of its pixels, so that a test can tell whether a part of the
// screen changed. Usage: x11_grab <out.png> [x y width height]
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "xcb"); // the display itself, whatever the tests' default
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2 && args.size() != 6) {
        std::fprintf(stderr, "usage: x11_grab <out.png> [x y width height]\n");
        return 2;
    }
    QImage picture = app.primaryScreen()->grabWindow(0).toImage();
    if (args.size() == 6)
        picture = picture.copy(args[2].toInt(), args[3].toInt(), args[4].toInt(), args[5].toInt());
    if (picture.isNull() || !picture.save(args[1])) {
        std::fprintf(stderr, "x11_grab: cannot grab the display or write %s\n", qPrintable(args[1]));
        return 1;
    }
    picture = picture.convertToFormat(QImage::Format_RGB32);
    const QByteArray pixels(reinterpret_cast<const char*>(picture.constBits()), picture.sizeInBytes());
    std::printf("%s\n", QCryptographicHash::hash(pixels, QCryptographicHash::Sha1).toHex().constData());
    return 0;
}
