/*
 * Checks the settings of a project, the frame export settings and the handler that reacts to a
 * project's events. Settings that belong to a project announce changes through the application's
 * event queue, where a counting handler picks them up; settings without a project announce
 * nothing. The project event handler is tested without the queue: events go straight to it, and
 * its two actions record what it asks for. Both fixtures set up the settings folder and the queue
 * before the project, and take the project down before the queue.
 */
#include "project/ProjectSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include <QSettings>
#include <QTemporaryDir>

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/Rectangle.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"

namespace {

// A project with the application's event queue, a private settings folder, and a handler that
// counts the settings-changed events of that project.
class ProjectSettingsTest : public ::testing::Test {
protected:
    // QSettings::setPath affects only QSettings objects created later, so it has to run before the
    // queue and the project are made.
    void SetUp() override
    {
        ASSERT_TRUE(FConfig.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, FConfig.path());
        initializeAppEventQueue();
        FProject = std::make_unique<TProject>();
        // The first function picks the events and the second counts them. The cast gives null for
        // other kinds of event, and the project comparison keeps out events of other projects.
        // Both functions capture the fixture, so the queue must not call them after the fixture is
        // gone.
        appEventQueue().addHandler(std::make_unique<TEmbeddedAppEventHandler>(
            [this](TAppEvent &event) {
                auto *projectEvent = dynamic_cast<TProjectEvent *>(&event);
                return projectEvent && projectEvent->project() == FProject.get() &&
                       projectEvent->elements().contains(peProjectSettingsChanged);
            },
            [this](TAppEvent &) { ++FSettingsEvents; }));
    }

    // The project goes first, so that anything it sends while being destroyed still finds a queue.
    // reset() clears the pointer before deleting, so such an event no longer matches the project
    // in the counting handler.
    void TearDown() override
    {
        FProject.reset();
        finalizeAppEventQueue();
    }

    // The reference points into the project and is valid only until TearDown resets it.
    TProjectSettings &settings() { return *FProject->projectSettings(); }

    QTemporaryDir FConfig;
    std::unique_ptr<TProject> FProject;
    int FSettingsEvents = 0;
};

using TSetter = std::function<void(TProjectSettings &)>;

// Every setter that tells of its change, each setting the value the settings hold already.
const std::vector<std::pair<const char *, TSetter>> &announcingSetters()
{
    // Each entry takes the settings as a parameter, so the same list serves both the project's
    // settings and free-standing ones. The name appears in the trace of a failed check.
    // setAutoBackupFiles is left out because it sends no event.
    static const std::vector<std::pair<const char *, TSetter>> setters = {
        {"useFps", [](TProjectSettings &s) { s.setUseFps(s.useFps()); }},
        {"saveImageWithLeastColors", [](TProjectSettings &s) { s.setSaveImageWithLeastColors(s.saveImageWithLeastColors()); }},
        {"saveTrueColorWithPalette", [](TProjectSettings &s) { s.setSaveTrueColorWithPalette(s.saveTrueColorWithPalette()); }},
        {"channels", [](TProjectSettings &s) { s.setChannels(s.channels()); }},
        {"cursorHotSpotX", [](TProjectSettings &s) { s.setCursorHotSpotX(s.cursorHotSpotX()); }},
        {"cursorHotSpotY", [](TProjectSettings &s) { s.setCursorHotSpotY(s.cursorHotSpotY()); }},
        {"loopGif", [](TProjectSettings &s) { s.setLoopGif(s.loopGif()); }},
        {"gifLoopCount", [](TProjectSettings &s) { s.setGifLoopCount(s.gifLoopCount()); }},
        {"optimizeGifColors", [](TProjectSettings &s) { s.setOptimizeGifColors(s.optimizeGifColors()); }},
        {"expandDelayForAVI", [](TProjectSettings &s) { s.setExpandDelayForAVI(s.expandDelayForAVI()); }},
        {"storeThumbnail", [](TProjectSettings &s) { s.setStoreThumbnail(s.storeThumbnail()); }},
        {"autoBackupTime", [](TProjectSettings &s) { s.setAutoBackupTime(s.autoBackupTime()); }},
        {"tileWindowZoomFactor", [](TProjectSettings &s) { s.setTileWindowZoomFactor(s.tileWindowZoomFactor()); }},
        {"pixelSize", [](TProjectSettings &s) { s.setPixelSize(s.pixelSize()); }},
    };
    return setters;
}

} // namespace

