#include "project/ProjectSettings.h"

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"

void TProjectSettings::changed()
{
    if (FProject)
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
