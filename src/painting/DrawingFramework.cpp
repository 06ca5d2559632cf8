/*
 * Holds the application-wide framework pointer; replacing it does not free the previous one.
 */
#include "painting/DrawingFramework.h"

namespace {
IDrawingFramework *installedFramework = nullptr;
}

IDrawingFramework *getDrawingFramework() { return installedFramework; }

void setDrawingFramework(IDrawingFramework *framework) { installedFramework = framework; }
