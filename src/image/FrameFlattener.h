#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QString>
#include <QStringList>

#include "image/FrameContainer.h"

class TBaseBitmap;
class TFrame;
class TFramePlanes;
class IProjectLayerStack;

// Changes a frame on its way out of a frame provider (for example scales it up).
class IFrameProcessor {
public:
    virtual ~IFrameProcessor() = default;

    // The size of a processed frame.
    virtual int32_t getOutWidth(int32_t inWidth) = 0;
    virtual int32_t getOutHeight(int32_t inHeight) = 0;
    // Writes the processed frame sourceIndex into frame destIndex of the destination, which
    // already has the output size.
    virtual void process(TFramePlanes &sourceFramePlanes, int32_t sourceIndex, TFramePlanes &destFramePlanes,
                         int32_t destIndex) = 0;
    // All frames.
    virtual void process(TFramePlanes &sourceFramePlanes, TFramePlanes &destFramePlanes) = 0;
};

// The frames of one layer, seen one frame at a time: an active frame whose colour and alpha
// frames are handed out (after an optional processor), and a way to write frames back. Nothing
// refreshes by itself: the working frame is rebuilt by refresh only.
class IFrameProvider {
public:
    virtual ~IFrameProvider() = default;

    // With ownsData the provider frees the planes (and a previously owned source it replaces).
    virtual void setSourceFramePlanes(TFramePlanes *sourceFramePlanes, bool ownsData) = 0;
    virtual TFramePlanes *getSourceFramePlanes() = 0;
    virtual int32_t getFrameCount() = 0;
    virtual TPlaneTypeSet getEnabledFramePlanes() = 0;
    // The working frame of that plane; null when the plane is absent.
    virtual TFrame *getFrame(TFrameContainerType planeType) = 0;
    virtual int32_t getActiveFrameIndex() = 0;
    virtual void setActiveFrameIndex(int32_t index) = 0;
    virtual int32_t getFrameWidth() = 0;
    virtual int32_t getFrameHeight() = 0;
    virtual int32_t getTransparentColorIndex() = 0;
    virtual void setTransparentColorIndex(int32_t index) = 0;
    virtual void setFrameProcessor(std::shared_ptr<IFrameProcessor> frameProcessor) = 0;
    virtual void store(TFramePlanes &targetFramePlanes, int32_t firstFrame, int32_t numFrames) = 0;
    virtual void refresh() = 0;
};

// Frame providers by layer id.
class ILayerDataProvider {
public:
    virtual ~ILayerDataProvider() = default;

    // Null when there are no frames for that layer.
    virtual std::shared_ptr<IFrameProvider> getFrames(const QString &layerId) = 0;
    virtual QStringList getLayerIds() = 0;
    virtual TPlaneTypeSet getEnabledFramePlanes() = 0;
    virtual int32_t getWidth() = 0;
    virtual int32_t getHeight() = 0;
    virtual void setFrameProcessor(std::shared_ptr<IFrameProcessor> frameProcessor) = 0;
    virtual void refresh() = 0;
};

// A frame provider over a frame planes object.
class TStandardFrameProvider : public IFrameProvider {
public:
    // Active index 1, no transparent colour, no processor, no source, empty working planes.
    TStandardFrameProvider();
    ~TStandardFrameProvider() override;
    TStandardFrameProvider(const TStandardFrameProvider &) = delete;
    TStandardFrameProvider &operator=(const TStandardFrameProvider &) = delete;

    void setSourceFramePlanes(TFramePlanes *sourceFramePlanes, bool ownsData) override;
    TFramePlanes *getSourceFramePlanes() override { return FSourceFramePlanes; }
    // 0 without a source.
    int32_t getFrameCount() override;
    TPlaneTypeSet getEnabledFramePlanes() override;
    // Frame 1 of that plane of the working planes.
    TFrame *getFrame(TFrameContainerType planeType) override;
    int32_t getActiveFrameIndex() override { return FActiveFrameIndex; }
    // An index outside 1 .. frame count is stored as 0 (no frame).
    void setActiveFrameIndex(int32_t index) override;
    // The working planes' size: the processed size when a processor is set.
    int32_t getFrameWidth() override;
    int32_t getFrameHeight() override;
    int32_t getTransparentColorIndex() override { return FTransparentColorIndex; }
    void setTransparentColorIndex(int32_t index) override { FTransparentColorIndex = index; }
    void setFrameProcessor(std::shared_ptr<IFrameProcessor> frameProcessor) override;
    // Writes the working frame of every frame firstFrame .. firstFrame + numFrames - 1 (cut at
    // the frame count) into the same frame number of the target.
    void store(TFramePlanes &targetFramePlanes, int32_t firstFrame, int32_t numFrames) override;
    // Rebuilds the working planes for the active frame.
    void refresh() override;

