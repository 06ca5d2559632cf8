// What the canvas window puts on the screen of the virtual X server, and what the user sees of it
// elsewhere: the canvas's margin around an image smaller than the view, the canvas tools' hints on
// the main window's status line with the real pointer over the canvas, and the Super and Menu keys
// as keys of the program's commands.

#include <gtest/gtest.h>

#include "../ProgramFixture.h"
#include "ServerInput.h"
#include "canvas/DrawingAreaRenderer.h"
#include "canvas/ui/DrawingAreaFrame.h"
#include "core/ShortCut.h"
#include "image/ScreenBitmap.h"
#include "mainwindow/ui/MenuShortcutAdapter.h"
#include "shell/KeyboardShortcuts.h"
#include "tools/ui/Toolbox.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

namespace {

// Key symbols of the keys the test presses (X11 keysymdef values).
constexpr xcb_keysym_t xkSuperL = 0xFFEB;
constexpr xcb_keysym_t xkMenu = 0xFF67;

// Notes the mouse events and the context-menu requests the watched widgets are handed.
class TInputWatch : public QObject {
public:
    TInputWatch() { QCoreApplication::instance()->installEventFilter(this); }
    ~TInputWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
    QWidget *box = nullptr;
    QPoint lastMove{-1, -1};
    int presses = 0;
    int releases = 0;
    int contextMenus = 0;
    int keyPresses = 0;
    int watchedKey = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A context menu reaches the widget it is for (the window's event is handed on to it).
        if (event->type() == QEvent::ContextMenu && watched->isWidgetType())
            ++contextMenus;
        if (event->type() == QEvent::KeyPress && event != FLastKey &&
            static_cast<QKeyEvent *>(event)->key() == watchedKey) {
            FLastKey = event;
            ++keyPresses;
        }
        if (watched != box)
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
    const QEvent *FLastKey = nullptr;
};

class CanvasOnScreenTest : public ProgramLifetimeTest {
protected:
    static constexpr float zoom = 4.0f;

    void SetUp() override
    {
        ProgramLifetimeTest::SetUp();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(FInput.isValid()) << "no X test extension";
    }

    // A project smaller than the view, shown at the zoom in its middle, the canvas window exposed
    // and above every other window.
    TDrawingAreaFrame *showSmallProject(int32_t width, int32_t height)
    {
        TProject *project = open(writeProject(QStringLiteral("small.klp"), width, height, 1, false));
        EXPECT_NE(project, nullptr);
        TDrawingAreaFrame *view = mainCanvasView();
        EXPECT_NE(view, nullptr);
        if (!project || !view)
            return nullptr;
        QWidget *canvasWindow = view->window();
        // Nothing else covers the canvas: the screen shows only what the canvas window painted.
        for (const QPointer<QWidget> &window : visibleWindows())
            if (window && window != canvasWindow && window != FForm.get())
                window->hide();
        canvasWindow->resize(std::max(canvasWindow->width(), 420), std::max(canvasWindow->height(), 340));
        canvasWindow->raise();
        view->setZoomFactorAndCenter(zoom, TFloatPoint::from(width / 2.0, height / 2.0));
        view->renderCanvas(-1);
        EXPECT_TRUE(serveUntil([&] {
            QWindow *handle = canvasWindow->windowHandle();
            return handle && handle->isExposed();
        }));
        letTimePass(1);
        return view;
    }

    // The screen's pixels over the canvas rectangle (canvas pixels are device pixels here).
    static QImage screenOver(TDrawingAreaFrame &view, const TRectangle &canvas)
    {
        const QPoint topLeft = view.paintBox()->mapToGlobal(QPoint(canvas.left - 50, canvas.top - 50));
        return view.paintBox()->screen()->grabWindow(0, topLeft.x(), topLeft.y(), canvas.width, canvas.height).toImage();
    }

