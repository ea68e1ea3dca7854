#ifndef MAINDIALOG_H
#define MAINDIALOG_H

#include <QMainWindow>

// Placeholder main window; replaced by the window itself.
class MainDialog : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainDialog(QWidget *parent = nullptr);
};

#endif
