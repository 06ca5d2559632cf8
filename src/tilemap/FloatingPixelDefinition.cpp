/*
 * Holds a block of pixels lifted out of project layers and frames, or built from given planes, so
 * that it can be rotated, flipped, merged or copied apart from the project. A definition finds the
 * block's area and selection shape, then has its pixel data cut one layer per project layer, each
 * with its own frame provider. A setup call comes first: it releases the old block, and a failed
 * setup leaves the definition without one. Frame numbers are 1-based in the block and are mapped
 * to project frames, wrapping at the project's end. Definitions with a project uid are also found
 * through a registry and follow the project's active frame through events.
 */
#include "tilemap/FloatingPixelDefinition.h"

#include <QHash>

#include "core/AppEvents.h"
#include "core/BooleanMap.h"
#include "image/Frame.h"
#include "image/FrameContainer.h"
#include "image/FramePlanes.h"
#include "project/LayerUtils.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"
#include "tilemap/Tile.h"
#include "tilemap/TileMap.h"
#include "tilemap/TileMapEngine.h"

namespace {

// The live definitions of projects, by project uid.
QHash<QString, TFloatingPixelDefinition *> &definitionRegistry()
{
    // Built on the first call and shared by later ones. The pointers are not owned: the
    // definition's constructor enters itself and its destructor takes itself out.
    static QHash<QString, TFloatingPixelDefinition *> registry;
    return registry;
}

// Frame planes of the given planes and size with frameCount frames; null when they cannot be
// sized (a size beyond the frame limit counts as that too).
std::unique_ptr<TFramePlanes> makePlanes(TPlaneTypeSet planes, int32_t width, int32_t height, int32_t frameCount)
{
    auto result = std::make_unique<TFramePlanes>(false);
    try {
        if (!result->setDimensions(planes, width, height, frameCount))
            return nullptr;
        // New alpha frames read as grey levels like every alpha plane.
        if (result->contains(fctAlpha))
            result->setAlphaBitDepth(8);
    } catch (const std::exception &) {
        return nullptr;
    }
    return result;
}

} // namespace

// --- TFloatingPixelLayer ------------------------------------------------------------------------

TFloatingPixelLayer::TFloatingPixelLayer(const QString &layerId)
    : FFrameProvider(std::make_shared<TStandardFrameProvider>()), FLayerId(layerId)
{
}

TFloatingPixelLayer::~TFloatingPixelLayer() = default;

// mapIdx is used directly as the position in the list, which grows with null slots as needed. The
// project setup passes 1-based frame numbers, so slot 0 stays null there: the first map stored at
// 3 gives four slots, 0 to 2 being null.
bool TFloatingPixelLayer::setTileMapData(const TTileMap &sourceTileMap, int32_t mapIdx, const TRectangle &tileArea)
{
    if (mapIdx < 0)
        return false;
    if (FTileMaps.size() <= size_t(mapIdx))
        FTileMaps.resize(size_t(mapIdx) + 1);
    // The part is copied before the slot is touched, so a failed copy leaves an earlier map at
    // this index in place.
    std::unique_ptr<TTileMap> copy = sourceTileMap.getCopy(tileArea);
    if (!copy)
        return false;
    FTileMaps[size_t(mapIdx)] = std::move(copy);
    return true;
}

// Takes over frames, transparent index, tile maps, caption, blend mode and opacity. The layer id
// is not copied, since the caller gives it at construction, and neither are the active frame and
// the frame processor. The other layer must be a different object, because the own tile maps are
// cleared before its maps are read. After a false return the layer may be half filled and is to be
// dropped, as TFloatingPixelData::assign does.
bool TFloatingPixelLayer::assign(const TFloatingPixelLayer &otherFloatingPixelLayer)
{
    FTileMaps.clear();
    TStandardFrameProvider &other = *otherFloatingPixelLayer.FFrameProvider;
    TFramePlanes *otherPlanes = other.getSourceFramePlanes();
    // A source layer without planes gives an empty planes object here instead of null, so null can
    // stand for a failed allocation alone.
    std::unique_ptr<TFramePlanes> planes =
        otherPlanes ? makePlanes(otherPlanes->getFramePlanes(), otherPlanes->width(), otherPlanes->height(),
                                 otherPlanes->frameCount())
                    : std::make_unique<TFramePlanes>(false);
    if (!planes)
        return false;
    if (otherPlanes && !planes->assign(*otherPlanes))
        return false;
    // release() ends the unique_ptr's hold, so the planes belong to the provider from here on and
    // must not be deleted by this code.
    FFrameProvider->setSourceFramePlanes(planes.release(), true);
    FFrameProvider->setTransparentColorIndex(other.getTransparentColorIndex());
    for (const std::unique_ptr<TTileMap> &map : otherFloatingPixelLayer.FTileMaps) {
        // Null slots are copied as null so that each map keeps its position, which is its frame
        // number.
        if (!map) {
            FTileMaps.push_back(nullptr);
            continue;
        }
        std::unique_ptr<TTileMap> copy = map->clone();
        if (!copy)
            return false;
        FTileMaps.push_back(std::move(copy));
    }
    FCaption = otherFloatingPixelLayer.FCaption;
    FBlendModeId = otherFloatingPixelLayer.FBlendModeId;
    FOpacity = otherFloatingPixelLayer.FOpacity;
    return true;
}

// --- TFloatingPixelData -------------------------------------------------------------------------

