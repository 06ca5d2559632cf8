#pragma once

// A window manager of the test's own on the virtual X server, doing with the program's windows
// what desktop window managers do: it maps, moves and sizes them as the program asks, raises a
// window that is clicked or that the program raises, and keeps every window above the window it
// is transient for (WM_TRANSIENT_FOR), taking those along when their owner goes up. It draws no
// frames and hands out the focus on a click. It runs on a thread of its own, with a connection of
// its own, from its construction to its destruction.

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

class TWindowManagerStandIn {
public:
    TWindowManagerStandIn() : FConnection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(FConnection) != 0)
            return;
        FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
        // Only one client may redirect the root's children: that one is the window manager.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_generic_error_t *error =
            xcb_request_check(FConnection, xcb_change_window_attributes_checked(FConnection, FRoot, XCB_CW_EVENT_MASK, &mask));
        if (error) {
            std::free(error);
            return;
        }
        // A window of its own that its end is announced to.
        FWakeWindow = xcb_generate_id(FConnection);
        xcb_create_window(FConnection, XCB_COPY_FROM_PARENT, FWakeWindow, FRoot, -10, -10, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        // The windows shown before it came are managed as well.
        for (const xcb_window_t window : children())
            if (isViewable(window))
                manage(window);
        xcb_flush(FConnection);
        FValid = true;
        FThread = std::thread([this] { run(); });
    }

    ~TWindowManagerStandIn()
    {
        if (FThread.joinable()) {
            FStop = true;
            xcb_client_message_event_t wake{};
            wake.response_type = XCB_CLIENT_MESSAGE;
            wake.format = 32;
            wake.window = FWakeWindow;
            wake.type = XCB_ATOM_NONE;
            xcb_send_event(FConnection, 0, FWakeWindow, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&wake));
            xcb_flush(FConnection);
            FThread.join();
        }
        xcb_disconnect(FConnection);
    }

    TWindowManagerStandIn(const TWindowManagerStandIn &) = delete;
    TWindowManagerStandIn &operator=(const TWindowManagerStandIn &) = delete;

    // It became the server's window manager and runs.
    bool isValid() const { return FValid; }
    // How many clicks it has raised a window for.
    int clicks() const { return FClicks; }

