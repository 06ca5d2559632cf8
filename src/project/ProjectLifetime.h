#pragma once

#include <cstdint>
#include <functional>

class TProject;

// Windows, shared accessors and other long-lived objects borrow projects (and their layers,
// frames, palettes and brush containers) without owning them. Whichever way a project goes (the
// tab closed, the last project closed, every project closed, a helper project of a command
// dropped), it tells these listeners first, while it is still whole, so that each lets go of it
// or turns to another project. A listener must not free projects itself.
using TProjectFreedListener = std::function<void(TProject &project)>;

// Answers an id for removeProjectFreedListener. Listeners are called in the order they were added.
int32_t addProjectFreedListener(TProjectFreedListener listener);
// Unknown ids are ignored; a listener removed while the listeners are being told is not called.
void removeProjectFreedListener(int32_t id);
// Called by the project's destructor.
void notifyProjectFreed(TProject &project);

// Holds one listener for the lifetime of its owner (a member of the object that borrows).
class TProjectFreedSubscription {
public:
    explicit TProjectFreedSubscription(TProjectFreedListener listener)
        : FId(addProjectFreedListener(std::move(listener)))
    {
    }
    ~TProjectFreedSubscription() { removeProjectFreedListener(FId); }
    TProjectFreedSubscription(const TProjectFreedSubscription &) = delete;
    TProjectFreedSubscription &operator=(const TProjectFreedSubscription &) = delete;

private:
    int32_t FId;
};