TFloatingPixelData::TFloatingPixelData() = default;

TFloatingPixelData::~TFloatingPixelData()
{
    release();
}

// Puts the data back to the empty state. The setup overloads start from here, directly or through
// the overload that takes only sizes and indices, so nothing of an earlier block survives into a
// new one.
void TFloatingPixelData::release()
{
    FLayers.clear();
    FWidth = 0;
    FHeight = 0;
    FEnabledFramePlanes = TPlaneTypeSet{};
    FFrameIndices.clear();
    FFirstProjectFrameIndex = 0;
    FProjectFrameCount = 0;
    FActiveFrameIndex = 0;
}

// Sets size, frame numbers and planes but makes no layers; addLayer or the other overloads add
// them afterwards. The index list is copied before release() because release() clears
// FFrameIndices, and a reference to that same vector would be empty by the time it is used.
void TFloatingPixelData::setup(int32_t width, int32_t height, const std::vector<int32_t> &frameIndices,
                               TPlaneTypeSet enabledFramePlanes, int32_t firstProjectFrameIndex,
                               int32_t projectFrameCount)
{
    // The caller may pass this object's own indices.
    std::vector<int32_t> indices = frameIndices;
    release();
    FWidth = width;
    FHeight = height;
    FFrameIndices = std::move(indices);
    FEnabledFramePlanes = enabledFramePlanes;
    FFirstProjectFrameIndex = firstProjectFrameIndex;
    FProjectFrameCount = projectFrameCount;
}

// Cuts the area out of each project layer for each listed frame and clears what lies outside the
// selection. A null pixelSelection lifts the full area. On a failure within the layer loop the
// layers are dropped but size and frame numbers stay set, so the caller has to release the data,
// as TFloatingPixelDefinition::setup does.
bool TFloatingPixelData::setup(const TProjectLayer::TLayerList &projectLayers, TTileMapEngine *tileMapEngine,
                               const std::vector<int32_t> &projectFrameIndices, int32_t activeProjectFrame,
                               int32_t projectFrameCount, const TBooleanMap *pixelSelection, const TRectangle &area,
                               bool createTileMaps)
{
    release();
    if (projectLayers.empty() || projectFrameIndices.empty() || area.isEmpty())
        return false;
    std::unique_ptr<TBooleanMap> mask;
    if (pixelSelection) {
        mask = pixelSelection->createCopy(area);
        if (!mask || mask->width() != area.width || mask->height() != area.height) {
            // createCopy clips to the map: lay what it gave into a map of the area's full size.
            auto full = std::make_unique<TBooleanMap>();
            if (!full->resize(area.width, area.height, false))
                return false;
            if (mask)
                full->setValues(0, 0, *mask);
            mask = std::move(full);
        }
        // clearFrames wipes the positions set in the mask, so the selection is turned round: set
        // now means outside the selection.
        mask->invert();
    }
    FFirstProjectFrameIndex = projectFrameIndices.front();
    const TProjectLayer *firstLayer = projectLayers.front();
    // The plane types are those of the first layer. The indexed-colour fallback does not reach a
    // successful result, because the loop below fails for a null layer or one without planes.
    FEnabledFramePlanes = firstLayer && firstLayer->framePlanes() ? firstLayer->framePlanes()->getFramePlanes()
                                                                   : TPlaneTypeSet{fctIndexedColor};
    FFrameIndices = projectFrameIndices;
    FWidth = area.width;
    FHeight = area.height;
    FProjectFrameCount = projectFrameCount;
    const int32_t frameCount = static_cast<int32_t>(projectFrameIndices.size());
    // The same area in tile units, worked out once for the tile maps of every layer and frame.
    const TRectangle tileArea = createTileMaps && tileMapEngine ? tileMapEngine->getTileArea(area) : TRectangle{};

    auto fail = [this]() {
        FLayers.clear();
        return false;
    };
    for (TProjectLayer *projectLayer : projectLayers) {
        if (!projectLayer || !projectLayer->framePlanes())
            return fail();
        TFramePlanes &source = *projectLayer->framePlanes();
        std::unique_ptr<TFramePlanes> planes = makePlanes(source.getFramePlanes(), area.width, area.height, frameCount);
        if (!planes)
            return fail();
        auto layer = std::make_unique<TFloatingPixelLayer>(projectLayer->id());
        int32_t transparentColor = projectLayer->transparentColor();
        // -1 means that the layer has no transparent colour. An index not used by its pixels is
        // looked for instead, so that cleared pixels can be told from lifted ones.
        if (transparentColor == -1)
            transparentColor = source.findUnusedColorIndex();
        for (int32_t k = 1; k <= frameCount; ++k) {
            const int32_t projectFrame = projectFrameIndices[size_t(k - 1)];
            // A layer may have fewer frames than the project. With 4 source frames and project
            // frames 3, 4, 5 the third block frame is filled with the transparent colour, so every
            // layer ends up with the same number of frames.
            if (projectFrame >= 1 && projectFrame <= source.frameCount())
                source.copyFrame(projectFrame, *planes, k, area, TPoint(0, 0));
            else
                planes->clearFrame(k, transparentColor);
            // A frame without a tile map is passed over. Its slot is then null, or the list ends
            // before it.
            if (createTileMaps && tileMapEngine)
                if (const TTileMap *map = tileMapEngine->getTileMap(projectLayer->id(), projectFrame))
                    if (!layer->setTileMapData(*map, k, tileArea))
                        return fail();
        }
        if (mask)
            planes->clearFrames(*mask, transparentColor);
        const std::shared_ptr<TStandardFrameProvider> &provider = layer->frameProvider();
        provider->setSourceFramePlanes(planes.release(), true);
        // FFrameIndices still holds project frame numbers here, but the lookup uses only their
        // distance from the first one, so it gives the same result as after the renumbering below.
        // It is -1 when the active frame was not lifted.
        provider->setActiveFrameIndex(getFrameIndex(activeProjectFrame));
        provider->setTransparentColorIndex(transparentColor);
        provider->refresh();
        layer->setCaption(projectLayer->caption());
        layer->setBlendModeId(projectLayer->blendModeId());
        layer->setOpacity(projectLayer->opacity);
        FLayers.push_back(std::move(layer));
    }
    // Renumbers the frames so that the first is 1 and gaps stay: project frames 4, 5, 7 become 1,
    // 2, 4. With the first project frame 4, the third maps back to 4 + 4 - 1 = 7. The first value
    // is kept in a variable because the loop overwrites it in its first step.
    const int32_t first = FFrameIndices.front();
    for (int32_t &index : FFrameIndices)
        index = index - first + 1;
    return true;
}

