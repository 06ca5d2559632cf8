/*
 * Holds a project's options, reports changes to them as project events and keeps the defaults for
 * new projects in the settings store. Setters write their field and then call changed(), which
 * reaches the application's event queue when the settings belong to a project. The event handler
 * works in the other direction: it receives events about its project, marks the active frame's
 * backup as stale and calls the two actions it was given. The functions at the end write and read
 * the defaults in one section of the store, and loading goes through the setters.
 */
#include "project/ProjectSettings.h"

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/Preferences.h"
#include "core/PropertyContainerFacade.h"
#include "core/Rectangle.h"
#include "core/RegIniFile.h"
#include "project/GridSettings.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"

#include <QLocale>

// Called after the field is written, so whoever handles the event already reads the new value. The
// setters neither compare with the old value nor limit the new one: storing the same value again
// raises another event.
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

// All channel depths are replaced under a single event. To change one of them, copy channels(),
// alter the copy and pass it back.
void TProjectSettings::setChannels(const TChannelBitDepthSettings &value)
{
    FChannels = value;
    changed();
}

// X and Y are set separately, each with its own event, so a handler of the first event sees the
// new X beside the old Y.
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

// Fields are copied directly because going through the setters would raise up to fourteen events
// instead of one. FProject keeps its value, so the event names the project of the target, not that
// of the source. A new setting has to be added here and in equals, and in the two functions for
// the defaults if it is to be stored.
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
    // The zoom factors are compared exactly, without a tolerance, so factors that differ only by
    // rounding make the settings unequal.
    return FUseFps == other.FUseFps && FSaveImageWithLeastColors == other.FSaveImageWithLeastColors &&
           FSaveTrueColorWithPalette == other.FSaveTrueColorWithPalette && FChannels.equals(other.FChannels) &&
           FCursorHotSpotX == other.FCursorHotSpotX && FCursorHotSpotY == other.FCursorHotSpotY &&
           FLoopGif == other.FLoopGif && FGifLoopCount == other.FGifLoopCount &&
           FOptimizeGifColors == other.FOptimizeGifColors && FExpandDelayForAVI == other.FExpandDelayForAVI &&
           FStoreThumbnail == other.FStoreThumbnail && FAutoBackupFiles == other.FAutoBackupFiles &&
           FAutoBackupTime == other.FAutoBackupTime && FTileWindowZoomFactor == other.FTileWindowZoomFactor &&
           FPixelSize == other.FPixelSize;
}

// Strings are compared exactly and with regard to case. The start index is text as well, so "1"
// and "01" count as different choices.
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

// Compares project pointers only. With a null FProject an event that carries no project matches
// too, so process tests FProject itself before using it.
bool TProjectEventHandler::canProcess(TAppEvent &event)
{
    if (auto *modification = dynamic_cast<TFrameModificationEvent *>(&event))
        return modification->project() == FProject;
    if (auto *projectEvent = dynamic_cast<TProjectEvent *>(&event))
        return projectEvent->project() == FProject;
    return false;
}

// A frame modification always makes the active frame's backup stale first; the tests after that
// only decide whether part of the backup is also refreshed at once. Each early return therefore
// leaves a backup that is marked stale, not one that passes for current.
void TProjectEventHandler::process(TAppEvent &event)
{
    if (auto *modification = dynamic_cast<TFrameModificationEvent *>(&event)) {
        if (!FProject || modification->project() != FProject)
            return;
        // Whatever changed may be the active frame: the backups are taken afresh before the next
        // tool or command starts from them.
        FProject->invalidateActiveFrameBackup();
        if (!modification->processActiveFrameBackup())
            return;
        // Only the active layer has a backup; without one there is nothing to refresh.
        TProjectLayer *activeLayer = FProject->getLayerStack().getActiveLayer();
        if (!activeLayer)
            return;
        const auto coverage = modification->coverage();
        // A layer-wide event without a layer id is about the active layer.
        const bool activeLayerMeant = coverage == TFrameModificationEvent::coAllFramesOfLayer &&
                                      modification->layerId().isEmpty();
        // For these two coverages the layer must be the active one, and for a defined frame the
        // frame must be the active one as well. With frame 5 active, a change to frame 3 of the
        // active layer stops at the second test. Other coverages pass both tests.
        if ((coverage == TFrameModificationEvent::coDefinedFrame ||
             coverage == TFrameModificationEvent::coAllFramesOfLayer) &&
            !activeLayerMeant && modification->layerId() != activeLayer->id())
            return;
        if (coverage == TFrameModificationEvent::coDefinedFrame &&
            modification->frameIndex() != FProject->getActiveFrameIndex())
            return;
        // Each plane has its own modified area, so a change to colour alone refreshes nothing in
        // the alpha backup. A plane with an empty area is skipped.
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
        // No project test is made here: this branch relies on canProcess having matched the event.
        // An event that carries both elements still triggers one refresh.
        const TProjectEventElementsSet elements = projectEvent->elements();
        if ((elements.contains(peActiveFrameChanged) || elements.contains(peActiveLayerChanged)) &&
            FRefreshColorConstraints)
            FRefreshColorConstraints();
    }
}

// --- defaults of new projects in the settings store --------------------------------------------

namespace {

const QString sectionPreferences = QStringLiteral("Preferences");

// Project settings kept as integers are read back as the low byte taken as a flag.
bool lowByteFlag(int32_t value)
{
    // Higher bits are ignored: 1 and 257 give true, while 0 and 256 give false. A stored -1 is
    // true, its low byte being 255.
    return (value & 0xFF) != 0;
}

} // namespace

