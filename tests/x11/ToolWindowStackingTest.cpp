// The tool windows stay above the canvas window where they lie over it: the palette window widened
// over the canvas by its Edit mode, and the tile palette, which opens over the canvas. On a desktop
// whose window manager raises a clicked window (the test brings one) a click or a stroke on the
// canvas raises the canvas window, and the tool windows that belong to it go up with it; without a
// window manager the program keeps the order itself when it raises the canvas window. The order
// is read from the X server, and the screen must show the tool window as it renders itself.

#include <gtest/gtest.h>

#include "../ProgramFixture.h"
#include "ServerInput.h"
#include "WindowManagerStandIn.h"
#include "commands/ui/DlgFloatingPalette.h"
#include "core/ui/ToolingForm.h"
#include "tilemap/ui/DlgTilePalette.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// The way the canvas window comes to the front.
enum TRaise : uint8_t { rsClick, rsStroke, rsLayout };

struct TStackingCase {
    const char *name;
    bool windowManager; // a window manager that raises clicked windows runs
    bool tilePalette;   // the tile palette lies over the canvas, else the palette window in Edit mode
    TRaise raise;
};

// Notes the presses and releases the canvas's paint box is handed.
class TPressWatch : public QObject {
public:
    explicit TPressWatch(QWidget *box) : FBox(box) { QCoreApplication::instance()->installEventFilter(this); }
    ~TPressWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
    int presses = 0;
    int releases = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == FBox && event->type() == QEvent::MouseButtonPress)
            ++presses;
        if (watched == FBox && event->type() == QEvent::MouseButtonRelease)
            ++releases;
        return false;
    }

private:
    QWidget *FBox;
};

class ToolWindowStackingTest : public ProgramLifetimeTest, public ::testing::WithParamInterface<TStackingCase> {
protected:
    void SetUp() override
    {
        // A desktop's window manager is there before the program starts.
        if (GetParam().windowManager) {
            FWindowManager = std::make_unique<TWindowManagerStandIn>();
            ASSERT_TRUE(FWindowManager->isValid()) << "another window manager runs";
        }
        ProgramLifetimeTest::SetUp();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(FInput.isValid()) << "no X test extension";
        FConnection = xcb_connect(nullptr, nullptr);
        ASSERT_EQ(xcb_connection_has_error(FConnection), 0);
        FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
    }

    void TearDown() override
    {
        ProgramLifetimeTest::TearDown();
        FWindowManager.reset();
        if (FConnection)
            xcb_disconnect(FConnection);
    }

    // The top-level windows from the bottom up, as the X server stacks them, once every request
    // of the program has been carried out.
    std::vector<xcb_window_t> stackingOrder()
    {
        if (auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>())
            std::free(xcb_get_input_focus_reply(x11->connection(), xcb_get_input_focus(x11->connection()), nullptr));
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(FConnection, xcb_query_tree(FConnection, FRoot), nullptr);
        std::vector<xcb_window_t> order;
        if (tree) {
            const xcb_window_t *children = xcb_query_tree_children(tree);
            order.assign(children, children + xcb_query_tree_children_length(tree));
        }
        std::free(tree);
        return order;
    }

    bool stackedAbove(const QWidget &upper, const QWidget &lower)
    {
        const std::vector<xcb_window_t> order = stackingOrder();
        const auto upperAt = std::find(order.begin(), order.end(), xcb_window_t(upper.winId()));
        const auto lowerAt = std::find(order.begin(), order.end(), xcb_window_t(lower.winId()));
        return upperAt != order.end() && lowerAt != order.end() && upperAt > lowerAt;
    }

