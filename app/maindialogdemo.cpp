// Demo mode: replays a recording of charger output through the same handling as the link.
#include "maindialog.h"

#include <QDebug>
#include <QFile>
#include <QLabel>
#include <QSettings>
#include <QTextStream>
#include <QTimer>

#include "coredll.h"
#include "ui_mainform.h"

namespace {

struct Recording
{
    const char *name;
    const char *file;
};

const Recording recordings[] = {
    {"Balancing 4xLiFe", ":/files/B04-7.kvr"},
    {"Charge 4xLiFe", ":/files/C04-7.kvr"},
    {"Discharge 4xLiFe", ":/files/D04-7.kvr"},
    {"Charge 12xLiFe", ":/files/C12-7.kvr"},
    {"Charge 8xNiCd", ":/files/C08-1.kvr"},
};

const int lineInterval = 2000;
const int restartPause = 10000;

} // namespace

void MainDialog::startDemo()
{
    const QString choice =
        QSettings().value(QStringLiteral("test_data"), QStringLiteral("Balancing 4xLiFe")).toString();
    // Anything that is not one of the built-in names is a file to replay.
    QString fileName = choice;
    for (const Recording &recording : recordings) {
        if (choice == QLatin1String(recording.name)) {
            fileName = QLatin1String(recording.file);
            break;
        }
    }

    demoLines.clear();
    QFile file(fileName);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&file);
        QString line;
        while (in.readLineInto(&line))
            demoLines.append(line.trimmed());
        file.close();
    } else {
        qDebug().noquote() << QStringLiteral("nie można otworzyć pliku ") + fileName;
    }

    demoIndex = 0;
    newProcess = true;
    probki.clear();
    ui->statusLabel->setText(tr("Zentor 3 demo mode"));
    // A coarse timer may tick up to 5 % early; the replay keeps its 2 s beat.
    demoTimer->setTimerType(Qt::PreciseTimer);
    demoTimer->start(lineInterval);
    // Kept through the pauses between replays too: the demo runs until the window goes.
    keepAwake.hold();
}

void MainDialog::demoTimer5sTick()
{
    CoreDll::call837();
    if (demoIndex < demoLines.size()) {
        const QString line = demoLines.at(demoIndex);
        ++demoIndex;
        parseData(line);
    } else {
        ui->statusLabel->setText(tr("Not connected."));
        demoTimer->stop();
        QTimer::singleShot(restartPause, Qt::PreciseTimer, this, &MainDialog::demoTimer20sTick);
    }
}

void MainDialog::demoTimer20sTick()
{
    demoIndex = 0;
    demoTimer->start(lineInterval);
    ui->statusLabel->setText(tr("Zentor 3 demo mode"));
}
