/*
 * Checks that starting the model creates each application-wide object, that shutting it down frees
 * them again, and that both can be repeated or split into stages. One table pairs an object's name
 * with a function that fetches its current address, and the tests walk this table to ask whether
 * everything is absent, present or unchanged. Layer effect types have no address of their own, so
 * their registration is checked beside the table. The state is global to the process, so each test
 * has to leave nothing behind: the fixture shuts the model down after every test, and what a test
 * made or registered itself it also removes itself.
 */
#include <gtest/gtest.h>

#include "../ProgramTestHome.h"

#include "canvas/CanvasDrawingFramework.h"
#include "canvas/SelectionOverlays.h"
#include "commands/ProcessingUtil.h"
#include "core/AppEventQueue.h"
#include "core/HostCompatibility.h"
#include "core/MessageProcessingTimer.h"
#include "core/Notifications.h"
#include "core/Preferences.h"
#include "core/RegIniFile.h"
#include "core/SharedGlobalUIValues.h"
#include "core/StringMap.h"
#include "core/TextTable.h"
#include "core/ToolSettings.h"
#include "fileio/BrushContainer.h"
#include "fileio/FileAccessorManager.h"
#include "fileio/ProjectManager.h"
#include "image/ColorBlend.h"
#include "image/ColorProcessing.h"
#include "image/ImageLoader.h"
#include "painting/BitmapBrush.h"
#include "painting/MathLib.h"
#include "painting/PaintModeSettings.h"
#include "painting/PenPressureTranslator.h"
#include "platform/InputUtils.h"
#include "project/CurrentProject.h"
#include "project/LayerEffects.h"
#include "render/ExternalProjectEffect.h"
#include "shell/ModelStartup.h"
#include "tilemap/FrameClipboard.h"
#include "tilemap/TileMapOperationBroker.h"
#include "tilemap/OpenProjects.h"
#include "tools/CanvasTool.h"
#include "tools/MouseWheelProcessing.h"
#include "tools/ToolManager.h"
#include "shell/KeyboardShortcuts.h"

#include <QSettings>
#include <QTemporaryDir>

#include <functional>
#include <string>
#include <vector>
#include <stdexcept>

