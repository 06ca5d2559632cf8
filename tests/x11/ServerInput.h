#pragma once

// A keyboard and a mouse of the test's own on the virtual X server: keys pressed and the pointer
// moved and clicked through the X test extension reach the program as a user's do, from the server
// to the window with the input focus or under the pointer (or holding the grab), and the server's
// state holds keys and buttons down meanwhile. Keys and buttons still down at the end are let go.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPoint>
#include <QWidget>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <vector>

// Serves the window system's events until the condition holds; the deadline only bounds a
// failing wait.
inline bool serveUntil(const std::function<bool()> &condition)
{
    const QDeadlineTimer deadline(10000);
    while (!condition() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return condition();
}

// Key symbols (X11 keysymdef values) the tests press.
inline constexpr xcb_keysym_t xkEscape = 0xFF1B;
inline constexpr xcb_keysym_t xkShiftL = 0xFFE1;
inline constexpr xcb_keysym_t xkControlL = 0xFFE3;
inline constexpr xcb_keysym_t xkF11 = 0xFFC8;
inline constexpr xcb_keysym_t xkK = 0x006B;

class TServerKeyboard {
public:
    TServerKeyboard() : FConnection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(FConnection) != 0)
            return;
        const xcb_setup_t *setup = xcb_get_setup(FConnection);
        FMinKeyCode = setup->min_keycode;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        const std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> mapping(
            xcb_get_keyboard_mapping_reply(FConnection, xcb_get_keyboard_mapping(FConnection, FMinKeyCode, uint8_t(count)),
                                           nullptr),
            &std::free);
        if (!mapping)
            return;
        FPerCode = mapping->keysyms_per_keycode;
        const xcb_keysym_t *symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
        FSymbols.assign(symbols, symbols + xcb_get_keyboard_mapping_keysyms_length(mapping.get()));
        const std::unique_ptr<xcb_test_get_version_reply_t, decltype(&std::free)> version(
            xcb_test_get_version_reply(FConnection, xcb_test_get_version(FConnection, 2, 2), nullptr), &std::free);
        FValid = version != nullptr;
        FRoot = xcb_setup_roots_iterator(setup).data->root;
    }

    ~TServerKeyboard()
    {
        for (const xcb_keycode_t code : std::set<xcb_keycode_t>(FDown))
            fake(XCB_KEY_RELEASE, code);
        for (const uint8_t button : std::set<uint8_t>(FButtonsDown))
            fake(XCB_BUTTON_RELEASE, button);
        sync();
        xcb_disconnect(FConnection);
    }

    TServerKeyboard(const TServerKeyboard &) = delete;
    TServerKeyboard &operator=(const TServerKeyboard &) = delete;

    // Connected, with the keyboard mapping read and the test extension present.
    bool isValid() const { return FValid; }

    // The first key that carries the symbol; 0 for none.
    xcb_keycode_t keyCode(xcb_keysym_t symbol) const
    {
        for (size_t i = 0; FPerCode > 0 && i < FSymbols.size(); ++i)
            if (FSymbols[i] == symbol)
                return xcb_keycode_t(FMinKeyCode + i / size_t(FPerCode));
        return 0;
    }

    // Each call returns once the server has carried it out: its state holds the key at once, and
    // the event is on its way to the focus window.
    void press(xcb_keysym_t symbol)
    {
        const xcb_keycode_t code = keyCode(symbol);
        fake(XCB_KEY_PRESS, code);
        FDown.insert(code);
        sync();
    }
    void release(xcb_keysym_t symbol)
    {
        const xcb_keycode_t code = keyCode(symbol);
        fake(XCB_KEY_RELEASE, code);
        FDown.erase(code);
        sync();
    }

    // Gives the window the input focus, as a window manager does when the user clicks it.
    void focus(const QWidget &window)
    {
        xcb_set_input_focus(FConnection, XCB_INPUT_FOCUS_POINTER_ROOT, xcb_window_t(window.winId()), XCB_CURRENT_TIME);
        sync();
    }

    // A window of another program (this connection's), mapped; the focus goes to it with focus().
    xcb_window_t otherProgramWindow()
    {
        const xcb_window_t window = xcb_generate_id(FConnection);
        xcb_create_window(FConnection, XCB_COPY_FROM_PARENT, window, FRoot, 0, 0, 64, 64, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_map_window(FConnection, window);
        sync();
        return window;
    }
    void focus(xcb_window_t window)
    {
        xcb_set_input_focus(FConnection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        sync();
    }

    // Moves the top-level window on the server. The program hears of it after every event the
    // server sent it before, so seeing the new place marks those as handled.
    void move(const QWidget &window, QPoint to)
    {
        const uint32_t values[] = {uint32_t(to.x()), uint32_t(to.y())};
        xcb_configure_window(FConnection, xcb_window_t(window.winId()), XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y,
                             values);
        sync();
    }

    // The pointer to a place on the screen, in one step as a quick hand moves it.
    void movePointer(QPoint to)
    {
        xcb_test_fake_input(FConnection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, FRoot, int16_t(to.x()),
                            int16_t(to.y()), 0);
        sync();
    }
    // Buttons by their X number: 1 left, 2 middle, 3 right.
    void pressButton(uint8_t button)
    {
        fake(XCB_BUTTON_PRESS, button);
        FButtonsDown.insert(button);
        sync();
    }
    void releaseButton(uint8_t button)
    {
        fake(XCB_BUTTON_RELEASE, button);
        FButtonsDown.erase(button);
        sync();
    }

private:
    void fake(uint8_t type, uint8_t detail)
    {
        xcb_test_fake_input(FConnection, type, detail, XCB_CURRENT_TIME, FRoot, 0, 0, 0);
    }

    // A round trip: every request before it has been carried out.
    void sync()
    {
        std::free(xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr));
    }

    xcb_connection_t *FConnection;
    bool FValid = false;
    xcb_window_t FRoot = 0;
    xcb_keycode_t FMinKeyCode = 0;
    int FPerCode = 0;
    std::vector<xcb_keysym_t> FSymbols;
    std::set<xcb_keycode_t> FDown;
    std::set<uint8_t> FButtonsDown;
};
