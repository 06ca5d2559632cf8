// A dialog comes back where the user left it, under a window manager that puts a frame around it.
// The virtual X server has no window manager of its own, so the test brings a small one: it puts
// every window that asks to be mapped into a frame with a border and a title bar, as desktop
// window managers do, keeping the window where it asked to be (static gravity) or putting the
// frame there (north-west gravity), and it tells the frame's extents.

#include <gtest/gtest.h>

#include "../ProgramFixture.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <map>


namespace {

class TFramingWindowManager {
public:
    static constexpr int32_t border = 1;
    static constexpr int32_t titleBar = 20;

    ~TFramingWindowManager() { stop(); }

    // Takes over the root window's substructure; false when another manager has it.
    bool start()
    {
        FConnection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(FConnection))
            return false;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data;
        FRoot = screen->root;
        FVisual = screen->root_visual;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_generic_error_t *error = xcb_request_check(
            FConnection, xcb_change_window_attributes_checked(FConnection, FRoot, XCB_CW_EVENT_MASK, &mask));
        if (error) {
            std::free(error);
            return false;
        }
        FFrameExtents = internAtom("_NET_FRAME_EXTENTS");
        FNormalHints = XCB_ATOM_WM_NORMAL_HINTS;
        // Announced as a desktop manager does, so that the program reads the extents it is told.
        const xcb_atom_t supported[] = {FFrameExtents};
        xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, FRoot, internAtom("_NET_SUPPORTED"), XCB_ATOM_ATOM, 32,
                            1, supported);
        xcb_flush(FConnection);
        FNotifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(FConnection), QSocketNotifier::Read);
        QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this] { pump(); });
        return true;
    }

    void stop()
    {
        FNotifier.reset();
        if (FConnection) {
            xcb_disconnect(FConnection);
            FConnection = nullptr;
        }
    }

    // Handles what waits, as often as the program's event loop turns.
    void pump()
    {
        if (!FConnection)
            return;
        while (xcb_generic_event_t *event = xcb_poll_for_event(FConnection)) {
            switch (event->response_type & 0x7F) {
            case XCB_MAP_REQUEST:
                mapRequest(reinterpret_cast<xcb_map_request_event_t *>(event)->window);
                break;
            case XCB_CONFIGURE_REQUEST:
                configureRequest(*reinterpret_cast<xcb_configure_request_event_t *>(event));
                break;
            case XCB_UNMAP_NOTIFY:
                unmapNotify(*reinterpret_cast<xcb_unmap_notify_event_t *>(event));
                break;
            case XCB_DESTROY_NOTIFY:
                forget(reinterpret_cast<xcb_destroy_notify_event_t *>(event)->window);
                break;
            default:
                break;
            }
            std::free(event);
        }
        xcb_flush(FConnection);
    }

    int32_t framedCount() const { return int32_t(FFrames.size()); }

    // The frame around the window as the X server has it (what the user sees); empty while the
    // window stands in none.
    QRect frameOf(xcb_window_t window)
    {
        const auto found = FFrames.find(window);
        if (!FConnection || found == FFrames.end())
            return QRect();
        // Shown in this frame now: a frame the manager has not yet taken down after the window was
        // hidden does not count.
        xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
            FConnection, xcb_get_window_attributes(FConnection, window), nullptr);
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(FConnection, xcb_query_tree(FConnection, window), nullptr);
        const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && tree &&
                           tree->parent == found->second.frame;
        std::free(attributes);
        std::free(tree);
        xcb_get_geometry_reply_t *geometry =
            xcb_get_geometry_reply(FConnection, xcb_get_geometry(FConnection, found->second.frame), nullptr);
        // The replies may have brought events along; they are handled now, not at the next notice.
        pump();
        if (!geometry || !shown) {
            std::free(geometry);
            return QRect();
        }
        const QRect frame(geometry->x, geometry->y, geometry->width, geometry->height);
        std::free(geometry);
        return frame;
    }

