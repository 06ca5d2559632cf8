#pragma once

#include <optional>

// The keys that long jobs and the drawing tools ask about, as held on the keyboard right now.
struct TWindowSystemKeys {
    bool escape = false;
    bool shift = false;
    bool ctrl = false;
    // Either Alt key or AltGr, as the key tracker counts them.
    bool alt = false;
};

// The keyboard's state at the moment of the call, asked of the window system rather than
// gathered from the key events the program happened to process: a loop that handles no events
// still sees a key pressed meanwhile, and a release that went to a blocked window or to another
// program still counts. On X11 one round trip to the server; nothing where the platform offers
// no such query (offscreen, Wayland) or the server does not answer. Any thread may ask.
std::optional<TWindowSystemKeys> queryWindowSystemKeys();
