#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QString>
#include <QStringList>

#include "core/AppEventQueue.h"
#include "core/Grid.h"
#include "core/HashMap.h"
#include "core/Point.h"
#include "core/Rectangle.h"
#include "core/Set.h"
#include "history/LayerDataRecords.h"
#include "tilemap/TileModificationRecorders.h"

class ITileLibrary;
class TConnectedMapProjectEntry;
class TConnectedMapProjects;
class TBitmapBrush;
class TBooleanMap;
class TFrame;
class TItemMovement;
class TOperationHistoryEvent;
class TProject;
class TProjectLayer;
class TPropertyContainerFacade;
class TTileMap;
class TTileMapLayer;

enum TNewTilesEditMode : uint8_t { ntemCreateTiles, ntemMergeNewTiles, ntemReuseMatching };
enum TExistingTilesEditMode : uint8_t { etemModify, etemAutoPlaceMatching, etemDuplicateAndModify };
// TTileMapUpdateMode lives with the tiles (tilemap/Tile.h).
enum TTileIndexDisplayMode : uint8_t { tidmNone, tidmAll, tidmDuplicates, tidmBrush, tidmMirrored };
// Rebuild and optimisation: what optimize removes from the library.
enum TTileOptimizationMode : uint8_t { toRemoveDuplicateTiles, toRemoveUnusedTiles, toRemoveEmptyTiles };
using TTileOptimization = TSet<TTileOptimizationMode, 3>;

struct TExportSettings {
    QString tileLibraryFileType = QStringLiteral("png");
    bool oneImageFilePerTile = false;
    QString tileLibraryProjectUid;
    QString tileMapFileType = QStringLiteral("tmxmap");
    int32_t limitTilesPerLineInLibrary = 20;
    bool exportConnectedProjectMaps = true;
    QString destinationDirectory;
    QString baseFileName;
    QString tileLibraryFileName;
    bool executePostProcessor = false;
    QString postProcessorFile;

    // Every field equal, texts compared exactly.
    bool equals(const TExportSettings &other) const;
};

struct TTileSetDisplaySettings {
    bool useFixedTileColumns = false;
    bool markDuplicateTiles = true;
    bool markEmptyTiles = false;

    bool equals(const TTileSetDisplaySettings &other) const;
};

// Tile index -> anything; only the keys are read.
using TTileIndexDictionary = THashMap<int32_t, int32_t>;

// Sets the brush's tile number from the tile its pixels show. Lives with the tile-mapping
// utilities, which register it; until then brush changes only refresh the overlays.
using TUpdateBrushTileIndexHook = std::function<void(TBitmapBrush &brush, TProject &project)>;
void setUpdateBrushTileIndexHook(TUpdateBrushTileIndexHook hook);

// Lets undo records reach a project's engine through the project's engine slot. Call once at
// start-up (and in tests that need it); an empty slot answers null.
void registerTileMapEngineAccessResolver();

// Keeps a tile-map project's tile maps and tile library in step with its canvas. Each layer with
// frames has a TTileMapLayer: map i describes frame i, map 0 no frame. The library is shared with
// the engines of connected projects.
class TTileMapEngine final : public ITileEngineAccess, public ITileMapCellsProvider {
public:
    // Receives the events the engine reacts to; owned by the application event queue.
    class TEventHandler final : public TAppEventHandler {
    public:
        explicit TEventHandler(TTileMapEngine *engine) : FEngine(engine) {}
        ~TEventHandler() override;
        bool canProcess(TAppEvent &event) override;
        void process(TAppEvent &event) override;

    private:
        friend class TTileMapEngine;
        void processOperationHistoryEvent(TOperationHistoryEvent &event);
        // Null once the engine is gone.
        TTileMapEngine *FEngine;
    };

    // An empty engine with a new, uninitialised library; registers its handler with the
    // application event queue when that exists.
    TTileMapEngine();
    ~TTileMapEngine() override;
    TTileMapEngine(const TTileMapEngine &) = delete;
    TTileMapEngine &operator=(const TTileMapEngine &) = delete;