namespace {

// Effect types are registrations under an id, not objects with an address, so they are tested
// through this list and not through modelObjects.
const QString effectTypes[] = {TLayerEffectTypeIds::stroke, TLayerEffectTypeIds::indexAdd,
                               TLayerEffectTypeIds::dropShadow, TLayerEffectTypeIds::externalProject};

// The colour table's getter reports absence by throwing, while the table below expects null.
// Turning the exception into null lets absence be tested like that of the other objects, also from
// inside the start-up hooks.
const void *sharedColorTableOrNull()
{
    try {
        return getCurrentColorTable();
    } catch (const std::runtime_error &) {
        return nullptr;
    }
}

// Every application-wide object start-up makes, by the address it has now (null: absent).
struct ModelObject {
    // Printed when an expectation fails, since an address alone would not tell which object is
    // meant.
    const char *name;
    // Asked anew at each check, because the object comes and goes while the table stays. The tests
    // only compare the result and do not follow the pointer.
    std::function<const void *()> address;
};

// The entries are functions because the table itself is built before any test has started the
// model. The event queue's getter returns a reference, so its entry first asks whether the queue
// exists and gives null otherwise.
const ModelObject modelObjects[] = {
    {"text table", [] { return static_cast<const void *>(textTable()); }},
    {"message processing timer", [] { return static_cast<const void *>(messageProcessingTimer()); }},
    {"system compatibility", [] { return static_cast<const void *>(systemCompatibility()); }},
    {"event queue",
     [] { return isAppEventQueueInitialized() ? static_cast<const void *>(&appEventQueue()) : nullptr; }},
    {"notifications", [] { return static_cast<const void *>(shownNotificationIds()); }},
    {"formula library", [] { return static_cast<const void *>(mathLib()); }},
    {"tool settings", [] { return static_cast<const void *>(shapeFillModeSettings.get()); }},
    {"file accessor manager", [] { return static_cast<const void *>(fileAccessorManager()); }},
    {"image file loader", [] { return static_cast<const void *>(imageFileLoader()); }},
    {"shared UI values", [] { return static_cast<const void *>(sharedGlobalUIValues.get()); }},
    {"paint-mode settings", [] { return static_cast<const void *>(paintModeSettings.get()); }},
    {"current colour table", sharedColorTableOrNull},
    {"current brush", [] { return static_cast<const void *>(bitmapBrush()); }},
    {"drawing framework", [] { return static_cast<const void *>(canvasDrawingFramework()); }},
    {"Lab cache", [] { return static_cast<const void *>(cieLabCache()); }},
    {"tool manager", [] { return static_cast<const void *>(toolManager()); }},
    {"pen pressure translator", [] { return static_cast<const void *>(penPressureTranslator()); }},
    {"selection-pattern animation",
     [] { return static_cast<const void *>(TSelectionPatternGenerator::animationTimer()); }},
    {"drawing tablet", [] { return static_cast<const void *>(TInputUtils::getDrawingTablet(false)); }},
    {"blend modes", [] { return static_cast<const void *>(colorBlendManager()); }},
    {"brush container", [] { return static_cast<const void *>(globalBrushContainer()); }},
    {"brush processing storage", [] { return static_cast<const void *>(brushProcessingStorage()); }},
    {"open projects", [] { return static_cast<const void *>(projectManager()); }},
    {"external-project source", [] { return static_cast<const void *>(externalProjectSource()); }},
    {"tile maps' open projects", [] { return static_cast<const void *>(registeredOpenProjects()); }},
    {"frame clipboard", [] { return static_cast<const void *>(frameClipboard()); }},
    {"tile-map broker", [] { return static_cast<const void *>(tileMapOperationBroker()); }},
    {"keyboard shortcuts", [] { return static_cast<const void *>(keyboardShortcuts()); }},
    {"wheel actions", [] { return static_cast<const void *>(mouseWheelProcessing()); }},
};

// Takes a snapshot in the order of modelObjects, so index i of two snapshots means the same object
// and modelObjects[i] gives its name.
std::vector<const void *> modelAddresses()
{
    std::vector<const void *> addresses;
    for (const ModelObject &object : modelObjects)
        addresses.push_back(object.address());
    return addresses;
}

// Settings, documents and the program folder in temporary folders.
class ModelStartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test starts the model
        // without its temporary folders.
        ASSERT_TRUE(FHome.isValid());
    }

    void TearDown() override
    {
        // Runs even when a failed ASSERT left the test early, which would otherwise hand a running
        // model to the next test. After a test that has already shut down, this call finds nothing
        // to free.
        shutDownModel();
    }

    // Uses EXPECT and not ASSERT, so one run lists every object and effect type that is still
    // there.
    static void expectAllAbsent()
    {
        for (const ModelObject &object : modelObjects)
            EXPECT_EQ(object.address(), nullptr) << object.name;
        for (const QString &type : effectTypes)
            EXPECT_FALSE(isLayerEffectTypeRegistered(type)) << type.toStdString();
    }

    // Built before SetUp and destroyed after TearDown, so the folders still exist when the
    // shutdown in TearDown saves the preferences.
    TProgramTestHome FHome;
};

