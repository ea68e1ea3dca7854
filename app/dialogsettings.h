#ifndef DIALOGSETTINGS_H
#define DIALOGSETTINGS_H

#include <QDialog>

QT_BEGIN_NAMESPACE
class Ui_DialogSettings;
QT_END_NAMESPACE

// The user's choices: loaded from the store when built, written back only on OK.
class DialogSettings : public QDialog
{
    Q_OBJECT
public:
    explicit DialogSettings(QWidget *parent = nullptr);
    ~DialogSettings() override;

public slots:
    void accept() override;
    void reject() override;

private:
    Ui_DialogSettings *ui;
};

#endif
