// The order in which the program's windows reach the X server at the start. A window manager
// honours a tool window's transient parent only once it manages that parent: a tool window mapped
// before the main window stays beneath it for good once the main window is maximised.

#include <gtest/gtest.h>

#include "../ProgramFixture.h"

#include "core/ui/ToolingForm.h"

#include <QGuiApplication>
#include <QWindow>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// Watches the root window from a connection of its own, as a window manager does, from before
// the program shows anything.
class ToolWindowOrderTest : public ProgramLifetimeTest {
protected:
    void SetUp() override
    {
        FConnection = xcb_connect(nullptr, nullptr);
        ASSERT_EQ(xcb_connection_has_error(FConnection), 0);
        FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(FConnection, FRoot, XCB_CW_EVENT_MASK, &mask);
        roundTrip(FConnection);
        ProgramLifetimeTest::SetUp();
    }

    void TearDown() override
    {
        ProgramLifetimeTest::TearDown();
        if (FConnection)
            xcb_disconnect(FConnection);
    }

    static void roundTrip(xcb_connection_t *connection)
    {
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }

    // The windows mapped on the root since the last call, in the order the server mapped them.
    std::vector<xcb_window_t> mappedWindows()
    {
        // The program's requests are carried out first, so their events are in the queue.
        auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        if (x11)
            roundTrip(x11->connection());
        roundTrip(FConnection);
        std::vector<xcb_window_t> mapped;
        while (xcb_generic_event_t *event = xcb_poll_for_event(FConnection)) {
            if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY)
                mapped.push_back(reinterpret_cast<xcb_map_notify_event_t *>(event)->window);
            std::free(event);
        }
        return mapped;
    }

    xcb_window_t transientParentOf(xcb_window_t window)
    {
        const xcb_get_property_cookie_t cookie =
            xcb_get_property(FConnection, 0, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1);
        xcb_get_property_reply_t *reply = xcb_get_property_reply(FConnection, cookie, nullptr);
        xcb_window_t parent = XCB_WINDOW_NONE;
        if (reply && xcb_get_property_value_length(reply) >= int(sizeof(xcb_window_t)))
            parent = *static_cast<xcb_window_t *>(xcb_get_property_value(reply));
        std::free(reply);
        return parent;
    }

    xcb_connection_t *FConnection = nullptr;
    xcb_window_t FRoot = XCB_WINDOW_NONE;
};

TEST_F(ToolWindowOrderTest, TheMainWindowIsMappedBeforeEveryToolWindow)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const std::vector<xcb_window_t> mapped = mappedWindows();
    const auto mainWindow = xcb_window_t(FForm->winId());
    const auto mainAt = std::find(mapped.begin(), mapped.end(), mainWindow);
    ASSERT_NE(mainAt, mapped.end()) << "the main window was never mapped";

    // The tool windows belong to the canvas window while it is on the screen (a window manager
    // keeps them above it), the canvas window to the main window.
    TToolingForm *canvas = toolWindowHost();
    ASSERT_NE(canvas, nullptr);
    const bool canvasShown = canvas->isVisible() && canvas->windowHandle() && canvas->windowHandle()->isExposed();
    int toolWindows = 0;
    for (TToolingForm *tool : FForm->findChildren<TToolingForm *>()) {
        if (!tool->isWindow() || !tool->isVisible())
            continue;
        ++toolWindows;
        SCOPED_TRACE(tool->metaObject()->className());
        const auto window = xcb_window_t(tool->winId());
        const auto toolAt = std::find(mapped.begin(), mapped.end(), window);
        ASSERT_NE(toolAt, mapped.end()) << "shown but never mapped";
        EXPECT_GT(toolAt - mapped.begin(), mainAt - mapped.begin()) << "mapped before the main window";
        const bool belongsToCanvas = tool != canvas && canvasShown;
        EXPECT_EQ(transientParentOf(window), belongsToCanvas ? xcb_window_t(canvas->winId()) : mainWindow);
    }
    // The preview, palette, layers, tool-options and brush-container windows open on a first start.
    EXPECT_GE(toolWindows, 5);
}

} // namespace
