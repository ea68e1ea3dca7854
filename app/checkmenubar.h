#ifndef CHECKMENUBAR_H
#define CHECKMENUBAR_H

#include <QMenuBar>

// A menu bar that shows the state of its checkable actions: QMenuBar draws no check
// indicator, so a checked item is drawn as a pressed-in button.
class CheckMenuBar : public QMenuBar
{
    Q_OBJECT
public:
    explicit CheckMenuBar(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

#endif // CHECKMENUBAR_H
