#pragma once

#include <cstdint>

class TProject;
class TProjectPreset;

// Turns a project into a tile map from a preset: the engine with the preset's tile size, the
// library's background colour (the project's transparent index, else the preset's background
// index), mirroring, then the maps cut from the canvas (turnCanvasIntoMaps) or rendered onto it;
// the snap grid and a box grid of the tile size. False when the engine cannot be made.
bool setUpTileMapProject(TProject &project, const TProjectPreset &projectPreset, bool turnCanvasIntoMaps);

// Lets the project manager's initTileMapProject reach setUpTileMapProject.
void registerTileMapProjectSetupHook();
void unregisterTileMapProjectSetupHook();
