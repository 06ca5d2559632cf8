/*
 * Exercises TProject through its public interface: size, frame count and active frame, alpha, file
 * names and labels, backups, spare frames, frame modification events, and the notice given when a
 * project is freed. The fixture supplies a project and a handler that flattens incoming project
 * events into one vector, so a test can compare exactly which notifications an action raised.
 * Tests mostly change that project and read the result back through its layer stack, timeline or
 * settings; a few build a TProject of their own where construction itself matters. Some replace
 * process-wide state, such as the presets, the shared fill settings or the effect registry, and
 * restore it at the point where they are done with it.
 */
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/BooleanMap.h"
#include "core/Preferences.h"
#include "core/TextTable.h"
#include "core/ToolSettings.h"
#include "history/OperationHistory.h"
#include "history/PixelSelectionOperation.h"
#include "project/LayerEffects.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectLifetime.h"
#include "project/ProjectSettings.h"
#include "project/TimeLine.h"
#include "AllocationFailure.h"
#include "ProjectTestHome.h"
#include "ClearedFrames.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

class ProjectTest : public ::testing::Test {
protected:
    // The temporary home is prepared before the project is constructed, and the handler is
    // registered before that too. Events raised by the construction therefore already reach
    // FEvents, which is why the vector is emptied as the last step: a test then sees only what its
    // own calls raise.
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        // The first lambda admits project events only, and that is what makes the static_cast in
        // the second one valid. Loosening the filter would mean changing the cast as well. The
        // second lambda captures this, so the handler must not outlive the fixture.
        FHandler = appEventQueue().addHandler(std::make_unique<TEmbeddedAppEventHandler>(
            [](TAppEvent &e) { return dynamic_cast<TProjectEvent *>(&e) != nullptr; },
            [this](TAppEvent &e) {
                // One event can carry several elements. They are recorded in enum order, not in
                // the order the sender added them, so an expected vector must list the elements of
                // a single event by ascending value. An element numbered above
                // peFloatingSelectionStateChanged would go unrecorded.
                for (int i = 0; i <= peFloatingSelectionStateChanged; ++i)
                    if (static_cast<TProjectEvent &>(e).elements().contains(TProjectEventElements(i)))
                        FEvents.push_back(TProjectEventElements(i));
            }));
        FProject = std::make_unique<TProject>();
        clearProjectFrames(*FProject);
        FEvents.clear();
    }
    // The project is destroyed while the handler is still registered, so events raised by its
    // destruction still find a live FEvents. Only then is the handler removed, because its lambda
    // refers to this fixture. A test may have freed the project already; the reset then does
    // nothing.
    void TearDown() override
    {
        FProject.reset();
        appEventQueue().removeHandler(FHandler);
    }
    // Opening with WriteOnly truncates, so a second call with the same name replaces the content,
    // which the backup tests rely on. The function has to return void because ASSERT_TRUE returns
    // without a value; a failed open leaves only this helper, not the calling test. The QFile
    // destructor closes the file, so the bytes are on disk when the caller goes on.
    static void writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The marker text keeps a file that could not be opened apart from an empty one, and it shows
    // up readably in a failed comparison.
    static QByteArray readFile(const QString &name)
    {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // Members are destroyed in reverse order of declaration, so the directory, being the first, is
    // removed last.
    QTemporaryDir FHome;
    // Not owned here: the unique_ptr went to the event queue. The pointer is kept only to name the
    // handler when it is removed.
    TAppEventHandler *FHandler = nullptr;
    std::vector<TProjectEventElements> FEvents;
    std::unique_ptr<TProject> FProject;
};

// Frame numbers start at 1, so a project with one frame has active frame 1, while -1 stands for no
// playback frame. The delays list has an entry 0 besides the one for frame 1, and both start with
// the same value.
TEST_F(ProjectTest, NewProjectDefaults)
{
    TProject &p = *FProject;
    EXPECT_EQ(p.getWidth(), 16);
    EXPECT_EQ(p.getHeight(), 16);
    EXPECT_EQ(p.getFrameCount(), 1);
    EXPECT_EQ(p.getActiveFrameIndex(), 1);
    EXPECT_EQ(p.playbackFrame(), -1);
    EXPECT_EQ(p.delays[0], 20);
    EXPECT_EQ(p.delays[1], 20);
    EXPECT_FLOAT_EQ(p.fileVersion(), 8.0f);
    EXPECT_EQ(p.uid().size(), 38);
    EXPECT_EQ(p.projectSettings()->channels().alphaBits, 8);
    EXPECT_EQ(p.projectSettings()->pixelSize().x, 1);
    EXPECT_FLOAT_EQ(p.projectSettings()->tileWindowZoomFactor(), 2.0f);
    // Holds because the fixture's project is the latest one created: a project takes the counter's
    // value at its creation as its number. A further TProject created before this line would make
    // the two differ.
    EXPECT_EQ(p.integerId, TProject::projectCounter());
    ASSERT_NE(p.operationHistory(), nullptr);
    EXPECT_FALSE(p.isAlphaEnabled());
}