// Makes a block of one layer from an area of the given planes, as merge does with its flattened
// frames. Source frame i goes to block frame i, whatever number frameIndices holds for it; those
// numbers serve only the mapping to project frames.
bool TFloatingPixelData::setup(const TFramePlanes &framePlanes, const QString &layerId,
                               const std::vector<int32_t> &frameIndices, int32_t firstProjectFrameIndex,
                               int32_t projectFrameCount, int32_t activeFrameIdx, const TRectangle &area,
                               int32_t transparentColor)
{
    // Has to run before frameCount() is read, as it sets the frame indices, and before the layer
    // is added, as it clears the layers.
    setup(area.width, area.height, frameIndices, framePlanes.getFramePlanes(), firstProjectFrameIndex,
          projectFrameCount);
    const int32_t frameCount = this->frameCount();
    std::unique_ptr<TFramePlanes> planes = makePlanes(framePlanes.getFramePlanes(), area.width, area.height, frameCount);
    if (!planes)
        return false;
    // copyFrame only reads its source but is not declared const.
    auto &source = const_cast<TFramePlanes &>(framePlanes);
    for (int32_t i = 1; i <= frameCount && i <= source.frameCount(); ++i)
        source.copyFrame(i, *planes, i, area, TPoint(0, 0));
    auto layer = std::make_unique<TFloatingPixelLayer>(layerId);
    layer->frameProvider()->setSourceFramePlanes(planes.release(), true);
    layer->frameProvider()->setTransparentColorIndex(transparentColor);
    FLayers.push_back(std::move(layer));
    // Also refreshes the provider, so the new layer needs no refresh of its own.
    setActiveFrameIndex(activeFrameIdx);
    return true;
}

// Copies the planes whole as a one-layer block with frames 1 to n and an empty layer id, so it is
// not tied to a project layer yet. harmonize or realignSingleLayer can give it an id later.
bool TFloatingPixelData::setup(const TFramePlanes &framePlanes, int32_t transparentColor)
{
    std::vector<int32_t> indices;
    for (int32_t i = 1; i <= framePlanes.frameCount(); ++i)
        indices.push_back(i);
    setup(framePlanes.width(), framePlanes.height(), indices, framePlanes.getFramePlanes(), 1,
          framePlanes.frameCount());
    auto planes = std::make_unique<TFramePlanes>(false);
    if (!planes->assign(framePlanes))
        return false;
    auto layer = std::make_unique<TFloatingPixelLayer>(QString());
    const std::shared_ptr<TStandardFrameProvider> &provider = layer->frameProvider();
    provider->setSourceFramePlanes(planes.release(), true);
    provider->setActiveFrameIndex(1);
    provider->setTransparentColorIndex(transparentColor);
    provider->refresh();
    FLayers.push_back(std::move(layer));
    return true;
}

// Size, frame count and plane types come from the data itself, so a setup must have run before.
// The new layer shows frame 1 until an active frame is set for the whole block.
bool TFloatingPixelData::addLayer(const QString &layerId, int32_t transparentColor)
{
    std::unique_ptr<TFramePlanes> planes = makePlanes(FEnabledFramePlanes, FWidth, FHeight, frameCount());
    if (!planes)
        return false;
    auto layer = std::make_unique<TFloatingPixelLayer>(layerId);
    const std::shared_ptr<TStandardFrameProvider> &provider = layer->frameProvider();
    provider->setSourceFramePlanes(planes.release(), true);
    provider->setActiveFrameIndex(1);
    provider->setTransparentColorIndex(transparentColor);
    provider->refresh();
    FLayers.push_back(std::move(layer));
    return true;
}

// Ids need not be unique, for example after removeLayerIds; the first match in layer order wins.
// The pointer stays owned by the data and is valid until its layers are cleared or replaced.
TFloatingPixelLayer *TFloatingPixelData::getLayer(const QString &layerId) const
{
    for (const std::unique_ptr<TFloatingPixelLayer> &layer : FLayers)
        if (layer->layerId() == layerId)
            return layer.get();
    return nullptr;
}

