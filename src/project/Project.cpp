/*
 * Holds one picture project together: it owns the layer stack, selection, history, time line and
 * settings, and keeps their sizes, frame counts and palettes in step. Playback, floating pixels,
 * brushes, canvas elements and the tile-map engine come through registered factories, so a project
 * built before the registration lacks the parts its constructor would have asked for. Changes of
 * size and of the alpha plane prepare what may fail before they alter the project. Frame switches
 * and the unsaved state are announced through the application event queue when there is one.
 * Factories, hooks and counters are shared by the whole process.
 */
#include "project/Project.h"
#include "project/ProjectLiveCount.h"

#include <algorithm>
#include <chrono>

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include "project/GridSettings.h"
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/BooleanMap.h"
#include "core/Folders.h"
#include "core/Preferences.h"
#include "core/Symmetry.h"
#include "core/TextTable.h"
#include "core/ToolSettings.h"
#include "history/OperationHistory.h"
#include "image/FramePlanes.h"
#include "image/Stencil.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectLifetime.h"
#include "image/ColorConstraintProcessor.h"
#include "image/BitmapFont.h"
#include "image/ColorTable.h"
#include "image/Frame.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "project/ItemSelection.h"
#include "project/ProjectSettings.h"
#include "project/TimeLine.h"
#include "project/WaitingEdits.h"