TEST_F(ProjectTest, UntitledNamesCountOnTheirOwn)
{
    // Untitled names run 1, 2, 3, ... however many projects are created between them; the
    // project counter numbers projects only.
    const QString first = TProject::generateUntitledProjectName();
    const int32_t before = TProject::projectCounter();
    TProject another;
    EXPECT_EQ(another.integerId, before + 1);
    const QString second = TProject::generateUntitledProjectName();
    EXPECT_TRUE(first.startsWith("Untitled "));
    // "Untitled " is nine characters long, so mid(9) leaves the number: after "Untitled 4" the
    // expected name is "Untitled 5". The test starts from whatever number comes first, because
    // other tests in the same process may have drawn names before.
    EXPECT_EQ(second, "Untitled " + QString::number(first.mid(9).toInt() + 1));
    EXPECT_EQ(TProject::projectCounter(), before + 1);
}

TEST_F(ProjectTest, SwitchingAlphaEmptiesTheHistory)
{
    TProject p;
    TOperationHistory *history = p.operationHistory();
    history->append(std::make_unique<TSimpleOperation>(history, "mask", QString(), 1, 1, sotEnableMask));
    ASSERT_EQ(history->getCount(), 2); // entry 0 is always empty
    // The mask operation raised the count to 2. A count of 1 after the switch means that just the
    // permanent entry 0 is left: the operation is gone, and the switch has recorded none of its
    // own.
    ASSERT_TRUE(p.enableAlpha(true, 8));
    EXPECT_EQ(history->getCount(), 1);
}

// An effect that draws two pixels beyond every edge of what it is given.
class TGrowingEffect : public TLayerEffectRenderer {
public:
    using TLayerEffectRenderer::TLayerEffectRenderer;
    // The same identifier under which the test registers its factory and asks the effect stack for
    // a renderer.
    QString getTypeIdentifier() const override { return TLayerEffectTypeIds::stroke; }
    QString getCaption() const override { return getTypeIdentifier(); }
    bool mayExceedBaseArea() const override { return true; }
    // Moves the corner by two and adds four to each dimension, two for either side: an area at 10,
    // 10 of size 4 x 4 becomes one at 8, 8 of size 8 x 8.
    TRectangle getRequiredArea(const TRectangle &baseArea) const override
    {
        return TRectangle::fromValues(baseArea.left - 2, baseArea.top - 2, baseArea.width + 4, baseArea.height + 4);
    }
};

// Rendering depends on three conditions together: the effect's own FEnabled, the switch of the
// layer's effect stack, and the visibility of the layer. The enlarged area depends on FEnabled and
// the visibility, and grows even while the stack's switch is off. The steps turn the conditions on
// one at a time and then hide the layer, so each expectation differs from the one before by a
// single cause.
TEST_F(ProjectTest, LayerEffectsDecideWhatTheStackRenders)
{
    registerLayerEffectType(TLayerEffectTypeIds::stroke, [](TProjectLayer *layer, TProject *project) {
        return std::make_unique<TGrowingEffect>(layer, project);
    });
    TProjectLayerStack &stack = FProject->getLayerStack();
    TProjectLayer *layer = stack.getActiveLayer();
    ASSERT_NE(layer, nullptr);
    ASSERT_TRUE(layer->supportsEffects());
    layer->setVisible(true);
    TLayerEffectRenderer *effect =
        layer->effectStack()->addEffectRenderer(TLayerEffectTypeIds::stroke, FProject.get(), layer);
    ASSERT_NE(effect, nullptr);
    const TRectangle area = TRectangle::fromValues(10, 10, 4, 4);

    // Not enabled: nothing to render, nothing to grow.
    EXPECT_FALSE(stack.hasEffectsToBeRendered());
    EXPECT_EQ(stack.getEnlargedEffectRenderArea(area), area);

    // Enabled but the stack's switch off: not rendered, yet the area already grows.
    effect->FEnabled = true;
    EXPECT_FALSE(stack.hasEffectsToBeRendered());
    EXPECT_EQ(stack.getEnlargedEffectRenderArea(area), TRectangle::fromValues(8, 8, 8, 8));

    layer->effectStack()->setEnableEffects(true);
    EXPECT_TRUE(stack.hasEffectsToBeRendered());

    // A hidden layer's effects count for neither.
    layer->setVisible(false);
    EXPECT_FALSE(stack.hasEffectsToBeRendered());
    EXPECT_EQ(stack.getEnlargedEffectRenderArea(area), area);
    // The registry belongs to the process, not to the project, so the factory would otherwise stay
    // registered for the tests that follow.
    unregisterLayerEffectType(TLayerEffectTypeIds::stroke);
}

