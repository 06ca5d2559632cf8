/*
 * Keeps one list of non-owned holder pointers and one running flag, both shared by the functions
 * below through function-local statics, which exist from their first use on. Settling walks a copy
 * of the list and looks each pointer up in the live list before calling it, while the query walks
 * the live list directly and stops at the first holder that answers yes.
 */
#include "project/WaitingEdits.h"

#include <algorithm>
#include <vector>

namespace {

std::vector<IWaitingEditHolder *> &holders()
{
    static std::vector<IWaitingEditHolder *> list;
    return list;
}

bool &settling()
{
    static bool running = false;
    return running;
}

bool isRegistered(const IWaitingEditHolder *holder)
{
    const std::vector<IWaitingEditHolder *> &list = holders();
    return std::find(list.begin(), list.end(), holder) != list.end();
}

} // namespace

void registerWaitingEditHolder(IWaitingEditHolder &holder)
{
    if (!isRegistered(&holder))
        holders().push_back(&holder);
}

void unregisterWaitingEditHolder(IWaitingEditHolder &holder)
{
    std::vector<IWaitingEditHolder *> &list = holders();
    list.erase(std::remove(list.begin(), list.end(), &holder), list.end());
}

void settleWaitingEdits(TProject *project)
{
    if (settling())
        return;
    settling() = true;
    // A holder may go while another one settles (a window closed by what a step set off): each
    // is asked only while it is still registered.
    const std::vector<IWaitingEditHolder *> asked = holders();
    try {
        for (IWaitingEditHolder *holder : asked)
            if (isRegistered(holder))
                holder->settleWaitingEdit(project);
    } catch (...) {
        // Without this reset, one throwing holder would leave the flag set and turn every later
        // settlement into a no-op.
        settling() = false;
        throw;
    }
    settling() = false;
}

bool holdsWaitingEdit(const TProject &project)
{
    for (const IWaitingEditHolder *holder : holders())
        if (holder->holdsWaitingEdit(project))
            return true;
    return false;
}
