// Arbitrary byte chunks through the line assembly of the serial link, each line through the
// parser and, when accepted, the refresh of all four pages on the offscreen platform.
#include <QApplication>
#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstdint>

#include "ekranbalancer.h"
#include "ekrandata.h"
#include "ekrangraph.h"
#include "ekranvoltage.h"
#include "lineassembler.h"
#include "startup.h"
#include "zentor3data.h"

namespace {

struct Monitor
{
    Zentor3Data data;
    QList<int> probki;
    QByteArray rxBuffer;
    bool discarding = false;
    EkranData ekranData{nullptr};
    EkranGraph ekranGraph{nullptr};
    EkranBalancer ekranBalancer{nullptr};
    EkranVoltage ekranVoltage{nullptr};

    Monitor()
    {
        for (QWidget *page : {static_cast<QWidget *>(&ekranData), static_cast<QWidget *>(&ekranGraph),
                              static_cast<QWidget *>(&ekranBalancer), static_cast<QWidget *>(&ekranVoltage)}) {
            page->resize(480, 400);
            page->show(); // visible, so the drawing widgets really paint
        }
    }

    void handleLine(const QString &line)
    {
        const int previousCount = data.cellCount;
        if (!data.parse(line))
            return;
        if (data.cellCount != previousCount || probki.size() > 100000)
            probki.clear();
        ekranData.updateData(data);
        ekranGraph.updateData(data, &probki);
        if (data.kind == 'B') {
            ekranBalancer.updateData(data);
            ekranVoltage.updateData(data);
        }
        if (data.cellCount > 0)
            probki.append(data.voltage / data.cellCount);
    }
};

// Never destroyed: widgets torn down by exit handlers after Qt's own would crash.
QApplication *application = nullptr;
Monitor *monitor = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    application = new QApplication(*argc, *argv);
    Startup::registerResources();
    Startup::setApplicationIdentity();
    monitor = new Monitor;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first byte of each chunk gives its length, so the fuzzer also explores how
    // lines are split across reads.
    size_t i = 0;
    while (i < size) {
        const size_t chunk = std::min<size_t>(size - i - 1, data[i] % 97 + 1);
        const char *bytes = reinterpret_cast<const char *>(data + i + 1);
        LineAssembler::feed(monitor->rxBuffer, monitor->discarding, bytes, qsizetype(chunk),
                            [](const QString &line) { monitor->handleLine(line); });
        i += chunk + 1;
    }
    return 0;
}