TEST_F(ProjectSettingsTest, EverySetterButTheBackupCountAnnouncesEvenAnUnchangedValue)
{
    for (const auto &[name, setter] : announcingSetters()) {
        SCOPED_TRACE(name);
        FSettingsEvents = 0;
        // Writing back the value just read shows that the setter does not compare old and new: one
        // event is expected even though nothing differs. The count is already checked on the next
        // line, so the event must be handled before the setter returns.
        setter(settings());
        EXPECT_EQ(FSettingsEvents, 1);
    }
    FSettingsEvents = 0;
    settings().setAutoBackupFiles(5);
    // Reading the value back shows that the setter did store it, so the missing event does not
    // come from a call without effect.
    EXPECT_EQ(settings().autoBackupFiles(), 5);
    EXPECT_EQ(FSettingsEvents, 0);
}

TEST_F(ProjectSettingsTest, FreeStandingSettingsTellNoOne)
{
    TProjectSettings freeStanding;
    for (const auto &[name, setter] : announcingSetters())
        setter(freeStanding);
    // Announcing is asked for here, yet there is no project to announce for, so no event follows.
    // The counter is not reset in this test, so zero also covers everything since the handler was
    // added.
    freeStanding.assign(settings(), true);
    EXPECT_EQ(FSettingsEvents, 0);
    EXPECT_EQ(freeStanding.project(), nullptr);
}

TEST_F(ProjectSettingsTest, AssignCopiesAllButTheProjectAndAnnouncesOnceWhenAsked)
{
    TProjectSettings source;
    source.setUseFps(true);
    source.setChannels(TChannelBitDepthSettings{5, 6, 5, 1});
    source.setGifLoopCount(7);
    source.setAutoBackupFiles(3);
    source.setTileWindowZoomFactor(4.5f);
    source.setPixelSize(TPoint(2, 3));
    // The two must differ beforehand, or the equality checked after assign() would prove nothing.
    EXPECT_FALSE(settings().equals(source));

    FSettingsEvents = 0;
    settings().assign(source, false);
    EXPECT_EQ(FSettingsEvents, 0);
    EXPECT_TRUE(settings().equals(source));
    // The source has no project, so a plain copy of all fields would have cut the settings off
    // from theirs. The equality above also shows that equals() leaves the project out.
    EXPECT_EQ(settings().project(), FProject.get());
    EXPECT_EQ(settings().channels().greenBits, 6);
    EXPECT_EQ(settings().pixelSize(), TPoint(2, 3));

    // The values are already the same by now. The copy still sends one event, and one for the
    // whole set, not one for each field.
    settings().assign(source, true);
    EXPECT_EQ(FSettingsEvents, 1);
}

