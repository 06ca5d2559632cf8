#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/GlobalDefinitions.h"
#include "core/Point.h"
#include "tilemap/Tile.h"

class TBooleanMap;
class TFrame;

// The ordered tiles that tile maps refer to by index. Index 0 is always the empty tile, whose
// top-left pixel is the background colour. Held with shared ownership (std::shared_ptr) by the
// engine, the canvas modification merger and undo records; connected projects share one object.
//
// Searches return the lowest matching index first, and at one index the first allowed
// orientation of none, mirrorX, mirrorY, both; the not-found result is index 0xFFFF.
class ITileLibrary {
public:
    virtual ~ITileLibrary() = default;

    virtual void initialize(int32_t tileWidth, int32_t tileHeight, bool alpha) = 0;
    virtual void assign(ITileLibrary &otherLibrary) = 0;
    // Every tile gets (or loses) its alpha plane, or (false, without the memory) none.
    virtual bool enableAlpha(bool enable, uint8_t transparentColor, int32_t alphaBitDepth) = 0;
    virtual void disableAlpha() = 0;
    // Frame form, whole library from index 0. An area outside the frames is not found.
    virtual TTileReference findMatchingTile(const TFrame &colorFrame, const TFrame *alphaFrame, TPoint sourcePos) = 0;
    // Frame form: lowest < 0 or >= count means 0; highest -1 or >= count means the last tile.
    virtual TTileReference findMatchingTile(const TFrame &colorFrame, const TFrame *alphaFrame, TPoint sourcePos,
                                            int32_t lowestIndex, int32_t highestIndex) = 0;
    // The changed pixels (mask in frame coordinates) laid over the empty tile, tile form from 0.
    virtual TTileReference findMatchingTile(const TFrame &colorFrame, const TFrame *alphaFrame,
                                            const TBooleanMap &changesMap, TPoint sourcePos) = 0;
    // Tile form: lowest -1 means 1, highest -1 means the last tile (others clamped); the searched
    // tile object itself is skipped. A lowest index below -1 throws std::out_of_range.
    virtual TTileReference findMatchingTile(TTile &tile, int32_t lowestIndex, int32_t highestIndex) = 0;
    // Tile form from index 0.
    virtual TTileReference findMatchingTile(TTile &tile) = 0;
    virtual std::vector<int32_t> findFirstMatchingTileIndices(const TFrame &colorFrame, const TFrame *alphaFrame) = 0;
    virtual std::vector<int32_t> findAllMatchingTileIndices(TTile &tile) = 0;
    virtual bool addTile(const TFrame &colorFrame, const TFrame *alphaFrame, TPoint sourcePos) = 0;
    // Appends a copy; false at the limit or without the memory for it.
    virtual bool addTile(const TTile &tile) = 0;
    // Takes the tile; on refusal (false, at the limit) the caller keeps it.
    virtual bool addTile(std::unique_ptr<TTile> &&tile) = 0;
    // Takes the tile and inserts it before index (0 .. count); on refusal the caller keeps it.
    virtual bool insertTile(int32_t index, std::unique_ptr<TTile> &&tile) = 0;
    // List move; indexes outside the library throw std::out_of_range.
    virtual void moveTile(int32_t startPosition, int32_t destinationPosition) = 0;
    // Every tile turned, or (false, without the memory) none.
    virtual bool rotateTiles(TRotationMode rotation) = 0;
    virtual void flipTiles(TFlipMode flipMode) = 0;
    // alphaTable is needed when the library has alpha. The caller owns the new frames; the alpha
    // frame stays null without alpha.
    virtual void createTileFrames(const TRGBTable8 &colorRgbTable, const TByteArray8 *alphaTable,
                                  std::unique_ptr<TFrame> &colorFrame, std::unique_ptr<TFrame> &alphaFrame,
                                  int32_t maxTilesPerLine) = 0;
    virtual void createTilesFromFrames(const TFrame &colorFrame, const TFrame *alphaFrame, int32_t numberOfTiles) = 0;
    virtual std::map<int32_t, int32_t> getArrangedTileIndices(const TFrame &colorFrame, const TFrame *alphaFrame) = 0;
    // Resized to the tile count.
    virtual void findDuplicateTiles(std::vector<TTileReference> &duplicates) = 0;
    virtual bool ambiguousTileRefreshRequired() const = 0;
    virtual void markAmbiguousTiles() = 0;
    virtual void removeTiles() = 0;
    virtual int32_t getTileCount() const = 0;
    // Null when out of range. The library keeps ownership.
    virtual TTile *getTile(int32_t index) const = 0;
    virtual void removeTile(int32_t index) = 0;
    virtual void removeTile(TTile *tile) = 0;
    // Not owning; each tile's tag is set to its index.
    virtual std::vector<TTile *> getTiles() = 0;
    virtual bool covers(ITileLibrary &otherLibrary) = 0;
    virtual void include(ITileLibrary &otherLibrary) = 0;
    virtual void append(ITileLibrary &otherLibrary) = 0;
    virtual void place(ITileLibrary &otherLibrary) = 0;
    virtual std::unique_ptr<TTile> createEmptyTile() const = 0;
    virtual TTile *getEmptyTile() const = 0;
    virtual uint8_t getBackgroundColor() const = 0;
    virtual void setBackgroundColor(uint8_t color) = 0;
    virtual int32_t getTileWidth() const = 0;
    virtual int32_t getTileHeight() const = 0;
    virtual bool getIsAlphaEnabled() const = 0;
    virtual bool getAllowMirrorX() const = 0;
    virtual void setAllowMirrorX(bool value) = 0;
    virtual bool getAllowMirrorY() const = 0;
    virtual void setAllowMirrorY(bool value) = 0;
    virtual QString getImageFileName() const = 0;
    virtual void setImageFileName(const QString &value) = 0;
    virtual QString getImageFileType() const = 0;
    virtual void setImageFileType(const QString &value) = 0;
    virtual int32_t getTilesPerLine() const = 0;
    virtual void setTilesPerLine(int32_t value) = 0;
    virtual bool getTilesHaveCodes() const = 0;
};

