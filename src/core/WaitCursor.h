#pragma once

// Shows the wait cursor over the program's windows while it lives, for work that keeps the user
// waiting without a progress display. The cursor shown before comes back afterwards, so scopes
// nest (an outer busy cursor stays until its own scope ends). Nothing without a GUI application
// or outside its thread.
class TWaitCursor {
public:
    TWaitCursor();
    ~TWaitCursor();
    TWaitCursor(const TWaitCursor &) = delete;
    TWaitCursor &operator=(const TWaitCursor &) = delete;

private:
    bool FShown = false;
};