// With three frames the values tried are the current frame, both neighbours of the valid range and
// a negative one. setActiveFrameIndex ignores them silently and does not wrap; wrapping is left to
// selectNextFrame and selectPreviousFrame, which go from 3 to 1 and from 1 back to 3.
TEST_F(ProjectTest, ActiveFrameOutsideRangeOrUnchangedRaisesNothing)
{
    ASSERT_TRUE(FProject->setFrameCount(3));
    FEvents.clear();
    for (int32_t index : {1, 0, 4, -2}) {
        FProject->setActiveFrameIndex(index);
        EXPECT_TRUE(FEvents.empty()) << index;
        EXPECT_EQ(FProject->getActiveFrameIndex(), 1);
    }
    FProject->setActiveFrameIndex(3);
    // A real change raises exactly these two elements, once each. The vector was emptied after
    // setFrameCount, so nothing of that call is mixed in.
    EXPECT_EQ(FEvents, (std::vector<TProjectEventElements>{peBeforeActiveFrameChange, peActiveFrameChanged}));
    EXPECT_EQ(FProject->getActiveFrameIndex(), 3);
    FProject->selectNextFrame();
    EXPECT_EQ(FProject->getActiveFrameIndex(), 1);
    FProject->selectPreviousFrame();
    EXPECT_EQ(FProject->getActiveFrameIndex(), 3);
}

TEST_F(ProjectTest, FrameIndicesWrapAround)
{
    ASSERT_TRUE(FProject->setFrameCount(4));
    struct Case {
        int32_t frame, delta, expected;
    };
    // The sum of frame and delta is brought into 1..4 by adding or taking off whole turns of four:
    // 1 - 1 = 0 becomes 4, 5 becomes 1, 9 becomes 9 - 8 = 1, and -1 becomes 3. A delta of 0 still
    // normalises the frame.
    const Case cases[] = {{1, -1, 4}, {4, 1, 1}, {0, 0, 4}, {5, 0, 1}, {9, 0, 1}, {-1, 0, 3}, {2, 1, 3}};
    for (const Case &c : cases)
        EXPECT_EQ(FProject->calculateDeltaFrameIndex(c.frame, c.delta), c.expected) << c.frame << " " << c.delta;
    TFramePlanes *planes = FProject->getCurrentLayerPlanes();
    // getFramePlane wraps its frame number the same way, so 0 yields the last frame and 5 the
    // first one. Wrapping does not conjure up a plane, though: alpha is off in a new project, and
    // asking for it gives null.
    EXPECT_EQ(FProject->getFramePlane(0, fctIndexedColor), planes->getFrame(fctIndexedColor, 4));
    EXPECT_EQ(FProject->getFramePlane(5, fctIndexedColor), planes->getFrame(fctIndexedColor, 1));
    EXPECT_EQ(FProject->getFramePlane(1, fctAlpha), nullptr);
}

// Frame 1 is the first, the last and the active frame when the count grows, so the test shows that
// new frames inherit an existing delay, but not which of those roles decides the source. When the
// count then shrinks from 4 to 2, the active frame 4 no longer exists and becomes the new last
// frame, 2.
TEST_F(ProjectTest, FrameCountChangesCopyDelaysAndPullActiveFrameBack)
{
    FProject->delays[1] = 70;
    ASSERT_TRUE(FProject->setFrameCount(4));
    EXPECT_EQ(FProject->delays[2], 70);
    EXPECT_EQ(FProject->delays[4], 70);
    FProject->setActiveFrameIndex(4);
    ASSERT_TRUE(FProject->setFrameCount(2));
    EXPECT_EQ(FProject->getActiveFrameIndex(), 2);
    EXPECT_EQ(FProject->getLayerStack().layerAt(0)->framePlanes()->getFrameCount(), 2);
}

TEST_F(ProjectTest, SetSizeResizesLayersMapsAndCentres)
{
    // The arguments are width, height and frame count. The width is odd on purpose for the last
    // check: the centre is 33 / 2 = 16.5, so it must not be cut down to a whole pixel.
    ASSERT_TRUE(FProject->setSize(33, 20, 2));
    EXPECT_EQ(FProject->getWidth(), 33);
    EXPECT_EQ(FProject->getLayerStack().layerAt(0)->framePlanes()->height(), 20);
    EXPECT_EQ(FProject->getFrameCount(), 2);
    EXPECT_DOUBLE_EQ(FProject->zoomCenter.Fx, 16.5);
}

