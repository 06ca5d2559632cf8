#pragma once

#include <cstdint>

#include <QString>

#include "core/Point.h"
#include "project/LayerEffects.h"

// The silhouette of the layer's frame, shifted by an offset, in one colour at a fixed opacity,
// drawn below the layer.
class TDropShadowEffectRenderer : public TLayerEffectRenderer {
public:
    TDropShadowEffectRenderer(TProjectLayer *layer, TProject *project);

    QString getTypeIdentifier() const override;
    QString getCaption() const override;
    void writeSerializedOptions(TEffectOptionMap &optionList, const QString &baseKey) const override;
    void readSerializedOptions(const TEffectOptionMap &optionList, const QString &baseKey) override;
    void assignSettings(const TLayerEffectRenderer &other) override;
    bool mayExceedBaseArea() const override;
    TRectangle getRequiredArea(const TRectangle &baseArea) const override;
    void applyEffect(TBaseBitmap &destBitmap, int32_t destX, int32_t destY, const TRectangle &areaInProject,
                     int32_t frameIndex, bool useLayerOpacity) override;

    // Hexadecimal text as the option files hold it: a character that is no hex digit counts as 0.
    static uint32_t hexTextToColor(const QString &text);

    TPoint FDisplayOffset{2, 2};
    int32_t FOpacity = 100;
    // Pixel value without alpha: blue in the low byte.
    uint32_t color = 0x808080;
};

void registerDropShadowEffect();