TEST_F(ModelStartupTest, StartUpMakesWorkingBlendModesAndEffectTypesAndShutDownFreesAll)
{
    // Without this check, an object left over from an earlier test would pass for one made by the
    // start-up below.
    expectAllAbsent();
    startUpModel();

    for (const ModelObject &object : modelObjects)
        EXPECT_NE(object.address(), nullptr) << object.name;
    for (const QString &type : effectTypes)
        EXPECT_TRUE(isLayerEffectTypeRegistered(type)) << type.toStdString();

    // 21 formula modes and the four component modes, titled from the text table.
    const TColorBlendManager &manager = *colorBlendManager();
    ASSERT_EQ(manager.blendModes().count(), 25);
    for (const auto &mode : manager.blendModes()) {
        const std::string id = mode->id().toStdString();
        // A title missing from the text table could make both sides equal, so the next line also
        // rules out the placeholder for missing text.
        EXPECT_EQ(mode->title(), getTextValue("STRING_CONST.layers.blendMode." + mode->id())) << id;
        EXPECT_NE(mode->title(), missingTextValue) << id;
    }
    const TColorBlend *multiply = manager.getTrueColorBlendMode(QStringLiteral("multiply"));
    ASSERT_NE(multiply, nullptr);
    // These three hold one colour and receive the result; the other colour is 255, 0, 255.
    // Multiplying per channel and dividing by 255 gives 128 * 255 / 255 = 128, 200 * 0 / 255 = 0
    // and 255 * 255 / 255 = 255. Red may be off by one for rounding.
    int32_t red = 128, green = 200, blue = 255;
    multiply->getBlendValue(255, 0, 255, red, green, blue);
    EXPECT_NEAR(red, 128, 1);
    EXPECT_EQ(green, 0);
    EXPECT_EQ(blue, 255);

    // The notifications', the history's, the message pop-ups', the drawing framework's, the pen
    // pressure translator's two and the brush processing storage's handlers are on the queue, and
    // one for each tool that follows events itself: the prepared shape fill, the outlined and
    // filled rectangle and oval, the rectangle and oval selection, the seven four-point
    // transformation tools, the crop, the polygon and the curve tool.
    EXPECT_EQ(appEventQueue().handlerCount(), 7 + 17);
    // The pen pressure translator feeds the shared opacity.
    EXPECT_EQ(sharedGlobalUIValues->penOpacitySource(), penPressureTranslator());

    shutDownModel();
    expectAllAbsent();
    shutDownModel(); // a second shutdown finds nothing to free
    expectAllAbsent();
}

TEST_F(ModelStartupTest, SecondStartUpChangesNothing)
{
    startUpModel();
    const std::vector<const void *> before = modelAddresses();
    const int32_t handlers = appEventQueue().handlerCount();
    const TColorBlend *firstMode = colorBlendManager()->blendModes().items(0);
    // The opposite of what start-up loaded. If the store gave true, false is set here, and reading
    // the store again would bring true back.
    const bool changed = !preferences.autoMove;
    preferences.autoMove = changed; // a second load of the preferences would undo this

    startUpModel();

    const std::vector<const void *> after = modelAddresses();
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i], before[i]) << modelObjects[i].name;
    EXPECT_EQ(appEventQueue().handlerCount(), handlers);
    EXPECT_EQ(colorBlendManager()->blendModes().count(), 25);
    // The same first mode at the same address, together with the unchanged count, shows that the
    // modes were neither added twice nor rebuilt.
    EXPECT_EQ(colorBlendManager()->blendModes().items(0), firstMode);
    EXPECT_EQ(preferences.autoMove, changed);

    shutDownModel();
    expectAllAbsent();
}

