#pragma once

#include <cstdint>
#include <memory>

#include "core/Point.h"
#include "core/Rectangle.h"
#include "core/ToolSettings.h"
#include "image/TransformationMap.h"

class TFourPointTransformation;
class TFourPointTransformationProcessor;

// Follows a live four-point transformation and keeps its map up to date; remembers the state of
// the last update so that a move that changes nothing on the pixel grid, or only shifts the quad
// by whole pixels, does not recompute the map. Held through std::shared_ptr.
class TBaseFourPointTransformationProvider : public ITransformationProvider {
public:
    // The transformation is borrowed and must outlive the provider.
    explicit TBaseFourPointTransformationProvider(TFourPointTransformation &fourPointTransformation);
    ~TBaseFourPointTransformationProvider() override;
    TBaseFourPointTransformationProvider(const TBaseFourPointTransformationProvider &) = delete;
    TBaseFourPointTransformationProvider &operator=(const TBaseFourPointTransformationProvider &) = delete;

    // The provider's own map, valid until the next update.
    TTransFormationMap *getTransFormationMap() override;
    TPoint getTargetPosition() override;
    TRectangle getTargetLimit() override;
    // With a limit cutting the left or top side: the clipped part's top-left with the map's size.
    TRectangle getEffectiveTargetArea() override;
    // Without the memory for the map the quad's last mapped state stays the one compared with;
    // the owner puts the quad back to it.
    bool update(const TRectangle &targetLimit, bool force) override;
    bool isOutOfMemory() const override { return FOutOfMemory; }
    // CRC-32 of the floored corners; ignoreShiftOnly makes them relative to the floored top-left.
    uint32_t getHash(bool ignoreShiftOnly) override;

protected:
    // area is relative to the quad's bounding area (top-left (0, 0)); false, the map unchanged,
    // without the memory for it.
    virtual bool updateTransformationMap(const TRectangle &area);

    std::unique_ptr<TFourPointTransformationProcessor> FFourPointTransformationProcessor;
    std::unique_ptr<TTransFormationMap> FTransformationMap;
    TFourPointTransformation &FFourPointTransformation;
    std::unique_ptr<TFourPointTransformation> FPreviousFourPointTransformation;
    TRectangle FTargetLimit;
    bool FOutOfMemory = false;
};

class TFreeFourPointTransformationProvider : public TBaseFourPointTransformationProvider {
public:
    TFreeFourPointTransformationProvider(TFourPointTransformation &fourPointTransformation,
                                         TTransformationType transformationType);

    TTransformationType tranformationType() const { return FTranformationType; }

protected:
    // An untransformed quad empties the map: consumers place the source as it is.
    bool updateTransformationMap(const TRectangle &area) override;

private:
    TTransformationType FTranformationType;
};