// Without the memory for any part of a new size the project keeps its old size whole: a
// modification map left behind would leave the tools marking outside it.
TEST_F(ProjectTest, SetSizeIsAllOrNothingWhenTheMemoryRunsOut)
{
    TAllocationFailure failure;
    bool failed = false;
    // Each pass moves the failure one step further and starts again from a new project of 8 x 6
    // with two frames, since the pass before may have changed the old one. The loop has no fixed
    // length: it ends with the first n that the call never reaches, so it adapts when setSize
    // comes to allocate more or less.
    for (int32_t n = 0;; ++n) {
        SCOPED_TRACE(n);
        FProject = std::make_unique<TProject>();
        ASSERT_TRUE(FProject->setSize(8, 6, 2));
        // With alpha on, the layer has a second plane, which gives the resize another part that
        // can fail after the colour plane is done.
        ASSERT_TRUE(FProject->enableAlpha(true, 8));
        bool result = false;
        const bool reached = failure.run(n, [&] { result = FProject->setSize(20, 14, 3); });
        const TProjectLayer &layer = *FProject->getLayerStack().layerAt(0);
        // The expected state follows the returned result, not whether the failure point was
        // reached. Either outcome is accepted for a given n, but size, frame count, planes and
        // modification map must all agree with it.
        const TPoint size = result ? TPoint(20, 14) : TPoint(8, 6);
        EXPECT_EQ(FProject->getWidth(), size.x);
        EXPECT_EQ(FProject->getHeight(), size.y);
        EXPECT_EQ(FProject->getFrameCount(), result ? 3 : 2);
        for (TFrameContainerType plane : {fctIndexedColor, fctAlpha}) {
            // Asks for the last frame, number 3 after success and 2 after failure. That is where a
            // plane that was only partly extended or shortened would show.
            const TFrame *frame = layer.framePlanes()->getFrame(plane, FProject->getFrameCount());
            ASSERT_NE(frame, nullptr);
            EXPECT_EQ(TPoint(frame->width(), frame->height()), size);
        }
        EXPECT_EQ(FProject->modificationMap()->width(), size.x);
        EXPECT_EQ(FProject->modificationMap()->height(), size.y);
        failed = failed || !result;
        if (!reached)
            break;
    }
    // Guards against an empty proof: had no pass made setSize fail, the checks in the loop would
    // have tested success alone.
    EXPECT_TRUE(failed);
}

// A path that does not end in the project extension is cut down to its bare file name, while a
// .klp path is kept whole, in upper case as well. The name alone does not make a project file:
// nothing was written at that path, so hasProjectFile stays false.
TEST_F(ProjectTest, FileNameKeepsProjectPathsOnly)
{
    const QString dir = FHome.path();
    FProject->setFileName(dir + "/pics/sprite.png");
    EXPECT_EQ(FProject->fileName(), "sprite.png");
    FProject->setFileName(dir + "/work/Hero.KLP");
    EXPECT_EQ(FProject->fileName(), dir + "/work/Hero.KLP");
    EXPECT_FALSE(FProject->hasProjectFile());
}

// Setting the flag to the value it already has raises the event again, unlike setting the active
// frame to itself. In the labels the star comes once, after the last part, however many parts are
// joined.
TEST_F(ProjectTest, UnsavedChangesAlwaysAnnouncedAndMarkedInLabel)
{
    FProject->setUnsavedChanges(false);
    FProject->setUnsavedChanges(false);
    EXPECT_EQ(FEvents, (std::vector<TProjectEventElements>{peUnsavedChangesStateChanged, peUnsavedChangesStateChanged}));
    FProject->setFileName("/x/a.klp");
    EXPECT_EQ(FProject->getFilenameShortLabel(fnlmAll), "a.klp");
    FProject->setUnsavedChanges(true);
    EXPECT_EQ(FProject->getFilenameShortLabel(fnlmAll), "a.klp*");
    FProject->animationFileName = "/y/walk.gif";
    EXPECT_EQ(FProject->getFilenameShortLabel(fnlmAll), "a.klp|walk.gif*");
    // No file exists at the project path, so this mode leaves the project name out and shows the
    // animation instead.
    EXPECT_EQ(FProject->getFilenameShortLabel(fnlmImageAnimIfNoProject), "walk.gif*");
}