    // Binds the engine to the project, sizes the library and makes the maps of every layer with
    // frames. False for a missing project, a tile size below 1 x 1, a negative map size, or when a
    // layer's maps cannot be made.
    bool initialize(TProject *project, int32_t mapWidth, int32_t mapHeight, int32_t tileWidth, int32_t tileHeight,
                    bool alphaEnabled);

    // --- the map store
    // The id itself, or the active layer's id when it is empty (empty without one).
    QString determineLayerId(const QString &layerIdOrEmptyForActiveLayer) const;
    // An empty id means the active layer.
    TTileMapLayer *getTileMapsOfLayer(const QString &layerId) const;
    // Maps for every frame of the layer plus entry 0. False when the layer is not in the project
    // or its maps cannot be made (no entry is left behind then).
    bool addTileMapsForLayer(const QString &layerId);
    void removeMapsOfLayer(const QString &layerId);
    void removeAllMaps();
    bool duplicateLayer(const QString &sourceLayerId, const QString &destLayerId);
    void copyTileMapsOfLayer(const QString &fromLayerId, const QString &toLayerId);
    // An empty id means every layer with maps here (not the active layer).
    bool setLayerTileMapCount(const QString &layerId, int32_t tileMapCount);
    // The layer's map idx; null when the layer has no maps or no such map (index 0 included).
    TTileMap *getTileMap(const QString &layerId, int32_t idx) const override;
    // Frame mapIdx of the layer's colour plane, and of its alpha plane when it has one.
    void getFrames(const TProjectLayer &layer, int32_t mapIdx, TFrame *&colorFrame, TFrame *&alphaFrame) const;

    // --- pixel and cell coordinates (an engine without a tile size answers empty areas and 0, 0)
    TRectangle getTileArea(const TRectangle &pixelArea) const;
    TRectangle getPixelArea(const TRectangle &tileArea) const;
    TRectangle getTilePixelAreaFromFreePixelArea(const TRectangle &pixelArea) const;
    TPoint getTilePos(TPoint pixelPos) const;
    TPoint getTilePixelPosFromFreePixelPos(TPoint pixelPos) const;
    bool areaMatchesTileArea(const TRectangle &rectangle) const;

    // --- drawing maps into frames
    void renderMap(const QString &layerId, int32_t mapIdx);
    void renderMap(const TRectangle &pixelArea, const QString &layerId, int32_t mapIdx);
    // Only the cells whose tile index is a key of the dictionary.
    void renderMap(const TTileIndexDictionary &tileIndexesToRender, const QString &layerId, int32_t mapIdx);
    // A cell outside the map is skipped; an index the library lacks draws the empty tile.
    void renderTile(int32_t x, int32_t y, const TTileMap &map, TFrame &colorFrame, TFrame *alphaFrame) const;
    void renderMaps(bool connectedProjects);
    void renderMaps(const TTileIndexDictionary &tileIndexesToRender, bool connectedProjects);

    // --- library switches
    bool isAllowMirrorX() const;
    bool isAllowMirrorY() const;
    void setMirrorX(bool allow);
    void setMirrorY(bool allow);
    // A null library is ignored.
    void setTileLibrary(std::shared_ptr<ITileLibrary> tileLibrary);
    void setUnsavedChangesToAllProjects();
    // The library and every connected project switch, or (false: the memory cannot be had) none.
    bool enableAlpha(bool enable, int32_t alphaBitDepth);
    void disableAlpha() { enableAlpha(false, 8); }

    // --- ITileEngineAccess
    ITileLibrary *getTileLibrary() const override { return FTileLibrary.get(); }
    void applyMap(const QString &layerId, int32_t mapIdx, int32_t x, int32_t y, const TTileMap &map) override;

