#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include <QString>

#include "core/GlobalDefinitions.h"
#include "project/LayerEffects.h"

// Reads a palette file into table; false with error set when the file is unreadable or of no
// known palette format.
using TIndexAddPaletteFileLoader = std::function<bool(const QString &fileName, TRGBTable8 &table, QString &error)>;

// The palette-file reader is part of the file formats, registered at start-up; none (the
// default) makes every palette file fail with an error text.
void setIndexAddPaletteFileLoader(TIndexAddPaletteFileLoader loader);

// Shows the layer below through palette indices: wherever this layer and the next visible layer
// below are both opaque, the composed pixel becomes the colour of the lower layer's index (with
// this layer's index added, optionally kept inside colour groups) in the chosen palette. The
// layer's own pixels are not drawn.
class TIndexAddEffectRenderer : public TLayerEffectRenderer {
public:
    TIndexAddEffectRenderer(TProjectLayer *layer, TProject *project);

    QString getTypeIdentifier() const override;
    QString getCaption() const override;
    void writeSerializedOptions(TEffectOptionMap &optionList, const QString &baseKey) const override;
    void readSerializedOptions(const TEffectOptionMap &optionList, const QString &baseKey) override;
    void assignSettings(const TLayerEffectRenderer &other) override;
    void applyEffect(TBaseBitmap &destBitmap, int32_t destX, int32_t destY, const TRectangle &areaInProject,
                     int32_t frameIndex, bool useLayerOpacity) override;

    // Loads FPaletteFileName into FPalette once (again when forced), only with FUsePaletteFile.
    void loadPaletteFile(bool force);

    // The palette index shown for this layer's index a over the lower layer's index b.
    static int32_t calculateIndex(int32_t a, int32_t b, bool addIndices, bool grouping, int32_t groupSize,
                                  int32_t groupStart);

    bool FAddIndices = false;
    bool FGrouping = false;
    int32_t FGroupSize = 4;
    int32_t FGroupStart = 1;
    bool FReplacePalette = false;
    TRGBTable8 FPalette{};
    QString FPaletteFileName;
    bool FPaletteLoaded = false;
    bool FUsePaletteFile = false;
    QString FError;

private:
    TProjectLayer *findLayerBelow() const;
    void loadPaletteFileLocked(bool force);

    // Bands of the renderer reach the effect at once: the file palette is loaded and read under it.
    std::mutex FPaletteLock;
};

void registerIndexAddEffect();
