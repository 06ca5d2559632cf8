#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QString>
#include <QStringList>

#include "core/GlobalDefinitions.h"
#include "core/Rectangle.h"
#include "tilemap/TileMapEngine.h"

class IOpenProjects;
class ITileLibrary;
class TBitmapBrush;
class TCombinedOperation;
class TGradient;
class TProcessedOperation;
class TProject;
class TTileLibraryModificationRecorder;
class TTileMapModificationRecorder;

// Turns changes of tile data into undoable operations: canvas changes of tile-map projects
// become tile changes (recorded while the engine makes them), recorders are replayed for undo
// and redo, and the tile commands that touch many tiles at once are recorded here. Stateless:
// every call works on the project it is given.
class TTileMapOperationBroker {
public:
    // The project list is kept for later use; nothing reads it yet. Borrowed, may be null.
    explicit TTileMapOperationBroker(IOpenProjects *projectManager);

    // --- canvas changes
    // modifiedArea may grow to the whole canvas when a tile changed (it may show anywhere).
    void processCanvasChange(TProject &project, const QString &layerId, int32_t frameIdx, TBitmapBrush *brushUsed,
                             TRectangle &modifiedArea, TCombinedOperation *combinedOperation);
    // Inclusive corners, in any order.
    void processCanvasChange(TProject &project, const QString &layerId, int32_t frameIdx, TBitmapBrush *brushUsed,
                             int32_t &startX, int32_t &startY, int32_t &endX, int32_t &endY,
                             TCombinedOperation *combinedOperation);
    // The whole canvas of the active layer's active frame, no brush.
    void processCanvasChange(TProject &project, TCombinedOperation *combinedOperation);
    // The same area on numFrames maps of the active layer from startFrameIdx (wrapping past the
    // last frame to the first), with one recorder pair.
    void processCanvasChange(TProject &project, int32_t startFrameIdx, int32_t numFrames,
                             const TRectangle &areaToProcess, TCombinedOperation *combinedOperation);
    void updateBrushSingleTileNumber(TProject &project, int32_t frameIdx, TBitmapBrush *brushUsed,
                                     const TRectangle &areaPickedUp);

    // --- replay (the project arguments are not read: each record knows its own project)
    void applyRecordedMapModifications(TTileMapModificationRecorder *tileMapModificationRecorder, TProject *project,
                                       bool reverse);
    void applyRecordedMapModifications(TTileMapModificationRecorder *tileMapModificationRecorder,
                                       const std::vector<TProject *> &projects, bool reverse);
    void applyRecordedLibraryModifications(TTileLibraryModificationRecorder *tileLibraryModificationRecorder,
                                           TProject *project, bool reverse);
    // Either recorder may be null.
    void renderModifiedMaps(TProject &project, TTileMapModificationRecorder *tileMapModificationRecorder,
                            TTileLibraryModificationRecorder *tileLibraryModificationRecorder);

    // --- tile commands (each appends its operation to the project's history)
    void optimize(TProject &project, TTileOptimization tileOptimization);
    void enableSyncMode(TProject &project, bool enable);
    void clearMaps(TProject &project, TFrameLayerSelection layerSelection, int32_t firstMap, int32_t lastMap);

    // The tile the brush stands for when it still matches it in the library, else 0xFFFF.
    static int32_t getSelectedBrushTileIndex(const TBitmapBrush *brush, ITileLibrary *tileLibrary);

    IOpenProjects *projectManager() const { return FProjectManager; }

private:
    // Undoes what the recorders hold (re-rendering it) and sends the operation's UI events.
    void revertModifications(TProject &project, std::unique_ptr<TTileMapModificationRecorder> &mapRecorder,
                             std::unique_ptr<TTileLibraryModificationRecorder> &libraryRecorder);
    // Packs non-empty recorders into an operation added to combinedOperation (dropped when that
    // is null: the caller records nothing then), re-renders and tells everyone. False when empty.
    bool finishCanvasChange(TProject &project, std::unique_ptr<TTileMapModificationRecorder> mapRecorder,
                            std::unique_ptr<TTileLibraryModificationRecorder> libraryRecorder,
                            TCombinedOperation *combinedOperation);

    IOpenProjects *FProjectManager;
};

// The one broker of the application: created at start-up, freed at shutdown.
void initializeTileMapOperationBroker(IOpenProjects *projectManager);
void finalizeTileMapOperationBroker();
// Null before initialisation and after finalisation.
TTileMapOperationBroker *tileMapOperationBroker();

// --- hook answers (commands and history hooks, registered by registerTileMapOperationBrokerHooks)
namespace TTileMapBrokerHookAnswers {
bool syncModeEnabled(TProject &project);
// The history's canvas hook: the broker's processCanvasChange on the application's broker.
void processCanvasChange(TProject &project, const QString &layerId, int32_t frameNumber, TBitmapBrush *brush,
                         TRectangle &area, TCombinedOperation *operation);
// Brings tiles and maps in line with changed canvas pixels of the given layers and frames (map
// numbers from 1) and answers the recorded change, which undoes and redoes canvas and tiles
// together; null when sync mode is off or nothing was recorded. A refused update is taken back
// whole: maps and library as before, and the canvas of the area drawn from them again.
std::unique_ptr<TProcessedOperation> updateFromCanvasChanges(TProject &project, const TRectangle &area,
                                                             const QStringList &layerIds,
                                                             const std::vector<int32_t> &frameIndexes);
// Remaps every library tile from the previous palette of the selected colour frame to the current
// one (to the gradient when given) and appends the recorded change to the project's history.
bool remapTileLibrary(TProject &project, const TGradient *gradient);
} // namespace TTileMapBrokerHookAnswers

// Creates the application's broker when there is none (and frees only one it created). The
// history's canvas hook and the command hooks are filled from TTileMapBrokerHookAnswers where
// those hooks are registered.
void registerTileMapOperationBrokerHooks();
void unregisterTileMapOperationBrokerHooks();
