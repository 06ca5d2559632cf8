#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QString>

#include "core/HashMap.h"
#include "core/Rectangle.h"
#include "tilemap/Tile.h"

class ITileLibrary;
class TProject;
class TTileMap;

// Tile index -> tile index; the records add every tile index they touch as key and value.
using TTouchedTileIndexes = THashMap<int32_t, int32_t>;

// What undo records need of a project's tile-map engine. The engine implements it and registers
// a resolver; a project the resolver does not answer for has nothing a record could change.
class ITileEngineAccess {
public:
    virtual ~ITileEngineAccess() = default;
    // The engine's library; null when it has none.
    virtual ITileLibrary *getTileLibrary() const = 0;
    // The layer's map mapIdx; null when the layer has no such map (never throws).
    virtual TTileMap *getTileMap(const QString &layerId, int32_t mapIdx) const = 0;
    // Writes the cells of map into the layer's map mapIdx with its top-left cell at (x, y).
    virtual void applyMap(const QString &layerId, int32_t mapIdx, int32_t x, int32_t y, const TTileMap &map) = 0;
};

// The project's engine, or null when it has none.
using TTileEngineAccessResolver = std::function<ITileEngineAccess *(TProject &project)>;
// Replaces the resolver; an empty one removes it.
void registerTileEngineAccessResolver(TTileEngineAccessResolver resolver);
ITileEngineAccess *resolveTileEngineAccess(TProject *project);

// ---------------------------------------------------------------------------------------------
// Tile library records

// One recorded change of a project's tile library, replayed backwards (undo) or forwards (redo).
// The project is borrowed: once it is closed the record does nothing.
class TTileLibraryModification {
public:
    explicit TTileLibraryModification(TProject *project);
    virtual ~TTileLibraryModification();
    TTileLibraryModification(const TTileLibraryModification &) = delete;
    TTileLibraryModification &operator=(const TTileLibraryModification &) = delete;

    virtual bool isEmpty() const { return false; }
    // reverse = true undoes, false redoes.
    virtual void applyModifications(bool reverse) = 0;
    virtual void collectTouchedTileIndexes(TTouchedTileIndexes &indexes) const;

    bool projectExists() const;
    TProject *project() const { return FProject; }

protected:
    // The library to change, or null when the record must do nothing (empty, project closed,
    // no engine or library).
    ITileLibrary *targetLibrary() const;

private:
    TProject *FProject;
};

// A tile appended at the end of the library.
class TTileAddition final : public TTileLibraryModification {
public:
    TTileAddition(TProject *project, const TTile &tile);
    ~TTileAddition() override;
    void applyModifications(bool reverse) override;
    const TTile &tile() const { return *FTile; }

private:
    std::unique_ptr<TTile> FTile;
};

class TTileInsertion final : public TTileLibraryModification {
public:
    TTileInsertion(TProject *project, const TTile &tile, int32_t position);
    ~TTileInsertion() override;
    void applyModifications(bool reverse) override;

private:
    std::unique_ptr<TTile> FTile;
    int32_t FPosition;
};

class TTileDeletion final : public TTileLibraryModification {
public:
    TTileDeletion(TProject *project, const TTile &tile, int32_t position);
    ~TTileDeletion() override;
    void applyModifications(bool reverse) override;

private:
    std::unique_ptr<TTile> FTile;
    int32_t FPosition;
};

class TTileMovement final : public TTileLibraryModification {
public:
    TTileMovement(TProject *project, int32_t positionFrom, int32_t positionTo);
    void applyModifications(bool reverse) override;

private:
    int32_t FPositionFrom;
    int32_t FPositionTo;
};

// The pixels of one tile before and after.
class TTileModification final : public TTileLibraryModification {
public:
    TTileModification(TProject *project, int32_t tileIndex, const TTile &initialTile, const TTile &newTile);
    ~TTileModification() override;
    void applyModifications(bool reverse) override;
    void collectTouchedTileIndexes(TTouchedTileIndexes &indexes) const override;

    int32_t tileIndex() const { return FTileIndex; }
    const TTile &initialTile() const { return *FInitialTile; }
    const TTile &newTile() const { return *FNewTile; }

private:
    int32_t FTileIndex;
    std::unique_ptr<TTile> FInitialTile;
    std::unique_ptr<TTile> FNewTile;
};

// A whole library replaced (optimisation, import).
class TOverallModification final : public TTileLibraryModification {
public:
    TOverallModification(TProject *project, ITileLibrary &initialLibrary, ITileLibrary &newLibrary);
    ~TOverallModification() override;
    void applyModifications(bool reverse) override;
    void collectTouchedTileIndexes(TTouchedTileIndexes &indexes) const override;

private:
    std::unique_ptr<ITileLibrary> FInitialLibrary;
    std::unique_ptr<ITileLibrary> FNewLibrary;
};

// The library records of one user action, in recording order; producers append to the list.
class TTileLibraryModificationRecorder {
public:
    TTileLibraryModificationRecorder();
    ~TTileLibraryModificationRecorder();
    TTileLibraryModificationRecorder(const TTileLibraryModificationRecorder &) = delete;
    TTileLibraryModificationRecorder &operator=(const TTileLibraryModificationRecorder &) = delete;