    // The canvas pixels whose colour on the screen differs from what the canvas drew there, as
    // "x,y"; the first few only.
    static QStringList differences(TDrawingAreaFrame &view, const TRectangle &canvas)
    {
        const QImage shown = screenOver(view, canvas);
        const TScreenBitmap &drawn = view.renderer().screenBitmap();
        QStringList different;
        if (shown.size() != QSize(canvas.width, canvas.height))
            return {QStringLiteral("no screen image")};
        for (int32_t y = 0; y < canvas.height; ++y)
            for (int32_t x = 0; x < canvas.width; ++x) {
                uint32_t pixel = 0;
                drawn.getPixel(canvas.left + x, canvas.top + y, &pixel);
                if ((shown.pixel(x, y) & 0xFFFFFFu) != (pixel & 0xFFFFFFu) && different.size() < 8)
                    different << QStringLiteral("%1,%2").arg(canvas.left + x).arg(canvas.top + y);
            }
        return different;
    }

    // The screen position of the middle of a project pixel.
    static QPoint screenOf(TDrawingAreaFrame &view, TPoint pixel)
    {
        const TPoint canvas = view.projectToCanvas(TFloatPoint::from(pixel.x, pixel.y));
        const double ratio = view.canvasPixelRatio();
        const QPointF logical((canvas.x - 50 + zoom / 2) / ratio, (canvas.y - 50 + zoom / 2) / ratio);
        return view.paintBox()->mapToGlobal(logical).toPoint();
    }

    void moveTo(TDrawingAreaFrame &view, TInputWatch &watch, TPoint pixel)
    {
        const QPoint to = screenOf(view, pixel);
        FInput.movePointer(to);
        EXPECT_TRUE(serveUntil([&] { return watch.lastMove == to; }))
            << "the move to " << pixel.x << "," << pixel.y << " never reached the canvas";
    }