// The shared pointer keeps the provider alive even when the layer is dropped later. An unknown id
// gives null.
std::shared_ptr<IFrameProvider> TFloatingPixelData::getFrames(const QString &layerId)
{
    if (TFloatingPixelLayer *layer = getLayer(layerId))
        return layer->frameProvider();
    return nullptr;
}

QStringList TFloatingPixelData::getLayerIds()
{
    QStringList result;
    for (const std::unique_ptr<TFloatingPixelLayer> &layer : FLayers)
        result.append(layer->layerId());
    return result;
}

// One processor object is shared by the layers present now. Layers added later and copies made by
// assign do not get it.
void TFloatingPixelData::setFrameProcessor(std::shared_ptr<IFrameProcessor> frameProcessor)
{
    for (const std::unique_ptr<TFloatingPixelLayer> &layer : FLayers)
        layer->frameProvider()->setFrameProcessor(frameProcessor);
}

void TFloatingPixelData::refresh()
{
    for (const std::unique_ptr<TFloatingPixelLayer> &layer : FLayers)
        layer->frameProvider()->refresh();
}

// Cuts the tie to project layers while keeping layers and pixels. harmonize hands out ids again
// when none of them is found in a stack.
void TFloatingPixelData::removeLayerIds()
{
    for (const std::unique_ptr<TFloatingPixelLayer> &layer : FLayers)
        layer->setLayerId(QString());
}

// One new id can only be right for one layer, so a block with none or several is left as it is.
void TFloatingPixelData::realignSingleLayer(const QString &newId)
{
    if (FLayers.size() == 1)
        FLayers.front()->setLayerId(newId);
}

// A project frame outside the block gives -1, and that is what the providers then receive as their
// active frame.
void TFloatingPixelData::setActiveProjectFrameIndex(int32_t projectFrameIndex)
{
    FActiveFrameIndex = getFrameIndex(projectFrameIndex);
    refreshActiveFrame();
}

void TFloatingPixelData::setActiveFrameIndex(int32_t frameIndex)
{
    FActiveFrameIndex = frameIndex;
    refreshActiveFrame();
}

void TFloatingPixelData::refreshActiveFrame()
{
    for (const std::unique_ptr<TFloatingPixelLayer> &layer : FLayers) {
        layer->frameProvider()->setActiveFrameIndex(FActiveFrameIndex);
        layer->frameProvider()->refresh();
    }
}

// A block may run past the project's last frame and go on at the first. With 8 project frames, 9
// becomes 1. The count is subtracted once, so the position must not exceed twice the count. It
// comes in as 64 bits so that the sum cannot overflow before it is wrapped.
int32_t TFloatingPixelData::wrapProjectFrame(int64_t projectFrame) const
{
    if (projectFrame > FProjectFrameCount)
        projectFrame -= FProjectFrameCount;
    return static_cast<int32_t>(projectFrame);
}

// Takes a 1-based block frame and gives a project frame, or -1 outside the block. With first
// project frame 7, indices 1, 2, 3 and 8 project frames, the results are 7, 8 and 7 + 3 - 1 = 9,
// wrapped to 1.
int32_t TFloatingPixelData::getProjectFrameIndex(int32_t frameIdx) const
{
    if (frameIdx < 1 || frameIdx > frameCount())
        return -1;
    return wrapProjectFrame(int64_t(FFirstProjectFrameIndex) + FFrameIndices[size_t(frameIdx - 1)] -
                            FFrameIndices.front());
}

// The reverse of getProjectFrameIndex, found by trying each block frame, so gaps and wrapping need
// no rules of their own here. -1 means that the project frame is not in the block.
int32_t TFloatingPixelData::getFrameIndex(int32_t projectFrameIdx) const
{
    for (int32_t i = 1; i <= frameCount(); ++i)
        if (getProjectFrameIndex(i) == projectFrameIdx)
            return i;
    return -1;
}

// 0 stands for a block without frames. In a wrapped block the last project frame can be lower than
// the first, so the two must not be used as plain loop bounds.
int32_t TFloatingPixelData::lastProjectFrameIndex() const
{
    if (FFrameIndices.empty())
        return 0;
    return getProjectFrameIndex(frameCount());
}

// The list shares the layers' providers in layer order; no frames are copied, so a change made
// through it reaches the block.
std::unique_ptr<TFrameProviderList> TFloatingPixelData::getFrameProviders() const
{
    auto result = std::make_unique<TFrameProviderList>();
    for (const std::unique_ptr<TFloatingPixelLayer> &layer : FLayers)
        result->push_back(layer->frameProvider());
    return result;
}

// A deep copy: each layer gets its own planes and tile maps. If one layer fails, the layers are
// dropped but size and frame numbers stay, so the caller should release the data.
bool TFloatingPixelData::assign(const TFloatingPixelData &other)
{
    if (&other == this)
        return true;
    setup(other.FWidth, other.FHeight, other.FFrameIndices, other.FEnabledFramePlanes, other.FFirstProjectFrameIndex,
          other.FProjectFrameCount);
    for (const std::unique_ptr<TFloatingPixelLayer> &otherLayer : other.FLayers) {
        auto layer = std::make_unique<TFloatingPixelLayer>(otherLayer->layerId());
        if (!layer->assign(*otherLayer)) {
            FLayers.clear();
            return false;
        }
        FLayers.push_back(std::move(layer));
    }
    // Comes after the layers are in place, because it passes the frame to each provider and
    // refreshes it.
    setActiveFrameIndex(other.FActiveFrameIndex);
    return true;
}

