// Placeholder dialogs; each is replaced by its own source file.
#include "dialogabout.h"
#include "dialogsettings.h"

DialogSettings::DialogSettings(QWidget *parent) : QDialog(parent) {}
DialogAbout::DialogAbout(QWidget *parent) : QDialog(parent) {}
