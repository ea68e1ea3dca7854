/*
 * Checks the contents of the Qt resources. allPaths is the single list of expected items: each
 * path must open with data, :/files/ items must be printable ASCII, and a directory listing of
 * both folders must match it exactly. The picture tests decode the PNGs to check sizes and corner
 * transparency, exact pixels of the 7×9 trend arrows, and coarse colour counts for the 64×64
 * end-of-process pictures. The application icon is checked at the byte level of its ICO header,
 * through QImageReader and through QIcon.
 */
#include <QtTest>

#include <QFile>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPixmap>

#include "testsupport.h"

namespace {

// Colours by broad class, enough to tell the pictures' subjects apart.
bool isYellow(QRgb c) { return qRed(c) > 200 && qGreen(c) > 160 && qBlue(c) < 90; }
// The thresholds are broad on purpose; a yellow pixel needs green above 160 and a red one green
// below 60, so no pixel counts as both.
bool isRed(QRgb c) { return qRed(c) > 170 && qGreen(c) < 60 && qBlue(c) < 60; }
bool isBlack(QRgb c) { return qRed(c) < 40 && qGreen(c) < 40 && qBlue(c) < 40; }
bool isWhite(QRgb c) { return qRed(c) > 230 && qGreen(c) > 230 && qBlue(c) > 230; }

// Only fully opaque pixels count, so anti-aliased or semi-transparent edges are ignored. The
// caller converts to ARGB32 so that pixel() carries alpha.
int countOpaque(const QImage &image, bool (*test)(QRgb))
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            if (qAlpha(c) == 255 && test(c))
                ++n;
        }
    return n;
}

// Column 3 is lit over all 9 rows, and rows 1-3 widen by one pixel per side to form a head at the
// top: 15 points in a 7×9 grid.
QSet<QPoint> upArrow()
{
    QSet<QPoint> on;
    for (int row = 0; row < 9; ++row)
        on.insert(QPoint(3, row));
    for (const QPoint &p : {QPoint(2, 1), QPoint(4, 1), QPoint(1, 2), QPoint(5, 2), QPoint(0, 3), QPoint(6, 3)})
        on.insert(p);
    return on;
}

// Mirrors rows in the 9-row grid, y → 8−y; (0,3) becomes (0,5).
QSet<QPoint> upsideDown(const QSet<QPoint> &points)
{
    QSet<QPoint> out;
    for (const QPoint &p : points)
        out.insert(QPoint(p.x(), 8 - p.y()));
    return out;
}

} // namespace

// Needed so a QSet<QPoint> can be a test data column.
Q_DECLARE_METATYPE(QSet<QPoint>)

class TestResourceFiles : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void everyPathOpens_data();
    void everyPathOpens();
    void textItemsArePlainAscii_data();
    void textItemsArePlainAscii();
    void picturesHaveTheirSizeAndTransparency_data();
    void picturesHaveTheirSizeAndTransparency();
    void trendPicturesPixelForPixel_data();
    void trendPicturesPixelForPixel();
    void endOfProcessPicturesShowTheirSubject_data();
    void endOfProcessPicturesShowTheirSubject();
    void applicationIconIsOne48PixelImageOf256Colours();
    void applicationIconThroughQIcon();
    void noSoundsAndNoStrayItems();
};

void TestResourceFiles::initTestCase()
{
    TestSupport::initApplication();
}

// Order does not matter: noSoundsAndNoStrayItems sorts both lists before comparing.
static const char *const allPaths[] = {
    ":/files/application-qvga.qss", ":/files/application-vga.qss", ":/files/B04-7.kvr",
    ":/files/C04-7.kvr", ":/files/C08-1.kvr", ":/files/C12-7.kvr", ":/files/D04-7.kvr",
    ":/icons/ic_launcher.ico", ":/icons/error.png", ":/icons/cancel.png", ":/icons/finish.png",
    ":/icons/zentor3.png", ":/icons/wgore.png", ":/icons/wdol.png", ":/icons/wnic.png",
};

void TestResourceFiles::everyPathOpens_data()
{
    QTest::addColumn<QString>("path");
    for (const char *path : allPaths)
        QTest::newRow(path) << QString::fromLatin1(path);
}