TEST(ProjectSettings, EqualsComparesEveryField)
{
    using TChange = std::function<void(TProjectSettings &)>;
    // Each entry has to move its field away from the default value, because it is compared with
    // untouched settings. An entry that set the default would fail the test.
    const std::vector<std::pair<const char *, TChange>> changes = {
        {"useFps", [](TProjectSettings &s) { s.setUseFps(true); }},
        {"channels", [](TProjectSettings &s) { s.setChannels(TChannelBitDepthSettings{0, 0, 0, 1}); }},
        {"hotSpotY", [](TProjectSettings &s) { s.setCursorHotSpotY(1); }},
        {"autoBackupFiles", [](TProjectSettings &s) { s.setAutoBackupFiles(1); }},
        {"zoom", [](TProjectSettings &s) { s.setTileWindowZoomFactor(0.5f); }},
        {"pixelSize", [](TProjectSettings &s) { s.setPixelSize(TPoint(0, 1)); }},
        {"storeThumbnail", [](TProjectSettings &s) { s.setStoreThumbnail(true); }},
    };
    for (const auto &[name, change] : changes) {
        SCOPED_TRACE(name);
        // A new pair in each round keeps the changes apart, so a difference can come only from the
        // field named in the trace. Comparing in both directions checks that the order of the
        // operands does not matter.
        TProjectSettings a;
        TProjectSettings b;
        EXPECT_TRUE(a.equals(b));
        change(b);
        EXPECT_FALSE(a.equals(b));
        EXPECT_FALSE(b.equals(a));
    }
    // An unordered zoom factor is equal to nothing, not even itself.
    TProjectSettings nan;
    nan.setTileWindowZoomFactor(std::numeric_limits<float>::quiet_NaN());
    // NaN compares unequal to itself, so equals() has to compare the values even when both sides
    // are the same object. A shortcut on equal addresses would return true and fail here.
    EXPECT_FALSE(nan.equals(nan));
}

TEST(FrameExportSettings, EqualityIgnoresTheRangeAndTheDefinedFlag)
{
    TFrameExportSettings a;
    TFrameExportSettings b;
    // The range 2..9 and the flag differ from the defaults in the other object, which still counts
    // as equal. Code that cares about the range must compare it separately.
    b.firstFrame = 2;
    b.lastFrame = 9;
    b.defined = true;
    EXPECT_TRUE(a.equals(b));

    using TChange = std::function<void(TFrameExportSettings &)>;
    // Each entry changes one field away from its default, for example flattenLayers from true to
    // false. The entries have no names, so the trace shows their index.
    const std::vector<TChange> changes = {
        [](TFrameExportSettings &s) { s.layerSelection = flsAll; },
        [](TFrameExportSettings &s) { s.flattenLayers = false; },
        [](TFrameExportSettings &s) { s.flattenToBackgroundColor = true; },
        [](TFrameExportSettings &s) { s.includeEffects = false; },
        [](TFrameExportSettings &s) { s.imageSeriesFileNamePrefix = "a"; },
        [](TFrameExportSettings &s) { s.imageSeriesFileNameStartIndex = "001"; },
        [](TFrameExportSettings &s) { s.imageSeriesExportFolder = "/x"; },
        [](TFrameExportSettings &s) { s.imageSeriesExportFileType = "gif"; },
        [](TFrameExportSettings &s) { s.zoomValue = 2; },
        [](TFrameExportSettings &s) { s.scalePixelSize = false; },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        TFrameExportSettings changed;
        changes[i](changed);
        EXPECT_FALSE(a.equals(changed));
    }
}

TEST(FrameExportSettings, NewProjectDefaultsAndIndividualRange)
{
    const TFrameExportSettings defaults;
    EXPECT_EQ(defaults.firstFrame, -1);
    EXPECT_EQ(defaults.lastFrame, -1);
    EXPECT_EQ(defaults.layerSelection, flsVisible);
    EXPECT_TRUE(defaults.flattenLayers);
    EXPECT_FALSE(defaults.flattenToBackgroundColor);
    EXPECT_TRUE(defaults.includeEffects);
    EXPECT_FALSE(defaults.defined);
    EXPECT_EQ(defaults.imageSeriesExportFileType, "png");
    EXPECT_EQ(defaults.zoomValue, 1);
    EXPECT_TRUE(defaults.scalePixelSize);

    struct Case {
        int32_t first, last;
        bool expected;
    } cases[] = {{-1, -1, false}, {0, 5, false}, {1, 5, true}, {3, 0, false}, {4, 2, true}};
    for (const Case &c : cases) {
        TFrameExportSettings s;
        s.firstFrame = c.first;
        s.lastFrame = c.last;
        EXPECT_EQ(s.hasIndivdualFrameRange(), c.expected) << c.first << ".." << c.last;
    }
}