// Fits the block to the project it is to go into, in two steps: first the layers get project layer
// ids if none of theirs is known there, then colours and transparent index are matched with those
// project layers.
void TFloatingPixelData::harmonize(const TProjectLayerStack &layerStack)
{
    bool anyMatches = false;
    for (const std::unique_ptr<TFloatingPixelLayer> &layer : FLayers)
        if (layerStack.getLayerById(layer->layerId()))
            anyMatches = true;
    // One known id is enough to keep them all. Otherwise ids are given out from the active layer
    // onwards. If a block of three layers meets only two project layers there, the third keeps its
    // unknown id and is passed over below.
    if (!anyMatches) {
        const TProjectLayer *target = layerStack.getActiveLayerWithFrames();
        QString id = target ? target->id() : QString();
        for (const std::unique_ptr<TFloatingPixelLayer> &layer : FLayers) {
            if (id.isEmpty())
                break;
            layer->setLayerId(id);
            id = layerStack.getNextLayerId(id, TProjectLayer::TLayerTypes{TProjectLayer::ltMultiFrame,
                                                                          TProjectLayer::ltSingleFrame});
        }
    }
    for (const std::unique_ptr<TFloatingPixelLayer> &layer : FLayers) {
        const TProjectLayer *projectLayer = layerStack.getLayerById(layer->layerId());
        if (!projectLayer || !projectLayer->framePlanes())
            continue;
        TStandardFrameProvider &provider = *layer->frameProvider();
        TFramePlanes *planes = provider.getSourceFramePlanes();
        if (!planes)
            continue;
        const int32_t projectTransparent = projectLayer->transparentColor();
        int32_t floatingTransparent = provider.getTransparentColorIndex();
        // Both sides have a transparent index but not the same one, so the block's transparent
        // pixels move to the project's index. -1 is ruled out first, since the cast to uint8_t
        // would turn it into 255.
        if (projectTransparent != -1 && floatingTransparent != -1 && floatingTransparent != projectTransparent) {
            if (TFrameContainer *colors = planes->getPlane(fctIndexedColor))
                colors->replace(uint8_t(floatingTransparent), uint8_t(projectTransparent));
            provider.setTransparentColorIndex(projectTransparent);
            // The remapping below must leave the new index alone, not the old one.
            floatingTransparent = projectTransparent;
        }
        const TFramePlanes &projectPlanes = *projectLayer->framePlanes();
        for (int32_t i = 1; i <= planes->frameCount(); ++i) {
            // Each block frame takes the palette of the project frame it stands for, wrapping
            // included. A frame with no counterpart in this layer keeps its own palette.
            const int32_t p = getProjectFrameIndex(i);
            if (p < 1 || p > projectPlanes.frameCount())
                continue;
            TFrame *frame = planes->getFrame(fctIndexedColor, i);
            const TFrame *projectFrame = projectPlanes.getFrame(fctIndexedColor, p);
            if (!frame || !projectFrame)
                continue;
            frame->setPalette(projectFrame->getRgbTablePtr(), fpsBackupCurrent);
            // The block has no transparent colour but the project layer has one. Pixels using that
            // index would vanish, so the index is freed first. The palette is then written again,
            // since the index must carry the project's colour before the pixels are remapped.
            if (floatingTransparent == -1 && projectTransparent != -1) {
                frame->freeIndex(projectTransparent);
                frame->setPalette(projectFrame->getRgbTablePtr(), fpsOnlyWriteCurrent);
                frame->remapColors(projectTransparent);
            } else {
                // A block with its own transparent colour keeps its look too: only that index
                // stays as it is.
                frame->remapColors(floatingTransparent);
            }
        }
        provider.refresh();
    }
}

bool TFloatingPixelData::rotate(TRotationMode rotation)
{
    // Every layer's turned frames are made before any layer turns: layers of mixed sizes would
    // be read past their ends.
    std::vector<TRotatedBlocks> blocks(FLayers.size());
    // The first pass only prepares. A false return here leaves every layer as it was, with the
    // prepared frames discarded.
    for (size_t i = 0; i < FLayers.size(); ++i)
        if (const TFramePlanes *planes = FLayers[i]->frameProvider()->getSourceFramePlanes();
            planes && !planes->prepareRotate(rotation, blocks[i]))
            return false;
    for (size_t i = 0; i < FLayers.size(); ++i) {
        IFrameProvider &provider = *FLayers[i]->frameProvider();
        if (TFramePlanes *planes = provider.getSourceFramePlanes()) {
            planes->takeRotate(rotation, blocks[i]);
            // The size is read back from the turned planes, so it need not be worked out from the
            // rotation.
            FWidth = planes->width();
            FHeight = planes->height();
        }
        provider.refresh();
    }
    // Without layers there are no planes to read the size from, so it is swapped by hand: 16 x 8
    // becomes 8 x 16, while a half turn keeps it.
    if (FLayers.empty() && rotation != rm180)
        std::swap(FWidth, FHeight);
    return true;
}

// Works in place and keeps the size. The selection map is not known here;
// TFloatingPixelDefinition::flip mirrors it along with the pixels.
void TFloatingPixelData::flip(TFlipMode flipMode)
{
    for (const std::unique_ptr<TFloatingPixelLayer> &layer : FLayers) {
        if (TFramePlanes *planes = layer->frameProvider()->getSourceFramePlanes())
            planes->flipFrames(flipMode);
        layer->frameProvider()->refresh();
    }
}

