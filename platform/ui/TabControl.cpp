/*
 * Marks a tab with a red dot and red caption, keeping the mark as a property of the page so that
 * it can be read back by index, and passes on changes of the current page as `switched`.
 */
#include "platform/ui/TabControl.h"

#include <QPainter>
#include <QPixmap>
#include <QTabBar>

namespace platform::ui {

namespace {

constexpr const char *kMark = "tabMark";

QIcon markIcon()
{
    QPixmap p(10, 10);
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(242, 47, 26));
    painter.drawEllipse(1, 1, 8, 8);
    return QIcon(p);
}

} // namespace

TabControl::TabControl(QWidget *parent) : QTabWidget(parent)
{
    connect(this, &QTabWidget::currentChanged, this, &TabControl::switched);
}

void TabControl::setTabMark(int index, bool on)
{
    QWidget *page = widget(index);
    if (!page)
        return;
    // The mark goes with the page, wherever its tab moves.
    page->setProperty(kMark, on);
    setTabIcon(index, on ? markIcon() : QIcon());
    tabBar()->setTabTextColor(index, on ? QColor(192, 0, 0) : QColor());
}

bool TabControl::tabMark(int index) const
{
    // A page never marked has no such property; the empty value reads as false, as does a missing
    // page.
    const QWidget *page = widget(index);
    return page && page->property(kMark).toBool();
}

} // namespace platform::ui