    bool isActiveFrameIndexValid();
    // The refresh without processor: a copy of the active source frame, or a cleared frame.
    void copyActiveFrameFromSource();

private:
    // The working frame for an invalid active index: the transparent colour (0 for none), alpha 0.
    void clearWorkingFrame();

    TFramePlanes *FSourceFramePlanes = nullptr;
    // Set when the provider owns the source (FSourceFramePlanes then points at it).
    std::unique_ptr<TFramePlanes> FOwnedSourceFramePlanes;
    int32_t FActiveFrameIndex = 1;
    int32_t FTransparentColorIndex = -1;
    std::unique_ptr<TFramePlanes> FActiveFramePlanes;
    std::shared_ptr<IFrameProcessor> FFrameProcessor;
};

// One frame provider per layer, the top layer first (entry 0), the bottom layer last.
class TFrameProviderList : public std::vector<std::shared_ptr<IFrameProvider>> {
public:
    // Keeps the active index of entry 0 (nothing for an empty list).
    void saveActiveFrameIndex();
    // Unless the kept index is 0: every provider gets it back and refreshes.
    void restoreActiveFrameIndex();

private:
    int32_t FSavedActiveFrameIndex = 0;
};

// Offers one frame provider for one layer.
class TSingleLayerDataProvider : public ILayerDataProvider {
public:
    explicit TSingleLayerDataProvider(std::shared_ptr<IFrameProvider> frameProvider);

    // The provider, unless useActiveLayer is set with a layer stack whose active layer has
    // another id: then none.
    std::shared_ptr<IFrameProvider> getFrames(const QString &layerId) override;
    // One id: the active layer's with useActiveLayer and a layer stack, else the empty string.
    QStringList getLayerIds() override;
    TPlaneTypeSet getEnabledFramePlanes() override;
    int32_t getWidth() override;
    int32_t getHeight() override;
    void setFrameProcessor(std::shared_ptr<IFrameProcessor> frameProcessor) override;
    void refresh() override;

    bool useActiveLayer() const { return FUseActiveLayer; }
    void setUseActiveLayer(bool value) { FUseActiveLayer = value; }
    // Not owned; only the id of its active layer is read.
    IProjectLayerStack *layerStack() const { return FLayerStack; }
    void setLayerStack(IProjectLayerStack *value) { FLayerStack = value; }

private:
    // Empty when there is no layer stack or no active layer.
    QString activeLayerId() const;

    std::shared_ptr<IFrameProvider> FFrameProvider;
    bool FUseActiveLayer = false;
    IProjectLayerStack *FLayerStack = nullptr;
};

// Merges the frames of several layers into one image. The layers' opacity and blend modes play
// no part; only the transparency of the alpha frames or transparent colour indices does.
class TFrameFlattener {
public:
    // Frames firstFrame .. firstFrame + frameCount - 1 of all layers into target frames
    // 1 .. frameCount: by indices when every layer uses one palette and the target has no alpha
    // plane, else through true colour. An empty list throws std::out_of_range.
    static bool flatten(TFrameProviderList &frameLayers, TFramePlanes &target, int32_t firstFrame,
                        int32_t frameCount);
    // One frame of all layers into a bitmap of the providers' size.
    static void flatten(TFrameProviderList &frameLayers, TBaseBitmap &target, int32_t frameIndex);
    // True when a layer's colour frames do not share one palette or its root palette differs
    // from entry 0's.
    static bool requiresTrueColorFlattening(TFrameProviderList &frameLayers);
    // Lays one layer frame over the bitmap at (0, 0): with an alpha frame by its grey levels,
    // else with the transparent colour index fully transparent.
    static void drawFrameOnBitmap(TFrame &colorFrame, TFrame *alphaFrame, int32_t transparentColor,
                                  TBaseBitmap &bitmap);
    // False when the working bitmap cannot be sized.
    static bool flattenTrueColor(TFrameProviderList &frameLayers, TFramePlanes &target, int32_t firstFrame,
                                 int32_t frameCount);
    static bool flattenIndexed(TFrameProviderList &frameLayers, TFramePlanes &target, int32_t firstFrame,
                               int32_t frameCount);
    // Clears the bitmap and draws frame frameIndex of every layer, the bottom layer first; the
    // providers stay at frameIndex.
    static void mergeFrameIntoBitmap(TFrameProviderList &frameLayers, TBaseBitmap &bitmap, int32_t frameIndex);
};
