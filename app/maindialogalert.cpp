// Placeholder bodies; the end-of-process alert replaces this file.
#include "maindialog.h"

#include "sound.h"

void MainDialog::processEnded(int) {}
void MainDialog::stopSound() {}
void MainDialog::onPlayUserMP3() {}