TEST_F(ProjectTest, FrameExportStartsWithDefaultsAndTheApplicationSeriesFolder)
{
    const QString savedFolder = appPresets.animationSaveAsSingleImagesFolder;
    // The project takes the folder over while it is being constructed, so the preset has to be set
    // before p is created; the fixture's project was built too early for this. Restoring the
    // preset straight after construction also shows that the project keeps its own value, since
    // the check below still finds the series folder.
    appPresets.animationSaveAsSingleImagesFolder = FHome.filePath("series");
    TProject p;
    appPresets.animationSaveAsSingleImagesFolder = savedFolder;

    const TFrameExportSettings &s = p.frameExportSettings;
    EXPECT_EQ(s.firstFrame, -1);
    EXPECT_EQ(s.lastFrame, -1);
    EXPECT_EQ(s.layerSelection, flsVisible);
    EXPECT_TRUE(s.flattenLayers);
    EXPECT_FALSE(s.flattenToBackgroundColor);
    EXPECT_TRUE(s.includeEffects);
    EXPECT_FALSE(s.defined);
    EXPECT_EQ(s.imageSeriesExportFolder, FHome.filePath("series"));
    EXPECT_EQ(s.imageSeriesExportFileType, "png");
    EXPECT_EQ(s.zoomValue, 1);
    EXPECT_TRUE(s.scalePixelSize);
}

// The label names the image file the active frame came from, as the timeline records it.
TEST_F(ProjectTest, FileNameLabelIncludesTheActiveFramesImageFile)
{
    const QString projectFile = FHome.filePath("hero.klp");
    writeFile(projectFile, "x");
    ASSERT_TRUE(FProject->setFrameCount(2));
    // Only frame 1 gets an image, so frame 2 serves as the case without one. The backslashes are
    // deliberate: the label must find the bare name in a Windows path whatever system the test
    // runs on.
    FProject->timeLine()->getFrameSettings(1)->imageFileName = "C:\\pics\\walk_01.png";

    struct Case {
        const char *name;
        TFileNameLabelMode mode;
        bool projectFileExists;
        const char *animation;
        int32_t activeFrame;
        QString expected;
    };
    // fnlmAll joins project, animation and image with a bar and leaves out the parts that are
    // empty. fnlmImageAnimIfNoProject gives the project name alone if its file exists; otherwise
    // it joins animation and image, and falls back to the project name when both are missing. No
    // expected label carries a star, so changing the frame count, the names and the active frame
    // must leave the unsaved flag off.
    const Case cases[] = {
        {"all parts", fnlmAll, true, "/anims/walk.gif", 1, "hero.klp|walk.gif|walk_01.png"},
        {"all without animation", fnlmAll, true, "", 1, "hero.klp|walk_01.png"},
        {"all, frame without image", fnlmAll, true, "/anims/walk.gif", 2, "hero.klp|walk.gif"},
        {"no project file: animation and image", fnlmImageAnimIfNoProject, false, "/anims/walk.gif", 1,
         "walk.gif|walk_01.png"},
        {"no project file: image alone", fnlmImageAnimIfNoProject, false, "", 1, "walk_01.png"},
        {"no project file, nothing else: the name", fnlmImageAnimIfNoProject, false, "", 2, "gone.klp"},
        {"with project file", fnlmImageAnimIfNoProject, true, "/anims/walk.gif", 1, "hero.klp"},
        {"project only", fnlmProjectOnly, true, "/anims/walk.gif", 1, "hero.klp"},
    };
    for (const Case &c : cases) {
        FProject->setFileName(c.projectFileExists ? projectFile : FHome.filePath("gone.klp"));
        FProject->animationFileName = c.animation;
        FProject->setActiveFrameIndex(c.activeFrame);
        // Ties the active frame's settings to the timeline entry itself, by pointer, because the
        // image part of the label is read from there.
        ASSERT_EQ(FProject->getActiveFrameSettings(), FProject->timeLine()->getFrameSettings(c.activeFrame));
        EXPECT_EQ(FProject->getFilenameShortLabel(c.mode), c.expected) << c.name;
    }
}

// The brush pattern comes only from a tile-map engine that places tiles (tested with the engine).
TEST_F(ProjectTest, ProposedShapeFillIsTheSharedSettingWithoutATilePlacingEngine)
{
    // Moving the shared settings out leaves the global pointer null, which is the state the first
    // check needs. The last line must put them back, or later tests would run with this test's
    // gradient mode.
    std::unique_ptr<TShapeFillModeSettings> saved = std::move(shapeFillModeSettings);
    EXPECT_EQ(FProject->getProposedShapeFillType(), ftPaintMode); // no shared settings yet
    shapeFillModeSettings = std::make_unique<TShapeFillModeSettings>();
    shapeFillModeSettings->fillMode = ftLinearGradient;
    EXPECT_EQ(FProject->getProposedShapeFillType(), ftLinearGradient);
    // Setting the type alone creates no tile-map engine, so the proposal still falls back to the
    // shared fill mode.
    FProject->projectType = ptTileMap;
    EXPECT_EQ(FProject->getProposedShapeFillType(), ftLinearGradient); // no engine
    FProject->projectType = ptBitmapFont;
    EXPECT_EQ(FProject->getProposedShapeFillType(), ftLinearGradient);
    shapeFillModeSettings = std::move(saved);
}

