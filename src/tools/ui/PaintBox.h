#pragma once

#include <QImage>
#include <QWidget>

#include <functional>

class QMouseEvent;

// A plain drawing surface for previews: what is drawn on its picture shows at the next paint.
// The picture always has the box's size; before it is shown, onPaint may redraw it.
class TPaintBox : public QWidget {
    Q_OBJECT

public:
    explicit TPaintBox(QWidget *parent = nullptr);

    // The box's picture, resized (cleared to black) when the box's size changed.
    QImage &canvas();
    void clear(QColor color = Qt::black);

    std::function<void()> onPaint;
    std::function<void(QMouseEvent *)> onMouseDown;
    std::function<void(QMouseEvent *)> onMouseMove;
    // A left-button release inside the box that was pressed there.
    std::function<void()> onClick;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QImage FCanvas;
    bool FPressed = false;
};
