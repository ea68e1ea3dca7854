#ifndef DIALOGABOUT_H
#define DIALOGABOUT_H

#include <QDialog>

// Placeholder dialog; replaced by the dialog itself.
class DialogAbout : public QDialog
{
    Q_OBJECT
public:
    explicit DialogAbout(QWidget *parent = nullptr);
};

#endif
