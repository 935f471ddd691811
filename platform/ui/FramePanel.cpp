/*
 * Paints a group box by hand: fills first, then the bold title, and the border and the line under
 * the band last, so that no fill covers them.
 */
#include "platform/ui/FramePanel.h"

#include <QPainter>

#include <algorithm>

namespace platform::ui {

FramePanel::FramePanel(const QString &caption, QWidget *parent) : QGroupBox(caption, parent) {}

int FramePanel::headerHeight() const
{
    // Measured in the bold font that paintEvent writes with, so the caption fits.
    QFont bold = font();
    bold.setBold(true);
    // The group box keeps room for its title above its contents.
    return std::max(QFontMetrics(bold).height() + 4, contentsRect().top() - 2);
}

void FramePanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QPalette &pal = palette();
    // Qt's one-pixel outline reaches one pixel past the rectangle's size, hence the shrink.
    const QRect all = rect().adjusted(0, 0, -1, -1);
    p.fillRect(rect(), pal.color(QPalette::Window));
    const QRect header(0, 0, width(), headerHeight());
    p.fillRect(header, pal.color(QPalette::Mid));
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    p.setPen(pal.color(QPalette::WindowText));
    p.drawText(header.adjusted(6, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter, title());
    p.setPen(pal.color(QPalette::Dark));
    p.drawRect(all);
    p.drawLine(0, header.bottom(), width(), header.bottom());
}

} // namespace platform::ui
