#include "checkmenubar.h"

#include <QAction>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <qdrawutil.h>

CheckMenuBar::CheckMenuBar(QWidget *parent) : QMenuBar(parent)
{
}

void CheckMenuBar::paintEvent(QPaintEvent *event)
{
    QMenuBar::paintEvent(event);

    // Drawn over the style's item with the palette alone, so neither the style nor a
    // style sheet can leave the state out.
    QPainter painter(this);
    const QList<QAction *> items = actions();
    for (QAction *action : items) {
        if (!action->isCheckable() || !action->isChecked() || !action->isVisible())
            continue;
        const QRect rect = actionGeometry(action);
        if (rect.isEmpty() || !event->rect().intersects(rect))
            continue;

        QStyleOptionMenuItem option;
        initStyleOption(&option, action);
        painter.setClipRect(rect);
        const QBrush fill = palette().light();
        qDrawWinButton(&painter, rect, palette(), true, &fill);

        int flags = Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextDontClip | Qt::TextSingleLine;
        if (!style()->styleHint(QStyle::SH_UnderlineShortcut, &option, this))
            flags |= Qt::TextHideMnemonic;
        // Moved like the text of a pressed button.
        style()->drawItemText(&painter, rect.translated(1, 1), flags, option.palette,
                              option.state & QStyle::State_Enabled, option.text,
                              QPalette::ButtonText);
    }
}
