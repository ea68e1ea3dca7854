#include "maindialog.h"

MainDialog::MainDialog(QWidget *parent) : QMainWindow(parent) {}