    // --- properties
    TProject *project() const { return FProject; }
    int32_t tileWidth() const { return FTileWidth; }
    int32_t tileHeight() const { return FTileHeight; }
    const std::shared_ptr<ITileLibrary> &tileLibrary() const { return FTileLibrary; }
    int32_t mapWidth() const { return FMapWidth; }
    int32_t mapHeight() const { return FMapHeight; }
    bool syncModeEnabled() const { return FSyncModeEnabled; }
    void setSyncModeEnabled(bool value) { FSyncModeEnabled = value; }
    bool duplicateModeEnabled() const { return FDuplicateModeEnabled; }
    void setDuplicateModeEnabled(bool value) { FDuplicateModeEnabled = value; }
    TNewTilesEditMode newTilesEditMode() const { return FNewTilesEditMode; }
    void setNewTilesEditMode(TNewTilesEditMode value) { FNewTilesEditMode = value; }
    TExistingTilesEditMode existingTilesEditMode() const { return FExistingTilesEditMode; }
    void setExistingTilesEditMode(TExistingTilesEditMode value) { FExistingTilesEditMode = value; }
    TTileMapUpdateMode updateMode() const { return FUpdateMode; }
    void setUpdateMode(TTileMapUpdateMode value) { FUpdateMode = value; }
    const TExportSettings &exportSettings() const { return FExportSettings; }
    void setExportSettings(const TExportSettings &value) { FExportSettings = value; }
    const TTileSetDisplaySettings &tileSetDisplaySettings() const { return FTileSetDisplaySettings; }
    void setTileSetDisplaySettings(const TTileSetDisplaySettings &value) { FTileSetDisplaySettings = value; }
    TTileIndexDisplayMode showTileIndexesOnCanvas() const { return FShowTileIndexesOnCanvas; }
    void setShowTileIndexesOnCanvas(TTileIndexDisplayMode value) { FShowTileIndexesOnCanvas = value; }
    TRectangle canvasPropagationArea() const { return FCanvasPropagationArea; }
    // --- tile grid
    // The canvas's cells (tile-sized, inbound): the snap grid of the project's tools.
    TGrid &grid() { return FGrid; }
    const TGrid &grid() const { return FGrid; }
    // --- end of tile grid

    // --- connected map projects (ConnectedMapProjects.cpp)
    TConnectedMapProjects &connectedMapProjects() const { return *FConnectedMapProjects; }
    // Opens the members not open yet; asks about members moved next to the host, drops missing ones.
    void loadConnectedProjects();
    void addConnectedProject(TProject *project);
    // A library of its own, so that later changes no longer reach the other members.
    void takeTileLibraryOwnership();
    void setConnectedProjects(const TConnectedMapProjects &newSettings, bool processChanges);
    void updateProjectFilename();
    TProject *findConnectedProject(const QString &uid) const;
    // Also makes every open member share this library.
    bool isAllConnectedProjectsLoaded(bool sendMissingProjectsErrorEvent);
    void removeOrphanConnectedProjects();
    void takeSettingsFromProject(TProject *otherProject);
    void forwardEditModeAttributes();
    void forwardPaletteChange();
    void forwardProjectSettings();
    void forwardWindowLayoutName();
    void forwardGradients();
    void forwardColorConstraints();
    void forwardExportSettings();
    void forwardSettings();

