#pragma once

// Connects the project, the history and the painting code below this folder to what a tile-map
// project's engine knows: alpha switched with the project, the palette and window layout name
// passed on to the connected projects, gradients passed on after their undo, the update mode
// (placing tiles fills with the brush), the backup of the active frame's map and the map copies
// of multi-layer undo. (The engine itself answers the TMAP records' cells.) Registering twice
// replaces; unregistering leaves the project behaving as one without tile maps. Called from
// registerTileMapEngineHooks().
void registerTileMapProjectAnswers();
void unregisterTileMapProjectAnswers();
