#pragma once

// The canvas driven with the X server's own pointer and keyboard: every move, press and release
// goes from the server to the program as a user's does, through the program's own delivery, and
// each step returns once the canvas has been handed it.

#include "../ProgramFixture.h"
#include "ServerInput.h"
#include "canvas/ui/DrawingAreaFrame.h"

#include <QMouseEvent>
#include <QWindow>

#include <algorithm>
#include <cstdlib>

// Notes the mouse events the canvas's paint box is handed (it only looks).
class TPaintBoxWatch : public QObject {
public:
    explicit TPaintBoxWatch(QWidget &box) : FBox(box) { QCoreApplication::instance()->installEventFilter(this); }
    ~TPaintBoxWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
    QPoint lastMove{-1, -1};
    int presses = 0;
    int releases = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != &FBox)
            return false;
        if (event->type() == QEvent::MouseMove)
            lastMove = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
        else if (event->type() == QEvent::MouseButtonPress)
            ++presses;
        else if (event->type() == QEvent::MouseButtonRelease)
            ++releases;
        return false;
    }

private:
    QWidget &FBox;
};

class CanvasPointerTest : public ProgramLifetimeTest {
protected:
    static constexpr float zoom = 4.0f;

    // The project opened with its canvas magnified and shown on the screen.
    TDrawingAreaFrame *showOnScreen(TProject &project)
    {
        TDrawingAreaFrame *view = mainCanvasView();
        if (!view)
            return nullptr;
        view->setZoomFactorAndCenter(zoom, TFloatPoint::from(project.getWidth() / 2, project.getHeight() / 2));
        view->renderCanvas(-1);
        const bool exposed = serveUntil([&] {
            QWindow *window = view->window()->windowHandle();
            return window && window->isExposed();
        });
        return exposed ? view : nullptr;
    }

    // The screen position of the middle of a project pixel.
    static QPoint screenOf(TDrawingAreaFrame &view, TPoint pixel)
    {
        const TPoint canvas = view.projectToCanvas(TFloatPoint::from(pixel.x, pixel.y));
        const double ratio = view.canvasPixelRatio();
        const QPointF logical((canvas.x - 50 + zoom / 2) / ratio, (canvas.y - 50 + zoom / 2) / ratio);
        return view.paintBox()->mapToGlobal(logical).toPoint();
    }

    // The pointer moved onto the pixel; returns once the paint box has seen it there.
    void moveTo(TDrawingAreaFrame &view, TPaintBoxWatch &watch, TPoint pixel)
    {
        const QPoint to = screenOf(view, pixel);
        FInput.movePointer(to);
        EXPECT_TRUE(serveUntil([&] { return watch.lastMove == to; }))
            << "the move to " << pixel.x << "," << pixel.y << " never reached the canvas";
    }

    // The pointer moved from one pixel to another through the pixels between, or in one jump.
    void travel(TDrawingAreaFrame &view, TPaintBoxWatch &watch, TPoint from, TPoint to, bool jump)
    {
        const int32_t steps = jump ? 1 : std::max(std::abs(to.x - from.x), std::abs(to.y - from.y));
        for (int32_t i = 1; i <= steps; ++i)
            moveTo(view, watch, TPoint(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps));
    }

    // The button pressed or let go where the pointer is; returns once the paint box has had it.
    void press(TPaintBoxWatch &watch, uint8_t button = 1)
    {
        const int presses = watch.presses;
        FInput.pressButton(button);
        EXPECT_TRUE(serveUntil([&] { return watch.presses > presses; })) << "the press never reached the canvas";
    }
    void release(TPaintBoxWatch &watch, uint8_t button = 1)
    {
        const int releases = watch.releases;
        FInput.releaseButton(button);
        EXPECT_TRUE(serveUntil([&] { return watch.releases > releases; })) << "the release never reached the canvas";
    }

    // A click where the pointer is.
    void click(TPaintBoxWatch &watch, uint8_t button = 1)
    {
        press(watch, button);
        release(watch, button);
        letTimePass(1);
    }

    // A drag with the left button from one pixel to another, pixel by pixel.
    void drag(TDrawingAreaFrame &view, TPaintBoxWatch &watch, TPoint from, TPoint to)
    {
        moveTo(view, watch, from);
        press(watch);
        travel(view, watch, from, to, false);
        release(watch);
        letTimePass(1);
    }

    TServerKeyboard FInput;
};
