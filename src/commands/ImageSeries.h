#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

class TProject;

// Single image files turned into animation frames: a new project with one frame per file, or
// frames added behind the current project's frames as one undo step.

// Names of files that hold only the alpha plane of another image ("walk.alpha.png"): ".alpha"
// right before a four-character extension.
bool isAlphaPlaneFileName(const QString &fileName);

// Loads the files (full names, in frame order) placed at (alignX, alignY) in their frames. With
// append and a current project, the frames go behind the project's frames (the alignment counts,
// the project keeps its size); otherwise a new project asks the user to confirm its size first.
// Files that cannot be read are reported and left out (first look) or leave their frame cleared.
// Answers the project that received the frames, null when nothing was loaded.
TProject *loadImageSeries(TProject *current, bool append, const QStringList &files, int32_t alignX, int32_t alignY);
