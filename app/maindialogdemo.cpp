// Placeholder bodies; the demo replay replaces this file.
#include "maindialog.h"

void MainDialog::startDemo() {}
void MainDialog::demoTimer5sTick() {}
void MainDialog::demoTimer20sTick() {}