TEST_F(ProjectTest, NumberedBackupsRotateOldestToHighestNumber)
{
    const QString file = FHome.filePath("hero.klp");
    FProject->setFileName(file);
    FProject->projectSettings()->setAutoBackupFiles(3);
    // An interval of 0 lets each call make a backup, so four calls in quick succession all count.
    FProject->projectSettings()->setAutoBackupTime(0);
    // Each call moves the existing backups up one number and stores the current file as number 1.
    // After the third call the numbers 1, 2, 3 hold v3, v2, v1; the fourth shifts them to v4, v3,
    // v2, and v1 drops out because the limit is three.
    for (const char *content : {"v1", "v2", "v3", "v4"}) {
        writeFile(file, content);
        FProject->rotateBackups();
    }
    EXPECT_EQ(readFile(FHome.filePath("hero-backup#1.klp")), "v4");
    EXPECT_EQ(readFile(FHome.filePath("hero-backup#2.klp")), "v3");
    EXPECT_EQ(readFile(FHome.filePath("hero-backup#3.klp")), "v2");
    EXPECT_FALSE(QFile::exists(FHome.filePath("hero-backup#4.klp")));
}

TEST_F(ProjectTest, FirstBackupRunsAtOnceThenWaitsForInterval)
{
    const QString file = FHome.filePath("p.klp");
    writeFile(file, "one");
    FProject->setFileName(file);
    FProject->projectSettings()->setAutoBackupFiles(2);
    FProject->projectSettings()->setAutoBackupTime(30);
    EXPECT_EQ(FProject->lastBackupTime(), 0);
    FProject->rotateBackups(); // never backed up: no waiting for uptime
    EXPECT_EQ(readFile(FHome.filePath("p-backup#1.klp")), "one");
    // 0 means that no backup has been made yet, so the first one must leave a different value. The
    // interval of the next call is measured from it.
    EXPECT_NE(FProject->lastBackupTime(), 0);
    // The content changes so that a second backup would be visible: number 1 would then hold
    // "two".
    writeFile(file, "two");
    FProject->rotateBackups(); // within 30 minutes: nothing
    EXPECT_EQ(readFile(FHome.filePath("p-backup#1.klp")), "one");
}

TEST_F(ProjectTest, NoBackupsWhenSwitchedOff)
{
    const QString file = FHome.filePath("q.klp");
    writeFile(file, "x");
    FProject->setFileName(file);
    // A limit of 0 backup files turns the feature off. The wildcard below looks for a backup under
    // any number, not just the first.
    FProject->projectSettings()->setAutoBackupFiles(0);
    FProject->rotateBackups();
    EXPECT_EQ(QDir(FHome.path()).entryList({"q-backup*"}).size(), 0);
}

TEST_F(ProjectTest, AlphaSwitchesPlanesTransparencyAndUnsavedFlag)
{
    TProject &p = *FProject;
    ASSERT_TRUE(p.enableAlpha(true, 4));
    EXPECT_TRUE(p.isAlphaEnabled());
    EXPECT_EQ(p.projectSettings()->channels().alphaBits, 4);
    EXPECT_TRUE(p.getLayerStack().visiblePlanes().contains(fctAlpha));
    EXPECT_TRUE(p.unsavedChanges());
    // In the initial edit mode the alpha frame is available. With the same argument the call gives
    // null once the edit mode is alpha only, so callers must be ready for null even while alpha is
    // enabled.
    EXPECT_NE(p.getCurrentAlphaPlaneFrame(true), nullptr);
    EXPECT_TRUE(p.isIndexTransparent(0)); // transparent colour became 0
    p.getLayerStack().setPlaneEditMode(pemAlphaOnly);
    EXPECT_EQ(p.getCurrentAlphaPlaneFrame(true), nullptr);
    // Alpha is switched off while the alpha-only edit mode is still set. The plane must leave the
    // visible set all the same, and the call with false must find no frame either.
    p.disableAlpha();
    EXPECT_FALSE(p.isAlphaEnabled());
    EXPECT_FALSE(p.getLayerStack().visiblePlanes().contains(fctAlpha));
    EXPECT_EQ(p.getCurrentAlphaPlaneFrame(false), nullptr);
}

