#ifndef DIALOGABOUT_H
#define DIALOGABOUT_H

#include <QDialog>

QT_BEGIN_NAMESPACE
class Ui_DialogAbout;
QT_END_NAMESPACE

// Product name, picture, web addresses and version.
class DialogAbout : public QDialog
{
    Q_OBJECT
public:
    explicit DialogAbout(QWidget *parent = nullptr);
    ~DialogAbout() override;

private:
    Ui_DialogAbout *ui;
};

#endif
