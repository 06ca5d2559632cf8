/*
 * Keeps an off-screen picture of the box's size and copies it to the screen at each paint, after
 * onPaint has had its chance to redraw it. A left press and release inside the box become one
 * click.
 */
#include "tools/ui/PaintBox.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

TPaintBox::TPaintBox(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QImage &TPaintBox::canvas()
{
    // At least 1 x 1, because a QImage without width or height is null and cannot be drawn on.
    const QSize wanted(std::max(width(), 1), std::max(height(), 1));
    if (FCanvas.size() != wanted) {
        FCanvas = QImage(wanted, QImage::Format_RGB32);
        FCanvas.fill(Qt::black);
    }
    return FCanvas;
}

void TPaintBox::clear(QColor color)
{
    canvas().fill(color);
    update();
}

void TPaintBox::paintEvent(QPaintEvent *)
{
    if (onPaint)
        onPaint();
    QPainter painter(this);
    painter.drawImage(0, 0, canvas());
}

void TPaintBox::mousePressEvent(QMouseEvent *event)
{
    FPressed = event->button() == Qt::LeftButton;
    if (onMouseDown)
        onMouseDown(event);
}

void TPaintBox::mouseMoveEvent(QMouseEvent *event)
{
    if (onMouseMove)
        onMouseMove(event);
}

void TPaintBox::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = FPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    FPressed = false;
    if (click && onClick)
        onClick();
}