TEST_F(ModelStartupTest, ObjectsMadeBeforeStartUpAreKeptAndOutliveShutDown)
{
    initializeTextTable();
    initializeAppEventQueue();
    const TStringMap *table = textTable();
    TAppEventQueue *queue = &appEventQueue();
    int32_t ownFactoryCalls = 0;
    // This factory counts its calls and returns no renderer, so it can be told apart from the one
    // start-up would register. It refers to a local variable, so it must be unregistered before
    // the test ends.
    registerLayerEffectType(TLayerEffectTypeIds::stroke, [&ownFactoryCalls](TProjectLayer *, TProject *) {
        ++ownFactoryCalls;
        return std::unique_ptr<TLayerEffectRenderer>();
    });

    startUpModel();
    EXPECT_EQ(textTable(), table);
    EXPECT_EQ(&appEventQueue(), queue);
    TLayerEffectStack stack(nullptr);
    // The null result comes from the test's own factory, and the counter confirms that it was the
    // one asked.
    EXPECT_EQ(stack.addEffectRenderer(TLayerEffectTypeIds::stroke, nullptr, nullptr), nullptr);
    EXPECT_EQ(ownFactoryCalls, 1); // start-up did not replace the registered factory

    shutDownModel();
    EXPECT_EQ(textTable(), table);
    // Fatal on failure, because the next line takes a reference to the queue, which needs the
    // queue to exist.
    ASSERT_TRUE(isAppEventQueueInitialized());
    EXPECT_EQ(&appEventQueue(), queue);
    EXPECT_TRUE(isLayerEffectTypeRegistered(TLayerEffectTypeIds::stroke));
    // Start-up registered this type itself, so shutdown removes it, while the type registered
    // beforehand stays.
    EXPECT_FALSE(isLayerEffectTypeRegistered(TLayerEffectTypeIds::dropShadow));
    EXPECT_EQ(colorBlendManager(), nullptr);
    EXPECT_EQ(mathLib(), nullptr);

    // Shutdown leaves these three to whoever made them, so the test releases them; otherwise the
    // next test would not begin with everything absent.
    unregisterLayerEffectType(TLayerEffectTypeIds::stroke);
    finalizeAppEventQueue();
    finalizeTextTable();
}

TEST_F(ModelStartupTest, PreferencesAreReadAtStartUpAndSavedAtShutDown)
{
    {
        TRegIniFile store(getRegistryBaseKey());
        store.WriteString(QStringLiteral("Preferences"), QStringLiteral("AutoMove"), QStringLiteral("0"));
    }
    // Set against the stored "0", so the false seen after start-up can only have come from the
    // store.
    preferences.autoMove = true;
    startUpModel();
    EXPECT_FALSE(preferences.autoMove);

    // Differs from the stored "0" again, so the "1" read below proves that shutdown wrote the
    // value. A missing entry would read as an empty string and fail as well.
    preferences.autoMove = true;
    shutDownModel();
    const TRegIniFile store(getRegistryBaseKey());
    EXPECT_EQ(store.ReadString(QStringLiteral("Preferences"), QStringLiteral("AutoMove"), QString()),
              QStringLiteral("1"));
}

// The commands end the running tool through the application's tool manager.
TEST_F(ModelStartupTest, CommandsReachTheToolManager)
{
    startUpModel();
    ASSERT_NE(toolManager(), nullptr);
    // Picks a tool other than the one that cancelling falls back to, so the change to
    // tlPaintContinuous below is visible.
    toolManager()->setActiveTool(tlPaintDotted);
    ASSERT_EQ(toolManager()->getActiveTool(false)->getId(), tlPaintDotted);

    TProcessingUtil::cancelAnyTooling(nullptr, false, true, false);
    EXPECT_EQ(toolManager()->getActiveTool(false)->getId(), tlPaintContinuous);

    shutDownModel();
    // Without the manager the commands find no tool to end.
    TProcessingUtil::cancelAnyTooling(nullptr, false, true, false);
    // The call above must also not have created a new manager.
    EXPECT_EQ(toolManager(), nullptr);
}

