/*
 * Drives LineAssembler::feed through a small Assembly helper, which keeps the caller-owned buffer
 * and discarding flag that feed needs from one chunk to the next. Table rows check several things:
 * CR LF and a lone LF both end a line, an unfinished line stays in the buffer, control bytes are
 * dropped and Latin-1 bytes are kept. A further test checks that a line over MaxLineLength is
 * dropped up to its line feed while the buffer stays bounded. The last test checks that a handler
 * which feeds again sees the rest of the outer chunk appended after its own unfinished line.
 */
#include <QtTest>

#include "lineassembler.h"

// Feeds chunks in order and collects the lines handed over.
struct Assembly
{
    QByteArray buffer;
    bool discarding = false;
    QStringList lines;

    void feed(const QByteArray &chunk)
    {
        // The buffer and the flag are passed back in on every call, so a partial line and a
        // discard in progress carry over between chunks.
        LineAssembler::feed(buffer, discarding, chunk.constData(), chunk.size(),
                            [this](const QString &line) { lines.append(line); });
    }
};

class TestLineAssembler : public QObject
{
    Q_OBJECT
private slots:
    void chunks_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QByteArray>("left");

        QTest::newRow("crlf") << QList<QByteArray>{"#A,1\r\n"} << QStringList{"#A,1"} << QByteArray();
        QTest::newRow("lf alone") << QList<QByteArray>{"#A,1\n"} << QStringList{"#A,1"} << QByteArray();
        // Trace: '#A' and ',1' wait in the buffer, '2\r' extends it, '\n' hands over '#A,12'
        // without the CR, and '#B' is left behind.
        QTest::newRow("split line") << QList<QByteArray>{"#A", ",1", "2\r", "\n#B"} << QStringList{"#A,12"} << QByteArray("#B");
        QTest::newRow("three in one") << QList<QByteArray>{"a\nb\r\nc\n"} << QStringList{"a", "b", "c"} << QByteArray();
        QTest::newRow("two line feeds") << QList<QByteArray>{"a\n\n"} << QStringList{"a", ""} << QByteArray();
        QTest::newRow("controls dropped") << QList<QByteArray>{QByteArray("a\x1f" "b\x85" "c\x7f" "d\t\x00" "e\n", 11)}
                                          << QStringList{"abcde"} << QByteArray();
        QTest::newRow("latin-1 kept") << QList<QByteArray>{"x\xe9\xa0\xff\n"} << QStringList{QStringLiteral("x\u00e9\u00a0\u00ff")} << QByteArray();
    }
    void chunks()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, lines);
        QFETCH(QByteArray, left);
        Assembly a;
        for (const QByteArray &chunk : chunks)
            a.feed(chunk);
        QCOMPARE(a.lines, lines);
        QCOMPARE(a.buffer, left);
    }

    void overlongLineIsDroppedUpToItsLineFeed()
    {
        Assembly a;
        // A line of exactly MaxLineLength bytes is still handed over, so the limit is inclusive.
        a.feed(QByteArray(LineAssembler::MaxLineLength, 'x') + "\n");
        QCOMPARE(a.lines, QStringList{QString(LineAssembler::MaxLineLength, QLatin1Char('x'))});

        QTest::ignoreMessage(QtDebugMsg, "Received line longer than 4096 bytes dropped");
        for (int i = 0; i < 100; ++i)
            a.feed(QByteArray(1000, 'y')); // an endless stream without line feeds
        QVERIFY(a.buffer.size() <= LineAssembler::MaxLineLength);
        a.feed("tail\n#next\n");
        // 'tail' belongs to the dropped line and goes with it, which leaves the full-length line
        // and '#next'.
        QCOMPARE(a.lines.size(), 2);
        QCOMPARE(a.lines.last(), QStringLiteral("#next"));
    }

    void nestedFeedStartsFromEmptyBuffer()
    {
        Assembly a;
        bool nested = false;
        QStringList seen;
        std::function<void(const QString &)> onLine = [&](const QString &line) {
            seen.append(line);
            if (!nested) {
                // Set before the nested feed so that the lines it hands over do not nest again.
                nested = true;
                const QByteArray inner("in1\nin");
                LineAssembler::feed(a.buffer, a.discarding, inner.constData(), inner.size(), onLine);
            }
        };
        const QByteArray outer("out1\nout2\n");
        LineAssembler::feed(a.buffer, a.discarding, outer.constData(), outer.size(), onLine);
        // The outer chunk's remaining bytes follow the nested handler's unfinished line.
        QCOMPARE(seen, (QStringList{"out1", "in1", "inout2"}));
    }
};

QTEST_APPLESS_MAIN(TestLineAssembler)
#include "tst_lineassembler.moc"