    // Where the screen shows the window's part over the canvas window otherwise than the window
    // renders it, as "x,y"; the first few only.
    static QStringList shownOtherwise(QWidget &window, const QRect &overCanvas)
    {
        const QImage drawn = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QPoint at = window.mapToGlobal(overCanvas.topLeft());
        const QImage shown =
            window.screen()->grabWindow(0, at.x(), at.y(), overCanvas.width(), overCanvas.height()).toImage();
        if (shown.size() != overCanvas.size())
            return {QStringLiteral("no screen image")};
        QStringList different;
        for (int32_t y = 0; y < overCanvas.height() && different.size() < 8; ++y)
            for (int32_t x = 0; x < overCanvas.width() && different.size() < 8; ++x)
                if ((shown.pixel(x, y) & 0xFFFFFFu) !=
                    (drawn.pixel(overCanvas.left() + x, overCanvas.top() + y) & 0xFFFFFFu))
                    different << QStringLiteral("%1,%2").arg(overCanvas.left() + x).arg(overCanvas.top() + y);
        return different;
    }

    // The palette window switched to editing, as the user clicks its "Edit" tab and page.
    TDlgFloatingPalette *paletteInEditMode()
    {
        TDlgFloatingPalette *palette = TDlgFloatingPalette::instance();
        if (!palette)
            return nullptr;
        if (!palette->isVisible())
            FForm->triggerItem("miShowPaletteWindow");
        letTimePass();
        palette->tabControlOverallEditSwitch->setCurrentIndex(1);
        letTimePass(1);
        if (palette->PageControlModes->isVisible())
            palette->PageControlModes->setCurrentIndex(TDlgFloatingPalette::pgEdit);
        letTimePass();
        return palette;
    }

    TDlgTilePalette *shownTilePalette(TProject *project)
    {
        turnIntoTileMap(project);
        TDlgTilePalette *tiles = tilePaletteWindow();
        if (tiles && !tiles->isVisible())
            FForm->triggerItem("miShowTilePaletteWindow");
        letTimePass();
        return tiles;
    }

    // A click of the left button, or a short stroke, at a place of the screen.
    void clickAt(TPressWatch &watch, QPoint at, bool stroke)
    {
        const int pressesBefore = watch.presses;
        FInput.movePointer(at);
        FInput.pressButton(1);
        ASSERT_TRUE(serveUntil([&] { return watch.presses > pressesBefore; })) << "the canvas never got the press";
        if (stroke)
            for (int step = 1; step <= 4; ++step) {
                FInput.movePointer(at + QPoint(step * 6, step * 3));
                letTimePass(1);
            }
        FInput.releaseButton(1);
        ASSERT_TRUE(serveUntil([&] { return watch.releases >= watch.presses; }));
        letTimePass();
    }

    std::unique_ptr<TWindowManagerStandIn> FWindowManager;
    TServerKeyboard FInput;
    xcb_connection_t *FConnection = nullptr;
    xcb_window_t FRoot = XCB_WINDOW_NONE;
};

} // namespace

