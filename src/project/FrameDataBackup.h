#pragma once

// The backups of the active frame (colour and alpha plane) that painting tools redraw from, the
// pixel-selection backup, the fixed background and frame clearing are members of TProject; their
// code lives in FrameDataBackup.cpp.
#include "project/Project.h"