void TestResourceFiles::everyPathOpens()
{
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
    QVERIFY(file.size() > 0);
}

void TestResourceFiles::textItemsArePlainAscii_data()
{
    QTest::addColumn<QString>("path");
    for (const char *path : allPaths)
        if (QByteArray(path).startsWith(":/files/"))
            QTest::newRow(path) << QString::fromLatin1(path);
}

void TestResourceFiles::textItemsArePlainAscii()
{
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    for (int i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes.at(i));
        // CR and LF are allowed; every other byte must lie in 0x20..0x7e, so a tab would fail.
        if (c == '\r' || c == '\n')
            continue;
        QVERIFY2(c >= 0x20 && c < 0x7f, qPrintable(QStringLiteral("byte %1 at %2").arg(c).arg(i)));
    }
}

void TestResourceFiles::picturesHaveTheirSizeAndTransparency_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("transparentCorners");

    QTest::newRow("error") << ":/icons/error.png" << QSize(64, 64) << true;
    QTest::newRow("cancel") << ":/icons/cancel.png" << QSize(64, 64) << true;
    QTest::newRow("finish") << ":/icons/finish.png" << QSize(64, 64) << true;
    QTest::newRow("charger") << ":/icons/zentor3.png" << QSize(182, 125) << false;
    QTest::newRow("up") << ":/icons/wgore.png" << QSize(7, 9) << false;
    QTest::newRow("down") << ":/icons/wdol.png" << QSize(7, 9) << false;
    QTest::newRow("none") << ":/icons/wnic.png" << QSize(7, 9) << false;
}

void TestResourceFiles::picturesHaveTheirSizeAndTransparency()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QFETCH(bool, transparentCorners);

    QImageReader reader(path);
    QCOMPARE(reader.format(), QByteArray("png"));
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), size);
    // QPixmap loads the same path separately and must agree on the size.
    QCOMPARE(QPixmap(path).size(), size);

    if (transparentCorners) {
        QVERIFY(image.hasAlphaChannel());
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        // The corner coordinates assume 64×64, which holds for every row that sets
        // transparentCorners; the centre pixel must be opaque.
        QCOMPARE(qAlpha(argb.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(argb.pixel(63, 0)), 0);
        QCOMPARE(qAlpha(argb.pixel(0, 63)), 0);
        QCOMPARE(qAlpha(argb.pixel(63, 63)), 0);
        QCOMPARE(qAlpha(argb.pixel(32, 32)), 255);
    }
}

void TestResourceFiles::trendPicturesPixelForPixel_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSet<QPoint>>("green");

    QTest::newRow("up") << ":/icons/wgore.png" << upArrow();
    QTest::newRow("down") << ":/icons/wdol.png" << upsideDown(upArrow());
    QTest::newRow("none") << ":/icons/wnic.png" << QSet<QPoint>();
}

void TestResourceFiles::trendPicturesPixelForPixel()
{
    QFETCH(QString, path);
    QFETCH(QSet<QPoint>, green);

    const QImage image(path);
    QVERIFY(!image.hasAlphaChannel());
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 7; ++x) {
            // Lit points must be pure green and all others pure black; the "none" row has an empty
            // set, so it must be entirely black.
            const QRgb expected = green.contains(QPoint(x, y)) ? qRgb(0, 255, 0) : qRgb(0, 0, 0);
            QVERIFY2(image.pixel(x, y) == expected,
                     qPrintable(QStringLiteral("pixel %1,%2 is #%3")
                                    .arg(x).arg(y).arg(image.pixel(x, y) & 0xffffff, 6, 16, QLatin1Char('0'))));
        }
}

void TestResourceFiles::endOfProcessPicturesShowTheirSubject_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("yellow");
    QTest::addColumn<int>("red");
    QTest::addColumn<int>("black");
    QTest::addColumn<int>("white");

    // Minimum share of the 4096 pixels in each colour class; -1: at most a trace.
    QTest::newRow("warning triangle") << ":/icons/error.png" << 800 << -1 << 100 << -1;
    QTest::newRow("prohibition sign") << ":/icons/cancel.png" << -1 << 900 << -1 << 600;
    QTest::newRow("chequered flag") << ":/icons/finish.png" << -1 << -1 << 250 << 250;
}

