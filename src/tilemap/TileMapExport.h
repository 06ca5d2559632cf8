#pragma once

#include <QString>

// What the export of maps and tile library (the engine's export members, TileMapExport.cpp)
// shares with its dialogs.

// A project, base or layer name made fit to be one part of a file name: path separators, control
// characters and ".." become "_", and so does a leading dot, so that the part can neither leave
// the destination folder nor hide the file.
QString exportFileNamePart(const QString &name);

// Whether path, once cleaned, lies inside folder (not the folder itself).
bool exportPathLiesInside(const QString &folder, const QString &path);

// --- post-processors the user allowed to run
// The export settings travel with a project file, so a received project could name any program.
// A post-processor therefore runs only once the user allowed that exact program (its absolute
// path), which is remembered per user in the settings store and never in a project.
bool isPostProcessorAllowed(const QString &programFile);
// Remembers the program as allowed; the export dialog calls it when the user picks a program.
void allowPostProcessor(const QString &programFile);