    TServerKeyboard FInput;
};

// The image lies in the middle of a larger view, with the handles of a transformation of the
// whole image on its corners and edges: the sunken frame around the image and the handles' halves
// outside it are on the screen as the canvas drew them, not covered by the window's background.
TEST_F(CanvasOnScreenTest, TheMarginAroundTheImageShowsWhatTheCanvasDrewThere)
{
    TDrawingAreaFrame *view = showSmallProject(40, 30);
    ASSERT_NE(view, nullptr);
    FForm->triggerItem("miSelectAll");
    letTimePass(1);
    FForm->triggerItem("miFreeTransformSelection");
    letTimePass();
    ASSERT_EQ(toolManager()->getActiveTool(true)->getId(), tlFourPointPixelTransformation);

    const TRectangle image = view->getViewPortCanvas();
    const TRectangle visible = view->getVisibleCanvasArea();
    ASSERT_GT(image.left - visible.left, 12) << "the view has a margin left of the image";
    ASSERT_GT(image.top - visible.top, 12) << "the view has a margin above the image";
    // A band of 10 canvas pixels around the image, all outside it.
    const TRectangle band = TRectangle::fromValues(image.left - 10, image.top - 10, image.width + 20, image.height + 20);

    // The canvas drew the frame and the handles in the margin (the frame's dark line, and
    // colours other than the margin's own beside the top-left corner).
    const TScreenBitmap &drawn = view->renderer().screenBitmap();
    uint32_t frameLine = 0;
    drawn.getPixel(image.left + image.width / 2, image.top - 1, &frameLine);
    uint32_t margin = 0;
    drawn.getPixel(visible.left + 2, visible.top + 2, &margin);
    EXPECT_NE(frameLine & 0xFFFFFFu, margin & 0xFFFFFFu);
    int handlePixels = 0;
    for (int32_t y = image.top - 6; y < image.top - 1; ++y)
        for (int32_t x = image.left - 6; x < image.left - 1; ++x) {
            uint32_t pixel = 0;
            drawn.getPixel(x, y, &pixel);
            handlePixels += (pixel & 0xFFFFFFu) != (margin & 0xFFFFFFu) ? 1 : 0;
        }
    ASSERT_GT(handlePixels, 0) << "the top-left handle reaches past the image's corner";

    EXPECT_TRUE(serveUntil([&] { return differences(*view, band).isEmpty(); }))
        << "shown otherwise than drawn at " << differences(*view, band).join(QLatin1Char(' ')).toStdString();
}

// The curve tool's hint is on the main window's status line while the pointer is over the
// canvas; once the straight line is drawn the hint for bending it follows.
TEST_F(CanvasOnScreenTest, TheCurveToolsHintsAreOnTheMainWindowsStatusLine)
{
    TDrawingAreaFrame *view = showSmallProject(48, 40);
    ASSERT_NE(view, nullptr);
    FForm->toolbox->selectTool(tlCurve);
    letTimePass(1);
    ASSERT_EQ(toolManager()->getActiveTool(true)->getId(), tlCurve);
    const QString lineHint = getTextValue(QStringLiteral("STRING_CONST.tool.curve.usage.straightLine.hint"));
    const QString bendHint = getTextValue(QStringLiteral("STRING_CONST.tool.curve.usage.curveTarget.hint"));
    ASSERT_FALSE(lineHint.isEmpty());
    ASSERT_NE(lineHint, bendHint);

    TInputWatch watch;
    watch.box = view->paintBox();
    moveTo(*view, watch, TPoint(10, 10));
    letTimePass(1);
    EXPECT_TRUE(serveUntil([&] { return FForm->StatusLabel->text() == lineHint; }))
        << "the status line shows \"" << FForm->StatusLabel->text().toStdString() << "\"";

    FInput.pressButton(1);
    EXPECT_TRUE(serveUntil([&] { return watch.presses > 0; }));
    for (int32_t x = 12; x <= 30; x += 6)
        moveTo(*view, watch, TPoint(x, 20));
    FInput.releaseButton(1);
    EXPECT_TRUE(serveUntil([&] { return watch.releases > 0; }));
    moveTo(*view, watch, TPoint(25, 30));
    letTimePass(1);
    EXPECT_TRUE(serveUntil([&] { return FForm->StatusLabel->text() == bendHint; }))
        << "the status line shows \"" << FForm->StatusLabel->text().toStdString() << "\"";
}

// A command given the left Super key or the Menu key runs when the key is pressed in the
// program, as with any other key, and the Menu key opens no context menu on the way.
TEST_F(CanvasOnScreenTest, TheSuperAndMenuKeysRunTheCommandsGivenThem)
{
    TProject *project = open(writeProject(QStringLiteral("keys.klp"), 32, 24, 1, false));
    ASSERT_NE(project, nullptr);
    struct TCase {
        const char *name;
        xcb_keysym_t symbol;
        int qtKey;
        TShortCut shortCut;
    };
    const TCase cases[] = {{"left Super", xkSuperL, Qt::Key_Meta, 0x5B}, {"Menu", xkMenu, Qt::Key_Menu, 0x5D}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(FInput.keyCode(c.symbol), 0) << "the server's keyboard has no such key";
        TKeyboardShortcuts &keys = *keyboardShortcuts();
        const TKeyboardShortcut entry = keys.findByName(QStringLiteral("miSelectAll"));
        ASSERT_GE(entry.index, 0);
        keys.setShortCut(entry.index, c.shortCut);
        TMenuShortcutAdapter menu(*FForm->mainMenu());
        keys.storeToMenu(menu);
        ASSERT_TRUE(keys.requiresExtraKeyUsage());
        FForm->triggerItem("miSelectNone");
        letTimePass(1);
        ASSERT_FALSE(project->isPixelSelectionEnabled());

        TInputWatch watch;
        watch.watchedKey = c.qtKey;
        FInput.focus(*FForm);
        ASSERT_TRUE(serveUntil([&] { return FForm->isActiveWindow(); }));
        letTimePass(1);
        FInput.press(c.symbol);
        EXPECT_TRUE(serveUntil([&] { return watch.keyPresses > 0; })) << "the program never got the key";
        FInput.release(c.symbol);
        letTimePass(1);
        EXPECT_TRUE(project->isPixelSelectionEnabled()) << "the key did not run its command";
        EXPECT_EQ(watch.contextMenus, 0);
    }
}

} // namespace
