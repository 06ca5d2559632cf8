#pragma once

class TProject;

// Operations on a project's pixel selection that need no user interface.
class TSelectionUtils {
public:
    TSelectionUtils() = delete;

    // Records the selection for undo over the smallest rectangle holding its set pixels, switches
    // it off (freeing its maps) and announces the change, also when it was empty. When the undo
    // data cannot be written the selection is kept, so it is never lost without a way back;
    // answers whether it was removed.
    static bool removeSelection(TProject &project);
};