private:
    struct TFramed {
        xcb_window_t frame = XCB_WINDOW_NONE;
        bool staticGravity = false;
    };

    xcb_atom_t internAtom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            FConnection, xcb_intern_atom(FConnection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }

    // The window gravity of the size hints: static keeps the window where it is, anything else
    // puts the frame's corner where the window asked to be.
    bool hasStaticGravity(xcb_window_t window)
    {
        constexpr uint32_t windowGravityFlag = 1u << 9;
        constexpr uint32_t staticGravity = 10;
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            FConnection, xcb_get_property(FConnection, 0, window, FNormalHints, XCB_ATOM_ANY, 0, 18), nullptr);
        bool result = false;
        if (reply && xcb_get_property_value_length(reply) >= int(18 * sizeof(uint32_t))) {
            const auto *hints = static_cast<const uint32_t *>(xcb_get_property_value(reply));
            result = (hints[0] & windowGravityFlag) && hints[17] == staticGravity;
        }
        std::free(reply);
        return result;
    }

    void mapRequest(xcb_window_t window)
    {
        if (FFrames.count(window)) {
            xcb_map_window(FConnection, FFrames[window].frame);
            xcb_map_window(FConnection, window);
            return;
        }
        xcb_get_geometry_reply_t *geometry =
            xcb_get_geometry_reply(FConnection, xcb_get_geometry(FConnection, window), nullptr);
        if (!geometry) {
            xcb_map_window(FConnection, window);
            return;
        }
        TFramed framed;
        framed.staticGravity = hasStaticGravity(window);
        int32_t frameX = geometry->x;
        int32_t frameY = geometry->y;
        if (framed.staticGravity) {
            frameX -= border;
            frameY -= titleBar;
        }
        const uint16_t width = geometry->width;
        const uint16_t height = geometry->height;
        std::free(geometry);
        framed.frame = xcb_generate_id(FConnection);
        const uint32_t frameMask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_create_window(FConnection, XCB_COPY_FROM_PARENT, framed.frame, FRoot, int16_t(frameX), int16_t(frameY),
                          uint16_t(width + 2 * border), uint16_t(height + titleBar + border), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, FVisual, XCB_CW_EVENT_MASK, &frameMask);
        const uint32_t extents[] = {uint32_t(border), uint32_t(border), uint32_t(titleBar), uint32_t(border)};
        xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, window, FFrameExtents, XCB_ATOM_CARDINAL, 32, 4,
                            extents);
        xcb_change_save_set(FConnection, XCB_SET_MODE_INSERT, window);
        xcb_reparent_window(FConnection, window, framed.frame, border, titleBar);
        xcb_map_window(FConnection, window);
        xcb_map_window(FConnection, framed.frame);
        FFrames[window] = framed;
        tellPosition(window, frameX + border, frameY + titleBar, width, height);
    }

    void configureRequest(const xcb_configure_request_event_t &request)
    {
        const auto found = FFrames.find(request.window);
        if (found == FFrames.end()) {
            // Not framed yet: carried out as asked.
            uint32_t values[7];
            int count = 0;
            const uint16_t mask = request.value_mask & (XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y |
                                                        XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT);
            if (mask & XCB_CONFIG_WINDOW_X)
                values[count++] = uint32_t(int32_t(request.x));
            if (mask & XCB_CONFIG_WINDOW_Y)
                values[count++] = uint32_t(int32_t(request.y));
            if (mask & XCB_CONFIG_WINDOW_WIDTH)
                values[count++] = request.width;
            if (mask & XCB_CONFIG_WINDOW_HEIGHT)
                values[count++] = request.height;
            xcb_configure_window(FConnection, request.window, mask, values);
            return;
        }
        xcb_get_geometry_reply_t *frame =
            xcb_get_geometry_reply(FConnection, xcb_get_geometry(FConnection, found->second.frame), nullptr);
        xcb_get_geometry_reply_t *client =
            xcb_get_geometry_reply(FConnection, xcb_get_geometry(FConnection, request.window), nullptr);
        if (!frame || !client) {
            std::free(frame);
            std::free(client);
            return;
        }
        int32_t frameX = frame->x;
        int32_t frameY = frame->y;
        uint16_t width = client->width;
        uint16_t height = client->height;
        std::free(frame);
        std::free(client);
        if (request.value_mask & XCB_CONFIG_WINDOW_X)
            frameX = request.x - (found->second.staticGravity ? border : 0);
        if (request.value_mask & XCB_CONFIG_WINDOW_Y)
            frameY = request.y - (found->second.staticGravity ? titleBar : 0);
        if (request.value_mask & XCB_CONFIG_WINDOW_WIDTH)
            width = request.width;
        if (request.value_mask & XCB_CONFIG_WINDOW_HEIGHT)
            height = request.height;
        const uint32_t frameValues[] = {uint32_t(frameX), uint32_t(frameY), uint32_t(width + 2 * border),
                                        uint32_t(height + titleBar + border)};
        xcb_configure_window(FConnection, found->second.frame,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             frameValues);
        const uint32_t clientValues[] = {width, height};
        xcb_configure_window(FConnection, request.window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                             clientValues);
        tellPosition(request.window, frameX + border, frameY + titleBar, width, height);
    }

    // A window that withdraws leaves its frame: it goes back to the root where it was.
    void unmapNotify(const xcb_unmap_notify_event_t &event)
    {
        const auto found = FFrames.find(event.window);
        if (found == FFrames.end() || event.event != found->second.frame)
            return;
        xcb_translate_coordinates_reply_t *at = xcb_translate_coordinates_reply(
            FConnection, xcb_translate_coordinates(FConnection, event.window, FRoot, 0, 0), nullptr);
        const int16_t x = at ? at->dst_x : 0;
        const int16_t y = at ? at->dst_y : 0;
        std::free(at);
        xcb_reparent_window(FConnection, event.window, FRoot, x, y);
        xcb_change_save_set(FConnection, XCB_SET_MODE_DELETE, event.window);
        xcb_delete_property(FConnection, event.window, FFrameExtents);
        xcb_destroy_window(FConnection, found->second.frame);
        FFrames.erase(found);
    }

    void forget(xcb_window_t window)
    {
        const auto found = FFrames.find(window);
        if (found == FFrames.end())
            return;
        xcb_destroy_window(FConnection, found->second.frame);
        FFrames.erase(found);
    }

    // What a window manager sends a framed window after moving the frame: its place on the root.
    void tellPosition(xcb_window_t window, int32_t x, int32_t y, uint16_t width, uint16_t height)
    {
        xcb_configure_notify_event_t notify;
        std::memset(&notify, 0, sizeof(notify));
        notify.response_type = XCB_CONFIGURE_NOTIFY;
        notify.event = window;
        notify.window = window;
        notify.x = int16_t(x);
        notify.y = int16_t(y);
        notify.width = width;
        notify.height = height;
        xcb_send_event(FConnection, 0, window, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char *>(&notify));
    }

    xcb_connection_t *FConnection = nullptr;
    xcb_window_t FRoot = XCB_WINDOW_NONE;
    xcb_visualid_t FVisual = 0;
    xcb_atom_t FFrameExtents = XCB_ATOM_NONE;
    xcb_atom_t FNormalHints = XCB_ATOM_NONE;
    std::map<xcb_window_t, TFramed> FFrames;
    std::unique_ptr<QSocketNotifier> FNotifier;
};