TEST_P(ToolWindowStackingTest, ToolWindowsOverTheCanvasStayAboveIt)
{
    const TStackingCase &row = GetParam();
    TProject *project = open(writeProject(QStringLiteral("stacking.klp"), 64, 48, 2, false));
    ASSERT_NE(project, nullptr);
    TDrawingAreaFrame *view = mainCanvasView();
    ASSERT_NE(view, nullptr);
    QWidget *canvasWindow = view->window();
    ASSERT_TRUE(serveUntil([&] { return canvasWindow->windowHandle() && canvasWindow->windowHandle()->isExposed(); }));
    // Room for a click on the canvas beside the tool window.
    canvasWindow->resize(std::max(canvasWindow->width(), 560), std::max(canvasWindow->height(), 420));
    letTimePass();

    QWidget *tool = nullptr;
    if (row.tilePalette)
        tool = shownTilePalette(project);
    else
        tool = paletteInEditMode();
    ASSERT_NE(tool, nullptr);
    ASSERT_TRUE(tool->isVisible());
    ASSERT_TRUE(serveUntil([tool] { return tool->windowHandle() && tool->windowHandle()->isExposed(); }));
    // The tool window's left part lies over the right part of the canvas window (where the Edit
    // mode widens the palette window, and where the tile palette opens).
    const QRect canvasArea = canvasWindow->frameGeometry();
    if (!row.tilePalette)
        tool->move(canvasArea.right() - 120, canvasArea.top() + 40);
    tool->raise();
    letTimePass();
    const QRect overlap = tool->frameGeometry().intersected(canvasArea);
    ASSERT_GE(overlap.width(), 40) << "the tool window does not lie over the canvas window";
    ASSERT_GE(overlap.height(), 40);
    const QRect overCanvas(tool->mapFromGlobal(overlap.topLeft()), overlap.size());
    ASSERT_TRUE(serveUntil([&] { return stackedAbove(*tool, *canvasWindow); }));
    ASSERT_TRUE(serveUntil([&] { return shownOtherwise(*tool, overCanvas).isEmpty(); }))
        << "not shown as drawn before: " << shownOtherwise(*tool, overCanvas).join(QLatin1Char(' ')).toStdString();

    // The user works on the canvas left of the tool window, or a layout brings the canvas window
    // to the front.
    TPressWatch watch(view->paintBox());
    const QRect box(view->paintBox()->mapToGlobal(QPoint(0, 0)), view->paintBox()->size());
    // Beside the tool window: left of it, else below it.
    QPoint onCanvas(overlap.left() - 60, box.top() + box.height() / 2);
    if (!box.contains(onCanvas) || tool->frameGeometry().contains(onCanvas))
        onCanvas = QPoint(box.left() + box.width() / 3, std::min(overlap.bottom() + 40, box.bottom() - 20));
    ASSERT_TRUE(box.contains(onCanvas) && !tool->frameGeometry().contains(onCanvas))
        << "no place on the canvas beside the tool window";
    switch (row.raise) {
    case rsClick: clickAt(watch, onCanvas, false); break;
    case rsStroke: clickAt(watch, onCanvas, true); break;
    case rsLayout: FForm->useWindowLayout(TWindowLayoutManager::getDefaultLayoutName(), false); break;
    }
    if (HasFatalFailure())
        return;
    if (FWindowManager && row.raise != rsLayout) {
        EXPECT_GT(FWindowManager->clicks(), 0) << "the window manager never saw the click";
    }
    letTimePass();
    ASSERT_TRUE(tool->isVisible());
    EXPECT_TRUE(serveUntil([&] { return stackedAbove(*tool, *canvasWindow); }))
        << "the canvas window went above the tool window";
    // A layout may have put the windows apart; where they still overlap the screen shows the tool.
    const QRect overlapAfter = tool->frameGeometry().intersected(canvasWindow->frameGeometry());
    if (overlapAfter.isEmpty())
        return;
    const QRect overCanvasAfter(tool->mapFromGlobal(overlapAfter.topLeft()), overlapAfter.size());
    EXPECT_TRUE(serveUntil([&] { return shownOtherwise(*tool, overCanvasAfter).isEmpty(); }))
        << "shown otherwise than drawn at " << shownOtherwise(*tool, overCanvasAfter).join(QLatin1Char(' ')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolWindowStackingTest,
                         ::testing::Values(TStackingCase{"paletteClick", true, false, rsClick},
                                           TStackingCase{"paletteStroke", true, false, rsStroke},
                                           TStackingCase{"tilePaletteClick", true, true, rsClick},
                                           TStackingCase{"paletteLayout", true, false, rsLayout},
                                           TStackingCase{"paletteLayoutWithoutWindowManager", false, false, rsLayout},
                                           TStackingCase{"tilePaletteLayoutWithoutWindowManager", false, true,
                                                         rsLayout}),
                         [](const ::testing::TestParamInfo<TStackingCase> &info) {
                             return std::string(info.param.name);
                         });
