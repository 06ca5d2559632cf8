/*
 * Asks the X server which keys are down and matches its bitmap against the key codes that carry
 * Escape, Shift, Ctrl and Alt. Those codes come from the server's keyboard mapping, which is read
 * once per connection and cached behind a mutex. Each query refreshes the cache if needed, copies
 * the codes out under the lock and then fetches the bitmap without it. A failure on the way gives
 * an empty optional, which callers must tell apart from "no key held".
 */
#include "platform/WindowSystemKeyboard.h"

#include <QCoreApplication>
#include <QGuiApplication>

#if QT_CONFIG(xcb)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace {

#if QT_CONFIG(xcb)

// The key symbols (X11 keysymdef values) of the keys asked about.
constexpr uint32_t xkEscape = 0xFF1B;
constexpr uint32_t xkShiftL = 0xFFE1;
constexpr uint32_t xkShiftR = 0xFFE2;
constexpr uint32_t xkControlL = 0xFFE3;
constexpr uint32_t xkControlR = 0xFFE4;
constexpr uint32_t xkAltL = 0xFFE9;
constexpr uint32_t xkAltR = 0xFFEA;
constexpr uint32_t xkIsoLevel3Shift = 0xFE03; // AltGr

// xcb hands out replies allocated with malloc, so they must go back through free, not delete.
struct TFreeDeleter {
    void operator()(void *memory) const { std::free(memory); }
};
template <typename T> using TReply = std::unique_ptr<T, TFreeDeleter>;

// The key codes that carry each key (a keyboard has two Shifts; a layout may give a symbol to
// more keys), found once per connection from the server's keyboard mapping.
struct TKeyCodes {
    // The connection the codes were read from, compared by address to notice that another one is
    // in use.
    xcb_connection_t *connection = nullptr;
    bool valid = false; // the mapping was read; else the next query tries again
    std::vector<uint8_t> escape, shift, ctrl, alt;
};

// Guards keyCodes. It stays held while the mapping is read, so threads that ask at the same time
// wait for one read instead of each starting their own.
std::mutex keyCodesLock;
TKeyCodes keyCodes;

// Null without a QGuiApplication, on a platform other than X11, or once the connection has failed.
xcb_connection_t *applicationConnection()
{
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!application)
        return nullptr;
    auto *x11 = application->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    return connection && xcb_connection_has_error(connection) == 0 ? connection : nullptr;
}

// Returns with valid still false when the setup or the reply is missing; the connection is filled
// in either way.
TKeyCodes readKeyCodes(xcb_connection_t *connection)
{
    TKeyCodes codes;
    codes.connection = connection;
    const xcb_setup_t *setup = xcb_get_setup(connection);
    if (!setup || setup->max_keycode < setup->min_keycode)
        return codes;
    // X key codes run from 8 to 255 at most, so the count is 248 or less and fits the request's
    // one-byte field.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    const xcb_get_keyboard_mapping_cookie_t cookie =
        xcb_get_keyboard_mapping(connection, setup->min_keycode, uint8_t(count));
    xcb_generic_error_t *error = nullptr; // taken here, so that it does not reach the event queue
    const TReply<xcb_get_keyboard_mapping_reply_t> reply(xcb_get_keyboard_mapping_reply(connection, cookie, &error));
    std::free(error);
    if (!reply)
        return codes;
    const int perCode = reply->keysyms_per_keycode;
    const xcb_keysym_t *symbols = xcb_get_keyboard_mapping_keysyms(reply.get());
    const int symbolCount = xcb_get_keyboard_mapping_keysyms_length(reply.get());
    // The reply is a flat table with perCode symbols for each key code. With a lowest code of 8
    // and 7 symbols a code, index 42 stands for code 50 and its symbols start at 294. The bound
    // asks for a whole row, so a short reply ends the loop instead of being read past its end.
    for (int index = 0; index < count && perCode > 0 && (index + 1) * perCode <= symbolCount; ++index) {
        const auto code = uint8_t(setup->min_keycode + index);
        bool escape = false, shift = false, ctrl = false, alt = false;
        // A symbol counts at any level, so a key that gives it only together with a modifier is
        // found too.
        for (int level = 0; level < perCode; ++level) {
            const xcb_keysym_t symbol = symbols[index * perCode + level];
            escape = escape || symbol == xkEscape;
            shift = shift || symbol == xkShiftL || symbol == xkShiftR;
            ctrl = ctrl || symbol == xkControlL || symbol == xkControlR;
            alt = alt || symbol == xkAltL || symbol == xkAltR || symbol == xkIsoLevel3Shift;
        }
        if (escape)
            codes.escape.push_back(code);
        if (shift)
            codes.shift.push_back(code);
        if (ctrl)
            codes.ctrl.push_back(code);
        if (alt)
            codes.alt.push_back(code);
    }
    codes.valid = true;
    return codes;
}

// The keymap holds one bit for each of 256 key codes, lowest bit first: code 50 is bit 2 of byte
// 6. An empty list of codes gives false.
bool anyDown(const std::array<uint8_t, 32> &keymap, const std::vector<uint8_t> &codes)
{
    for (const uint8_t code : codes)
        if (keymap[code / 8] & (1u << (code % 8)))
            return true;
    return false;
}

#endif

} // namespace

std::optional<TWindowSystemKeys> queryWindowSystemKeys()
{
#if QT_CONFIG(xcb)
    xcb_connection_t *connection = applicationConnection();
    if (!connection)
        return std::nullopt;
    TKeyCodes codes;
    {
        const std::lock_guard<std::mutex> guard(keyCodesLock);
        // A new application object brings a new connection (the tests make several).
        if (keyCodes.connection != connection || !keyCodes.valid)
            keyCodes = readKeyCodes(connection);
        // Copied so that the round trip below runs without the lock, while another thread may
        // replace the cache.
        codes = keyCodes;
    }
    if (!codes.valid)
        return std::nullopt;
    const xcb_query_keymap_cookie_t cookie = xcb_query_keymap(connection);
    xcb_generic_error_t *error = nullptr;
    const TReply<xcb_query_keymap_reply_t> reply(xcb_query_keymap_reply(connection, cookie, &error));
    std::free(error);
    if (!reply)
        return std::nullopt;
    std::array<uint8_t, 32> keymap{};
    for (size_t i = 0; i < keymap.size(); ++i)
        keymap[i] = reply->keys[i];
    TWindowSystemKeys keys;
    keys.escape = anyDown(keymap, codes.escape);
    keys.shift = anyDown(keymap, codes.shift);
    keys.ctrl = anyDown(keymap, codes.ctrl);
    keys.alt = anyDown(keymap, codes.alt);
    return keys;
#else
    return std::nullopt;
#endif
}
