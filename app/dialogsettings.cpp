#include "dialogsettings.h"

#include <QSettings>

#include "ui_dialogsettings.h"

DialogSettings::DialogSettings(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_DialogSettings)
{
    ui->setupUi(this);
    // Kept and written back, but nothing acts on it, so the user never sees it.
    ui->cbVibrator->hide();

    QSettings settings;
    // Exact, case-sensitive match: a value equal to no item leaves the box empty.
    ui->cbBtPort->setCurrentIndex(ui->cbBtPort->findText(
        settings.value("bt_port", "COM1").toString(), Qt::MatchExactly | Qt::MatchCaseSensitive));
    ui->cbTime->setCurrentIndex(ui->cbTime->findText(
        settings.value("graph_time", "60min").toString(), Qt::MatchExactly | Qt::MatchCaseSensitive));
    ui->cbDemo->setChecked(settings.value("demo_mode", false).toBool());
    ui->cbVibrator->setChecked(settings.value("vibrator_at_end", false).toBool());
    ui->cbPlay->setChecked(settings.value("user_wave", false).toBool());

    const QString testData = settings.value("test_data", "Balancing 4xLiFe").toString();
    for (int row = 0; row < ui->testData->count(); ++row) {
        QListWidgetItem *item = ui->testData->item(row);
        if (item->text().contains(testData, Qt::CaseInsensitive)) {
            ui->testData->setCurrentItem(item);
            break;
        }
    }
}

DialogSettings::~DialogSettings()
{
    delete ui;
}

void DialogSettings::accept()
{
    QSettings settings;
    // An empty combo box has an empty current text, which is what gets stored.
    settings.setValue("bt_port", ui->cbBtPort->currentText());
    settings.setValue("graph_time", ui->cbTime->currentText());
    settings.setValue("demo_mode", ui->cbDemo->isChecked());
    settings.setValue("vibrator_at_end", ui->cbVibrator->isChecked());
    settings.setValue("user_wave", ui->cbPlay->isChecked());
    const QListWidgetItem *current = ui->testData->currentItem();
    settings.setValue("test_data", current ? current->text() : QString());
    // A store that cannot be written is not reported; the dialog closes as usual.
    settings.sync();
    QDialog::accept();
}

void DialogSettings::reject()
{
    QDialog::reject();
}
