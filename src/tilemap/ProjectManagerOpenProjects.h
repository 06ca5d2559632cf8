#pragma once

// The tile maps reach the list of open projects (which sits below them, with the project files)
// through their own interface; this fills it with the program's list.

// Registers an adapter over projectManager() as the tile maps' open projects. It asks for the
// list on every call, so it answers "nothing open" once the list is gone.
void registerProjectManagerOpenProjects();
// Removes the adapter again (only when it is still the one registered).
void unregisterProjectManagerOpenProjects();