void TestResourceFiles::endOfProcessPicturesShowTheirSubject()
{
    QFETCH(QString, path);
    QFETCH(int, yellow);
    QFETCH(int, red);
    QFETCH(int, black);
    QFETCH(int, white);

    const QImage image = QImage(path).convertToFormat(QImage::Format_ARGB32);
    const struct { int minimum; bool (*test)(QRgb); const char *name; } classes[] = {
        {yellow, isYellow, "yellow"}, {red, isRed, "red"}, {black, isBlack, "black"}, {white, isWhite, "white"}};
    for (const auto &c : classes) {
        const int n = countOpaque(image, c.test);
        if (c.minimum < 0)
            QVERIFY2(n < 40, qPrintable(QStringLiteral("%1: %2 pixels").arg(c.name).arg(n)));
        else
            QVERIFY2(n >= c.minimum, qPrintable(QStringLiteral("%1: %2 pixels").arg(c.name).arg(n)));
    }
}

void TestResourceFiles::applicationIconIsOne48PixelImageOf256Colours()
{
    QFile file(QStringLiteral(":/icons/ic_launcher.ico"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.size() > 22);
    // ICO fields are little-endian. Bytes 0-5 form the directory header and bytes 6-21 the first
    // image entry, so more than 22 bytes are needed before reading them.
    auto u16 = [&](int at) { return quint8(bytes[at]) | quint8(bytes[at + 1]) << 8; };
    QCOMPARE(u16(0), 0);   // reserved
    QCOMPARE(u16(2), 1);   // icon, not cursor
    QCOMPARE(u16(4), 1);   // one image
    QCOMPARE(quint8(bytes[6]), quint8(48));
    QCOMPARE(quint8(bytes[7]), quint8(48));
    QCOMPARE(quint8(bytes[8]), quint8(0)); // 0 stands for 256 colours
    QCOMPARE(u16(12), 8);  // bits per pixel

    // readAll left the position at the end; the reader reads from the same device, so the position
    // must go back to 0.
    file.seek(0);
    QImageReader reader(&file, "ico");
    QVERIFY(reader.canRead());
    QCOMPARE(reader.imageCount(), 1);
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), QSize(48, 48));
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(qAlpha(argb.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(argb.pixel(24, 24)), 255);
    QSet<QRgb> colours;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x)
            colours.insert(argb.pixel(x, y));
    // Allows up to 257 distinct ARGB values, and more than 4 rules out a near-blank image.
    QVERIFY(colours.size() <= 257);
    QVERIFY(colours.size() > 4);

    // The format is found from the content as well, as the icon loader does.
    QImageReader byContent(QStringLiteral(":/icons/ic_launcher.ico"));
    QCOMPARE(byContent.format(), QByteArray("ico"));
}

void TestResourceFiles::applicationIconThroughQIcon()
{
    const QIcon icon(QStringLiteral(":/icons/ic_launcher.ico"));
    QVERIFY(!icon.isNull());
    QVERIFY(icon.availableSizes().contains(QSize(48, 48)));
    QCOMPARE(icon.pixmap(QSize(48, 48)).size(), QSize(48, 48));
}

void TestResourceFiles::noSoundsAndNoStrayItems()
{
    QStringList found;
    // QDir::Files lists only files in each folder. Any item not in allPaths, such as a sound file,
    // or any item missing from the folders makes the sorted lists differ.
    for (const QString &folder : {QStringLiteral(":/files"), QStringLiteral(":/icons")})
        for (const QString &name : QDir(folder).entryList(QDir::Files))
            found << folder + QLatin1Char('/') + name;
    found.sort();
    QStringList expected;
    for (const char *path : allPaths)
        expected << QString::fromLatin1(path);
    expected.sort();
    QCOMPARE(found, expected);
}

QTEST_MAIN(TestResourceFiles)
#include "tst_resourcefiles.moc"
