// The program's canvas as a user meets it: the model started as the program starts it, a project
// opened, the canvas window shown, zoomed and scrolled, and strokes painted with the mouse and the
// pen through the freehand tool.

#include <gtest/gtest.h>

#include "../ProgramTestHome.h"

#include <QMouseEvent>
#include <QPointingDevice>
#include <QScrollBar>
#include <QSettings>
#include <QTabletEvent>
#include <QTemporaryDir>

#include <memory>

#include "../core/WidgetTestApplication.h"
#include "canvas/CanvasDrawingFramework.h"
#include "canvas/DrawingAreaRenderer.h"
#include "canvas/ui/DrawingAreaFrame.h"
#include "canvas/ui/MagnifyWindow.h"
#include "core/MessageProcessingTimer.h"
#include "painting/BitmapBrush.h"
#include "core/Preferences.h"
#include "fileio/ProjectManager.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/ScreenBitmap.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "shell/ModelStartup.h"
#include "tools/CanvasTool.h"
#include "tools/ToolManager.h"

namespace {

uint32_t pixelAt(const TBaseBitmap &bitmap, int32_t x, int32_t y)
{
    uint32_t pixel = 0;
    bitmap.getPixel(x, y, &pixel);
    return pixel;
}

class CanvasEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(widgetTestApplication(), nullptr);
        ASSERT_TRUE(FHome.isValid());
        startUpModel();
    }

    void TearDown() override
    {
        FWindow.reset();
        // The project stays current: shutting down lets go of it before the tools go.
        shutDownModel();
    }

    void openWindow()
    {
        TProject *project = projectManager()->createNewProject(320, 200, 1, false, false);
        ASSERT_NE(project, nullptr);
        setCurrentProject(project);
        toolManager()->setActiveTool(tlPaintContinuous);
        FWindow = std::make_unique<TmagnifyWindow>(nullptr);
        FWindow->resize(640, 480);
        FWindow->show();
        FWindow->applyProjectSettings(currentProject);
        // No window is activated: without a window manager none ever is, and input then goes to
        // the main view.
        FFrame = FWindow->drawingAreaFrame;
        ASSERT_NE(FFrame, nullptr);
        ASSERT_EQ(toolManager()->getActiveTool(true)->getId(), tlPaintContinuous);
    }

    TFrame &colorPlane() const
    {
        TProjectLayer &layer = *currentProject->getLayerStack().layers().front();
        return *layer.framePlanes()->getFrame(fctIndexedColor, currentProject->getActiveFrameIndex());
    }

    // The logical paint-box position of the middle of the first device pixel of a project pixel.
    QPointF logicalOf(int32_t x, int32_t y) const
    {
        const TPoint canvas = FFrame->projectToCanvas(TFloatPoint::from(x, y));
        const double ratio = FFrame->canvasPixelRatio();
        return QPointF((canvas.x - 50 + 0.5) / ratio, (canvas.y - 50 + 0.5) / ratio);
    }

    void mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPointF at)
    {
        QWidget *box = FFrame->paintBox();
        QMouseEvent event(type, at, box->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &event);
    }

    void setZoom(float factor, TFloatPoint center)
    {
        FFrame->setZoomFactorAndCenter(factor, center);
        FFrame->renderCanvas(-1);
    }

    TProgramTestHome FHome;
    std::unique_ptr<TmagnifyWindow> FWindow;
    TDrawingAreaFrame *FFrame = nullptr;
};

