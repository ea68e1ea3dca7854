#ifndef LINEASSEMBLER_H
#define LINEASSEMBLER_H

#include <QByteArray>
#include <QString>
#include <QtDebug>

#include <utility>

// Turns received bytes into report lines. The buffer and the discard flag belong to the
// caller, so a handler entered again from inside onLine (a modal box's event loop) starts
// from an empty buffer and the outer call goes on with the rest of its own chunk.
namespace LineAssembler {

// A line longer than this is dropped up to its line feed, so an endless stream without
// line feeds cannot eat memory. Report lines are 158 bytes.
constexpr qsizetype MaxLineLength = 4096;

// Every ISO 8859-1 character but the C0 and C1 controls and DEL.
constexpr bool isPrintable(unsigned char byte)
{
    return !(byte < 0x20 || byte == 0x7f || (byte >= 0x80 && byte <= 0x9f));
}

template<typename OnLine>
void feed(QByteArray &buffer, bool &discarding, const char *bytes, qsizetype size, OnLine &&onLine)
{
    for (qsizetype i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == '\n') {
            if (discarding) {
                discarding = false;
                buffer.clear();
                continue;
            }
            // Taken out before it is handed over: a nested feed must not see it.
            const QByteArray line = std::exchange(buffer, QByteArray());
            onLine(QString::fromLatin1(line));
            continue;
        }
        if (!isPrintable(byte) || discarding)
            continue;
        if (buffer.size() >= MaxLineLength) {
            qDebug("Received line longer than %lld bytes dropped", static_cast<long long>(MaxLineLength));
            buffer.clear();
            discarding = true;
            continue;
        }
        buffer.append(char(byte));
    }
}

} // namespace LineAssembler

#endif // LINEASSEMBLER_H