TEST_F(ProjectTest, SpareFrameKeepsPaletteAndSwapsWithFrame)
{
    TProject &p = *FProject;
    TProjectLayer *layer = p.getLayerStack().getActiveLayer();
    TFrame *frame = layer->framePlanes()->getFrame(fctIndexedColor, 1);
    // The values 8, 2 and 5 stand for the frame's content, the transparent colour and the spare
    // frame's content. Being different, they show at each step where a pixel came from.
    frame->fill(8);
    layer->setTransparentColor(2);
    EXPECT_EQ(p.getSpareFrame(fctIndexedColor), nullptr);
    ASSERT_TRUE(p.createSpareFrame());
    // A new spare frame is filled with the layer's transparent colour, 2; it is not a copy of the
    // frame, which would give 8.
    EXPECT_EQ(p.getSpareFrame(fctIndexedColor)->getPixel(0, 0), 2);
    p.getSpareFrame(fctIndexedColor)->fill(5);
    // The swap exchanges the contents, so the frame now holds 5 and the spare frame 8. The copy
    // that follows goes one way and brings 8 back into the frame. Without a spare frame the copy
    // reports false.
    ASSERT_TRUE(p.swapFrameWithSpareFrame(layer, 1));
    EXPECT_EQ(layer->framePlanes()->getFrame(fctIndexedColor, 1)->getPixel(0, 0), 5);
    EXPECT_EQ(p.getSpareFrame(fctIndexedColor)->getPixel(0, 0), 8);
    ASSERT_TRUE(p.copySpareFrameToFrame(layer, 1));
    EXPECT_EQ(layer->framePlanes()->getFrame(fctIndexedColor, 1)->getPixel(0, 0), 8);
    p.deleteSpareFrame();
    EXPECT_FALSE(p.copySpareFrameToFrame(layer, 1));
}

TEST_F(ProjectTest, FrameModificationFactoriesReadTheProject)
{
    TProject &p = *FProject;
    ASSERT_TRUE(p.setFrameCount(3));
    p.setActiveFrameIndex(2);
    const QString id = p.getLayerStack().getActiveLayer()->id();
    auto active = TFrameModificationEvent::createForActiveFrame(&p);
    EXPECT_EQ(active->layerId(), id);
    EXPECT_EQ(active->frameIndex(), 2);
    EXPECT_TRUE(active->processActiveFrameBackup());
    // fromValues with two arguments gives a rectangle of that width and height, here the whole 16
    // x 16 project: without an explicit area the factory takes the full size. The alpha plane is
    // not named because the project has none.
    EXPECT_TRUE(active->getPixelModifiedArea(fctIndexedColor).equals(TRectangle::fromValues(16, 16)));
    EXPECT_FALSE(active->pixelModifiedPlanes().contains(fctAlpha));
    auto all = TFrameModificationEvent::createForAllFrames(&p, TRectangle::fromValues(1, 2, 3, 4));
    EXPECT_EQ(all->coverage(), TFrameModificationEvent::coAllFramesOfAllLayers);
    EXPECT_EQ(all->getPixelModifiedArea(fctIndexedColor).left, 1);
    auto layer = TFrameModificationEvent::createForActiveLayer(&p);
    EXPECT_EQ(layer->coverage(), TFrameModificationEvent::coAllFramesOfLayer);
    // Naming a plane confines the area to it, so the colour plane reports an empty area.
    auto alphaOnly =
        TFrameModificationEvent::createForFrame(&p, id, 3, TRectangle::fromValues(2, 2, 5, 5), fctAlpha);
    EXPECT_EQ(alphaOnly->getPixelModifiedArea(fctAlpha).width, 5);
    EXPECT_TRUE(alphaOnly->getPixelModifiedArea(fctIndexedColor).isEmpty());
}