    // --- rebuild, optimisation and integrity check (TileMapEngineRebuild.cpp)
    // Points every cell of the map at a tile equal to its pixels, adding tiles where none fits
    // (tile 0 once the library is full). Recorders may be null. With failWithoutMemory, a tile
    // that cannot be had for want of memory throws std::bad_alloc instead of leaving the cell on
    // tile 0; every change made until then is in the recorders, so that replaying them
    // backwards takes the rebuild back.
    void rebuildMap(const QString &layerId, int32_t mapIdx, TTileMapModificationRecorder *mapRecorder,
                    TTileLibraryModificationRecorder *libraryRecorder, bool failWithoutMemory = false);
    void rebuildMaps(bool connectedProjects, TTileMapModificationRecorder *mapRecorder,
                     TTileLibraryModificationRecorder *libraryRecorder, bool failWithoutMemory = false);
    // Switching on rebuilds every connected map first; nothing happens unless every connected
    // project is loaded.
    void enableSyncMode(bool enable, TTileMapModificationRecorder *mapRecorder,
                        TTileLibraryModificationRecorder *libraryRecorder);
    // Shrinks the shared library and renumbers every connected map; everything it changes is
    // recorded, so replaying both recorders backwards restores library and cells.
    void optimize(TTileOptimization tileOptimization, TTileLibraryModificationRecorder &libraryRecorder,
                  TTileMapModificationRecorder &mapRecorder);
    void resolveUnknownTileMirrors(ITileLibrary &tileLibrary, TTileMapModificationRecorder *mapRecorder);
    // indexMap[old index] = new index, for every cell of every connected map. A cell whose canvas
    // no longer matches its new tile gets a tile of its own, recorded in libraryRecorder when one
    // is given.
    void remapTiles(const TTileIndexArray &indexMap, TTileMapModificationRecorder *mapRecorder,
                    TTileLibraryModificationRecorder *libraryRecorder = nullptr);
    // Adds the own project's cell counts per tile index (not reset first).
    void updateTileUsage(std::vector<int32_t> &tileUsageCounter) const;
    // Empty when every connected cell shows its canvas pixels, else the message of the first one
    // that does not.
    QString checkIntegrity();
    // The id optimize and checkIntegrity report progress under.
    static int32_t progressId();

    // --- map and tile editing (TileMapEngineEditing.cpp)
    // Map operations act on the maps of every layer of the own project that has frames.
    // Gives every layer a map before the index; when one cannot be had, the maps this call added
    // are taken back (every layer keeps its map count) and the answer is false.
    bool insertMap(int32_t indexToInsertBefore, bool copyPrevious);
    // Stops at the first failing insertMap.
    bool insertMaps(int32_t indexToInsertBefore, int32_t numberOfMapsToInsert, bool copyPrevious);
    void copyMaps(int32_t fromIndex, int32_t toIndex);
    void deleteMap(int32_t idx);
    void deleteMaps(int32_t mapIndexToRemoveFrom, int32_t numberOfMapsToRemove);
    void moveMaps(const TItemMovement &movement, bool reverse);
    // Map size in cells; maps whose size changes lose their cells. All or nothing: false, every
    // map as it was, without the memory.
    bool setMapSize(int32_t width, int32_t height);
    // setMapSize in two steps, for a change the frames take part in: the maps of the new size
    // first (false without the memory; nothing changes), then they take the old maps' places.
    // newMaps must come from prepareMapSize of this engine, with no map added or removed since.
    bool prepareMapSize(int32_t width, int32_t height, std::vector<std::unique_ptr<TTileMap>> &newMaps) const;
    void takeMapSize(int32_t width, int32_t height, std::vector<std::unique_ptr<TTileMap>> &newMaps) noexcept;
    // Keeps the cells of tileArea and rebuilds them from the (already cropped) frames.
    void cropMaps(const TRectangle &tileArea);
    // cropMaps in two steps, for a crop the frames take part in: the cut maps are made first
    // (false without the memory; nothing changes), then they take the old maps' places and the
    // cells are rebuilt. cutMaps must come from prepareCropMaps of this engine, unchanged since.
    bool prepareCropMaps(const TRectangle &tileArea, std::vector<std::unique_ptr<TTileMap>> &cutMaps) const;
    void takeCropMaps(const TRectangle &tileArea, std::vector<std::unique_ptr<TTileMap>> &cutMaps);
    // Every distinct map and every tile of the library turned, or (false, without the memory)
    // none.
    bool rotate(TRotationMode rotation);
    void flip(TFlipMode flipMode);
    void clearMapContents();