// The stages are run in order, and each adds to what the earlier ones made. The absent objects are
// checked along with the present ones, so an object that moves to an earlier stage is noticed. A
// single shutdown then frees what all three stages made.
TEST_F(ModelStartupTest, StagesMakeTheirObjectsOnly)
{
    startUpModelStage(msBeforeUserFolderCheck);
    EXPECT_NE(textTable(), nullptr);
    EXPECT_TRUE(isLayerEffectTypeRegistered(TLayerEffectTypeIds::stroke));
    EXPECT_FALSE(isAppEventQueueInitialized());

    startUpModelStage(msBeforeUserDataFiles);
    EXPECT_TRUE(isAppEventQueueInitialized());
    EXPECT_NE(shownNotificationIds(), nullptr);
    EXPECT_EQ(projectManager(), nullptr);
    EXPECT_EQ(mathLib(), nullptr);

    startUpModelStage(msRemainder);
    for (const ModelObject &object : modelObjects)
        EXPECT_NE(object.address(), nullptr) << object.name;

    shutDownModel();
    expectAllAbsent();
}

// The services of later parts start and stop in their place among the others; a missing one is
// skipped, and one that did not start is not stopped.
TEST_F(ModelStartupTest, HooksRunInTheirPlaceOfTheOrders)
{
    std::vector<std::string> log;
    // Logs the call and reports the expectation under the same name. Each hook works out its
    // condition at the moment it runs, so the condition describes which objects exist at that
    // point of the order.
    const auto record = [&log](const std::string &entry, bool expectation) {
        log.push_back(entry);
        EXPECT_TRUE(expectation) << entry;
    };
    // Pins the place from both sides: the colour table is there and the brush is not. The stop
    // hook tests the same condition, because shutdown has already freed the brush but still has
    // the colour table.
    registerModelStartupHook(
        mhWindowLayoutManager,
        [&] { record("+layouts", sharedColorTableOrNull() != nullptr && bitmapBrush() == nullptr); },
        [&] { record("-layouts", sharedColorTableOrNull() != nullptr && bitmapBrush() == nullptr); });
    registerModelStartupHook(
        mhFontManager, [&] { record("+fonts", globalBrushContainer() != nullptr && frameClipboard() == nullptr); },
        [&] { record("-fonts", globalBrushContainer() != nullptr && frameClipboard() == nullptr); });
    // On the way down, the pen pressure translator is already gone while the frame clipboard still
    // exists.
    registerModelStartupHook(
        mhUpdateChecker, [&] { record("+updates", frameClipboard() != nullptr); },
        [&] { record("-updates", frameClipboard() != nullptr && penPressureTranslator() == nullptr); });
    registerModelStartupHook(
        mhSharedGradientListFrame, [&] { record("+gradients", keyboardShortcuts() != nullptr); },
        [&] { record("-gradients", keyboardShortcuts() != nullptr && mouseWheelProcessing() == nullptr); });
    // Not a mirror image like the others: it starts last and also stops last, when even the event
    // queue is gone.
    registerModelStartupHook(
        mhFileTypeRegistration, [&] { record("+file types", mouseWheelProcessing() != nullptr); },
        [&] { record("-file types", !isAppEventQueueInitialized()); });

    startUpModel();
    EXPECT_EQ(log, (std::vector<std::string>{"+layouts", "+fonts", "+updates", "+gradients", "+file types"}));
    // Registered after the start: never started, so never stopped.
    registerModelStartupHook(mhSpinEditDecoratorList, [&] { record("+spin edits", false); },
                             [&] { record("-spin edits", false); });
    // Drops the start entries, so the next comparison sees only what shutdown calls.
    log.clear();
    shutDownModel();
    // The first four stop in the reverse of their starting order, with the file types after them.
    // The absence of "-spin edits" shows that stopping depends on having been started, not on
    // being registered.
    EXPECT_EQ(log, (std::vector<std::string>{"-gradients", "-updates", "-fonts", "-layouts", "-file types"}));

    // Replaces every hook with an empty pair. The registrations outlive the test, while the
    // functions refer to its local log and record, which a later start-up must not reach.
    for (int hook = 0; hook < mhCount; ++hook)
        registerModelStartupHook(TModelStartupHook(hook), {}, {});
}

} // namespace