using ITileLibraryPtr = std::shared_ptr<ITileLibrary>;

// The library, with an index from content hash to tile indexes per orientation so that searches
// do not grow with the number of tiles. The index follows appends and content changes at once
// and is rebuilt on the next search after inserts, removals, moves and rotations.
class TTileLibrary final : public ITileLibrary, private ITileContentObserver {
public:
    // No tiles at all (initialize creates the empty tile), 8 x 8, no alpha, no mirroring.
    TTileLibrary();
    ~TTileLibrary() override;
    TTileLibrary(const TTileLibrary &) = delete;
    TTileLibrary &operator=(const TTileLibrary &) = delete;

    void initialize(int32_t tileWidth, int32_t tileHeight, bool alpha) override;
    void assign(ITileLibrary &otherLibrary) override;
    bool enableAlpha(bool enable, uint8_t transparentColor, int32_t alphaBitDepth) override;
    void disableAlpha() override;
    TTileReference findMatchingTile(const TFrame &colorFrame, const TFrame *alphaFrame, TPoint sourcePos) override;
    TTileReference findMatchingTile(const TFrame &colorFrame, const TFrame *alphaFrame, TPoint sourcePos,
                                    int32_t lowestIndex, int32_t highestIndex) override;
    TTileReference findMatchingTile(const TFrame &colorFrame, const TFrame *alphaFrame,
                                    const TBooleanMap &changesMap, TPoint sourcePos) override;
    TTileReference findMatchingTile(TTile &tile, int32_t lowestIndex, int32_t highestIndex) override;
    TTileReference findMatchingTile(TTile &tile) override;
    std::vector<int32_t> findFirstMatchingTileIndices(const TFrame &colorFrame, const TFrame *alphaFrame) override;
    std::vector<int32_t> findAllMatchingTileIndices(TTile &tile) override;
    bool addTile(const TFrame &colorFrame, const TFrame *alphaFrame, TPoint sourcePos) override;
    bool addTile(const TTile &tile) override;
    bool addTile(std::unique_ptr<TTile> &&tile) override;
    bool insertTile(int32_t index, std::unique_ptr<TTile> &&tile) override;
    void moveTile(int32_t startPosition, int32_t destinationPosition) override;
    bool rotateTiles(TRotationMode rotation) override;
    void flipTiles(TFlipMode flipMode) override;
    void createTileFrames(const TRGBTable8 &colorRgbTable, const TByteArray8 *alphaTable,
                          std::unique_ptr<TFrame> &colorFrame, std::unique_ptr<TFrame> &alphaFrame,
                          int32_t maxTilesPerLine) override;
    void createTilesFromFrames(const TFrame &colorFrame, const TFrame *alphaFrame, int32_t numberOfTiles) override;
    std::map<int32_t, int32_t> getArrangedTileIndices(const TFrame &colorFrame, const TFrame *alphaFrame) override;
    void findDuplicateTiles(std::vector<TTileReference> &duplicates) override;
    bool ambiguousTileRefreshRequired() const override { return FAmbiguousTileRefreshRequired; }
    void markAmbiguousTiles() override;
    void removeTiles() override;
    int32_t getTileCount() const override { return int32_t(FTiles.size()); }
    TTile *getTile(int32_t index) const override;
    void removeTile(int32_t index) override;
    void removeTile(TTile *tile) override;
    std::vector<TTile *> getTiles() override;
    bool covers(ITileLibrary &otherLibrary) override;
    void include(ITileLibrary &otherLibrary) override;
    void append(ITileLibrary &otherLibrary) override;
    void place(ITileLibrary &otherLibrary) override;
    std::unique_ptr<TTile> createEmptyTile() const override;
    TTile *getEmptyTile() const override;
    uint8_t getBackgroundColor() const override;
    void setBackgroundColor(uint8_t color) override;
    int32_t getTileWidth() const override { return FTileWidth; }
    int32_t getTileHeight() const override { return FTileHeight; }
    bool getIsAlphaEnabled() const override { return FAlphaEnabled; }
    bool getAllowMirrorX() const override { return FAllowMirrorX; }
    void setAllowMirrorX(bool value) override;
    bool getAllowMirrorY() const override { return FAllowMirrorY; }
    void setAllowMirrorY(bool value) override;
    QString getImageFileName() const override { return FImageFileName; }
    void setImageFileName(const QString &value) override { FImageFileName = value; }
    QString getImageFileType() const override { return FImageFileType; }
    void setImageFileType(const QString &value) override { FImageFileType = value; }
    int32_t getTilesPerLine() const override { return FTilesPerLine; }
    void setTilesPerLine(int32_t value) override { FTilesPerLine = value; }
    bool getTilesHaveCodes() const override;

private:
    // Content hash -> ascending entries index * 4 + orientation slot (none, X, Y, both): tile
    // index shows that content when drawn with that orientation. Ascending entries are the
    // search order of a plain scan.
    using THashIndex = std::unordered_map<uint32_t, std::vector<uint32_t>>;
    struct TIndexedHashes {
        uint32_t hashes[4] = {0, 0, 0, 0};
        bool indexed = false;
    };

