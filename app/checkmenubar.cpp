#include "checkmenubar.h"

#include <QAction>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <QToolButton>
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
    // Items that do not fit sit in the overflow button's menu, which draws its own marks.
    const auto *overflow = findChild<QToolButton *>(QStringLiteral("qt_menubar_ext_button"),
                                                    Qt::FindDirectChildrenOnly);
    const QMenu *overflowMenu = overflow && !overflow->isHidden() ? overflow->menu() : nullptr;
    const QList<QAction *> items = actions();
    for (QAction *action : items) {
        if (!action->isCheckable() || !action->isChecked() || !action->isVisible())
            continue;
        if (overflowMenu && overflowMenu->actions().contains(action))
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
