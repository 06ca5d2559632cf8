#include "project/ProjectSettings.h"

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/Rectangle.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"

void TProjectSettings::changed()
{
    // Settings of a project made before the application's queue exists (tools, tests) tell no one.
    if (FProject && isAppEventQueueInitialized())
        appEventQueue().process(
            std::make_unique<TProjectEvent>(TProjectEventElementsSet{peProjectSettingsChanged}, FProject));
}

void TProjectSettings::setUseFps(bool value)
{
    FUseFps = value;
    changed();
}

void TProjectSettings::setSaveImageWithLeastColors(bool value)
{
    FSaveImageWithLeastColors = value;
    changed();
}

void TProjectSettings::setSaveTrueColorWithPalette(bool value)
{
    FSaveTrueColorWithPalette = value;
    changed();
}

void TProjectSettings::setChannels(const TChannelBitDepthSettings &value)
{
    FChannels = value;
    changed();
}

void TProjectSettings::setCursorHotSpotX(int32_t value)
{
    FCursorHotSpotX = value;
    changed();
}

void TProjectSettings::setCursorHotSpotY(int32_t value)
{
    FCursorHotSpotY = value;
    changed();
}

void TProjectSettings::setLoopGif(bool value)
{
    FLoopGif = value;
    changed();
}

void TProjectSettings::setGifLoopCount(int32_t value)
{
    FGifLoopCount = value;
    changed();
}

void TProjectSettings::setOptimizeGifColors(bool value)
{
    FOptimizeGifColors = value;
    changed();
}

void TProjectSettings::setExpandDelayForAVI(bool value)
{
    FExpandDelayForAVI = value;
    changed();
}

void TProjectSettings::setStoreThumbnail(bool value)
{
    FStoreThumbnail = value;
    changed();
}

void TProjectSettings::setAutoBackupFiles(int32_t value)
{
    FAutoBackupFiles = value;
}

void TProjectSettings::setAutoBackupTime(int32_t value)
{
    FAutoBackupTime = value;
    changed();
}

void TProjectSettings::setTileWindowZoomFactor(float value)
{
    FTileWindowZoomFactor = value;
    changed();
}

void TProjectSettings::setPixelSize(TPoint value)
{
    FPixelSize = value;
    changed();
}

void TProjectSettings::assign(const TProjectSettings &other, bool fireEvent)
{
    FUseFps = other.FUseFps;
    FSaveImageWithLeastColors = other.FSaveImageWithLeastColors;
    FSaveTrueColorWithPalette = other.FSaveTrueColorWithPalette;
    FChannels = other.FChannels;
    FCursorHotSpotX = other.FCursorHotSpotX;
    FCursorHotSpotY = other.FCursorHotSpotY;
    FLoopGif = other.FLoopGif;
    FGifLoopCount = other.FGifLoopCount;
    FOptimizeGifColors = other.FOptimizeGifColors;
    FExpandDelayForAVI = other.FExpandDelayForAVI;
    FStoreThumbnail = other.FStoreThumbnail;
    FAutoBackupFiles = other.FAutoBackupFiles;
    FAutoBackupTime = other.FAutoBackupTime;
    FTileWindowZoomFactor = other.FTileWindowZoomFactor;
    FPixelSize = other.FPixelSize;
    if (fireEvent)
        changed();
}

bool TProjectSettings::equals(const TProjectSettings &other) const
{
    return FUseFps == other.FUseFps && FSaveImageWithLeastColors == other.FSaveImageWithLeastColors &&
           FSaveTrueColorWithPalette == other.FSaveTrueColorWithPalette && FChannels.equals(other.FChannels) &&
           FCursorHotSpotX == other.FCursorHotSpotX && FCursorHotSpotY == other.FCursorHotSpotY &&
           FLoopGif == other.FLoopGif && FGifLoopCount == other.FGifLoopCount &&
           FOptimizeGifColors == other.FOptimizeGifColors && FExpandDelayForAVI == other.FExpandDelayForAVI &&
           FStoreThumbnail == other.FStoreThumbnail && FAutoBackupFiles == other.FAutoBackupFiles &&
           FAutoBackupTime == other.FAutoBackupTime && FTileWindowZoomFactor == other.FTileWindowZoomFactor &&
           FPixelSize == other.FPixelSize;
}

bool TFrameExportSettings::equals(const TFrameExportSettings &other) const
{
    return layerSelection == other.layerSelection && flattenLayers == other.flattenLayers &&
           flattenToBackgroundColor == other.flattenToBackgroundColor && includeEffects == other.includeEffects &&
           imageSeriesFileNamePrefix == other.imageSeriesFileNamePrefix &&
           imageSeriesFileNameStartIndex == other.imageSeriesFileNameStartIndex &&
           imageSeriesExportFolder == other.imageSeriesExportFolder &&
           imageSeriesExportFileType == other.imageSeriesExportFileType && zoomValue == other.zoomValue &&
           scalePixelSize == other.scalePixelSize;
}

bool TProjectEventHandler::canProcess(TAppEvent &event)
{
    if (auto *modification = dynamic_cast<TFrameModificationEvent *>(&event))
        return modification->project() == FProject;
    if (auto *projectEvent = dynamic_cast<TProjectEvent *>(&event))
        return projectEvent->project() == FProject;
    return false;
}

void TProjectEventHandler::process(TAppEvent &event)
{
    if (auto *modification = dynamic_cast<TFrameModificationEvent *>(&event)) {
        if (!FProject || modification->project() != FProject || !modification->processActiveFrameBackup())
            return;
        // Only the active layer has a backup; without one there is nothing to refresh.
        TProjectLayer *activeLayer = FProject->getLayerStack().getActiveLayer();
        if (!activeLayer)
            return;
        const auto coverage = modification->coverage();
        if ((coverage == TFrameModificationEvent::coDefinedFrame ||
             coverage == TFrameModificationEvent::coAllFramesOfLayer) &&
            modification->layerId() != activeLayer->id())
            return;
        if (coverage == TFrameModificationEvent::coDefinedFrame &&
            modification->frameIndex() != FProject->getActiveFrameIndex())
            return;
        for (TFrameContainerType plane : {fctIndexedColor, fctAlpha}) {
            if (!modification->pixelModifiedPlanes().contains(plane))
                continue;
            const TRectangle area = modification->getPixelModifiedArea(plane);
            if (!area.isEmpty() && FBackupFrameData)
                FBackupFrameData(activeLayer, modification->frameIndex(), area, plane);
        }
        return;
    }
    if (auto *projectEvent = dynamic_cast<TProjectEvent *>(&event)) {
        const TProjectEventElementsSet elements = projectEvent->elements();
        if ((elements.contains(peActiveFrameChanged) || elements.contains(peActiveLayerChanged)) &&
            FRefreshColorConstraints)
            FRefreshColorConstraints();
    }
}
