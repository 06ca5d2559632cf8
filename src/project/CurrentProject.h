#pragma once

class TColorTable;
class TProject;

// The project the main window shows, absent while none is open. Not owned (the list of open
// projects owns it); only the main window changes it, everything else reads it.
extern TProject *currentProject;

// The shared colour table, reloaded on every call: the palette of the current project's selected
// frame in its main edit plane (grey-only exactly when that is the alpha plane), or the default
// palette without a project. Use it at once: the next call may change it. std::runtime_error
// outside initializeCurrentColorTable .. finalizeCurrentColorTable.
TColorTable *getCurrentColorTable();

// Start-up and shutdown steps creating and freeing the shared table.
void initializeCurrentColorTable();
void finalizeCurrentColorTable();
