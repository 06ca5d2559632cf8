#include "image/BitmapStatistics.h"

#include "image/FrameContainer.h"
#include "image/FramePlanes.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"

void TBitmapStatistics::update(const TProject *project)
{
    if (!project)
        return;
    if (project->isTileMappingEnabled()) {
        // The canvas of a tile-map project is drawn from its tiles: the library is the truth.
        ITileSheetProvider *provider = tileSheetProvider();
        if (provider)
            update(provider->getProjectTileLibrary(*project));
        return;
    }
    const TProjectLayerStack &layerStack = project->getLayerStack();
    if (layerStack.isLayerColorPalettesEqual()) {
        // One palette for all layers: every layer's pixels take room in it.
        for (const auto &layer : layerStack.layers())
            if (layer->hasFrames())
                update(layer->framePlanes()->getPlane(fctIndexedColor));
        return;
    }
    const TProjectLayer *layer = layerStack.getActiveLayer();
    if (!layer || !layer->hasFrames())
        return;
    const TFrameContainer *colors = layer->framePlanes()->getPlane(fctIndexedColor);
    if (!colors)
        return;
    if (layer->isIndexedColorTablesEqual()) {
        update(colors);
        return;
    }
    // Each frame has its own palette: only the one on show is meaningful.
    const int32_t frameIndex = project->getActiveFrameIndex();
    if (frameIndex >= 1 && frameIndex <= colors->getFrameCount())
        update(colors->getFrame(frameIndex));
}
