/*
 * Swaps a project's pixel data for copies of its top-left pattern cell while a scope object lives,
 * and puts the originals back when it ends. The constructor works in two stages: it builds the
 * copies in local variables, where a failure clears FOk and leaves the project as it is, and then
 * exchanges them with the project's members, keeping the originals in its own. FEngaged records
 * that the exchange took place, so the destructor does nothing for a project that was left alone.
 * The layer pointers kept in between must stay valid: no layer may be removed while the scope
 * lives.
 */
#include "project/PatternCellScope.h"

#include <algorithm>
#include <exception>

#include "core/BooleanMap.h"
#include "core/Rectangle.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/Stencil.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"

namespace {

// The cell of every frame of every plane, with the frames' palettes; null when it cannot be had.
std::unique_ptr<TFramePlanes> cellOfPlanes(const TFramePlanes &planes, const TRectangle &cell)
{
    auto copy = std::make_unique<TFramePlanes>(planes.singleFrameInstance());
    if (!copy->setDimensions(planes.enabledPlaneTypes(), cell.width, cell.height, planes.getFrameCount()))
        return nullptr;
    // Planes marked as a single-frame instance are copied through frame 1 alone. With 12 frames,
    // last is 1 for them and 12 otherwise; min keeps the loop empty when there are no frames.
    const int32_t last = planes.singleFrameInstance() ? std::min(1, planes.getFrameCount()) : planes.getFrameCount();
    for (const TFrameContainerType type : {fctIndexedColor, fctAlpha})
        for (int32_t f = 1; f <= last; ++f) {
            const TFrame *source = planes.getFrame(type, f);
            TFrame *target = copy->getFrame(type, f);
            if (!source || !target)
                continue;
            source->copyTo(target, cell, 0, 0);
            target->setPalettes(*source);
        }
    return copy;
}

// The selection within the cell; an inactive one stays inactive (nothing of it is written).
std::unique_ptr<TPixelSelection> cellOfSelection(const TPixelSelection &selection, const TRectangle &cell)
{
    auto copy = std::make_unique<TPixelSelection>();
    copy->resize(TPoint(cell.width, cell.height));
    if (!selection.active() || !selection.map())
        return copy;
    copy->setActive(true);
    // Activation is checked by its result: without both maps the cell's values have nowhere to go,
    // and null makes the constructor give up.
    if (!copy->active() || !copy->map() || !copy->mapBackup())
        return nullptr;
    copy->map()->setValues(0, 0, *selection.map(), cell);
    if (selection.mapBackup())
        copy->mapBackup()->setValues(0, 0, *selection.mapBackup(), cell);
    return copy;
}

} // namespace

TPatternCellScope::TPatternCellScope(TProject &project) : FProject(project)
{
    const TDrawingProcessorFactory &factory = drawingProcessorFactory();
    if (!project.isPatternDrawingEnabled() || project.isTileMappingEnabled() || !project.getPatternDrawProcessor() ||
        !factory.patternSize)
        return;
    const TPoint size = factory.patternSize(*project.getPatternDrawProcessor());
    const TRectangle whole = project.getSizeAsRectangle(false);
    const TRectangle cell = whole.getOverlay(TRectangle::fromValues(size.x, size.y));
    // An empty cell leaves nothing to write and a cell as large as the canvas needs no cropping;
    // either way ok() stays true. A 16x16 cell on a 64x48 canvas goes on.
    if (cell.isEmpty() || (cell.width == whole.width && cell.height == whole.height))
        return;

    TProjectLayerStack &stack = project.getLayerStack();
    // Indexed by stack position. A slot stays null for a layer without frames, and the exchange
    // below passes over it.
    std::vector<std::unique_ptr<TFramePlanes>> layerCells(size_t(std::max(stack.count(), 0)));
    std::unique_ptr<TFramePlanes> spareCell;
    std::unique_ptr<TPixelSelection> selectionCell;
    std::unique_ptr<TBooleanMap> modificationCell;
    // Every copy is made before the project changes at all: running out of memory half-way leaves
    // it as it was.
    try {
        for (int32_t i = 0; i < stack.count(); ++i) {
            TProjectLayer *layer = stack.layerAt(i);
            if (!layer->hasFrames())
                continue;
            // A layer the stack refuses keeps its null slot and so ends in the same failure branch
            // as a failed copy.
            if (!stack.refuses(*layer))
                layerCells[size_t(i)] = cellOfPlanes(*layer->framePlanes(), cell);
            if (!layerCells[size_t(i)]) {
                FOk = false;
                return;
            }
        }
        if (project.FSpareFrame) {
            spareCell = cellOfPlanes(*project.FSpareFrame, cell);
            FOk = spareCell != nullptr;
        }
        if (FOk) {
            selectionCell = cellOfSelection(*project.FPixelSelection, cell);
            modificationCell = project.FModificationMap->createCopy(cell);
            FOk = selectionCell && modificationCell;
        }
        // Reserving while a failure is still harmless keeps emplace_back from allocating during
        // the exchange.
        if (FOk)
            FLayerPlanes.reserve(layerCells.size());
    } catch (const std::exception &) {
        FOk = false;
    }
    if (!FOk)
        return;

    // From here on only ownership moves: nothing can fail.
    for (int32_t i = 0; i < stack.count(); ++i)
        if (layerCells[size_t(i)]) {
            TProjectLayer *layer = stack.layerAt(i);
            FLayerPlanes.emplace_back(layer, layer->replaceFramePlanes(std::move(layerCells[size_t(i)])));
        }
    FWidth = whole.width;
    FHeight = whole.height;
    stack.updateSizeInfo(cell.width, cell.height);
    FSpareFrame = std::exchange(project.FSpareFrame, std::move(spareCell));
    FPixelSelection = std::exchange(project.FPixelSelection, std::move(selectionCell));
    FModificationMap = std::exchange(project.FModificationMap, std::move(modificationCell));
    // Neither is part of a file; whatever is made of them meanwhile goes with the scope.
    FFixedBackground = std::move(project.FFixedBackground);
    FBackupColorFrame = std::move(project.FBackupColorFrame);
    FBackupAlphaFrame = std::move(project.FBackupAlphaFrame);
    // With the flag off, getWidth and getHeight give the layer stack's size, by now the cell's,
    // even when the pattern size is asked for.
    project.FPatternDrawingEnabled = false;
    FEngaged = true;
    FHold.emplace();
}

TPatternCellScope::~TPatternCellScope()
{
    if (!FEngaged)
        return;
    // The cell copies handed back in exchange are not kept.
    for (auto &[layer, planes] : FLayerPlanes)
        layer->replaceFramePlanes(std::move(planes));
    FProject.getLayerStack().updateSizeInfo(FWidth, FHeight);
    FProject.FSpareFrame = std::move(FSpareFrame);
    FProject.FPixelSelection = std::move(FPixelSelection);
    FProject.FModificationMap = std::move(FModificationMap);
    FProject.FFixedBackground = std::move(FFixedBackground);
    FProject.FBackupColorFrame = std::move(FBackupColorFrame);
    FProject.FBackupAlphaFrame = std::move(FBackupAlphaFrame);
    // No earlier value needs saving: the constructor gets past its first check just when pattern
    // drawing is on.
    FProject.FPatternDrawingEnabled = true;
}