namespace {

// One request to back up a plane, as the action received it. The layer is a borrowed pointer into
// the project and is valid only while that project lives.
struct TBackupCall {
    TProjectLayer *layer;
    int32_t frameIndex;
    TRectangle area;
    TFrameContainerType plane;
};

// A three-frame project with alpha, frame 2 active, and a handler whose actions are recorded.
class ProjectEventHandlerTest : public ::testing::Test {
protected:
    // With three frames and frame 2 active, the tests have a frame on either side, 1 and 3, that
    // is not the active one.
    void SetUp() override
    {
        ASSERT_TRUE(FConfig.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, FConfig.path());
        initializeAppEventQueue();
        FProject = std::make_unique<TProject>();
        ASSERT_TRUE(FProject->setFrameCount(3));
        ASSERT_TRUE(FProject->enableAlpha(true, 8));
        FProject->setActiveFrameIndex(2);
        FHandler = std::make_unique<TProjectEventHandler>(FProject.get());
        FHandler->setBackupFrameDataAction([this](TProjectLayer *layer, int32_t frameIndex, const TRectangle &area,
                                                  TFrameContainerType plane) {
            // The area arrives as a reference and is copied into the record, so the checks can
            // still read it after process() has returned.
            FCalls.push_back({layer, frameIndex, area, plane});
        });
        FHandler->setRefreshColorConstraintsAction([this] { ++FRefreshes; });
    }

    // The handler was given a plain pointer to the project, so it goes before the project, and the
    // project before the queue.
    void TearDown() override
    {
        FHandler.reset();
        FProject.reset();
        finalizeAppEventQueue();
    }

    QString activeLayerId() const { return FProject->getLayerStack().getActiveLayer()->id(); }

    QTemporaryDir FConfig;
    std::unique_ptr<TProject> FProject;
    std::unique_ptr<TProjectEventHandler> FHandler;
    std::vector<TBackupCall> FCalls;
    int FRefreshes = 0;
};

} // namespace

// The same two kinds of event are built for both projects, so only the project decides between
// them. The canvas event is refused because of its kind.
TEST_F(ProjectEventHandlerTest, AcceptsOnlyItsOwnProjectsEvents)
{
    TProject other;
    TFrameModificationEvent ownModification(FProject.get());
    TFrameModificationEvent otherModification(&other);
    TProjectEvent ownProjectEvent(TProjectEventElementsSet{peActiveFrameChanged}, FProject.get());
    TProjectEvent otherProjectEvent(TProjectEventElementsSet{peActiveFrameChanged}, &other);
    TRenderCanvasEvent unrelated(TRectangle::fromValues(1, 1));
    EXPECT_TRUE(FHandler->canProcess(ownModification));
    EXPECT_TRUE(FHandler->canProcess(ownProjectEvent));
    EXPECT_FALSE(FHandler->canProcess(otherModification));
    EXPECT_FALSE(FHandler->canProcess(otherProjectEvent));
    EXPECT_FALSE(FHandler->canProcess(unrelated));
}