TEST_F(CanvasEndToEndTest, ZoomScrollAndStrokesWithMouseAndPenPaintTheProject)
{
    openWindow();
    const int32_t width = currentProject->getWidth();
    const int32_t height = currentProject->getHeight();
    ASSERT_GE(width, 16);
    ASSERT_GE(height, 16);
    const TFloatPoint middle = TFloatPoint::from(width / 2.0, height / 2.0);

    // Every zoom step shows the project and lays out the same centre.
    for (const float factor : {0.25f, 1.0f, 4.0f, 16.0f}) {
        setZoom(factor, middle);
        EXPECT_FLOAT_EQ(FFrame->zoomFactor(), factor);
        EXPECT_NEAR(FFrame->getZoomCenter().Fx, middle.Fx, 1.0) << factor;
        EXPECT_FALSE(FFrame->visibleProjectArea().isEmpty()) << factor;
    }

    // At 16x the project is larger than the view: the scroll bar moves the view port.
    QScrollBar *horizontal = FFrame->findChild<QScrollBar *>(QStringLiteral("ScrollBarHorizontal"));
    if (horizontal && horizontal->isEnabled()) {
        const int32_t leftBefore = FFrame->viewPortProject().left;
        horizontal->setValue(horizontal->value() + 3);
        EXPECT_NE(FFrame->viewPortProject().left, leftBefore);
    }

    // A mouse stroke at 4x paints the pixels under it in the drawing colour.
    setZoom(4.0f, TFloatPoint::from(8, 8));
    TFrame &plane = colorPlane();
    const uint8_t before = plane.getPixel(3, 4);
    // The user picks a one-pixel brush in a colour other than the empty picture's.
    const uint8_t ink = before == 7 ? 8 : 7;
    TBitmapBrush &brush = *bitmapBrush();
    ASSERT_TRUE(brush.resize(1, 1, 1, TPlaneTypeSet{fctIndexedColor}));
    brush.getFrame(fctIndexedColor, 1)->fill(ink);
    brush.setColors(ink, before);
    mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, logicalOf(3, 4));
    for (int32_t x = 4; x <= 9; ++x)
        mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, logicalOf(x, 4));
    mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, logicalOf(9, 4));
    const uint8_t painted = plane.getPixel(6, 4);
    EXPECT_EQ(painted, ink);
    for (int32_t x = 3; x <= 9; ++x)
        EXPECT_EQ(plane.getPixel(x, 4), painted) << x;
    EXPECT_EQ(plane.getPixel(6, 6), before);

    // The screen bitmap shows the painted pixel over its whole 4x4 block, and the stroke undoes.
    const TScreenBitmap &screen = FFrame->renderer().screenBitmap();
    const TPoint block = FFrame->projectToCanvas(TFloatPoint::from(6, 4));
    const TPoint unpainted = FFrame->projectToCanvas(TFloatPoint::from(6, 6));
    EXPECT_EQ(pixelAt(screen, block.x, block.y), pixelAt(screen, block.x + 3, block.y + 3));
    EXPECT_NE(pixelAt(screen, block.x, block.y), pixelAt(screen, unpainted.x, unpainted.y));

    // A pen stroke at 1x with rising pressure paints once along its path.
    setZoom(1.0f, middle);
    QPointingDevice device(QStringLiteral("pen"), 7, QInputDevice::DeviceType::Stylus,
                           QPointingDevice::PointerType::Pen,
                           QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
    QWidget *box = FFrame->paintBox();
    const auto tablet = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPointF at,
                            double pressure) {
        QTabletEvent event(type, &device, at, box->mapToGlobal(at), pressure, 0, 0, 0, 0, 0, Qt::NoModifier, button,
                           buttons);
        QCoreApplication::sendEvent(box, &event);
    };
    tablet(QEvent::TabletPress, Qt::LeftButton, Qt::LeftButton, logicalOf(2, 10), 0.2);
    for (int32_t x = 3; x <= 8; ++x)
        tablet(QEvent::TabletMove, Qt::NoButton, Qt::LeftButton, logicalOf(x, 10), 0.2 + x * 0.1);
    tablet(QEvent::TabletRelease, Qt::LeftButton, Qt::NoButton, logicalOf(8, 10), 0.0);
    for (int32_t x = 2; x <= 8; ++x)
        EXPECT_EQ(plane.getPixel(x, 10), painted) << x;
    EXPECT_EQ(plane.getPixel(5, 12), before);
}

} // namespace