bool TFloatingPixelData::addAlpha()
{
    // Every layer's alpha plane is made before any layer takes its own: a layer that took it
    // would not come back by removing it again (its transparent entry turns white). Only the
    // alpha planes are asked for, so a block that fits beside them is not refused.
    std::vector<std::unique_ptr<TFrameContainer>> alphaPlanes(FLayers.size());
    for (size_t i = 0; i < FLayers.size(); ++i) {
        const TFramePlanes *planes = FLayers[i]->frameProvider()->getSourceFramePlanes();
        // The slot stays null for a layer without planes or with alpha already there; the second
        // pass tells the cases apart by it.
        if (!planes || planes->contains(fctAlpha))
            continue;
        alphaPlanes[i] = planes->prepareAlphaLayer(8);
        if (!alphaPlanes[i])
            return false;
    }
    for (size_t i = 0; i < FLayers.size(); ++i) {
        IFrameProvider &provider = *FLayers[i]->frameProvider();
        TFramePlanes *planes = provider.getSourceFramePlanes();
        if (!planes)
            continue;
        // Brings the index into the byte range: -1, no transparent colour, becomes 255.
        const int32_t transparentColor = provider.getTransparentColorIndex() & 0xFF;
        if (alphaPlanes[i])
            planes->takeAlphaLayer(std::move(alphaPlanes[i]), transparentColor);
        else
            planes->addAlphaLayerSmart(8, transparentColor); // in place: the plane is there
    }
    // Keeps the data's plane types in step with its layers, because addLayer and merge build their
    // planes from them. This is done for a block without layers too.
    FEnabledFramePlanes.include(fctAlpha);
    return true;
}

// Each layer's transparent index goes along as it is, -1 included. The plane types are updated
// afterwards so that later layers are made without alpha.
void TFloatingPixelData::removeAlpha()
{
    for (const std::unique_ptr<TFloatingPixelLayer> &layer : FLayers)
        if (TFramePlanes *planes = layer->frameProvider()->getSourceFramePlanes())
            planes->removeAlphaLayer(layer->frameProvider()->getTransparentColorIndex());
    FEnabledFramePlanes.exclude(fctAlpha);
}

// --- TFloatingPixelDefinition -------------------------------------------------------------------

bool TFloatingPixelDefinition::TLocalAppEventHandler::canProcess(TAppEvent &event)
{
    // Events of other kinds give null in the cast and are refused, as are events of other
    // projects. process relies on this check for its static_cast.
    auto *projectEvent = dynamic_cast<TProjectEvent *>(&event);
    return projectEvent && projectEvent->project() &&
           projectEvent->project()->uid() == FFloatingPixelDefinition->FProjectUid;
}

void TFloatingPixelDefinition::TLocalAppEventHandler::process(TAppEvent &event)
{
    auto &projectEvent = static_cast<TProjectEvent &>(event);
    // The definition may hold no block when the event arrives, so this is tested before the pixel
    // data is used.
    if (FFloatingPixelDefinition->isActive() && projectEvent.elements().contains(peActiveFrameChanged))
        FFloatingPixelDefinition->FPixelData->setActiveProjectFrameIndex(projectEvent.project()->getActiveFrameIndex());
}

// Without an event queue the block does not follow the project's active frame. An empty uid, as
// for a block with no project, is not registered. A later definition with the same uid takes the
// place of the earlier one in the registry.
TFloatingPixelDefinition::TFloatingPixelDefinition(const QString &projectUid) : FProjectUid(projectUid)
{
    if (isAppEventQueueInitialized())
        FLocalAppEventHandler = appEventQueue().addHandler(std::make_unique<TLocalAppEventHandler>(this));
    if (!FProjectUid.isEmpty())
        definitionRegistry().insert(FProjectUid, this);
}

TFloatingPixelDefinition::~TFloatingPixelDefinition()
{
    // The handler holds a raw pointer to this object, so it must go first. The queue may already
    // have been shut down by then.
    if (FLocalAppEventHandler && isAppEventQueueInitialized())
        appEventQueue().removeHandler(FLocalAppEventHandler);
    if (!FProjectUid.isEmpty()) {
        auto it = definitionRegistry().find(FProjectUid);
        // A newer definition may have taken over the uid; its entry must stay.
        if (it != definitionRegistry().end() && it.value() == this)
            definitionRegistry().erase(it);
    }
    release();
}

// Gives the definition registered last for the uid, or null. The caller does not own it and must
// not keep it beyond the definition's life.
TFloatingPixelDefinition *TFloatingPixelDefinition::findByProjectUid(const QString &projectUid)
{
    if (projectUid.isEmpty())
        return nullptr;
    return definitionRegistry().value(projectUid, nullptr);
}

// Leaves the definition without a block. Only its own share of the pixel data is given up, so
// another holder of the shared pointer keeps the data. FNothingToLift is left alone, so it can
// still be read after a failed setup.
void TFloatingPixelDefinition::release()
{
    FOffset = undefinedPoint;
    FSize = TPoint(0, 0);
    FSelectionMap.reset();
    FPixelDataRef.reset();
    FPixelData = nullptr;
    FCreatedByPaste = false;
    FSelectionMapGiven = false;
    FEnabled = true;
}

