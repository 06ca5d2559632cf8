#pragma once

#include <cstdint>
#include <memory>

#include "core/Rectangle.h"
#include "core/ShiftState.h"

class IDrawingFramework;
class TCombinedOperation;
class TFloatingPixelDefinition;
class TFloatingPixelsOverlay;
class TFloatingSelectionCreateOperation;
class TProject;

// The actions on a project's floating selection. Everything does nothing (answers null or false)
// while the project's floating selection is inactive, and for a project without one.
//
// Placing and cutting work on pixels, except in a tile-map project whose engine places tiles and
// whose block carries tile maps: there whole tiles of the maps are placed or cleared.
class TFloatingSelectionUtils {
public:
    // --- placing (FloatingSelectionPlacement.cpp)
    // Writes the block into its layers (locked and missing ones left out, with one warning) and
    // answers the undo operation, widening modifiedArea by what changed. Null when every layer
    // is locked (error shown), the block lies wholly outside the project or memory is short.
    static std::unique_ptr<TCombinedOperation> placeToCanvas(TProject &project, TRectangle &modifiedArea);
    // The block's shape at its position becomes the project's pixel selection (switched on when
    // needed); with ovrrideBackup the selection is then backed up.
    static void applySelectionToProject(TProject &project, bool ovrrideBackup);
    // Clears the block's pixels (or tiles) out of the layers, filling layers without a
    // transparent colour with alternativeFillColor, and answers the undo operation. Null when
    // an undo record could not be written (reported): then nothing was cut.
    static std::unique_ptr<TCombinedOperation> cutOff(TProject &project, TFloatingPixelDefinition &floatingPixelDefinition,
                                                      uint8_t alternativeFillColor);

    // --- actions (FloatingSelectionActions.cpp)
    // Places and drops the block as one history step; with startCombinedOperation the history's
    // combined operation stays open for the caller's next operation (the caller closes it).
    static void fixate(TProject &project, bool startCombinedOperation, bool keepAsSelection);
    // Drops the block as one history step; false when there was none or the step could not be
    // recorded (reported), the block then still in place.
    static bool remove(TProject &project, bool keepAsSelection);
    // Lifts the selected pixels of the selected layers and frames; the applied operation, not yet
    // in the history, or null when nothing was lifted.
    static std::unique_ptr<TFloatingSelectionCreateOperation> createFromSelection(TProject &project, bool cut,
                                                                                  bool activateOverlay);
    // Undoes the block's creation (restoring cut pixels) and forgets it and what followed it.
    static void abort(TProject &project);
    // The cancel, remove, finish and move keys of a floating selection; true when the key was
    // used. drawingFramework may be null (no view updates then).
    static bool processKeyToggle(TProject &project, IDrawingFramework *drawingFramework, uint16_t key,
                                 TShiftState extraKeys, bool down);

    // --- shared by the above
    // The project's definition when it is active, else null.
    static TFloatingPixelDefinition *activeDefinition(TProject &project);
    // The layer stack's "projectFloatingSelection" overlay; null when the stack has none.
    static TFloatingPixelsOverlay *floatingOverlay(TProject &project);
    // No layer named by the block is an unlocked layer of the project.
    static bool isAllLayersLocked(TProject &project);
    // The error notification for a block whose layers are all locked.
    static void postAllLayersLockedError();
    // The warning that some layer of the block is locked.
    static void postSomeLayersLockedWarning();
};