    std::vector<std::unique_ptr<TTileLibraryModification>> &modificationEntries() { return FModificationEntries; }
    const std::vector<std::unique_ptr<TTileLibraryModification>> &modificationEntries() const
    {
        return FModificationEntries;
    }
    bool isEmpty() const { return FModificationEntries.empty(); }
    void collectTouchedTileIndexes(TTouchedTileIndexes &indexes) const;
    // Undo: the records last to first with reverse set; redo: first to last.
    void applyModifications(bool reverse);

private:
    std::vector<std::unique_ptr<TTileLibraryModification>> FModificationEntries;
};

// Does change to every tile of the library and records each tile it changes, all or nothing: the
// records are made from copies before any tile of the library changes, so change must not need
// memory of its own. False, with no tile changed and nothing recorded, when the copies cannot be
// had.
bool changeEveryTile(TProject &project, ITileLibrary &library, TTileLibraryModificationRecorder &recorder,
                     const std::function<void(TTile &)> &change);

// ---------------------------------------------------------------------------------------------
// Tile map records

// One recorded change of the maps of a layer, addressed by project, layer id and map index so
// that it survives the maps being recreated.
class TMapModification {
public:
    TMapModification(TProject *project, const QString &layerId, int32_t mapIdx);
    virtual ~TMapModification();
    TMapModification(const TMapModification &) = delete;
    TMapModification &operator=(const TMapModification &) = delete;

    virtual bool isEmpty() const { return false; }
    virtual void applyModifications(bool reverse) = 0;
    virtual void collectTouchedTileIndexes(TTouchedTileIndexes &indexes) const;

    bool projectExists() const;
    TProject *project() const { return FProject; }
    const QString &layerId() const { return FLayerId; }
    int32_t mapIdx() const { return FMapIdx; }

protected:
    // The engine whose map the record changes, or null when it must do nothing (empty, project
    // closed, no engine, no such map).
    ITileEngineAccess *targetEngine() const;

private:
    TProject *FProject;
    QString FLayerId;
    int32_t FMapIdx;
};

// The smallest rectangle of a map that changed, before and after.
class TMapAreaModification final : public TMapModification {
public:
    // Compares the maps over areaToCheck (cells) and keeps copies of the smallest differing part;
    // nothing (an empty record) when they agree there or differ in size.
    TMapAreaModification(TProject *project, const QString &layerId, int32_t mapIdx, const TTileMap &previousMap,
                         const TTileMap &newMap, const TRectangle &areaToCheck);
    ~TMapAreaModification() override;
    bool isEmpty() const override { return FPreviousMapData == nullptr; }
    // The maps differ, but their copies could not be made (memory): the record is empty.
    bool incomplete() const { return FIncomplete; }
    void applyModifications(bool reverse) override;
    // (FX, FY, size of the copy); the empty rectangle for an empty record.
    TRectangle getArea() const;

    const TTileMap *previousMapData() const { return FPreviousMapData.get(); }
    const TTileMap *newMapData() const { return FNewMapData.get(); }

private:
    int32_t FX = 0;
    int32_t FY = 0;
    std::unique_ptr<TTileMap> FPreviousMapData;
    std::unique_ptr<TTileMap> FNewMapData;
    bool FIncomplete = false;
};

// One changed cell: 16 bytes.
struct TTileInMapEntry {
    int32_t x;
    int32_t y;
    TTileReference previousState;
    TTileReference newState;
};
static_assert(sizeof(TTileInMapEntry) == 16);

// Single cells before and after. Both directions set the cells in recording order, so a record
// holds each cell once.
class TMapEntriesModification final : public TMapModification {
public:
    TMapEntriesModification(TProject *project, const QString &layerId, int32_t mapIdx);
    ~TMapEntriesModification() override;
    bool isEmpty() const override { return FTileInMapEntriesCount == 0; }
    void applyModifications(bool reverse) override;
    void collectTouchedTileIndexes(TTouchedTileIndexes &indexes) const override;

    void addTileMapEntryChange(int32_t x, int32_t y, const TTileReference &previousState,
                               const TTileReference &newState);
    int32_t tileInMapEntriesCount() const { return FTileInMapEntriesCount; }
    const TTileInMapEntry &tileInMapEntry(int32_t index) const { return FTileInMapEntries[size_t(index)]; }
    // Room for entries before the storage grows again (grows by 100 at a time).
    int32_t tileInMapEntriesCapacity() const { return int32_t(FTileInMapEntries.size()); }

private:
    std::vector<TTileInMapEntry> FTileInMapEntries;
    int32_t FTileInMapEntriesCount = 0;
};

// The map records of one user action, in recording order; producers append to the list.
class TTileMapModificationRecorder {
public:
    TTileMapModificationRecorder();
    ~TTileMapModificationRecorder();
    TTileMapModificationRecorder(const TTileMapModificationRecorder &) = delete;
    TTileMapModificationRecorder &operator=(const TTileMapModificationRecorder &) = delete;

    std::vector<std::unique_ptr<TMapModification>> &mapModificationEntries() { return FMapModificationEntries; }
    const std::vector<std::unique_ptr<TMapModification>> &mapModificationEntries() const
    {
        return FMapModificationEntries;
    }
    bool isEmpty() const { return FMapModificationEntries.empty(); }
    void collectTouchedTileIndexes(TTouchedTileIndexes &indexes) const;
    // Undo: the records last to first with reverse set; redo: first to last.
    void applyModifications(bool reverse);

private:
    std::vector<std::unique_ptr<TMapModification>> FMapModificationEntries;
};