namespace {

// Raised before it is read, so the first project gets integerId 1. Projects made in hidden usage
// mode take numbers from it too.
int32_t projectCounterValue = 0;
// Untitled names count on their own, so that creating a project does not skip a number.
int32_t untitledCounterValue = 1;

// The name part of a path written with either separator.
QString namePart(const QString &path)
{
    // lastIndexOf gives -1 for a missing separator, so a bare name comes back whole through
    // mid(0). "C:\art/cat.klp" gives "cat.klp", and a path ending in a separator gives an empty
    // string.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

// This and the stores below are function-local statics, built at first use. A registration made
// from another file's static initialiser therefore works whatever order the files are initialised
// in.
TTileMapEngineFactory &tileMapEngineFactory()
{
    static TTileMapEngineFactory factory;
    return factory;
}

TFloatingPixelDefinitionFactory &floatingPixelDefinitionFactory()
{
    static TFloatingPixelDefinitionFactory factory;
    return factory;
}

TBrushContainerFactory &brushContainerFactory()
{
    static TBrushContainerFactory factory;
    return factory;
}

TCanvasElementStackFactory &canvasElementStackFactory()
{
    static TCanvasElementStackFactory factory;
    return factory;
}

TProjectPlaybackFactory &projectPlaybackFactory()
{
    static TProjectPlaybackFactory factory;
    return factory;
}

TTileMapProjectHooks &tileMapProjectHookStore()
{
    static TTileMapProjectHooks hooks;
    return hooks;
}

void dispatch(TProject *project, TProjectEventElements element)
{
    // Without an event queue the event is not even made, so a project can be built and changed
    // before the queue exists or after it is gone.
    if (isAppEventQueueInitialized())
        appEventQueue().process(std::make_unique<TProjectEvent>(TProjectEventElementsSet{element}, project));
}

} // namespace

void registerTileMapEngineFactory(TTileMapEngineFactory factory)
{
    tileMapEngineFactory() = factory;
}

void registerFloatingPixelDefinitionFactory(TFloatingPixelDefinitionFactory factory)
{
    floatingPixelDefinitionFactory() = factory;
}

void registerBrushContainerFactory(TBrushContainerFactory factory)
{
    brushContainerFactory() = factory;
}

void registerCanvasElementStackFactory(TCanvasElementStackFactory factory)
{
    canvasElementStackFactory() = factory;
}

void registerProjectPlaybackFactory(TProjectPlaybackFactory factory)
{
    projectPlaybackFactory() = factory;
}

void registerTileMapProjectHooks(TTileMapProjectHooks hooks)
{
    tileMapProjectHookStore() = std::move(hooks);
}

// A hook may be unset; the callers here test the one they need before calling it.
const TTileMapProjectHooks &tileMapProjectHooks()
{
    return tileMapProjectHookStore();
}

namespace {

// Raised as the last step of the constructor and lowered as the first of the destructor, so a
// project being built or torn down is not counted.
int64_t liveProjects = 0;

} // namespace

int64_t liveProjectCount()
{
    return liveProjects;
}

// Builds the parts in the order they need each other: the settings objects exist before defaults
// are loaded into them, and the layer stack before the modification map that takes its size.
// setActiveFrameIndex comes after the parts are made, because it backs up frame data and sends
// events whose handlers may read the project.
TProject::TProject(bool hiddenUsageMode)
{
    FUid = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    FFileVersion = 8.0f;
    FProjectSettings = std::make_unique<TProjectSettings>(this);
    FColorConstraintSettings = std::make_unique<TColorConstraintSettings>();
    FGradients[fctIndexedColor] = std::make_unique<TGradientCollection>(fctIndexedColor);
    FGradients[fctAlpha] = std::make_unique<TGradientCollection>(fctAlpha);
    FLayerStack = std::make_unique<TProjectLayerStack>(this);
    FPixelSelection = std::make_unique<TPixelSelection>();
    // Each processor is stored with the destroy function of the factory that made it, so a factory
    // registered later does not change how it is freed.
    if (drawingProcessorFactory().isComplete()) {
        const TDrawingProcessorFactory &factory = drawingProcessorFactory();
        if (TStereoDrawProcessor *stereo = factory.createStereoDrawProcessor())
            FStereoDrawProcessor = TPendingOwner<TStereoDrawProcessor>(stereo, factory.destroyStereoDrawProcessor);
        if (TPatternDrawProcessor *pattern = factory.createPatternDrawProcessor())
            FPatternDrawProcessor =
                TPendingOwner<TPatternDrawProcessor>(pattern, factory.destroyPatternDrawProcessor);
    }
    {
        auto handler = std::make_unique<TProjectEventHandler>(this);
        handler->setBackupFrameDataAction(
            [this](TProjectLayer *layer, int32_t frameIndex, const TRectangle &area, TFrameContainerType plane) {
                // A change of all frames (index -1) includes the active frame, which is what the
                // backup holds.
                backupFrameData(layer, frameIndex < 1 ? FActiveFrameIndex : frameIndex, area, plane);
            });
        handler->setRefreshColorConstraintsAction([this] {
            if (isColorConstraintsErrorDetectionEnabled())
                updateColorConstraintsErrorDetection(true, false);
        });
        // The queue takes ownership of the handler, and the project keeps what addHandler returns
        // so that the destructor can remove it. Without a queue the handler dies at the end of
        // this block, and no event refreshes the backup or the colour constraints.
        if (isAppEventQueueInitialized())
            FEventHandler = appEventQueue().addHandler(std::move(handler));
    }
    // From here on a change of the active layer reaches onActiveLayerChanged, which clears
    // FModificationMap. No step between this line and the creation of that map may switch layers.
    FLayerStack->setOnActiveLayerChangedCallback([this](TProjectLayer *layer) { onActiveLayerChanged(layer); });
    // A project used only as a layer source never floats pixels. The canvas elements of a visible
    // project join with their code.
    if (!hiddenUsageMode && floatingPixelDefinitionFactory().isComplete()) {
        const TFloatingPixelDefinitionFactory &factory = floatingPixelDefinitionFactory();
        if (TFloatingPixelDefinition *definition = factory.create(FUid))
            FFloatingPixelDefinition = TPendingOwner<TFloatingPixelDefinition>(definition, factory.destroy);
    }
    FGridSettings = std::make_unique<TGridSettings>();
    loadDefaultProjectSettings(*FProjectSettings, FGridSettings.get());
    calculateGridLineDefinitions();
    initColorGradients();
    initAlphaGradients();
    FTimeLine = std::make_unique<TTimeLine>(this);
    FTimeLine->setFrameCount(1);
    if (FFloatingPixelDefinition) {
        // Asked through the factory of the time the definition was made, like its destroyer.
        const auto frameRange = floatingPixelDefinitionFactory().frameRange;
        FTimeLine->setFloatingFrameRangeQuery([this, frameRange](int32_t &firstFrame, int32_t &lastFrame) {
            return FFloatingPixelDefinition && frameRange(*FFloatingPixelDefinition, firstFrame, lastFrame);
        });
    }
    FSymmetry = std::make_unique<TSymmetry>();
    FBitmapFont = std::make_unique<TBitmapFont>();
    if (brushContainerFactory().isComplete()) {
        if (TBrushContainer *container = brushContainerFactory().create())
            FBrushContainer = TPendingOwner<TBrushContainer>(container, brushContainerFactory().destroy);
    }
    // Only values above 0 count as a playback position in getActiveFrameIndexWithPlayback, so -1
    // stands for none.
    FPlaybackFrame = -1;
    if (projectPlaybackFactory().isComplete()) {
        if (TProjectPlayback *playback = projectPlaybackFactory().create(*this))
            FPlayback = TPendingOwner<TProjectPlayback>(playback, projectPlaybackFactory().destroy);
    }
    delays[0] = 20;
    // Frames are numbered from 1 and so are their delays. setFrameCount hands the delay of the
    // frame before to each frame it adds, so this value spreads until another one is set.
    delays[1] = 20;
    spriteSheetRows = 0;
    FProjectSettings->setChannels(TChannelBitDepthSettings{8, 8, 8, 8});
    FProjectSettings->setTileWindowZoomFactor(2.0f);
    FProjectSettings->setPixelSize(TPoint(1, 1));
    lightTableSettings = TLightTableSettings{};
    // The braces are {show, opacity in percent}: entry 0 is the nearest frame on its side, shown
    // at half strength, while the frame being edited stays at 100.
    lightTableSettings.backwardFrames[0] = {true, 50};
    lightTableSettings.forwardFrames[0] = {true, 50};
    lightTableSettings.activeFrame = {true, 100};
    // Red is the low byte, so 0x008000 is a mid green and the 0x0000FF used for the forward frames
    // is pure red, not blue.
    lightTableSettings.backwardLayerColor = 0x008000;
    lightTableSettings.backwardLayerColorEnabled = true;
    lightTableSettings.forwardLayerColor = 0x0000FF;
    lightTableSettings.forwardLayerColorEnabled = true;
    lightTableSettings.limit = false;
    frameExportSettings = TFrameExportSettings{};
    frameExportSettings.imageSeriesExportFolder = appPresets.animationSaveAsSingleImagesFolder;
    FOperationHistory = std::make_unique<TOperationHistory>(this);
    integerId = ++projectCounterValue;
    FModificationMap = std::make_unique<TBooleanMap>();
    // The map must cover the canvas exactly. It takes the stack's size here, and setSize changes
    // the two together.
    FModificationMap->resize(FLayerStack->width(), FLayerStack->height(), false);
    FStencil = std::make_unique<TStencil>();
    // Made once everything else exists, as the starting elements may read the project. A project
    // used only as a layer source gets an empty stack.
    if (canvasElementStackFactory().isComplete()) {
        const TCanvasElementStackFactory &factory = canvasElementStackFactory();
        if (TCanvasElementStack *stack = factory.create(*this, !hiddenUsageMode))
            FCanvasElementStack = TPendingOwner<TCanvasElementStack>(stack, factory.destroy);
    }
    setActiveFrameIndex(1);
    // Counted once whole: a constructor that throws leaves no project to uncount.
    ++liveProjects;
}

TProject::~TProject()
{
    --liveProjects;
    // Whoever borrows the project lets go of it while it is still whole.
    notifyProjectFreed(*this);
    // A playback loop may be waiting further up the stack (events are handled while it waits):
    // it is stopped before anything of the project goes, and returns without touching it.
    FPlayback.reset();
    // Operations are freed without events, but they still reach into the layers: they go first.
    FOperationHistory.reset();
    // Canvas elements may hold on to parts of the project.
    FCanvasElementStack.reset();
    // The handler and the layer stack's callback point back here; nothing may call them once
    // this goes.
    if (FEventHandler && isAppEventQueueInitialized())
        appEventQueue().removeHandler(FEventHandler);
    FLayerStack->setOnActiveLayerChangedCallback(nullptr);
    releaseFixedBackground();
}

// The number is read first and raised afterwards: with the counter at 3, the name ends in 3 and
// the next call gives 4. Each call uses up a number, whether or not the name is kept.
QString TProject::generateUntitledProjectName()
{
    const QString name =
        getTextValue(QStringLiteral("STRING_CONST.UNTITLED")) + QLatin1Char(' ') + QString::number(untitledCounterValue);
    ++untitledCounterValue;
    return name;
}

int32_t TProject::untitledProjectCounter()
{
    return untitledCounterValue;
}

void TProject::setUntitledProjectCounter(int32_t value)
{
    untitledCounterValue = value;
}

int32_t TProject::projectCounter()
{
    return projectCounterValue;
}

IProjectLayerStack *TProject::layerStack() const
{
    return FLayerStack.get();
}

bool TProject::enablePixelSelection(bool enable)
{
    // The state is read back because activation may not take effect; a caller passing true has to
    // test the result.
    FPixelSelection->setActive(enable);
    return FPixelSelection->active();
}

void TProject::backupPixelSelection()
{
    FPixelSelection->backup();
}

// --- file naming ---------------------------------------------------------------------------------

void TProject::setFileName(const QString &value)
{
    // A .klp name in any letter case keeps its path; anything else is cut to the bare name.
    // "C:/a/cat.KLP" stays whole and "C:/a/cat.png" becomes "cat.png", which hasProjectFile then
    // rejects because it has no folder part.
    if (QLatin1Char('.') + extractExtension(value).toLower() == QLatin1String(".klp"))
        FFilename = value;
    else
        FFilename = namePart(value);
}

bool TProject::isFloatingSelectionActive() const
{
    // The query belongs to the factory registered at the time of the call and may be unset, in
    // which case no floating selection counts as active.
    const auto isActive = floatingPixelDefinitionFactory().isActive;
    return FFloatingPixelDefinition && isActive && isActive(*FFloatingPixelDefinition);
}

namespace {

TStoredSettingsWriter &storedSettingsWriter()
{
    static TStoredSettingsWriter writer = nullptr;
    return writer;
}

} // namespace

void registerStoredSettingsWriter(TStoredSettingsWriter writer)
{
    storedSettingsWriter() = writer;
}

// Asks the cheap sources first and leaves storedSettingsChanged, which may have to run the
// settings writer, for last. The answer can be true while FUnsavedChanges is false, so callers
// that want the state the user sees must use this method and not the flag.
bool TProject::unsavedChanges() const
{
    if (FUnsavedChanges)
        return true;
    // A change a window holds that is not yet a step (a colour being dragged, a value being
    // typed) is the user's work as much as a recorded one.
    if (holdsWaitingEdit(*this))
        return true;
    const TBrushContainerFactory &factory = brushContainerFactory();
    if (FBrushContainer && factory.hasUnsavedChanges && factory.hasUnsavedChanges(*FBrushContainer))
        return true;
    return storedSettingsChanged();
}

// Compares what the registered writer produces now with the snapshot taken at the last
// setUnsavedChanges(false). Without a snapshot or a writer there is nothing to compare, and the
// answer is false.
bool TProject::storedSettingsChanged() const
{
    if (FStoredSettings.isEmpty() || !storedSettingsWriter())
        return false;
    // Only the project's own file keeps these; a new project's first file will be one.
    if (!hasProjectFile()) {
        // Reached when no project file exists. An animation name, or a single frame with an image
        // file, shows that the work belongs to such a format, and a changed setting is then not
        // counted. A project with neither is new and goes on to the comparison.
        if (!animationFileName.isEmpty())
            return false;
        for (int32_t f = 1; f <= FTimeLine->getFrameCount(); ++f)
            if (const TFrameSettings *settings = FTimeLine->getFrameSettings(f); settings && settings->hasImageFile())
                return false;
    }
    return storedSettingsWriter()(*this) != FStoredSettings;
}

// Announces a change of the combined state that went through no setter, such as an edit a window
// has begun to hold. It passes the present FUnsavedChanges back in, so the flag stays as it is and
// FAnnouncedUnsaved is renewed.
void TProject::refreshUnsavedState()
{
    if (unsavedChanges() != FAnnouncedUnsaved)
        setUnsavedChangesByHistory(FUnsavedChanges);
}

void TProject::setUnsavedChanges(bool value)
{
    // Whoever declares the project saved (a save, a load, an export that holds all of it) makes
    // the history's current position the saved state: undoing past it is a change again. A
    // change told here may be one no step records (a key frame, the playback speed, a setting):
    // undo keeps it, so no position of the history is the saved project any more.
    if (FOperationHistory) {
        if (value)
            FOperationHistory->forgetSavedState();
        else
            FOperationHistory->markSaved();
    }
    // Saved (or loaded, or new): what the file keeps besides pixels is this from now on.
    if (!value && storedSettingsWriter())
        FStoredSettings = storedSettingsWriter()(*this);
    // The snapshot above has to be renewed before this call, which evaluates unsavedChanges() and
    // would otherwise still find the old settings different.
    setUnsavedChangesByHistory(value);
}

// Leaves the history's saved position and the settings snapshot alone, unlike setUnsavedChanges.
// What is remembered in FAnnouncedUnsaved is the combined state, so after passing false the
// project may still count as unsaved.
void TProject::setUnsavedChangesByHistory(bool value)
{
    FUnsavedChanges = value;
    FAnnouncedUnsaved = unsavedChanges();
    dispatch(this, peUnsavedChangesStateChanged);
}

bool TProject::hasProjectFile() const
{
    // A bare name is rejected before the disk is asked: QFileInfo would look it up in the working
    // folder, where an unrelated file of the same name might exist.
    if (namePart(FFilename) == FFilename)
        return false;
    return QFileInfo::exists(FFilename);
}

// Joins the known names with "|" and marks unsaved work with "*". With cat.klp, cat.gif and 1.png,
// fnlmAll gives "cat.klp|cat.gif|1.png"; fnlmImageAnimIfNoProject gives "cat.klp" when that file
// exists and "cat.gif|1.png" when it does not.
QString TProject::getFilenameShortLabel(TFileNameLabelMode filenameLabelMode) const
{
    const QString n = namePart(FFilename);
    const QString a = namePart(animationFileName);
    const TFrameSettings *frameSettings = getActiveFrameSettings();
    const QString i = frameSettings ? namePart(frameSettings->imageFileName) : QString();
    QString result;
    switch (filenameLabelMode) {
    case fnlmProjectOnly:
        result = n;
        break;
    case fnlmImageAnimIfNoProject:
        if (hasProjectFile()) {
            result = n;
        } else {
            result = a;
            if (!i.isEmpty())
                result += (result.isEmpty() ? QString() : QStringLiteral("|")) + i;
        }
        break;
    case fnlmAll:
        result = n;
        if (!a.isEmpty())
            result += QStringLiteral("|") + a;
        if (!i.isEmpty())
            result += QStringLiteral("|") + i;
        break;
    }
    // Happens in fnlmImageAnimIfNoProject when neither an animation nor an image name is known;
    // the project's name then serves, even without a file behind it.
    if (result.isEmpty())
        result = n;
    if (unsavedChanges())
        result += QLatin1Char('*');
    return result;
}

// --- size and frames -----------------------------------------------------------------------------

int32_t TProject::getWidth(bool givePatternSizeIfEnabled) const
{
    if (givePatternSizeIfEnabled && FPatternDrawingEnabled && FPatternDrawProcessor)
        return drawingProcessorFactory().patternSize(*FPatternDrawProcessor).x;
    return FLayerStack->width();
}

int32_t TProject::getHeight(bool givePatternSizeIfEnabled) const
{
    if (givePatternSizeIfEnabled && FPatternDrawingEnabled && FPatternDrawProcessor)
        return drawingProcessorFactory().patternSize(*FPatternDrawProcessor).y;
    return FLayerStack->height();
}

TRectangle TProject::getSizeAsRectangle(bool givePatternSizeIfEnabled) const
{
    return TRectangle::fromValues(getWidth(givePatternSizeIfEnabled), getHeight(givePatternSizeIfEnabled));
}

int32_t TProject::getFrameCount() const
{
    return FLayerStack->frameCount();
}

// Tile maps, modification map and layers may each refuse the size, in that order, and a refusal
// returns false before the other parts are touched. Once setDimensions has succeeded, the steps
// that follow no longer change the result.
bool TProject::setSize(int32_t width, int32_t height, int32_t frameCount)
{
    // When the layers refuse the size they keep the old one; the maps must keep it too, or the
    // selection and the modification map would no longer cover the frames. The tile maps are
    // made first and put in place once the layers have taken the size.
    const std::function<void()> placeTileMaps = prepareTileMapSize(width, height);
    if (!placeTileMaps)
        return false;
    // The modification map too: a tool marks every pixel it changes in it.
    TBooleanMap modificationMap;
    const bool newMapSize = FModificationMap->width() != width || FModificationMap->height() != height;
    if (newMapSize && !modificationMap.resize(width, height, false))
        return false;
    if (!FLayerStack->setDimensions(FLayerStack->enabledPlanes(), width, height, frameCount))
        return false;
    FTimeLine->setFrameCount(frameCount);
    if (newMapSize)
        FModificationMap->swapContents(modificationMap);
    FPixelSelection->resize(TPoint(width, height));
    // A spare frame that cannot follow is dropped, not kept at its old size, because it is copied
    // and swapped with frames of the new size.
    if (FSpareFrame && !FSpareFrame->setDimensions(FSpareFrame->enabledPlaneTypes(), width, height, 1))
        FSpareFrame.reset();
    // This has to follow setDimensions, since setActiveFrameIndex checks the index against the
    // stack's frame count. Cutting 10 frames to 4 while frame 10 is active shows frame 4.
    if (FActiveFrameIndex > frameCount)
        setActiveFrameIndex(frameCount);
    zoomCenter = TFloatPoint{width / 2.0, height / 2.0};
    // The symmetry centre uses whole-number halves while the zoom centre keeps the fraction: a
    // canvas 5 pixels wide gets 2.0 here and 2.5 above.
    FSymmetry->setCenter(TFloatPoint{static_cast<double>(width / 2), static_cast<double>(height / 2)});
    placeTileMaps();
    if (!isTileMappingEnabled())
        initializeStereoDrawing();
    return true;
}

bool TProject::setFrameCount(int32_t newFrameCount)
{
    const int32_t oldFrameCount = getFrameCount();
    if (newFrameCount == oldFrameCount)
        return true;
    bool result = FLayerStack->setFrameCount(newFrameCount);
    // Layers and maps keep one frame count: frames whose maps cannot be made go again.
    if (result && !followFrameCountWithTileMaps(oldFrameCount, newFrameCount)) {
        FLayerStack->setFrameCount(oldFrameCount);
        result = false;
    }
    // Each new frame inherits the delay of the one before it. Growing from 3 to 5 frames copies
    // entry 3 into 4 and then 4 into 5; frames numbered delayCount or higher have no entry.
    if (result)
        for (int32_t i = oldFrameCount + 1; i <= newFrameCount && i < delayCount; ++i)
            delays[static_cast<size_t>(i)] = delays[static_cast<size_t>(i - 1)];
    if (FActiveFrameIndex >= newFrameCount)
        setActiveFrameIndex(getFrameCount());
    // The count is read back from the layer stack, so the time line matches what the layers hold
    // even after a refused change.
    FTimeLine->setFrameCount(getFrameCount());
    return result;
}

int32_t TProject::getActiveFrameIndexWithPlayback() const
{
    const TProjectPlaybackFactory &factory = projectPlaybackFactory();
    const TProjectPlayback *playback = FPlayback.get();
    // FPlaybackFrame counts just while playback is running; a value left behind by an earlier run
    // is ignored and the edited frame is returned.
    if (playback != nullptr && factory.isRunning != nullptr && factory.isRunning(*playback) && FPlaybackFrame > 0)
        return FPlaybackFrame;
    return FActiveFrameIndex;
}

// Wraps 1-based frame numbers round at both ends. With 5 frames, 6 gives (5 % 5) + 1 = 1, 12 gives
// 2, 0 gives 5 and -1 gives 4. Without frames the sum comes back unwrapped, because the remainder
// would divide by zero.
int32_t TProject::calculateDeltaFrameIndex(int32_t frameIndex, int32_t delta) const
{
    const int32_t count = getFrameCount();
    const int32_t idx = frameIndex + delta;
    if (count <= 0)
        return idx;
    if (idx > count)
        return ((idx - 1) % count) + 1;
    if (idx <= 0)
        return count - (-idx % count);
    return idx;
}

TFrame *TProject::getFramePlane(int32_t idx, TFrameContainerType planeType) const
{
    TFramePlanes *planes = getCurrentLayerPlanes();
    if (!planes || !planes->contains(planeType))
        return nullptr;
    // The delta of 0 is there for the wrapping alone: index 0 means the last frame here, while
    // getSelectedFramePlane(int32_t) returns null for it.
    return planes->getFrame(planeType, calculateDeltaFrameIndex(idx, 0));
}

TFrame *TProject::getSelectedFramePlane() const
{
    return getSelectedFramePlane(FLayerStack->getMainEditPlane());
}

TFrame *TProject::getSelectedFramePlane(TFrameContainerType planeType) const
{
    TFramePlanes *planes = getCurrentLayerPlanes();
    if (!planes || !planes->contains(planeType) || FActiveFrameIndex < 1 || FActiveFrameIndex > planes->frameCount())
        return nullptr;
    return planes->getFrame(planeType, FActiveFrameIndex);
}

// The argument's type picks the overload: an integer is a frame number on the main edit plane, a
// TFrameContainerType is a plane of the active frame. Passing a plane as a plain integer would
// select a frame instead.
TFrame *TProject::getSelectedFramePlane(int32_t idx) const
{
    TFramePlanes *planes = getCurrentLayerPlanes();
    const TFrameContainerType plane = FLayerStack->getMainEditPlane();
    if (!planes || !planes->contains(plane) || idx < 1 || idx > planes->frameCount())
        return nullptr;
    return planes->getFrame(plane, idx);
}

TFrame *TProject::getCurrentAlphaPlaneFrame(bool onlyIfNotMainEditPlane) const
{
    if (!isAlphaEnabled())
        return nullptr;
    // With the argument set, the alpha frame is given just while colour and alpha are edited
    // together; in any other edit mode the answer is null.
    if (onlyIfNotMainEditPlane && FLayerStack->planeEditMode() != pemColorAndAlpha)
        return nullptr;
    return getSelectedFramePlane(fctAlpha);
}

TFrameContainer *TProject::getSelectedLayerFrameContainer(TFrameContainerType planeType) const
{
    TFramePlanes *planes = getCurrentLayerPlanes();
    return planes ? planes->getPlane(planeType) : nullptr;
}

TFrameContainer *TProject::getSelectedLayerFrameContainer() const
{
    return getSelectedLayerFrameContainer(FLayerStack->getMainEditPlane());
}

TFramePlanes *TProject::getCurrentLayerPlanes() const
{
    TProjectLayer *layer = FLayerStack->getActiveLayerWithFrames();
    // Null when the stack has no active layer with frames. The frame and plane getters above pass
    // that null on, so their callers have to test for it.
    return layer ? layer->framePlanes() : nullptr;
}

TFrameSettings *TProject::getActiveFrameSettings() const
{
    if (FActiveFrameIndex < 1 || FActiveFrameIndex > FTimeLine->getFrameCount())
        return nullptr;
    return FTimeLine->getFrameSettings(FActiveFrameIndex);
}

// --- active frame --------------------------------------------------------------------------------

void TProject::setActiveFrameIndex(int32_t frameIndex)
{
    // A request for the frame already active or for one outside 1..getFrameCount() is dropped
    // without an event. The waiting edits are not settled either.
    if (frameIndex == FActiveFrameIndex || frameIndex < 1 || frameIndex > getFrameCount())
        return;
    // An edit waiting in a window belongs to the frame it was made on: it becomes a step there
    // before another frame is shown.
    settleWaitingEdits(this);
    // This goes out while FActiveFrameIndex still names the old frame. peActiveFrameChanged
    // follows once the index and the backup both belong to the new one, so handlers of either
    // event find a consistent project.
    dispatch(this, peBeforeActiveFrameChange);
    FTimeLine->selection().setFocused(frameIndex);
    FActiveFrameIndex = frameIndex;
    backupActiveFrameData();
    dispatch(this, peActiveFrameChanged);
}

// Wraps at the end of the playback range or of the project. With the limit on and a range of 3..6,
// frame 6 leads to 3. Just the upper end is tested, so frame 1 steps to 2 and walks into the
// range.
void TProject::selectNextFrame()
{
    int32_t index = FActiveFrameIndex + 1;
    if (appPresets.limitFrameNavigation) {
        if (index > FTimeLine->getPlaybackRangeEnd())
            index = FTimeLine->getPlaybackRangeStart();
    } else if (index > getFrameCount()) {
        index = 1;
    }
    setActiveFrameIndex(index);
}

// The mirror of selectNextFrame: with a range of 3..6, frame 3 leads to 6, and frame 8, beyond the
// range, steps down to 7.
void TProject::selectPreviousFrame()
{
    int32_t index = FActiveFrameIndex - 1;
    if (appPresets.limitFrameNavigation) {
        if (index < FTimeLine->getPlaybackRangeStart())
            index = FTimeLine->getPlaybackRangeEnd();
    } else if (index < 1) {
        index = getFrameCount();
    }
    setActiveFrameIndex(index);
}

// --- planes, alpha, transparency -----------------------------------------------------------------

bool TProject::isAlphaEnabled() const
{
    return FLayerStack->enabledPlanes().contains(fctAlpha);
}

bool TProject::enableAlpha(bool enable, int32_t alphaBitDepth)
{
    if (enable == isAlphaEnabled())
        return true;
    // The shared tiles follow, and with them the connected projects: all of them switch, or none.
    if (isTileMappingEnabled() && FTileMapEngine.get() && tileMapProjectHooks().enableAlpha)
        return tileMapProjectHooks().enableAlpha(*this, enable, alphaBitDepth);
    const std::function<void()> switchPlanes = prepareAlphaSwitch(enable, alphaBitDepth);
    if (!switchPlanes)
        return false;
    switchPlanes();
    return true;
}

// Splits the switch into a part that may fail, done here, and a returned function that applies it.
// An empty function means failure, while a switch that is not needed yields one that does nothing,
// so testing the result tells them apart. The planes sit in a shared_ptr because std::function
// needs a copyable target. The function captures this and must not outlive the project.
std::function<void()> TProject::prepareAlphaSwitch(bool enable, int32_t alphaBitDepth)
{
    if (enable == isAlphaEnabled())
        return [] {};
    auto prepared = std::make_shared<TProjectLayerStack::TPreparedAlphaPlanes>();
    if (enable && !FLayerStack->prepareAlphaPlane(alphaBitDepth, *prepared))
        return {};
    return [this, enable, alphaBitDepth, prepared] {
        if (enable) {
            // setChannels takes the whole set, so the other depths are read first and written back
            // unchanged.
            TChannelBitDepthSettings channels = FProjectSettings->channels();
            channels.alphaBits = alphaBitDepth;
            FProjectSettings->setChannels(channels);
            FLayerStack->takeAlphaPlane(*prepared);
            // The backup is taken again once the plane is in place, so that it covers alpha as
            // well.
            backupActiveFrameData();
        } else {
            FLayerStack->removeAlphaPlane();
            FBackupAlphaFrame.reset();
        }
        FLayerStack->setVisiblePlanes(FLayerStack->enabledPlanes());
        // The recorded changes assume the old planes.
        FOperationHistory->clear();
        releaseFixedBackground();
        // Marking the project changed also makes the history forget its saved state. The cleared
        // history holds no step that leads back to the planes in the file.
        setUnsavedChanges(true);
    };
}

// The settings take the depth even without an alpha plane; the layers are changed when there is
// one. The gradients come last, because they read the alpha palette the layers hold by then.
void TProject::setAlphaBitDepth(int32_t alphaBitDepth)
{
    TChannelBitDepthSettings channels = FProjectSettings->channels();
    channels.alphaBits = alphaBitDepth;
    FProjectSettings->setChannels(channels);
    if (isAlphaEnabled())
        FLayerStack->setAlphaBitDepth(alphaBitDepth);
    updateGradients(fctAlpha);
}

int32_t TProject::transparentColorIndex() const
{
    // The first animation layer answers for the whole project. The value -1 stands for no
    // transparent colour and is also given when there is no such layer.
    const TProjectLayer *layer = FLayerStack->getFirstAnimationLayer();
    return layer ? layer->transparentColor() : -1;
}

void TProject::setTransparentColorIndex(int32_t value)
{
    if (TProjectLayer *layer = FLayerStack->getFirstAnimationLayer())
        layer->setTransparentColor(value);
}

// The meaning of an index depends on the plane being edited. On the alpha plane 0 is transparent;
// on the colour plane of a project with alpha it is the first animation layer's transparent
// colour, and without alpha the active layer's own. A transparent colour of -1 matches nothing,
// since index is compared as 0..255.
bool TProject::isIndexTransparent(uint8_t index) const
{
    if (isAlphaEnabled()) {
        if (FLayerStack->getMainEditPlane() == fctAlpha)
            return index == 0;
        return index == transparentColorIndex();
    }
    const TProjectLayer *active = FLayerStack->getActiveLayer();
    return active && index == active->transparentColor();
}

bool TProject::isMainLayerTransparent() const
{
    return transparentColorIndex() != -1;
}

// --- spare frame ---------------------------------------------------------------------------------

bool TProject::createSpareFrame()
{
    // An existing spare frame is kept with its contents, so the copy and swap methods can call
    // this each time without losing anything.
    if (FSpareFrame)
        return true;
    auto planes = std::make_unique<TFramePlanes>(false);
    if (!planes->setDimensions(FLayerStack->enabledPlanes(), getWidth(), getHeight(), 1))
        return false;
    if (TProjectLayer *layer = FLayerStack->getActiveLayerWithFrames(); layer && layer->hasFrames()) {
        // The active frame is copied first and its pixels are then cleared to the layer's
        // transparent colour; in the other order the spare frame would start out with the picture
        // in it.
        layer->framePlanes()->copyFrame(FActiveFrameIndex, *planes, 1);
        planes->clearFrame(1, FLayerStack->getActiveLayer()->transparentColor());
    }
    // The member is set last, so a refused size leaves the project without a spare frame and not
    // with a half-made one.
    FSpareFrame = std::move(planes);
    return true;
}

void TProject::deleteSpareFrame()
{
    // Counted just when there is a spare frame to lose, so a repeated call does not pass for a
    // change.
    if (FSpareFrame)
        ++FSpareFrameChanges;
    FSpareFrame.reset();
}

TFrame *TProject::getSpareFrame(TFrameContainerType planeType) const
{
    if (!FSpareFrame || !FSpareFrame->contains(planeType))
        return nullptr;
    return FSpareFrame->getFrame(planeType, 1);
}

// Makes a spare frame when there is none: the first swap then puts that new frame into the layer,
// and the layer's picture into the spare frame.
bool TProject::swapFrameWithSpareFrame(TProjectLayer *layer, int32_t frameIndex)
{
    if (!layer || !layer->hasFrames())
        return false;
    const bool result = createSpareFrame();
    if (result)
        layer->framePlanes()->swapFrames(frameIndex, *FSpareFrame, 1);
    return result;
}

bool TProject::copyFrameToSpareFrame(TProjectLayer *layer, int32_t frameIndex)
{
    if (!layer || !layer->hasFrames())
        return false;
    const bool result = createSpareFrame();
    if (result) {
        layer->framePlanes()->copyFrame(frameIndex, *FSpareFrame, 1);
        ++FSpareFrameChanges;
    }
    return result;
}

// Does not make a missing spare frame, unlike the two methods above. Without one it returns false
// and the layer's frame keeps its picture.
bool TProject::copySpareFrameToFrame(TProjectLayer *layer, int32_t frameIndex)
{
    if (!layer || !layer->hasFrames() || !FSpareFrame)
        return false;
    FSpareFrame->copyFrame(1, *layer->framePlanes(), frameIndex);
    return true;
}

// --- project kind --------------------------------------------------------------------------------

bool TProject::initTileMappingEnine(int32_t tileWidth, int32_t tileHeight)
{
    // The factory is tested while the old engine still stands, so an incomplete one changes
    // nothing. Past the reset below, a failed create leaves the project without an engine.
    const TTileMapEngineFactory &factory = tileMapEngineFactory();
    if (!factory.isComplete())
        return false;
    // The old engine goes first: two engines of one project would both answer its events.
    FTileMapEngine.reset();
    TTileMapEngine *engine = factory.create();
    if (!engine)
        return false;
    FTileMapEngine = TPendingOwner<TTileMapEngine>(engine, factory.destroy);
    // A tile size below 1 would divide by zero; the engine refuses it with an empty map.
    const int32_t mapWidth = tileWidth > 0 ? getWidth() / tileWidth : 0;
    // Only whole tiles count: 100 pixels with 16-pixel tiles give 100 / 16 = 6 rows, and the last
    // 4 pixels lie outside the map.
    const int32_t mapHeight = tileHeight > 0 ? getHeight() / tileHeight : 0;
    return factory.initialize(*engine, *this, mapWidth, mapHeight, tileWidth, tileHeight, isAlphaEnabled());
}

void TProject::removeTileMapEngine()
{
    // An engine that never took over (a conversion that failed part way, the project's kind
    // already given back) left no records of tiles: the steps stay.
    const bool wasTileMap = isTileMappingEnabled();
    FTileMapEngine.reset();
    projectType = ptUnspecified;
    // Its records refer to tiles and maps that are gone.
    if (wasTileMap && FOperationHistory)
        FOperationHistory->clear();
}

TTileMap *TProject::getBackupTileMap()
{
    ensureBackupFrames();
    if (!isTileMappingEnabled() || !FTileMapEngine.get() || !tileMapProjectHooks().backupTileMap)
        return nullptr;
    return tileMapProjectHooks().backupTileMap(*this);
}

TShapeFillMode TProject::getProposedShapeFillType() const
{
    // Placing tiles fills with the brush (the tile) as pattern; in the other update modes the
    // user's fill goes through.
    if (isTileMappingEnabled() && FTileMapEngine.get() && tileMapProjectHooks().isPlacingTiles &&
        tileMapProjectHooks().isPlacingTiles(*this))
        return ftBrushPattern;
    return shapeFillModeSettings ? shapeFillModeSettings->fillMode : ftPaintMode;
}

void TProject::calculateGridLineDefinitions()
{
    // The list may hold empty entries. Lines are worked out in advance for pattern grids alone.
    for (const std::unique_ptr<TGridEntry> &entry : FGridSettings->grids)
        if (entry && entry->mode == grPattern)
            entry->calculatePatternGridLines();
}

// In a tile-map project the engine's grid wins over the user's lock grid. The lock grid is used
// when the engine or its grid query is absent, and just while it is enabled. Null means that
// nothing snaps.
TGrid *TProject::getActiveSnapGrid()
{
    if (isTileMappingEnabled()) {
        TTileMapEngine *engine = FTileMapEngine.get();
        const TTileMapEngineFactory &factory = tileMapEngineFactory();
        if (engine && factory.grid)
            return factory.grid(*engine);
    }
    return FLockgrid.Enabled ? &FLockgrid : nullptr;
}

TGrid *TProject::getActiveDotSnapGrid()
{
    if (isTileMappingEnabled()) {
        TTileMapEngine *engine = FTileMapEngine.get();
        const TTileMapEngineFactory &factory = tileMapEngineFactory();
        const TTileMapProjectHooks &hooks = tileMapProjectHooks();
        // Placed tiles land on cells; modified tiles take dots anywhere.
        if (engine && factory.grid && hooks.isPlacingTiles && hooks.isPlacingTiles(*this))
            return factory.grid(*engine);
    }
    // Single dots need dotLines on top of an enabled lock grid, a condition getActiveSnapGrid does
    // not ask for.
    return FLockgrid.Enabled && FLockgrid.dotLines ? &FLockgrid : nullptr;
}

// --- numbered backups ----------------------------------------------------------------------------

int64_t TProject::monotonicMilliseconds()
{
    using namespace std::chrono;
    // Offset by one so that no reading is 0, which means "never backed up".
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() + 1;
}

// Moves the numbered backups up by one and copies the project file into number 1. It works from
// the highest number down, so that each file is passed on before it is replaced. With a count of
// 3, #2 goes to #3, #1 to #2 and the project file to #1; the old #3 is gone.
void TProject::rotateBackups()
{
    const int32_t backupCount = FProjectSettings->autoBackupFiles();
    if (backupCount < 1 || !hasProjectFile())
        return;
    const int64_t now = monotonicMilliseconds();
    // The setting is in minutes: with 10, a backup made less than 600000 ms ago stops this one,
    // and the 0 of a project not yet backed up lets the first through. The cast makes the product
    // 64 bits wide. The clock is steady, so setting the system time does not disturb the interval.
    if (FLastBackupTime != 0 &&
        FLastBackupTime > now - static_cast<int64_t>(FProjectSettings->autoBackupTime()) * 60000)
        return;
    const QString base = removeFileExtension(FFilename);
    auto backupName = [&base](int32_t n) { return base + QStringLiteral("-backup#") + QString::number(n) + ".klp"; };
    for (int32_t n = backupCount; n >= 1; --n) {
        const QString source = n == 1 ? FFilename : backupName(n - 1);
        if (!QFile::exists(source))
            continue; // nothing to move up; the older backup stays
        const QString target = backupName(n);
        // The copy is made under a temporary name, so one that fails, on a full disk for instance,
        // leaves the older backup in place. The target is removed just before the rename, because
        // QFile::rename does not overwrite.
        const QString temporary = target + QStringLiteral(".$$$");
        // A leftover from an interrupted run would make the copy fail, as QFile::copy does not
        // overwrite an existing file.
        QFile::remove(temporary);
        if (!QFile::copy(source, temporary))
            continue;
        QFile::remove(target);
        QFile::rename(temporary, target);
    }
    FLastBackupTime = now;
}

void TProject::onActiveLayerChanged(TProjectLayer *)
{
    // The marks and the backup describe the layer that was active until now. Both have to start
    // afresh, or the next edit would be compared with another layer's pixels.
    FModificationMap->clear();
    backupActiveFrameData();
}

// --- palettes ------------------------------------------------------------------------------------

void TProject::setColorPalette(const QString &layerId, int32_t frameIndex, const TRGBTable8 *palette,
                               TFramePaletteStorageMode storageMode, bool forwardToDependentProjects)
{
    // While isLayerColorPalettesEqual holds, "allLayers" replaces the given id, so a change meant
    // for one layer goes to the whole stack and the palettes stay equal.
    const QString target = FLayerStack->isLayerColorPalettesEqual() ? QStringLiteral("allLayers") : layerId;
    FLayerStack->setColorPalette(target, frameIndex, fctIndexedColor, palette, storageMode);
    if (forwardToDependentProjects && isTileMappingEnabled() && FTileMapEngine.get() &&
        tileMapProjectHooks().forwardPaletteChange)
        tileMapProjectHooks().forwardPaletteChange(*this);
    // Comes after the stack has taken the palette, because it reads the colours back from the
    // active frame.
    updateGradients(fctIndexedColor);
}

void TProject::setWindowLayoutName(const QString &value)
{
    windowLayoutName = value;
    if (isTileMappingEnabled() && FTileMapEngine.get() && tileMapProjectHooks().forwardWindowLayoutName)
        tileMapProjectHooks().forwardWindowLayoutName(*this);
}

void TProject::setAlphaPalette(const TRGBTable8 *palette)
{
    FLayerStack->setColorPalette(QStringLiteral("allLayers"), 1, fctAlpha, palette, fpsOverrideBackup);
    // The gradients get the palette directly. updateGradients(fctAlpha) would do nothing while the
    // active layer has no alpha frame to read from.
    FGradients[fctAlpha]->updateGradients(palette);
}

// Colour goes on to setColorPalette. For alpha, forwardToDependentProjects is not used, and a grey
// table is written to each layer with an alpha plane, whatever layerId and frameIndex say. The
// palette must not be null for alpha, as its entries are read here.
void TProject::setPlanePalette(const QString &layerId, int32_t frameIndex, TFrameContainerType planeType,
                               const TRGBTable8 *palette, TFramePaletteStorageMode storageMode,
                               bool forwardToDependentProjects)
{
    if (planeType != fctAlpha) {
        setColorPalette(layerId, frameIndex, palette, storageMode, forwardToDependentProjects);
        return;
    }
    // One entry with unequal channels, such as 128, 128, 127, makes the whole table count as
    // coloured and sends it through the layer stack.
    const bool grey = std::all_of(palette->begin(), palette->end(), [](const TRGBTableEntry &e) {
        return e.red == e.green && e.green == e.blue;
    });
    if (!grey) {
        FLayerStack->setColorPalette(layerId, frameIndex, fctAlpha, palette, storageMode);
    } else {
        // A grey table is stored as it stands: the alpha container's weighted sum takes some grey
        // levels one lower (128 to 127) on every write, and a palette put back must come back
        // unchanged. The alpha planes share one table across frames and layers.
        for (const auto &layer : FLayerStack->layers()) {
            TFrameContainer *alpha = layer->hasFrames() ? layer->framePlanes()->getPlane(fctAlpha) : nullptr;
            if (!alpha)
                continue;
            // A container marked as a single-frame instance is written once, through frame 1; the
            // others need the palette set on each of their frames.
            const int32_t last = alpha->singleFrameInstance() ? std::min(alpha->getFrameCount(), 1)
                                                              : alpha->getFrameCount();
            for (int32_t i = 1; i <= last; ++i)
                if (TFrame *frame = alpha->getFrame(i))
                    frame->setPalette(palette, storageMode);
        }
    }
    updateGradients(fctAlpha);
}

// --- gradients -----------------------------------------------------------------------------------

void TProject::initColorGradients()
{
    TGradientCollection &gradients = *FGradients[fctIndexedColor];
    TGradient *gradient = gradients.addGradient();
    gradient->setRange(0, 255);
    gradient->speed = 25;
    gradient->title = QStringLiteral("0-255");
    gradients.setSelectedGradient(gradient);
}

void TProject::initAlphaGradients()
{
    TGradientCollection &gradients = *FGradients[fctAlpha];
    gradients.clear();
    // The lower limit protects the division below: 0 bits would give 1 level and a divisor of 0.
    // The upper one keeps to the 256 entries of the palette.
    const int32_t alphaBits = std::clamp(FProjectSettings->channels().alphaBits, 1, 8);
    TColorTable grayRamp;
    grayRamp.createGrayRamp(alphaBits);
    const QString title = getTextValue(QStringLiteral("STRING_CONST.gradient.alphaTitle"));

    // One key slot per alpha level, spread over 0..255.
    const auto addLevels = [&](const QString &suffix, bool reversed) {
        TGradient *gradient = gradients.addGradient();
        gradient->title = title + suffix;
        const int32_t levels = 1 << alphaBits;
        for (int32_t a = 0; a < levels; ++a) {
            TGradientSlot *slot = gradient->addSlot();
            // Two bits give 4 levels at 0, 85, 170 and 255; eight bits give each index once.
            // Multiplying before dividing matters, since a / (levels - 1) alone would be 0 for
            // each level but the last.
            slot->paletteIndex = a * 255 / (levels - 1);
            slot->isKeyIndex = true;
        }
        if (reversed)
            gradient->flip();
        return gradient;
    };
    // Key slots 0, 16, ..., 240 and 255.
    const auto addSixteenths = [&](const QString &suffix, bool reversed) {
        TGradient *gradient = gradients.addGradient();
        gradient->title = title + suffix;
        for (int32_t i = 0; i < 17; ++i) {
            TGradientSlot *slot = gradient->addSlot();
            // The 17th slot would land on 256, one past the palette, and is brought back to 255.
            slot->paletteIndex = std::min(i * 16, 255);
            slot->isKeyIndex = true;
        }
        if (reversed)
            gradient->flip();
        return gradient;
    };
    // addLevels returns its gradient so that this one can be selected; the numbers in the titles
    // follow the order of creation.
    gradients.setSelectedGradient(addLevels(QStringLiteral(" #1"), true));
    addSixteenths(QStringLiteral(" #2"), true);
    addLevels(QStringLiteral(" #3"), false);
    addSixteenths(QStringLiteral(" #4"), false);
    // The colours are filled in once the four gradients have their slots, because the update is a
    // single call on the collection.
    gradients.updateGradients(grayRamp.rgbTable());
}

// Does nothing when the active layer has no frame in that plane; the gradients then keep the
// colours they had.
void TProject::updateGradients(TFrameContainerType planeType)
{
    // The plane's own palette: the alpha gradients index the alpha palette even while the colour
    // plane is edited.
    if (const TFrame *frame = getSelectedFramePlane(planeType))
        FGradients[planeType]->updateGradients(frame->getRgbTablePtr());
}

TGradientCollection *TProject::getGradients(TFrameContainerType plane) const
{
    return FGradients[plane].get();
}

TGradientCollection *TProject::getGradients() const
{
    return FGradients[FLayerStack->getMainEditPlane()].get();
}

// --- frame modification events -------------------------------------------------------------------

using TFME = TFrameModificationEvent;

std::unique_ptr<TFME> TFME::createForActiveFrame(TProject *project)
{
    return createForActiveFrame(project, project->getSizeAsRectangle());
}

// The layer id and the frame number are fixed when the event is made, so it still names them if
// the user moves on before it is handled. The project must have an active layer, whose id is read
// here.
std::unique_ptr<TFME> TFME::createForActiveFrame(TProject *project, const TRectangle &area)
{
    return createFor(project, area, project->isAlphaEnabled(), project->getLayerStack().getActiveLayer()->id(),
                     project->getActiveFrameIndex(), coDefinedFrame, true);
}

std::unique_ptr<TFME> TFME::createForActiveLayer(TProject *project)
{
    return createForActiveLayer(project, project->getSizeAsRectangle());
}

// The frame index of -1 is below 1, which the backup action set in the constructor takes as the
// active frame.
std::unique_ptr<TFME> TFME::createForActiveLayer(TProject *project, const TRectangle &area)
{
    // No layer id: the handlers take whichever layer is active when the event reaches them.
    return createFor(project, area, project->isAlphaEnabled(), QString(), -1, coAllFramesOfLayer, false);
}

// Passes on whether the project has alpha, where the overload below names a single plane. It suits
// changes that may have touched both planes.
std::unique_ptr<TFME> TFME::createForFrame(TProject *project, const QString &layerId, int32_t frameIndex)
{
    return createFor(project, project->getSizeAsRectangle(), project->isAlphaEnabled(), layerId, frameIndex,
                     coDefinedFrame, false);
}

std::unique_ptr<TFME> TFME::createForFrame(TProject *project, const QString &layerId, int32_t frameIndex,
                                           const TRectangle &area, TFrameContainerType plane)
{
    // Only the given plane is named: an alpha-only change leaves the colour plane out.
    auto event = std::make_unique<TFME>(project);
    // The event is filled in by hand because createFor takes an alpha flag and not the one plane
    // that changed.
    event->addPixelModifiedArea(plane, area);
    event->FLayerId = layerId;
    event->FFrameIndex = frameIndex;
    event->FCoverage = coDefinedFrame;
    return event;
}

std::unique_ptr<TFME> TFME::createForAllFrames(TProject *project)
{
    return createForAllFrames(project, project->getSizeAsRectangle());
}

// The empty id and the -1 are the same as for a whole layer; the coverage value is what tells the
// two events apart.
std::unique_ptr<TFME> TFME::createForAllFrames(TProject *project, const TRectangle &area)
{
    return createFor(project, area, project->isAlphaEnabled(), QString(), -1, coAllFramesOfAllLayers, false);
}

void TProject::setIndicatorLayer(std::unique_ptr<TFrame> value)
{
    FIndicatorLayer = std::move(value);
}

void TProject::setColorConstraintSettings(const TColorConstraintSettings &value)
{
    // Copies the values but does not check again: an indicator layer already made keeps its old
    // marks until updateColorConstraintsErrorDetection runs.
    FColorConstraintSettings->assign(value);
}

// Checks the active frame's colour plane and leaves the marks in FIndicatorLayer. Passing false
// for enable drops that layer, and disableIfNoError drops it when no violation is found. The
// refresh action set in the constructor passes false for the latter, so the layer stays ready for
// later edits.
void TProject::updateColorConstraintsErrorDetection(bool enable, bool disableIfNoError)
{
    if (!enable) {
        FIndicatorLayer.reset();
        return;
    }
    TFrame *frame = getSelectedFramePlane(fctIndexedColor);
    if (!FIndicatorLayer)
        FIndicatorLayer = std::make_unique<TFrame>();
    // Sized again at each run, so it follows a changed canvas. If that fails it is dropped, since
    // marks of another size would not match the pixels.
    if (!FIndicatorLayer->resize(getWidth(), getHeight())) {
        FIndicatorLayer.reset();
        return;
    }
    if (!frame) {
        // No frame to check: nothing is marked.
        FIndicatorLayer->fill(0);
        if (disableIfNoError)
            FIndicatorLayer.reset();
        return;
    }
    TColorConstraintProcessor processor;
    processor.settings().assign(*FColorConstraintSettings);
    // The processor gets the indicator layer along with the frame, so the layer must already have
    // its size here.
    const bool satisfied = processor.checkConstraints(*frame, *FIndicatorLayer);
    if (satisfied && disableIfNoError)
        FIndicatorLayer.reset();
}