    void tileContentChanged(TTile &tile) override;
    void invalidateDuplicateFlags();
    void invalidateIndex() { FIndexValid = false; }
    // Brings the hash index up to date (full rebuild or the changed tiles only).
    void updateIndex();
    void indexTile(int32_t index);
    void unindexTile(int32_t index);
    void adopt(TTile &tile);
    void appendOwned(std::unique_ptr<TTile> tile);
    // Candidates of the allowed orientations whose hash equals hash, in [low, high], in search
    // order; test answers whether a candidate really matches.
    template <typename Test>
    TTileReference searchIndex(uint32_t hash, int32_t low, int32_t high, const TTile *skip, Test &&test);

    std::vector<std::unique_ptr<TTile>> FTiles;
    int32_t FTileWidth = 8;
    int32_t FTileHeight = 8;
    bool FAlphaEnabled = false;
    bool FAllowMirrorX = false;
    bool FAllowMirrorY = false;
    QString FImageFileName;
    QString FImageFileType;
    int32_t FTilesPerLine = 0;
    bool FAmbiguousTileRefreshRequired = true;

    THashIndex FHashIndex;
    std::vector<TIndexedHashes> FIndexedHashes;
    // Position of each tile while the index is valid.
    std::unordered_map<const TTile *, int32_t> FTilePositions;
    // Tiles taken out of the index because their content changed, put back on the next search.
    std::vector<TTile *> FChangedTiles;
    bool FIndexValid = false;
};
