#pragma once

#include <cstdint>

#include "core/Point.h"

class TProject;

// Connects the tile-map engine to the hooks the layers below it left for it: the project's
// engine slot, the history's connected-projects check and canvas hooks, the colour statistics'
// tile sheets and the undo records' engine access. Registering twice replaces; unregistering
// restores the behaviour without tile maps (engines already made stay valid).
void registerTileMapEngineHooks();
void unregisterTileMapEngineHooks();

// What the engine answers to the commands (whose hooks sit above this folder and are filled at
// start-up from these). A project without an engine answers as a project without tile maps.
namespace TTileMapHookAnswers {
bool connectedProjectsInUse(TProject &project);
bool syncModeEnabled(const TProject &project);
bool modifyTilesMode(const TProject &project);
// True without an engine: nothing is missing then.
bool isAllConnectedProjectsLoaded(TProject &project, bool sendMissingProjectsErrorEvent);
// 1 x 1 without an engine or a tile size.
TPoint tileSize(const TProject &project);
// Sets the update mode "modify tiles" and answers the one it replaced (-1 without an engine).
int32_t beginModifyTiles(TProject &project);
// A mode below 0 (nothing was replaced) or out of range is ignored.
void restoreUpdateMode(TProject &project, int32_t previousMode);
} // namespace TTileMapHookAnswers