    // Tile operations change the shared library and renumber every cell of every connected
    // project, recording both for undo. They do nothing (insertTile answers false) unless every
    // connected project is loaded.
    bool insertTile(int32_t position, const TTile &tile, TTileMapModificationRecorder &tileMapModificationRecorder,
                    TTileLibraryModificationRecorder &tileLibraryModificationRecorder);
    void removeTile(int32_t position, TTileMapModificationRecorder &tileMapModificationRecorder,
                    TTileLibraryModificationRecorder &tileLibraryModificationRecorder);
    // The cells must no longer use the removed tiles (joinDuplicateTiles redirects them first).
    void removeTiles(std::vector<int32_t> indices, TTileMapModificationRecorder &tileMapModificationRecorder,
                     TTileLibraryModificationRecorder &tileLibraryModificationRecorder);
    void moveTile(int32_t startPosition, int32_t destPosition,
                  TTileMapModificationRecorder &tileMapModificationRecorder,
                  TTileLibraryModificationRecorder &tileLibraryModificationRecorder);
    // Points the cells of every tile equal to tileIndex (mirrorings allowed by the library) at the
    // lowest of them and removes the others.
    void joinDuplicateTiles(int32_t tileIndex, TTileMapModificationRecorder &tileMapModificationRecorder,
                            TTileLibraryModificationRecorder &tileLibraryModificationRecorder);
    // Renumbers (old -> new index) every frame map of every connected project; appends one
    // TMapEntriesModification per map, empty ones included.
    void relocateTileIndexes(const THashMap<int32_t, int32_t> &tileIndexRemapTable,
                             std::vector<std::unique_ptr<TMapModification>> &modifications);
    void relocateTileIndex(int32_t indexToReplace, int32_t replacement,
                           std::vector<std::unique_ptr<TMapModification>> &modifications);
    // Whether a frame map of any connected project uses the tile (the check always covers all of
    // them, whatever the flag).
    bool isTileUsed(int32_t tileIndex, bool allConnectedProjects = true);
    // Tiles 1 .. count - 1 no connected map uses, ascending.
    std::vector<int32_t> findUnusedTiles();
    // --- end of map and tile editing

    // --- export of maps and tile library (TileMapExport.cpp)
    // Writes the tile set, the maps and the file list into the destination folder of the export
    // settings, then runs the post-processor once the user has allowed that exact program. Empty
    // on success, else the error text of the first failing step (files written before it stay).
    QString exportAll();
    // The tile set under fileName with the image accessor's extension (or one image per tile
    // beside it) and, when tiles carry codes, the tile settings file. The names written are
    // appended to createdFiles (when given) relative to the folder of fileName.
    QString exportTileLibrary(const QString &fileName, QStringList *createdFiles);
    // The maps of the own or every connected project; names appended relative to the destination.
    QString exportMaps(QStringList &createdFiles);
    // A copy of the layer's map mapIdx, its cells renumbered through indexMap when given; null
    // when the layer has no such map.
    std::unique_ptr<TTileMap> createRearrangedTileMap(const QString &layerId, int32_t mapIdx,
                                                      const THashMap<int32_t, int32_t> *indexMap) const;
    void storeExportSettings(TPropertyContainerFacade &facade, const QString &section) const;
    void loadExportSettings(const TPropertyContainerFacade &facade, const QString &section);
    void storeTilesSetDisplaySettings(TPropertyContainerFacade &facade, const QString &section) const;
    void loadTileSetDisplaySettings(const TPropertyContainerFacade &facade, const QString &section);
    // --- end of export

    // --- canvas changes to tiles (TileMapEngineCanvas.cpp)
    // Decides, cell by cell over the painted area, which tile each painted cell shows from now on,
    // by the edit modes. False when the caller must revert the change: no map, nothing to do,
    // connected projects missing in modify mode, a declined many-tiles question or a full
    // library. preferredTileIndex 0xFFFF means none. Right after propagateCanvasChanges on the same
    // map, the cells inside the propagation's box that it neither painted nor spread to are skipped.
    // outOfMemory (when given) is set when a tile or the map's copy could not be made (said).
    bool updateAfterMapCanvasModification(const TRectangle &areaToUpdate, const TBooleanMap &changesMap,
                                          const QString &layerId, int32_t mapIdx, uint16_t preferredTileIndex,
                                          TTileMapModificationRecorder *tileMapModificationRecorder,
                                          TTileLibraryModificationRecorder *tileLibraryModificationRecorder,
                                          bool *outOfMemory = nullptr);
    // Copies what was painted into a cell to every cell of the same tile within
    // maxPropagationArea, and marks the copied pixels in changesMap.
    void propagateCanvasChanges(const TRectangle &areaWithModifications, const TRectangle &maxPropagationArea,
                                TBooleanMap &changesMap, const QString &layerId, int32_t mapIdx);
    TRectangle getPropagatedArea() const { return FCanvasPropagationArea; }
    TRectangle getPropagatedArea(const TRectangle &areaToJoin) const;

