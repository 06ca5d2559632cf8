#pragma once

#include <cstdint>
#include <memory>

#include "core/BooleanMap.h"
#include "core/Set.h"

// The class of a pixel by its 3 x 3 neighbourhood (set = selected). Neighbours outside the map
// count as clear.
enum TDotType : uint8_t {
    dtOutside,          // clear, none of the eight neighbours set
    dtOutsideBorder,    // clear, a direct neighbour (left, right, above, below) set
    dtOutsideSatellite, // clear, no direct neighbour set, a diagonal one set
    dtInsideBorder,     // set, a direct neighbour clear
    dtInside,           // set, all eight neighbours set
    dtInsideSatellite   // set, all direct neighbours set, a diagonal one clear
};
using TDotTypes = TSet<TDotType, 8>;

enum TShapeType : uint8_t { stSquare, stCircle };

// What the selection-border commands do to the pixel selection.
enum TSelectionBorderModifcationMode : uint8_t { sbmmGrow, sbmmShrink, sbmmInsideBorder, sbmmOutsideBorder };

// One morphological pass over a map: prepare once, process for every pixel of the map's
// bounding rectangle grown by one, finalize once; outMap is the result. prepare answers false
// when what it builds cannot be allocated (the pass then stops).
class TOperation {
public:
    virtual ~TOperation() = default;
    virtual bool prepare(const TBooleanMap &inMap, TBooleanMap &outMap) = 0;
    virtual void process(const TBooleanMap &inMap, TBooleanMap &outMap, int32_t x, int32_t y, TDotType dotType) = 0;
    virtual void finalize(const TBooleanMap &inMap, TBooleanMap &outMap) = 0;
};

// Stamps a square or round shape centred on the pixels of the classes in FShapeDotTypes.
class TShapeBasedOperation : public TOperation {
public:
    // The sizes the operations accept; a size outside is brought to the nearest limit, since a
    // size below 1 would make a stamp of negative side.
    static constexpr int32_t minimumSize = 1;
    static constexpr int32_t maximumSize = 256;

    TShapeBasedOperation(int32_t size, TShapeType shapeType);
    // Builds the stamp.
    bool prepare(const TBooleanMap &inMap, TBooleanMap &outMap) override;
    // Stamps at (x, y) when the class is in FShapeDotTypes.
    void process(const TBooleanMap &inMap, TBooleanMap &outMap, int32_t x, int32_t y, TDotType dotType) override;

    // The stamp's side (2 x size - 1) and the stamp itself (built by prepare).
    int32_t size() const { return FSize; }
    const TBooleanMap &shape() const { return *FShape; }

protected:
    // Sets the stamp's pixels on outMap, centred on (x, y); parts outside are dropped.
    void stamp(TBooleanMap &outMap, int32_t x, int32_t y) const;

    int32_t FSize;
    TShapeType FShapeType;
    std::unique_ptr<TBooleanMap> FShape;
    TDotTypes FShapeDotTypes;
};

// The selection grown by size pixels.
class TOperationGrow : public TShapeBasedOperation {
public:
    TOperationGrow(int32_t size, TShapeType shapeType);
    bool prepare(const TBooleanMap &inMap, TBooleanMap &outMap) override;
    void finalize(const TBooleanMap &inMap, TBooleanMap &outMap) override;
};

// The selection shrunk by size pixels.
class TOperationShrink : public TShapeBasedOperation {
public:
    TOperationShrink(int32_t size, TShapeType shapeType);
    bool prepare(const TBooleanMap &inMap, TBooleanMap &outMap) override;
    void finalize(const TBooleanMap &inMap, TBooleanMap &outMap) override;
};

// The band of width size just inside the selection's edge.
class TOperationInsideBorder : public TShapeBasedOperation {
public:
    TOperationInsideBorder(int32_t size, TShapeType shapeType);
    bool prepare(const TBooleanMap &inMap, TBooleanMap &outMap) override;
    void finalize(const TBooleanMap &inMap, TBooleanMap &outMap) override;
};

// The band of width size just outside the selection's edge.
class TOperationOutsideBorder : public TShapeBasedOperation {
public:
    TOperationOutsideBorder(int32_t size, TShapeType shapeType);
    bool prepare(const TBooleanMap &inMap, TBooleanMap &outMap) override;
    void finalize(const TBooleanMap &inMap, TBooleanMap &outMap) override;
};

// The operation a selection-border command runs.
std::unique_ptr<TShapeBasedOperation> createSelectionBorderOperation(TSelectionBorderModifcationMode mode,
                                                                     int32_t size, TShapeType shapeType);

// Runs an operation over the bounding rectangle of a map's set pixels, grown by one pixel.
class TBooleanMapOperations {
public:
    // map is replaced by the result. An empty map or no operation leaves it as it is; so does a
    // result map that cannot be allocated (answers false then).
    bool process(TBooleanMap &map, TOperation *operation) const;
};
