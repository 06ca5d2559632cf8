#pragma once

#include "core/GlobalDefinitions.h"

class IDrawingProjectContext;
class TColorTable;
class TProject;

// The project the main window shows, absent while none is open. Not owned (the list of open
// projects owns it); only the main window changes it, through setCurrentProject, everything else
// reads it.
extern TProject *currentProject;

// Makes the project (null: none) the current one and makes sure the shared drawing colours
// answer for it (they read the edited plane and the transparent colour from the current project).
void setCurrentProject(TProject *project);

// The shared drawing colours' view of whatever project is current at the time of asking; lives
// for the whole run.
IDrawingProjectContext *currentProjectDrawingContext();

// The shared colour table, reloaded on every call: the palette of the current project's selected
// frame in its main edit plane (grey-only exactly when that is the alpha plane), or the default
// palette without a project. Use it at once: the next call may change it. std::runtime_error
// outside initializeCurrentColorTable .. finalizeCurrentColorTable.
TColorTable *getCurrentColorTable();
// The palette of getCurrentColorTable, or null outside its start-up and shutdown steps.
const TRGBTable8 *currentColorTableOrNull();

// Start-up and shutdown steps creating and freeing the shared table. The start-up step also
// connects the shared drawing colours (created before it) to the current project; the shutdown
// step disconnects them.
void initializeCurrentColorTable();
void finalizeCurrentColorTable();
