#pragma once

#include <cstdint>
#include <functional>

class TProject;

// Keeps the maps of a tile-map project in step with its frames and geometry: the project's frame
// inserts and removals, crop, rotation and flip, and the history's frame copies and moves.
// Registering twice replaces; unregistering leaves the project without maps to keep in step.
void registerTileMapStructureHooks();
void unregisterTileMapStructureHooks();

namespace TTileMapStructureHookAnswers {
// n maps before frame p in every layer of the project's engine; each new map describes its new
// frame (a copy of the map before it when the frame equals the frame before it). False, maps
// unchanged, when they cannot be made; true without an engine.
bool insertTileMaps(TProject &project, int32_t frameIndexToInsertBefore, int32_t count);
// Every map gets this size in tiles (the project's size follows the canvas; the cells are the
// caller's to restore or rebuild), in two steps: the maps are made (an empty answer without the
// memory, nothing changed), and the answer, called, puts them in place. Without an engine the
// answer does nothing.
std::function<void()> prepareMapSize(TProject &project, int32_t mapWidth, int32_t mapHeight);
// New map size in tiles; the maps are rebuilt from the frames.
std::function<void()> prepareResizeMaps(TProject &project, int32_t mapWidth, int32_t mapHeight);
} // namespace TTileMapStructureHookAnswers