    // --- what the project asks of its engine (TileMapProjectHooks.cpp)
    // The TMAP records read and write the cells of the layer's map of that frame in place.
    bool getTileMapCells(const QString &layerId, int32_t frameIndex, TTileMapCells &cells) override;
    // The project's backup of the active frame's map, the engine's map size; created on first use.
    // Null when it cannot be had.
    TTileMap *ensureBackupTileMap();
    TTileMap *backupTileMap() const { return FBackupTileMap.get(); }
    void releaseBackupTileMap();
    // --- end of what the project asks

private:
    // The open projects of the group in list order; the own project always among them (first when
    // the list does not hold it).
    std::vector<TProject *> connectedProjects() const;
    // The entry names this engine's project (connected map projects).
    bool isOwnEntry(const TConnectedMapProjectEntry &entry) const;
    TTileMapEngine *engineOf(TProject *project);
    bool hasTileSize() const { return FTileWidth > 0 && FTileHeight > 0; }
    // One map of a connected project with the frames it stands for.
    struct TConnectedMap {
        TProject *project;
        TTileMapEngine *engine;
        TProjectLayer *layer;
        int32_t frameIndex;
        TTileMap *map;
        TFrame *colorFrame;
        TFrame *alphaFrame;
    };
    // Every map with a colour frame of the projects whose engines have a tile size, in project,
    // layer and frame order; a layer's shared map only once when onceForSharedMaps.
    std::vector<TConnectedMap> connectedMaps(const std::vector<TProject *> &projects, bool onceForSharedMaps);

    TProject *FProject = nullptr;
    std::shared_ptr<ITileLibrary> FTileLibrary;
    TObjectHashMap<QString, TTileMapLayer> FTileMapsPerLayer;
    int32_t FTileWidth = 0;
    int32_t FTileHeight = 0;
    int32_t FMapWidth = 0;
    int32_t FMapHeight = 0;
    bool FSyncModeEnabled = true;
    bool FDuplicateModeEnabled = false;
    TNewTilesEditMode FNewTilesEditMode = ntemCreateTiles;
    TExistingTilesEditMode FExistingTilesEditMode = etemModify;
    TTileMapUpdateMode FUpdateMode = tmumModifyTiles;
    TTileIndexDisplayMode FShowTileIndexesOnCanvas = tidmNone;
    TExportSettings FExportSettings;
    TTileSetDisplaySettings FTileSetDisplaySettings;
    TRectangle FCanvasPropagationArea;
    // The tile grid; initialize gives it the tile size.
    TGrid FGrid;
    // --- the last propagation (TileMapEngineCanvas.cpp)
    // The cells it painted or spread to, so that the update following it on the same map visits
    // those and not every cell of the bounding box. Valid from a propagation to the next update.
    struct TPropagationRecord {
        bool valid = false;
        QString layerId;
        int32_t mapIdx = 0;
        TRectangle tileArea;        // cells: bounding box of the painted and spread cells
        std::vector<uint8_t> cells; // 1 per painted or spread cell of tileArea, row by row
    };
    TPropagationRecord FLastPropagation;
    // --- end of the last propagation
    // Owned by the event queue once registered; null without a queue or once the queue freed it.
    TEventHandler *FEventHandler = nullptr;
    // The projects sharing the library (connected map projects); never null.
    std::unique_ptr<TConnectedMapProjects> FConnectedMapProjects;
    // The project's backup map (what the project asks of its engine).
    std::unique_ptr<TTileMap> FBackupTileMap;
};
