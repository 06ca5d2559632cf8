// The polygon tool driven with the X server's own pointer: the chain takes the mouse capture
// between its corners there, which no event a test hands to a window goes through. Every pixel of
// each straight segment is painted, in the preview while the pointer waits on the next corner and
// once the corner is clicked.

#include <gtest/gtest.h>

#include "../CanvasPixels.h"
#include "../ProgramFixture.h"
#include "ServerInput.h"
#include "canvas/ui/DrawingAreaFrame.h"
#include "history/OperationHistory.h"
#include "painting/BitmapBrush.h"
#include "tools/ui/Toolbox.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>

namespace {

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

class PolygonPointerTest : public ProgramLifetimeTest {
protected:
    static constexpr float zoom = 4.0f;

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

    // A click where the pointer is; returns once the paint box has had the press and the release.
    void click(TPaintBoxWatch &watch, uint8_t button = 1)
    {
        const int presses = watch.presses;
        const int releases = watch.releases;
        FInput.pressButton(button);
        EXPECT_TRUE(serveUntil([&] { return watch.presses > presses; })) << "the press never reached the canvas";
        FInput.releaseButton(button);
        EXPECT_TRUE(serveUntil([&] { return watch.releases > releases; }))
            << "the release never reached the canvas";
        letTimePass(1);
    }

    TServerKeyboard FInput;
};

// Corners clicked one after the other with the left button, the chain ended with the right one:
// each segment is painted whole, with the pointer passing every pixel and with a quick hand that
// jumps from corner to corner.
TEST_F(PolygonPointerTest, AChainClickedWithTheServersPointerPaintsEachSegmentWhole)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_TRUE(FInput.isValid()) << "no X test extension";
    TProject *project = open(writeProject(QStringLiteral("chain.klp"), 64, 48, 1));
    ASSERT_NE(project, nullptr);
    TDrawingAreaFrame *view = mainCanvasView();
    ASSERT_NE(view, nullptr);
    view->setZoomFactorAndCenter(zoom, TFloatPoint::from(32, 24));
    view->renderCanvas(-1);
    ASSERT_TRUE(serveUntil([&] {
        QWindow *window = view->window()->windowHandle();
        return window && window->isExposed();
    }));
    FForm->toolbox->selectTool(tlPolygon);
    letTimePass(1);
    ASSERT_EQ(toolManager()->getActiveTool(true)->getId(), tlPolygon);

    const uint8_t paper = activeColorFrame(*project).getPixel(0, 0);
    const uint8_t ink = paper == 7 ? 8 : 7;
    TBitmapBrush &brush = *bitmapBrush();
    ASSERT_TRUE(brush.resize(1, 1, 1, TPlaneTypeSet{fctIndexedColor}));
    brush.getFrame(fctIndexedColor, 1)->fill(ink);
    brush.setColors(ink, paper);

    TPaintBoxWatch watch(*view->paintBox());
    const std::vector<TPoint> corners = {TPoint(4, 44), TPoint(39, 44), TPoint(39, 20), TPoint(12, 20)};
    for (const bool jump : {false, true}) {
        SCOPED_TRACE(jump ? "the pointer jumps from corner to corner" : "the pointer passes every pixel");
        const int32_t position = project->operationHistory()->getPosition();
        moveTo(*view, watch, corners[0]);
        click(watch);
        for (size_t i = 1; i < corners.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "corner " << i);
            travel(*view, watch, corners[i - 1], corners[i], jump);
            letTimePass(1);
            const std::vector<TPoint> previewed(corners.begin(), corners.begin() + std::ptrdiff_t(i) + 1);
            EXPECT_EQ(pixelsOf(*project, ink), segmentPixels(previewed)) << "preview";
            click(watch);
            EXPECT_EQ(pixelsOf(*project, ink), segmentPixels(previewed)) << "clicked";
        }
        click(watch, 3);
        EXPECT_EQ(pixelsOf(*project, ink), segmentPixels(corners));
        EXPECT_FALSE(project->operationHistory()->isCombinedOperationOpen());
        EXPECT_EQ(project->operationHistory()->getPosition(), position + 1);

        FForm->triggerItem("miUndo");
        letTimePass(1);
        EXPECT_TRUE(pixelsOf(*project, ink).isEmpty());
    }
}

} // namespace