TEST_F(ProjectEventHandlerTest, RefreshesTheBackupOfTheActiveFrameOnly)
{
    using TFME = TFrameModificationEvent;
    const TRectangle area{2, 3, 4, 5};
    const QString active = activeLayerId();
    const QString otherLayer = QStringLiteral("{not-the-active-layer}");
    // How much has to match depends on the coverage. A defined frame needs both the active layer
    // and frame 2. A whole layer needs only the layer, so frame 1 still leads to a backup. With
    // all layers covered neither matters, so another layer with frame 3 is accepted.
    struct Case {
        const char *name;
        QString layerId;
        int32_t frameIndex;
        TFME::TCoverage coverage;
        bool backupRequested;
        bool expectBackup;
    } cases[] = {
        {"active frame", active, 2, TFME::coDefinedFrame, true, true},
        {"no backup asked", active, 2, TFME::coDefinedFrame, false, false},
        {"another frame", active, 3, TFME::coDefinedFrame, true, false},
        {"another layer", otherLayer, 2, TFME::coDefinedFrame, true, false},
        {"whole active layer", active, 1, TFME::coAllFramesOfLayer, true, true},
        {"whole other layer", otherLayer, 2, TFME::coAllFramesOfLayer, true, false},
        // A layer-wide event without an id means the active layer.
        {"whole layer without an id", QString(), -1, TFME::coAllFramesOfLayer, true, true},
        {"every layer", otherLayer, 3, TFME::coAllFramesOfAllLayers, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FCalls.clear();
        auto event = TFME::createFor(FProject.get(), area, true, c.layerId, c.frameIndex, c.coverage, c.backupRequested);
        ASSERT_TRUE(FHandler->canProcess(*event));
        FHandler->process(*event);
        // Leaves the round here, since there are no recorded calls to look into.
        if (!c.expectBackup) {
            EXPECT_TRUE(FCalls.empty());
            continue;
        }
        // Stops the test unless there is one call for each plane, as the lines below index both
        // entries.
        ASSERT_EQ(FCalls.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(FCalls[i].layer, FProject->getLayerStack().getActiveLayer());
            // The action gets the frame index of the event, not that of the active frame: 1 for
            // the whole active layer, and -1 for the event without a layer id. A backup action
            // must therefore cope with an index that names no frame.
            EXPECT_EQ(FCalls[i].frameIndex, c.frameIndex);
            EXPECT_TRUE(FCalls[i].area.equals(area));
        }
        EXPECT_EQ(FCalls[0].plane, fctIndexedColor);
        EXPECT_EQ(FCalls[1].plane, fctAlpha);
    }
    // The counter runs through all rounds without a reset, so no modification event may have asked
    // for a refresh.
    EXPECT_EQ(FRefreshes, 0);
}

TEST_F(ProjectEventHandlerTest, SkipsPlanesWithoutAModifiedArea)
{
    // The false leaves alpha out at creation, and the next call adds it with an empty area. The
    // event thus names both planes, but only colour has something to back up.
    auto event = TFrameModificationEvent::createFor(FProject.get(), TRectangle{0, 0, 3, 3}, false, activeLayerId(), 2,
                                                    TFrameModificationEvent::coDefinedFrame, true);
    event->addPixelModifiedArea(fctAlpha, TRectangle::emptyRectangle());
    FHandler->process(*event);
    ASSERT_EQ(FCalls.size(), 1u);
    EXPECT_EQ(FCalls[0].plane, fctIndexedColor);

    // Another project's event, handed over regardless, changes nothing.
    TProject other;
    FCalls.clear();
    // The coverage and the backup request would lead to a backup in the handler's own project.
    // That nothing is recorded shows that process() checks the project itself and does not rely on
    // canProcess() having been asked.
    auto foreign = TFrameModificationEvent::createFor(&other, TRectangle{0, 0, 3, 3}, true,
                                                      other.getLayerStack().getActiveLayer()->id(), 1,
                                                      TFrameModificationEvent::coAllFramesOfAllLayers, true);
    FHandler->process(*foreign);
    EXPECT_TRUE(FCalls.empty());
}

TEST_F(ProjectEventHandlerTest, ActiveFrameOrLayerChangesRefreshTheColourConstraintCheck)
{
    struct Case {
        TProjectEventElementsSet elements;
        int expectedRefreshes;
    } cases[] = {
        {TProjectEventElementsSet{peActiveFrameChanged}, 1},
        {TProjectEventElementsSet{peActiveLayerChanged}, 1},
        {TProjectEventElementsSet{peActiveFrameChanged, peActiveLayerChanged}, 1},
        {TProjectEventElementsSet{peBeforeActiveFrameChange, peProjectSettingsChanged}, 0},
    };
    for (const Case &c : cases) {
        FRefreshes = 0;
        TProjectEvent event(c.elements, FProject.get());
        FHandler->process(event);
        EXPECT_EQ(FRefreshes, c.expectedRefreshes);
    }
    // Project events refresh the colour check only and never led to a backup in these rounds.
    EXPECT_TRUE(FCalls.empty());
}