// What each factory names: the planes that carry an area, the layer and frame, and the coverage.
TEST_F(ProjectTest, FrameModificationFactoriesNameTheirPlanesLayerAndFrame)
{
    using TFME = TFrameModificationEvent;
    TProject &p = *FProject;
    ASSERT_TRUE(p.setFrameCount(3));
    // Alpha must be on before the events are made: a factory called without a plane names the
    // planes the project has, and the table expects both.
    ASSERT_TRUE(p.enableAlpha(true, 8));
    p.setActiveFrameIndex(1);
    const QString active = p.getLayerStack().getActiveLayer()->id();
    // Belongs to no layer of the project. The event must carry the id just as it was passed,
    // without looking it up.
    const QString other = QStringLiteral("{another-layer}");
    const TRectangle whole = p.getSizeAsRectangle();
    const TRectangle area = TRectangle::fromValues(2, 3, 4, 5);
    struct Case {
        const char *name;
        std::unique_ptr<TFME> event;
        bool colorPlane;
        bool alphaPlane;
        TRectangle expectedArea;
        QString layerId;
        int32_t frameIndex;
        TFME::TCoverage coverage;
        bool backup;
    };
    // Events that cover more than one frame carry an empty layer id and frame -1, even for the
    // active layer, so a receiver has to go by the coverage. Only the events for the active frame
    // ask for its backup to be processed; createForFrame does not.
    Case cases[] = {
        {"active frame", TFME::createForActiveFrame(&p), true, true, whole, active, 1, TFME::coDefinedFrame, true},
        {"active frame, area", TFME::createForActiveFrame(&p, area), true, true, area, active, 1, TFME::coDefinedFrame,
         true},
        {"active layer", TFME::createForActiveLayer(&p), true, true, whole, QString(), -1, TFME::coAllFramesOfLayer,
         false},
        {"active layer, area", TFME::createForActiveLayer(&p, area), true, true, area, QString(), -1,
         TFME::coAllFramesOfLayer, false},
        {"frame", TFME::createForFrame(&p, other, 2), true, true, whole, other, 2, TFME::coDefinedFrame, false},
        {"frame, colour plane", TFME::createForFrame(&p, other, 2, area, fctIndexedColor), true, false, area, other, 2,
         TFME::coDefinedFrame, false},
        {"frame, alpha plane", TFME::createForFrame(&p, other, 2, area, fctAlpha), false, true, area, other, 2,
         TFME::coDefinedFrame, false},
        {"all frames", TFME::createForAllFrames(&p), true, true, whole, QString(), -1, TFME::coAllFramesOfAllLayers,
         false},
        {"all frames, area", TFME::createForAllFrames(&p, area), true, true, area, QString(), -1,
         TFME::coAllFramesOfAllLayers, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TFME &event = *c.event;
        EXPECT_EQ(event.project(), &p);
        EXPECT_EQ(event.pixelModifiedPlanes().contains(fctIndexedColor), c.colorPlane);
        EXPECT_EQ(event.pixelModifiedPlanes().contains(fctAlpha), c.alphaPlane);
        // A plane that is not named must also report an empty area, not merely be absent from the
        // set of planes.
        for (const auto &[plane, named] : {std::pair{fctIndexedColor, c.colorPlane}, std::pair{fctAlpha, c.alphaPlane}})
            EXPECT_TRUE(event.getPixelModifiedArea(plane).equals(named ? c.expectedArea : TRectangle::emptyRectangle()))
                << "plane " << int(plane);
        EXPECT_EQ(event.layerId(), c.layerId);
        EXPECT_EQ(event.frameIndex(), c.frameIndex);
        EXPECT_EQ(event.coverage(), c.coverage);
        EXPECT_EQ(event.processActiveFrameBackup(), c.backup);
    }
}

TEST_F(ProjectTest, ActiveLayerChangeClearsModificationMap)
{
    TProjectLayer *second = FProject->getLayerStack().appendLayer(TProjectLayer::ltMultiFrame);
    // The mark is set after the layer has been appended, so only the change of the active layer
    // can have cleared it.
    FProject->modificationMap()->setValue(3, 3);
    FProject->getLayerStack().setActiveLayer(second, true);
    EXPECT_FALSE(FProject->modificationMap()->getValue(3, 3));
}

// Borrowers hear of a freed project while it is still whole. One that drops its own subscription
// or another one while they are being told (a window closing itself) breaks nothing, and a dropped
// subscription is not called any more.
TEST_F(ProjectTest, FreedProjectTellsEveryBorrowerWhileStillWhole)
{
    // Declared before the subscriptions, whose callbacks hold references to it, so it outlives
    // them. The two pointers start out empty because the first callback refers to later before
    // that subscription exists.
    std::vector<QString> heard;
    std::unique_ptr<TProjectFreedSubscription> later;
    std::unique_ptr<TProjectFreedSubscription> self;
    TProjectFreedSubscription first([&heard, &later](TProject &project) {
        // The width can be read, and is the 16 of a new project, only if the project is still
        // intact when the callback runs.
        heard.push_back(QStringLiteral("first:") + QString::number(project.getWidth()));
        later.reset();
    });
    self = std::make_unique<TProjectFreedSubscription>([&heard, &self](TProject &) {
        heard.push_back(QStringLiteral("self"));
        // Must stay the last statement: destroying the subscription may destroy this lambda and
        // its captured references with it.
        self.reset();
    });
    later = std::make_unique<TProjectFreedSubscription>([&heard](TProject &) { heard.push_back(QStringLiteral("later")); });
    {
        // Subscribed and dropped again before the project is freed; its callback must never be
        // heard.
        TProjectFreedSubscription gone([&heard](TProject &) { heard.push_back(QStringLiteral("gone")); });
    }
    FProject.reset();
    EXPECT_EQ(heard, (std::vector<QString>{QStringLiteral("first:16"), QStringLiteral("self")}));
    heard.clear();
    auto another = std::make_unique<TProject>();
    // A subscription is not bound to one project: first hears of this one too, though it was
    // created later. The other subscriptions are gone by now, and resetting the empty pointer
    // later once more does nothing.
    another.reset();
    EXPECT_EQ(heard, (std::vector<QString>{QStringLiteral("first:16")}));
}

} // namespace
