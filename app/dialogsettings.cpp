#include "dialogsettings.h"

DialogSettings::DialogSettings(QWidget *parent) : QDialog(parent) {}
