#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/ApplicationState.h"

class TBooleanMap;
class TFrame;
class TFramePlanes;
class TPixelSelection;
class TProject;
class TProjectLayer;

// A project in pattern drawing as its files hold it: the pattern cell alone, without its repeats.
// While the scope lives the project has the cell's size and pattern drawing is off; its layers,
// spare frame and pixel selection are copies of the top-left cell. The project's own planes and
// maps are only set aside, and the end of the scope puts back exactly those objects: it allocates
// nothing and cannot fail, so writing a file never changes the open project (cropping it and
// enlarging it again lost everything outside the first cell, and could fail half-way).
// A project without pattern drawing, or a tile-map project, is left alone.
//
// While the copies are in place the queued work of the program is held (TQueuedWorkHold): a
// save may show dialogs, whose event loop would otherwise run queued events, open queued files
// or run plug-in commands on the copies (their edits lost, or a layer added that the end of the
// scope does not know), or close a project the scope is still to put back.
class TPatternCellScope {
public:
    explicit TPatternCellScope(TProject &project);
    ~TPatternCellScope();
    TPatternCellScope(const TPatternCellScope &) = delete;
    TPatternCellScope &operator=(const TPatternCellScope &) = delete;

    // False when the cell copies could not be made: the project is then whole and unchanged, and
    // the caller writes nothing.
    bool ok() const { return FOk; }

private:
    TProject &FProject;
    bool FOk = true;
    bool FEngaged = false;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    std::vector<std::pair<TProjectLayer *, std::unique_ptr<TFramePlanes>>> FLayerPlanes;
    std::unique_ptr<TFramePlanes> FSpareFrame;
    std::unique_ptr<TPixelSelection> FPixelSelection;
    std::unique_ptr<TBooleanMap> FModificationMap;
    std::unique_ptr<TFramePlanes> FFixedBackground;
    std::unique_ptr<TFrame> FBackupColorFrame;
    std::unique_ptr<TFrame> FBackupAlphaFrame;
    // Declared last: it ends only after the destructor has put the project back.
    std::optional<TQueuedWorkHold> FHold;
};