class DialogPositionTest : public ProgramLifetimeTest {
protected:
    void SetUp() override
    {
        ProgramLifetimeTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(FManager.start()) << "another window manager holds the display";
    }

    void TearDown() override
    {
        // The program's windows go first; then the manager, whose frames go with it.
        ProgramLifetimeTest::TearDown();
        FManager.stop();
    }

    // Waits until the window stands in a frame of the window manager and answers the frame as the
    // X server has it; empty when it never did. The program's own idea of its frame is not asked:
    // the toolkit updates it only with a move, and a dialog shown again where it stood has none.
    QRect frameOf(QWidget &window)
    {
        // The window manager and the server answer in their own time: events are waited for, and
        // the deadline only bounds a failing wait.
        const auto frame = [this, &window] {
            return window.isVisible() ? FManager.frameOf(xcb_window_t(window.winId())) : QRect();
        };
        const QDeadlineTimer deadline(20000);
        while (frame().isNull() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return frame();
    }

    TFramingWindowManager FManager;
};

// The layer effects dialog, opened and closed three times without being moved, stands where it
// stood the first time each time; so does its stored position.
TEST_F(DialogPositionTest, theEffectsDialogComesBackWhereItWas)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_NE(open(writePicture(QStringLiteral("picture.png"))), nullptr);
    std::vector<QRect> frames;
    std::vector<QRect> clients;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        bool seen = false;
        FAnswerer.answerOnce("TDlgLayerRenderOptions", [&](QWidget &dialog) {
            seen = true;
            const QRect frame = frameOf(dialog);
            EXPECT_FALSE(frame.isNull()) << "the window manager never framed the dialog";
            frames.push_back(frame);
            clients.push_back(dialog.geometry());
            static_cast<QDialog &>(dialog).reject();
        });
        FForm->triggerItem("shortCutOpenLayerEffectsSettings");
        letTimePass();
        ASSERT_TRUE(seen);
    }
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_GT(FManager.framedCount(), 0);
    EXPECT_EQ(clients[0].topLeft() - frames[0].topLeft(),
              QPoint(TFramingWindowManager::border, TFramingWindowManager::titleBar));
    for (size_t i = 1; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i], frames[0]) << "round " << i << " moved by "
                                        << (frames[i].x() - frames[0].x()) << ", " << (frames[i].y() - frames[0].y());
        EXPECT_EQ(clients[i], clients[0]);
    }
}

} // namespace
