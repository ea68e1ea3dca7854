#include "dialogabout.h"

#include "ui_dialogabout.h"

DialogAbout::DialogAbout(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_DialogAbout)
{
    ui->setupUi(this);
    // The form's own version text is stale; this one is not translated.
    ui->aboutVersion->setText(QStringLiteral("version 2V10"));
}

DialogAbout::~DialogAbout()
{
    delete ui;
}