private:
    struct TFreeDeleter {
        void operator()(void *memory) const { std::free(memory); }
    };
    template <typename T> using TReply = std::unique_ptr<T, TFreeDeleter>;

    void run()
    {
        while (!FStop) {
            xcb_generic_event_t *event = xcb_wait_for_event(FConnection);
            if (!event)
                return; // the connection broke
            handle(*event);
            std::free(event);
            xcb_flush(FConnection);
        }
    }

    void handle(const xcb_generic_event_t &event)
    {
        switch (event.response_type & 0x7F) {
        case XCB_MAP_REQUEST: {
            const auto &request = reinterpret_cast<const xcb_map_request_event_t &>(event);
            manage(request.window);
            xcb_map_window(FConnection, request.window);
            raise(request.window);
            break;
        }
        case XCB_CONFIGURE_REQUEST: {
            const auto &request = reinterpret_cast<const xcb_configure_request_event_t &>(event);
            configure(request);
            break;
        }
        case XCB_BUTTON_PRESS: {
            // The grab of a managed window: it goes up, takes the focus, and the click goes on to it.
            const auto &press = reinterpret_cast<const xcb_button_press_event_t &>(event);
            raise(press.event);
            xcb_set_input_focus(FConnection, XCB_INPUT_FOCUS_POINTER_ROOT, press.event, press.time);
            xcb_allow_events(FConnection, XCB_ALLOW_REPLAY_POINTER, press.time);
            ++FClicks;
            break;
        }
        default: break;
        }
    }

    // Clicks on the window pass through the window manager first, as a desktop's do.
    void manage(xcb_window_t window)
    {
        xcb_grab_button(FConnection, 0, window, XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_SYNC, XCB_GRAB_MODE_ASYNC,
                        XCB_NONE, XCB_NONE, XCB_BUTTON_INDEX_ANY, XCB_MOD_MASK_ANY);
    }

    void configure(const xcb_configure_request_event_t &request)
    {
        // The geometry as asked; the stacking by the rules above.
        uint32_t values[5];
        uint16_t mask = 0;
        int n = 0;
        const auto take = [&](uint16_t bit, uint32_t value) {
            if (request.value_mask & bit) {
                mask |= bit;
                values[n++] = value;
            }
        };
        take(XCB_CONFIG_WINDOW_X, uint32_t(int32_t(request.x)));
        take(XCB_CONFIG_WINDOW_Y, uint32_t(int32_t(request.y)));
        take(XCB_CONFIG_WINDOW_WIDTH, request.width);
        take(XCB_CONFIG_WINDOW_HEIGHT, request.height);
        take(XCB_CONFIG_WINDOW_BORDER_WIDTH, request.border_width);
        if (mask != 0)
            xcb_configure_window(FConnection, request.window, mask, values);
        if (request.value_mask & XCB_CONFIG_WINDOW_STACK_MODE) {
            if (request.stack_mode == XCB_STACK_MODE_ABOVE && !(request.value_mask & XCB_CONFIG_WINDOW_SIBLING)) {
                raise(request.window);
            } else {
                uint32_t stacking[2];
                uint16_t stackMask = XCB_CONFIG_WINDOW_STACK_MODE;
                int m = 0;
                if (request.value_mask & XCB_CONFIG_WINDOW_SIBLING) {
                    stackMask |= XCB_CONFIG_WINDOW_SIBLING;
                    stacking[m++] = request.sibling;
                }
                stacking[m++] = request.stack_mode;
                xcb_configure_window(FConnection, request.window, stackMask, stacking);
                keepTransientsAbove();
            }
        }
    }

    // The root's children, bottom first.
    std::vector<xcb_window_t> children()
    {
        const TReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(FConnection, xcb_query_tree(FConnection, FRoot), nullptr));
        if (!tree)
            return {};
        const xcb_window_t *list = xcb_query_tree_children(tree.get());
        return std::vector<xcb_window_t>(list, list + xcb_query_tree_children_length(tree.get()));
    }

    bool isViewable(xcb_window_t window)
    {
        const TReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(FConnection, xcb_get_window_attributes(FConnection, window), nullptr));
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && !attributes->override_redirect;
    }

    xcb_window_t ownerOf(xcb_window_t window)
    {
        const TReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            FConnection, xcb_get_property(FConnection, 0, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1),
            nullptr));
        if (!reply || xcb_get_property_value_length(reply.get()) < int(sizeof(xcb_window_t)))
            return XCB_WINDOW_NONE;
        return *static_cast<const xcb_window_t *>(xcb_get_property_value(reply.get()));
    }

    // The window belongs, directly or through others, to the owner.
    bool belongsTo(xcb_window_t window, xcb_window_t owner)
    {
        for (int depth = 0; depth < 16 && window != XCB_WINDOW_NONE; ++depth) {
            window = ownerOf(window);
            if (window == owner)
                return true;
        }
        return false;
    }

    // The window goes to the top, with the windows that belong to it above it in their order.
    void raise(xcb_window_t window)
    {
        std::vector<xcb_window_t> group{window};
        for (const xcb_window_t child : children())
            if (child != window && belongsTo(child, window))
                group.push_back(child);
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        for (const xcb_window_t member : group)
            xcb_configure_window(FConnection, member, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    }

    // After a restacking the program asked for: no window stays beneath its owner.
    void keepTransientsAbove()
    {
        const std::vector<xcb_window_t> order = children();
        for (size_t i = 0; i < order.size(); ++i) {
            const xcb_window_t owner = ownerOf(order[i]);
            if (owner == XCB_WINDOW_NONE)
                continue;
            const auto ownerAt = std::find(order.begin(), order.end(), owner);
            if (ownerAt != order.end() && size_t(ownerAt - order.begin()) > i) {
                const uint32_t values[] = {owner, XCB_STACK_MODE_ABOVE};
                xcb_configure_window(FConnection, order[i], XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                                     values);
            }
        }
    }

    xcb_connection_t *FConnection;
    xcb_window_t FRoot = XCB_WINDOW_NONE;
    xcb_window_t FWakeWindow = XCB_WINDOW_NONE;
    bool FValid = false;
    std::atomic<bool> FStop{false};
    std::atomic<int> FClicks{0};
    std::thread FThread;
};
