// Times one paint of the graph widget at 480x400 with a short and a very long sample
// list, and one refresh of the whole graph page; prints one line per figure.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdio>

#include "ekrangraph.h"
#include "graphview.h"
#include "startup.h"
#include "zentor3data.h"

namespace {

Zentor3Data lifeRecord()
{
    Zentor3Data data;
    data.cellCount = 4;
    data.mode = 0;
    data.batteryType = 7;
    data.kind = 'B';
    data.balancerCurrent = 500;
    data.voltage = 11578;
    data.current = 453;
    data.temperature = 225;
    data.maxCellVoltage = 2930;
    data.minCellVoltage = 2822;
    return data;
}

QList<int> samples(int count)
{
    QList<int> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i)
        list.append(2800 + (i * 7) % 900);
    return list;
}

// Best of several rounds, in microseconds per paint: the least disturbed figure.
double paintMicros(QList<int> &list)
{
    GraphView view;
    view.resize(480, 400);
    Zentor3Data data = lifeRecord();
    view.updateData(&list, data);
    QImage image(480, 400, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    const int paints = 2000;
    double best = 1e30;
    for (int round = 0; round < 7; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < paints; ++i)
            view.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        best = qMin(best, timer.nsecsElapsed() / 1e3 / paints);
    }
    return best;
}

double refreshMicros(QList<int> &list)
{
    EkranGraph page(nullptr);
    page.resize(480, 640);
    page.show();
    QApplication::processEvents();
    Zentor3Data data = lifeRecord();
    const int refreshes = 500;
    double best = 1e30;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < refreshes; ++i) {
            data.voltage = 11578 + (i & 1);
            page.updateData(data, &list);
        }
        best = qMin(best, timer.nsecsElapsed() / 1e3 / refreshes);
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Startup::registerResources();
    Startup::setApplicationIdentity();
    // Keep the user's settings out of it. The shortest span fits 192 samples, so 200
    // already fill the width and both lists draw the same number of bars: any
    // difference left comes from the list's length.
    QTemporaryDir settingsDir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings().setValue(QStringLiteral("graph_time"), QStringLiteral("15min"));

    QList<int> shortList = samples(200);
    QList<int> longList = samples(1'000'000);
    const double shortPaint = paintMicros(shortList);
    const double longPaint = paintMicros(longList);
    const double refresh = refreshMicros(longList);

    std::printf("graph paint 480x400, 200 samples\t%.1f us\n", shortPaint);
    std::printf("graph paint 480x400, 1000000 samples\t%.1f us\n", longPaint);
    std::printf("graph paint ratio long/short\t%.3f\n", longPaint / shortPaint);
    std::printf("graph page refresh, 1000000 samples\t%.1f us\n", refresh);
    return 0;
}