// FPixelData is a plain pointer to what FPixelDataRef holds, so the two must always change
// together.
TFloatingPixelData &TFloatingPixelDefinition::newPixelData()
{
    FPixelDataRef = std::make_shared<TFloatingPixelData>();
    FPixelData = FPixelDataRef.get();
    return *FPixelData;
}

TRectangle TFloatingPixelDefinition::projectArea() const
{
    return TRectangle::fromValues(FOffset, FSize.x, FSize.y);
}

// Lifts the selected layers and frames of a project into a block. The area comes from the
// selection, or from the opaque pixels when there is none, and is then clipped to the project.
// Layers without frames are left out.
bool TFloatingPixelDefinition::setup(const TProjectLayerStack &layerStack, const QStringList &selectedLayerIds,
                                     TTileMapEngine *tileMapEngine, const std::vector<int32_t> &selectedFrameIndices,
                                     int32_t activeProjectFrame, int32_t projectFrameCount,
                                     const TBooleanMap *selectionSourceMap)
{
    release();
    // Tells the caller why setup failed: it stays true while no layers, frames or pixels are
    // found, and turns false once there is an area to lift. A false return after that means that
    // the block could not be built.
    FNothingToLift = true;
    TProjectLayer::TLayerList layers;
    for (TProjectLayer *layer : layerStack.getLayers(selectedLayerIds))
        if (layer && layer->hasFrames())
            layers.push_back(layer);
    if (layers.empty() || selectedFrameIndices.empty())
        return false;
    const bool tileAlignment = tileMapEngine && tileMapEngine->updateMode() == tmumPlaceTiles;
    FSelectionMapGiven = selectionSourceMap != nullptr;
    const TRectangle projectRect = layerStack.getSizeAsRectangle();
    TRectangle pixelArea = selectionSourceMap
                               ? selectionSourceMap->getMinArea()
                               : TLayerListUtils::findMinOpaqueArea(layers, selectedFrameIndices, projectRect);
    pixelArea.clip(projectRect);
    if (pixelArea.isEmpty()) {
        release();
        return false;
    }
    const TBooleanMap *usedMap = selectionSourceMap;
    // When tiles are being placed, whole tiles are lifted: the area is changed to tile bounds and
    // the selection's shape is dropped, so the full area counts as selected.
    if (tileAlignment) {
        pixelArea = tileMapEngine->getTilePixelAreaFromFreePixelArea(pixelArea);
        FSelectionMapGiven = false;
        usedMap = nullptr;
        if (pixelArea.isEmpty()) {
            release();
            return false;
        }
    }
    FNothingToLift = false;
    FSelectionMap = std::make_unique<TBooleanMap>();
    if (!FSelectionMap->resize(pixelArea.width, pixelArea.height, false)) {
        release();
        return false;
    }
    // The map is kept in block coordinates. With the area at (16, 8), project pixel (20, 12) is
    // cell (4, 4).
    if (usedMap)
        FSelectionMap->setValues(0, 0, *usedMap, pixelArea);
    else
        FSelectionMap->fill();
    const bool createTileMaps = tileAlignment && tileMapEngine->syncModeEnabled();
    const bool selectionMapGiven = FSelectionMapGiven;
    if (!newPixelData().setup(layers, tileMapEngine, selectedFrameIndices, activeProjectFrame, projectFrameCount,
                              usedMap, pixelArea, createTileMaps)) {
        release();
        return false;
    }
    FSelectionMapGiven = selectionMapGiven;
    // The data's setup passes the active frame to the providers but leaves its own
    // FActiveFrameIndex at 0; this call sets it.
    FPixelData->setActiveProjectFrameIndex(activeProjectFrame);
    FOffset = TPoint(pixelArea.left, pixelArea.top);
    FSize = TPoint(pixelArea.width, pixelArea.height);
    return true;
}

// Prepares a placed block without layers and with a selection map that is sized but not filled;
// the caller supplies both, as assign does. frameIndices must not refer to this definition's own
// pixel data, because release() can destroy that before the list is read.
bool TFloatingPixelDefinition::setup(const TRectangle &area, const std::vector<int32_t> &frameIndices,
                                     TPlaneTypeSet enabledFramePlanes, int32_t projectStartFrame,
                                     int32_t projectFrameCount)
{
    release();
    if (area.isEmpty())
        return false;
    FSelectionMap = std::make_unique<TBooleanMap>();
    if (!FSelectionMap->resize(area.width, area.height, false)) {
        release();
        return false;
    }
    newPixelData().setup(area.width, area.height, frameIndices, enabledFramePlanes, projectStartFrame,
                         projectFrameCount);
    FOffset = TPoint(area.left, area.top);
    FSize = TPoint(area.width, area.height);
    return true;
}

// Makes a block from planes that belong to no place in a project: the offset stays undefinedPoint
// and every pixel is selected.
bool TFloatingPixelDefinition::setup(const TFramePlanes &framePlanes, int32_t transparentColor)
{
    release();
    if (!newPixelData().setup(framePlanes, transparentColor) || framePlanes.width() <= 0 ||
        framePlanes.height() <= 0) {
        release();
        return false;
    }
    FSelectionMap = std::make_unique<TBooleanMap>();
    if (!FSelectionMap->resize(framePlanes.width(), framePlanes.height(), false)) {
        release();
        return false;
    }
    FSelectionMap->fill();
    FOffset = undefinedPoint;
    FSize = TPoint(framePlanes.width(), framePlanes.height());
    FPixelData->setActiveFrameIndex(1);
    return true;
}