// Flags are stored as the integers 0 and 1, which lowByteFlag turns back into booleans on loading.
void writeProjectSettingDefaults(const TProjectSettings &settings, const TGridSettings *grids)
{
    TRegIniFile store(getRegistryBaseKey());
    const QString &s = sectionPreferences;
    const TChannelBitDepthSettings &channels = settings.channels();
    store.WriteInteger(s, QStringLiteral("useFps"), settings.useFps());
    store.WriteInteger(s, QStringLiteral("saveImageWithLeastColors"), settings.saveImageWithLeastColors());
    // The older keys would override the current one when read back.
    store.WriteInteger(s, QStringLiteral("savePngWidthLeastColors"), 0);
    store.WriteInteger(s, QStringLiteral("saveBmpWidthLeastColors"), 0);
    store.WriteInteger(s, QStringLiteral("saveTrueColorWithPalette"), settings.saveTrueColorWithPalette());
    store.WriteInteger(s, QStringLiteral("redBits"), channels.redBits);
    store.WriteInteger(s, QStringLiteral("greenBits"), channels.greenBits);
    store.WriteInteger(s, QStringLiteral("blueBits"), channels.blueBits);
    store.WriteInteger(s, QStringLiteral("cursorHotSpotX"), settings.cursorHotSpotX());
    store.WriteInteger(s, QStringLiteral("cursorHotSpotY"), settings.cursorHotSpotY());
    store.WriteInteger(s, QStringLiteral("loopGif"), settings.loopGif());
    store.WriteInteger(s, QStringLiteral("gifLoopCount"), settings.gifLoopCount());
    store.WriteInteger(s, QStringLiteral("optimizeGifColors"), settings.optimizeGifColors());
    store.WriteInteger(s, QStringLiteral("expandDelayForAVI"), settings.expandDelayForAVI());
    store.WriteInteger(s, QStringLiteral("storeThumbnail"), settings.storeThumbnail());
    store.WriteInteger(s, QStringLiteral("autoBackupFiles"), settings.autoBackupFiles());
    store.WriteInteger(s, QStringLiteral("autoBackupTime"), settings.autoBackupTime());
    store.WriteInteger(s, QStringLiteral("alphaBits"), channels.alphaBits);
    // The number is written in the form of the default locale with up to seven significant digits,
    // so 2.5 may be stored as "2,5". Whoever parses this text has to use the same locale.
    store.WriteString(s, QStringLiteral("tileWindowZoomFactor"),
                      QLocale().toString(static_cast<double>(settings.tileWindowZoomFactor()), 'g', 7));
    if (grids) {
        // The grids go through a facade over the same store and into the same section, so their
        // keys share one name space with the settings above.
        TPropertyContainerFacade container(&store);
        writeGridSettings(container, s, *grids);
    }
}

// Every value goes through its setter. If the settings belong to a project and the event queue
// exists, one load raises an event per setter, apart from the backup count; settings without a
// project load silently.
void loadDefaultProjectSettings(TProjectSettings &settings, TGridSettings *grids)
{
    TRegIniFile store(getRegistryBaseKey());
    const QString &s = sectionPreferences;
    // The default passes through the same low-byte test as a stored value, so 1 stands for true
    // when the key is missing.
    auto flag = [&](const char *key, int32_t defaultValue) {
        return lowByteFlag(store.ReadInteger(s, QString::fromLatin1(key), defaultValue));
    };
    auto integer = [&](const char *key, int32_t defaultValue) {
        return store.ReadInteger(s, QString::fromLatin1(key), defaultValue);
    };
    settings.setUseFps(flag("useFps", 0));
    // Any one of the three keys switches the option on. An old key left at 1 would win over a
    // current key of 0, which is why writing the defaults sets both old keys to 0.
    settings.setSaveImageWithLeastColors(flag("saveBmpWidthLeastColors", 0) || flag("savePngWidthLeastColors", 0) ||
                                         flag("saveImageWithLeastColors", 0));
    settings.setSaveTrueColorWithPalette(flag("saveTrueColorWithPalette", 1));
    // The depths are collected first and set once, so that no event shows a half-loaded set. A
    // missing key gives 8 bits.
    TChannelBitDepthSettings channels;
    channels.redBits = integer("redBits", 8);
    channels.greenBits = integer("greenBits", 8);
    channels.blueBits = integer("blueBits", 8);
    channels.alphaBits = integer("alphaBits", 8);
    settings.setChannels(channels);
    settings.setCursorHotSpotX(integer("cursorHotSpotX", 0));
    settings.setCursorHotSpotY(integer("cursorHotSpotY", 0));
    settings.setLoopGif(flag("loopGif", 1));
    settings.setGifLoopCount(integer("gifLoopCount", 32000));
    settings.setOptimizeGifColors(flag("optimizeGifColors", 0));
    settings.setExpandDelayForAVI(flag("expandDelayForAVI", 1));
    settings.setStoreThumbnail(flag("storeThumbnail", 0));
    settings.setAutoBackupFiles(integer("autoBackupFiles", 0));
    settings.setAutoBackupTime(integer("autoBackupTime", 30));
    settings.setTileWindowZoomFactor(2.0f);
    // Without stored values a pixel is 1 by 1, unlike a newly constructed settings object, whose
    // pixel size is 0 by 0.
    settings.setPixelSize(TPoint(integer("pixelWidth", 1), integer("pixelHeight", 1)));
    if (grids) {
        const TPropertyContainerFacade container(&store);
        readGridSettings(container, s, *grids);
        // Must follow readGridSettings, so that nothing read from the store can leave the grids
        // switched on.
        grids->enabled = false;
    }
}
