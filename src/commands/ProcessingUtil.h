#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QString>
#include <QStringList>

#include "core/GlobalDefinitions.h"
#include "core/Point.h"
#include "core/Rectangle.h"
#include "image/FramePlanes.h"
#include "image/Scaling.h"

class TBitmapBrush;
class TGradient;
class TProcessedOperation;
class TProject;
class TProjectLayer;

// What the project commands need of the tool manager and the drawing framework, which sit above
// the commands. They register these at start-up; a missing member skips its step (no tool
// runs). The cursor refresh is the history's (TOperationUtil::refreshCursor).
struct TProcessingToolHooks {
    // The active tool, a temporary one included; tlUndefined for none.
    std::function<TToolIdentifier()> activeTool;
    std::function<void(TToolIdentifier toolId)> setActiveTool;
    // Releases a temporary tool, then stops (cancels) the running action of the active tool.
    std::function<void()> stopActiveTool;
    // Releases a temporary tool, else completes the running action of the active tool. False when
    // the tool could not complete it (it said why) and its work waits on.
    std::function<bool()> finishActiveTool;
};
// Replaces the hooks; empty hooks remove them.
void registerProcessingToolHooks(TProcessingToolHooks hooks);

// What the commands (project, layer-merging and colour commands) need of the tile-map engine, which
// sits above them. Without the hooks a tile-map project has 1 x 1 tiles, no connected projects, no
// sync mode, no maps to resize and a tile library that cannot be remapped, so the commands that
// need more refuse with their message.
struct TCommandTileMapHooks {
    // Whether every connected map project is open; with the flag the missing ones are reported.
    std::function<bool(TProject &project, bool sendMissingProjectsErrorEvent)> isAllConnectedProjectsLoaded;
    // Remaps every tile of the library from the previous palette of the project's selected colour
    // frame to its current one (to the gradient when given, keeping the library's background
    // index) and appends the recorded tile change to the project's history (the caller has a
    // combined operation open). With sync mode on it also renders the maps, connected projects
    // included, and marks the connected projects unsaved. False, with no tile changed, when the
    // memory for the change cannot be had.
    std::function<bool(TProject &project, const TGradient *gradient)> remapTileLibrary;
    // The engine works with connected map projects that a canvas rotation or flip would break.
    std::function<bool(TProject &project)> connectedProjectsInUse;
    // Sets the update mode "modify tiles" and answers the mode it replaced.
    std::function<int32_t(TProject &project)> beginModifyTiles;
    std::function<void(TProject &project, int32_t previousMode)> restoreUpdateMode;
    std::function<bool(TProject &project)> syncModeEnabled;
    // Brings tiles and maps in line with changed canvas pixels and answers the recorded change
    // (which undoes and redoes canvas and tiles together); null when nothing was recorded. Throws
    // std::bad_alloc (said) when a tile cannot be made: the pixels in the area then show the
    // unchanged tiles again.
    std::function<std::unique_ptr<TProcessedOperation>(TProject &project, const TRectangle &area,
                                                       const QStringList &layerIds,
                                                       const std::vector<int32_t> &frameIndexes)>
        updateFromCanvasChanges;
    std::function<TPoint(const TProject &project)> tileSize;
    // New map size in tiles, in two steps: the maps are made (an empty answer without the memory;
    // nothing changed), and the answer, called, puts them in place and rebuilds them.
    std::function<std::function<void()>(TProject &project, int32_t mapWidth, int32_t mapHeight)> prepareResizeMaps;
};
void registerCommandTileMapHooks(TCommandTileMapHooks hooks);
const TCommandTileMapHooks &commandTileMapHooks();

// The project-wide commands of the main window, the timeline, the palette window and the dialogs:
// canvas size, canvas rotation and flip, frame scrolling, pixel rows and columns, inserting and
// deleting frames, appending a brush as frames, and what every command does first (ending the
// running tool action, refusing with a message). Every command records itself in the project's
// history, so it can be undone.
class TProcessingUtil {
public:
    // --- tooling
    // Stops the active tool; the default tool becomes active with resetToDefaultTool, or when a
    // transformation tool was active.
    static void cancelAnyTooling(TProject *project, bool startCombinedOperation, bool resetToDefaultTool,
                                 bool keepFloatingSelection);
    // False when the active tool could not complete its work, which then waits on: a floating
    // block it transforms is not put down under it, and the caller goes no further.
    [[nodiscard]] static bool finishAnyTooling(TProject *project, bool startCombinedOperation);
    static bool isTransformationTool(TToolIdentifier toolId);

    // --- guards (on the current project; the argument when none is current). False after the
    // message was shown.
    static bool ensureSelectionForPatternDrawingOrComplain(TProject *project);
    static bool ensureSelectedLayersCanBeModifiedOrComplain(TProject *project);
    static bool denyFunctionAndComplainIfPatternDrawingEnabled(TProject *project);

    // --- commands
    // All or nothing: every layer's new planes are made before any layer changes. False, with the
    // layers, the selection and the history as they were, when they cannot be made (the caller
    // says so) or the undo data cannot be written (the undo record has said so: failureShown).
    static bool resize(TProject &project, int32_t width, int32_t height, TScaling::TResizeMode resizeMode,
                       TSampleMode sampleMode, bool dither, int32_t defaultFillColor, bool saveUndo,
                       bool *failureShown = nullptr);
    // Mirror or turn the selected pixels of the active frames (the whole frames without a
    // selection), or only the floating selection when one is active.
    static void flipFrames(TProject *project, TFlipMode mode);
    static void rotateFrames(TProject *project, TRotationMode mode);
    static void flipCanvas(TProject *project, TFlipMode mode);
    static void rotateCanvas(TProject *project, TRotationMode mode);
    static void scrollFrames(TProject &project, const std::vector<int32_t> &frameIndexes,
                             TFramePlanes::TScrollMode mode);
    static void modifyPixelColumn(TProject &project, int32_t x, bool insert, int32_t defaultBackgroundColor);
    static void modifyPixelRow(TProject &project, int32_t y, bool insert, int32_t defaultBackgroundColor);
    static void appendBrushAsFrameToActiveProject(TBitmapBrush &brush);
    static void insertFramesAfterActiveFrame(TProject &project, int32_t numberOfFrames, bool createCopies);
    static void deleteSelectedFrames(TProject &project);

private:
    static void modifyPixelLine(TProject &project, int32_t position, bool column, bool insert,
                                int32_t defaultBackgroundColor);
};

// Lets the history's operation utilities stop a running tool through TProcessingUtil and refresh
// the installed drawing framework's cursor; called once at start-up (tests call it themselves).
void registerProcessingUtilWithOperationUtil();