// The result shares nothing with the other definition. FCreatedByPaste, FSelectionMapGiven and
// FEnabled are not copied but have the values release() gives them. An inactive source empties
// this definition and returns false, so the result tells whether there is a block afterwards.
bool TFloatingPixelDefinition::assign(const TFloatingPixelDefinition &other)
{
    if (&other == this)
        return isActive();
    if (!other.isActive()) {
        release();
        return false;
    }
    const TFloatingPixelData &otherData = *other.FPixelData;
    if (!setup(other.projectArea(), otherData.frameIndices(), otherData.enabledFramePlanes(),
               otherData.firstProjectFrameIndex(), otherData.projectFrameCount())) {
        release();
        return false;
    }
    if (!FPixelData->assign(otherData) || !other.FSelectionMap || !FSelectionMap->assign(*other.FSelectionMap)) {
        release();
        return false;
    }
    return true;
}

// Flattens the layers of every frame into one layer with an empty id, which realignSingleLayer can
// set afterwards. Area, offset and selection map do not change. A false return leaves the block as
// it was.
bool TFloatingPixelDefinition::merge()
{
    if (!isActive())
        return false;
    TFloatingPixelData &data = *FPixelData;
    std::unique_ptr<TFramePlanes> target =
        makePlanes(data.enabledFramePlanes(), data.width(), data.height(), data.frameCount());
    if (!target)
        return false;
    if (target->contains(fctAlpha))
        target->setAlphaBitDepth(8);
    // Nothing to flatten counts as success; the code below also needs a first layer for the
    // transparent index.
    if (data.layers().empty())
        return true;
    std::unique_ptr<TFrameProviderList> providers = data.getFrameProviders();
    if (!TFrameFlattener::flatten(*providers, *target, 1, data.frameCount()))
        return false;
    providers.reset();
    // The merged layer is made whole aside: a block that cannot be made keeps its layers.
    auto merged = std::make_shared<TFloatingPixelData>();
    if (!merged->setup(*target, QString(), data.frameIndices(), data.firstProjectFrameIndex(),
                       data.projectFrameCount(), data.activeFrameIndex(),
                       TRectangle::fromValues(data.width(), data.height()),
                       data.layers().front()->frameProvider()->getTransparentColorIndex()))
        return false;
    // data refers to the old pixel data, which this assignment may destroy, so it must not be read
    // from here on. Another holder of the shared pointer keeps the unmerged layers.
    FPixelDataRef = std::move(merged);
    FPixelData = FPixelDataRef.get();
    return true;
}

// Selects the whole block, whatever its pixels are. If the map cannot be sized the entire block is
// released, so after false there are no pixels left either.
bool TFloatingPixelDefinition::createSelectionFromPixels()
{
    if (!FSelectionMap)
        FSelectionMap = std::make_unique<TBooleanMap>();
    if (!FSelectionMap->resize(FSize.x, FSize.y, false)) {
        release();
        return false;
    }
    FSelectionMap->fill();
    return true;
}

bool TFloatingPixelDefinition::inSelection(TFloatPoint projectPos) const
{
    if (!isActive() || !FSelectionMap)
        return false;
    // The map is in block coordinates, so the offset is taken off first: with the block at (16,
    // 8), project position (20, 12) asks for cell (4, 4).
    const TPoint pos = projectPos.add(-double(FOffset.x), -double(FOffset.y)).intPoint(false);
    return FSelectionMap->getValue(pos.x, pos.y);
}

// Turns pixels and selection shape together about the block's centre. Without a block there is
// nothing to do, which counts as success; a false return leaves pixels, shape and place unchanged.
bool TFloatingPixelDefinition::rotate(TRotationMode rotation)
{
    if (!isActive())
        return true;
    // The turned shape is made first, so that the pixels turn only when it can follow them.
    std::unique_ptr<TBooleanMap> turnedMap;
    if (FSelectionMap) {
        turnedMap = FSelectionMap->createRotatedCopy(rotation);
        if (!turnedMap)
            return false;
    }
    const bool placed = FOffset != undefinedPoint;
    // The centre is taken from the old size, before the pixels turn. A 16 x 8 block at (10, 20)
    // has its centre at (18, 24); after a quarter turn it is 8 x 16 and starts at (14, 16). Both
    // ways use the same integer halves, so turning back gives the old offset even for odd sizes.
    const TPoint centre = placed ? TPoint(FOffset.x + FSize.x / 2, FOffset.y + FSize.y / 2) : FOffset;
    if (!FPixelData->rotate(rotation))
        return false;
    if (turnedMap)
        FSelectionMap->swapContents(*turnedMap);
    FSize = TPoint(FPixelData->width(), FPixelData->height());
    // A block not yet placed (a clipboard's or a brush's) stays unplaced.
    if (placed)
        FOffset = TPoint(centre.x - FSize.x / 2, centre.y - FSize.y / 2);
    return true;
}

// Pixels and selection shape are mirrored within the block's own area, so offset and size stay.
// Doing one without the other would leave the shape lying over the wrong pixels.
void TFloatingPixelDefinition::flip(TFlipMode flipMode)
{
    if (!isActive())
        return;
    FPixelData->flip(flipMode);
    if (FSelectionMap)
        FSelectionMap->flip(flipMode);
}
