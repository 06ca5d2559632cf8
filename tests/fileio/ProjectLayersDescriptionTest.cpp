/*
 * Checks that a project's layers survive a trip through the description text and the FLC pixel
 * files, and that damaged input is refused with an error text. A base fixture supplies two
 * temporary directories, registered effect types, an in-memory description and a read context, and
 * the derived fixtures add an alpha parameter or the layout of files below version 7. Tests either
 * write a project and read it back, or hand-write the lines and paint the pixel files themselves.
 * Both sides use the same painting function with a seed, so expected frames can be rebuilt without
 * keeping the source. An empty string from the read or write functions means success.
 */
#include "fileio/ProjectLayersDescription.h"

#include "../ProjectTestHome.h"

#include "core/MemIniFile.h"
#include "fileio/AnimationFileAccessorFlc.h"
#include "fileio/ProjectManager.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "project/LayerEffects.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString testEffectId = QStringLiteral("testEffectRenderer");

// An effect that keeps every option it is given, so that what the file carries can be seen.
class TRecordingEffect : public TLayerEffectRenderer {
public:
    using TLayerEffectRenderer::TLayerEffectRenderer;
    // The factories registered in SetUp pass the identifier in, so one class can stand for several
    // effect types and still report which one the file asked for.
    explicit TRecordingEffect(TProjectLayer *layer, TProject *project, QString identifier)
        : TLayerEffectRenderer(layer, project), FIdentifier(std::move(identifier))
    {
    }
    QString getTypeIdentifier() const override { return FIdentifier; }
    QString getCaption() const override { return FIdentifier; }
    // Keys are appended straight to baseKey, so it has to end in its own separator. The record
    // layer0.effects1.settings.width in UnknownEffectIsSkipped shows the full form, where the base
    // is everything before "width".
    void writeSerializedOptions(TEffectOptionMap &optionList, const QString &baseKey) const override
    {
        TLayerEffectRenderer::writeSerializedOptions(optionList, baseKey);
        optionList.putValue(baseKey + QStringLiteral("width"), QString::number(width));
        optionList.putValue(baseKey + QStringLiteral("projectFile"), projectFile);
    }
    // The current value is the fallback for each option, so a key absent from the file leaves the
    // field as it was and does not reset it.
    void readSerializedOptions(const TEffectOptionMap &optionList, const QString &baseKey) override
    {
        TLayerEffectRenderer::readSerializedOptions(optionList, baseKey);
        width = readInteger(optionList, baseKey + QStringLiteral("width"), width);
        projectFile = optionList.getValue(baseKey + QStringLiteral("projectFile"), projectFile);
    }

    QString FIdentifier;
    // The tests store 4, 9 and 6, never 1, so an option lost on the way shows up as this default.
    int32_t width = 1;
    QString projectFile;
};

// Callers dereference the result at once, so each asserts the number of effects first. The cast
// gives null for an effect of another class, which would mean that it did not come from the
// factories of the fixture.
TRecordingEffect *effectAt(const TProjectLayer &layer, int32_t index)
{
    return dynamic_cast<TRecordingEffect *>(layer.effectStack()->getEffectRenderers().at(size_t(index)).get());
}

// Distinct pixels and palettes per layer, plane and frame.
void paint(TFramePlanes &planes, int32_t seed)
{
    for (TFrameContainerType type : {fctIndexedColor, fctAlpha}) {
        if (!planes.contains(type))
            continue;
        // Planes that keep a single instance have one frame to paint, whatever the length of the
        // animation, so the loop must not ask for more.
        const int32_t frames = planes.singleFrameInstance() ? 1 : planes.getFrameCount();
        for (int32_t i = 1; i <= frames; ++i) {
            TFrame &frame = *planes.getFrame(type, i);
            // Each term has its own factor so that a swapped axis, frame, layer or plane changes
            // the picture. Pixel (8, 4) of frame 3 with seed 4 gives 56 + 52 + 93 + 20 = 221 plus
            // the plane's number, and the mask wraps larger sums into a byte.
            for (int32_t y = 0; y < frame.height(); ++y)
                for (int32_t x = 0; x < frame.width(); ++x)
                    frame.setPixel(x, y, uint8_t((x * 7 + y * 13 + i * 31 + seed * 5 + int(type)) & 0xFF));
            // The first value depends on the seed and the second on the frame, so palettes cannot
            // be exchanged unnoticed. Entry 255 of frame 2 with seed 3 becomes 252, 1, 0, because
            // 255 + 2 wraps to 1.
            TRGBTable8 table{};
            for (int e = 0; e < 256; ++e)
                table[e] = TRGBTableEntry{uint8_t(e ^ seed), uint8_t(e + i), uint8_t(255 - e), 0};
            frame.setPalette(&table, fpsOverrideBackup);
        }
    }
}

// Shared ground for the tests of both layouts. The home directory serves the project environment,
// while the second directory holds the description's pixel members, so nothing a test writes there
// mixes with the settings.
class ProjectLayersDescriptionTest : public ::testing::Test {
protected:
    // The external project type is registered with the recording class too, so the references of
    // older files can be inspected like any other effect. The lambda copies the identifier because
    // it is called long after the loop variable is gone.
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        ASSERT_TRUE(FFolder.isValid());
        prepareProjectTestHome(FHome);
        for (const QString &id : {testEffectId, TLayerEffectTypeIds::externalProject})
            registerLayerEffectType(id, [id](TProjectLayer *layer, TProject *project) {
                return std::make_unique<TRecordingEffect>(layer, project, id);
            });
        TProjectManager::setAvailableMemoryOverride(-1);
    }
    // The effect registry and the memory override outlive a single test. Resetting them here also
    // covers a test that leaves early through a failed ASSERT, such as the one that sets a budget
    // of 1000.
    void TearDown() override
    {
        unregisterLayerEffectType(testEffectId);
        unregisterLayerEffectType(TLayerEffectTypeIds::externalProject);
        TProjectManager::setAvailableMemoryOverride(-1);
    }

    // The closing slash is part of the result, because member names are appended to it without a
    // separator.
    QString folder() const { return FFolder.path() + QLatin1Char('/'); }

    // Takes the lines as they would stand in a file, section headers included. Without lines the
    // description starts empty, ready to be written to.
    static std::unique_ptr<TMemIniFile> description(const QStringList &lines = {})
    {
        auto ini = std::make_unique<TMemIniFile>(QString(), QStringConverter::Utf8);
        ini->SetStrings(lines);
        return ini;
    }

    // What the load creates before the layers are read: a new project, alpha as the file says.
    static std::unique_ptr<TProject> newProject(bool alpha)
    {
        // The hand-written descriptions do not say whether a project has alpha, so the planes have
        // to be enabled before the read, which then expects a member for each of them. The check
        // is an EXPECT because an ASSERT cannot be used in a function that returns a value.
        auto project = std::make_unique<TProject>();
        if (alpha) {
            EXPECT_TRUE(project->enableAlpha(true, 8));
        }
        return project;
    }

    // The project file lies in a different directory from the description, so a successful read
    // shows that the members were looked up through the folder. Version 8 selects the current
    // layout, and the older tests pass 6.
    TProjectLayersReadContext readContext(float version = 8.0f) const
    {
        TProjectLayersReadContext context;
        context.folder = folder();
        context.descriptionFileName = folder() + QStringLiteral("~karvell.klp");
        context.projectFileName = FHome.filePath(QStringLiteral("projects/sample.klp"));
        context.fileVersion = version;
        return context;
    }

    // An FLC member of the given size and frame count, colour (and alpha) planes painted.
    void writeFlc(const QString &fileName, int32_t width, int32_t height, int32_t frames, bool alpha, int32_t seed)
    {
        TFramePlanes planes(false);
        // With alpha the writer produces two files, the colour member and the alpha member beside
        // it; MissingAlphaMemberIsRefused relies on this to delete only the second. A failed
        // ASSERT leaves this helper but not the calling test, which then goes on to its own
        // checks.
        ASSERT_TRUE(planes.setDimensions(alpha ? TPlaneTypeSet{fctIndexedColor, fctAlpha} : TPlaneTypeSet{fctIndexedColor},
                                         width, height, frames));
        paint(planes, seed);
        TAnimationFileAccessorFlc writer;
        writer.setFilename(fileName);
        ASSERT_EQ(writer.writeAnimation(planes, QString()), QString());
    }

    // Compares count frames, starting at frame firstExpected of the expected planes and at frame 1
    // of the actual ones. The offset serves files whose first frame is the spare frame: with 2 and
    // 2, expected frames 2 and 3 are matched with actual frames 1 and 2.
    static void expectSamePixels(const TFramePlanes &expected, const TFramePlanes &actual, int32_t firstExpected,
                                 int32_t count)
    {
        for (TFrameContainerType type : {fctIndexedColor, fctAlpha}) {
            // A plane present on one side only is a failure and not something to skip, otherwise a
            // lost alpha plane would pass.
            ASSERT_EQ(expected.contains(type), actual.contains(type));
            if (!expected.contains(type))
                continue;
            for (int32_t i = 1; i <= count; ++i) {
                SCOPED_TRACE(testing::Message() << "plane " << int(type) << " frame " << i);
                const TFrame &want = *expected.getFrame(type, firstExpected + i - 1);
                const TFrame &got = *actual.getFrame(type, i);
                EXPECT_TRUE(got.equals(want));
                // The palette is compared separately from the picture, so a frame with the right
                // indices but the wrong colours is caught as well.
                EXPECT_EQ(*got.getRgbTablePtr(), *want.getRgbTablePtr());
            }
        }
    }

    QTemporaryDir FHome;
    QTemporaryDir FFolder;
};

// ---- current files: section "layers" and one pixel member per layer with frames

class ProjectLayersRoundTripTest : public ProjectLayersDescriptionTest, public ::testing::WithParamInterface<bool> {};

// Every stored field of every layer, the effects with their options, the background and the
// active layer come back; a group writes no pixel member, so positions in member names skip it.
TEST_P(ProjectLayersRoundTripTest, EveryLayerFieldAndPixelComesBack)
{
    const bool alpha = GetParam();
    auto source = newProject(alpha);
    // Width, height and frame count all differ, so two values exchanged in the file cannot go
    // unnoticed.
    ASSERT_TRUE(source->setSize(9, 5, 3));
    TProjectLayerStack &stack = source->getLayerStack();
    // A new project already has one layer, which takes position 0. The three appended ones follow
    // as group at 1, single frame at 2 and the layer with effects at 3, and the checks below count
    // on these positions.
    TProjectLayer &first = *stack.layerAt(0);
    TProjectLayer &group = *stack.appendLayer(TProjectLayer::ltGroup);
    TProjectLayer &single = *stack.appendLayer(TProjectLayer::ltSingleFrame);
    TProjectLayer &effects = *stack.appendLayer(TProjectLayer::ltMultiFrame);
    first.setCaption(QStringLiteral("Ground"));
    first.opacity = 37;
    first.enableOnionSkin = true;
    first.setTransparentColor(5);
    first.setBlendModeId(QStringLiteral("multiply"));
    // The equals sign in the caption makes sure that a line of the text form is split at its first
    // one only.
    group.setCaption(QStringLiteral("Folder = with equals"));
    group.setOpened(false);
    group.setLocked(true);
    // The layer is tied to its group by identifier, not by position, so the link holds after
    // loading only if the identifiers come back unchanged too.
    single.setParentId(group.id());
    single.setVisible(false);
    // No transparent colour is set here, which the read treats differently in alpha projects; the
    // other two layers with frames have an index of their own, 5 and 200.
    single.setTransparentColor(-1);
    effects.setTransparentColor(200);
    auto *e0 = dynamic_cast<TRecordingEffect *>(effects.effectStack()->addEffectRenderer(testEffectId, source.get(), &effects));
    auto *e1 = dynamic_cast<TRecordingEffect *>(effects.effectStack()->addEffectRenderer(testEffectId, source.get(), &effects));
    // The cast results are null if the identifier is not registered, and the lines below write
    // through both pointers.
    ASSERT_TRUE(e0 && e1);
    e0->width = 4;
    // Only the first of two effects of the same type is switched on, so both the flag and the
    // width must be kept per effect and in order.
    e0->FEnabled = true;
    e1->width = 9;
    effects.effectStack()->setEnableEffects(true);
    // The seed is the position plus one, giving 1, 3 and 4. The group has no frames and must be
    // passed over before its planes are touched.
    for (int32_t i = 0; i < stack.count(); ++i)
        if (stack.layerAt(i)->hasFrames())
            paint(*stack.layerAt(i)->framePlanes(), i + 1);
    stack.backgroundColor = 0x00123456u;
    stack.backgroundColorIndex = 77;
    stack.backGroundMode = lbmPaletteIndex;
    stack.setActiveLayer(&single, false);

    auto ini = description();
    writeProjectLayersSection(*ini, *source);
    // The read takes the size and the frame count from the settings section, so they are set here,
    // equal to those of the source project.
    ini->WriteInteger(QStringLiteral("settings"), QStringLiteral("width"), 9);
    ini->WriteInteger(QStringLiteral("settings"), QStringLiteral("height"), 5);
    ini->WriteInteger(QStringLiteral("settings"), QStringLiteral("frameCount"), 3);
    QStringList members;
    ASSERT_EQ(writeProjectLayerMembers(*source, folder(), members), QString());

    QStringList expectedMembers;
    // The order is fixed: by position, with the colour member before its alpha member. That makes
    // three names without alpha and six with it, and position 1 belongs to the group, so its
    // number is left out and the later ones are not moved up.
    for (int32_t position : {0, 2, 3}) {
        expectedMembers << folder() + projectLayerMemberName(position);
        if (alpha)
            expectedMembers << folder() + projectLayerAlphaMemberName(position);
    }
    EXPECT_EQ(members, expectedMembers);
    EXPECT_FALSE(QFile::exists(folder() + projectLayerMemberName(1)));
    for (const QString &member : members)
        EXPECT_TRUE(isProjectLayersMemberName(QFileInfo(member).fileName())) << member.toStdString();

    // Read back through the text form, as a load does.
    QStringList text;
    ini->GetStrings(text);
    // Only the text is handed on, so nothing can reach the loaded project through the description
    // object that was written to.
    auto readIni = description(text);
    auto loaded = newProject(alpha);
    ASSERT_EQ(readProjectLayers(*readIni, *loaded, readContext()), QString());

    TProjectLayerStack &back = loaded->getLayerStack();
    EXPECT_EQ(loaded->getWidth(), 9);
    EXPECT_EQ(loaded->getHeight(), 5);
    EXPECT_EQ(loaded->getFrameCount(), 3);
    EXPECT_EQ(back.backgroundColor, 0x00123456u);
    EXPECT_EQ(back.backgroundColorIndex, 77);
    EXPECT_EQ(back.backGroundMode, lbmPaletteIndex);
    ASSERT_EQ(back.count(), 4);
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(testing::Message() << "layer " << i);
        const TProjectLayer &want = *stack.layerAt(i);
        const TProjectLayer &got = *back.layerAt(i);
        // Positions, identifiers and parent links are checked together, as a group link is
        // meaningful only when all three agree.
        EXPECT_EQ(got.id(), want.id());
        EXPECT_EQ(got.layerType(), want.layerType());
        EXPECT_EQ(got.caption(), want.caption());
        EXPECT_EQ(got.opacity, want.opacity);
        EXPECT_EQ(got.enableOnionSkin, want.enableOnionSkin);
        EXPECT_EQ(got.isLocked(), want.isLocked());
        EXPECT_EQ(got.isOpened(), want.isOpened());
        EXPECT_EQ(got.isVisible(), want.isVisible());
        EXPECT_EQ(got.blendModeId(), want.blendModeId());
        EXPECT_EQ(got.parentId(), want.parentId());
        // With alpha, a layer without a transparent colour takes the background index.
        const int32_t transparent =
            alpha && want.hasFrames() && want.transparentColor() == -1 ? 77 : want.transparentColor();
        // With alpha the single-frame layer goes from -1 to 77, while layers 0 and 3 keep 5 and
        // 200. The group has no frames and keeps its own value, and without alpha nothing is
        // replaced.
        EXPECT_EQ(got.transparentColor(), transparent);
        if (want.hasFrames())
            expectSamePixels(*want.framePlanes(), *got.framePlanes(), 1,
                             want.layerType() == TProjectLayer::ltSingleFrame ? 1 : 3);
    }
    const TProjectLayer &gotEffects = *back.layerAt(3);
    ASSERT_EQ(gotEffects.effectStack()->getEffectRenderers().size(), 2u);
    EXPECT_TRUE(gotEffects.effectStack()->enableEffects());
    EXPECT_EQ(effectAt(gotEffects, 0)->width, 4);
    EXPECT_TRUE(effectAt(gotEffects, 0)->FEnabled);
    EXPECT_EQ(effectAt(gotEffects, 1)->width, 9);
    EXPECT_FALSE(effectAt(gotEffects, 1)->FEnabled);
    EXPECT_TRUE(back.layerAt(0)->effectStack()->getEffectRenderers().empty());
    // The active layer is chosen at the end of the load from this key.
    EXPECT_EQ(readIni->ReadString(QStringLiteral("layers"), QStringLiteral("activeLayerId"), QString()), single.id());
}

// Runs the round trip once per value of the flag, and the generator turns the bare 0 and 1 at the
// end of the test name into readable words.
INSTANTIATE_TEST_SUITE_P(Alpha, ProjectLayersRoundTripTest, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "WithAlpha" : "WithoutAlpha"; });

// The stored colour is the platform's colour word (red in the low byte).
TEST_F(ProjectLayersDescriptionTest, BackgroundColourIsStoredWithRedInTheLowByte)
{
    // The three channels differ, 0x11, 0x22 and 0x33, so that the reversed order 0x332211 in the
    // file cannot be mistaken for the order in memory. The read falls back to 0, so an absent key
    // fails as well.
    auto source = newProject(false);
    source->getLayerStack().backgroundColor = 0x00112233u;
    auto ini = description();
    writeProjectLayersSection(*ini, *source);
    EXPECT_EQ(ini->ReadInteger(QStringLiteral("layers"), QStringLiteral("backgroundColor"), 0), 0x00332211);
}

// Hand-written records: older type key, and the transparent colour of alpha projects.
TEST_F(ProjectLayersDescriptionTest, HandWrittenLayerRecords)
{
    struct Case {
        const char *name;
        bool alpha;
        // A value of -1 stands for an older options key that was not given; otherwise it goes into
        // the read context.
        int32_t optionsBackgroundColor;
        QStringList layerLines;
        TProjectLayer::TLayerType type;
        int32_t transparentColor;
    };
    // The first record says both single frame and type 0, which alone means multi-frame, and the
    // older key decides. In the alpha cases no colour is stored, so 42 comes from
    // backgroundColorIndex, unless the options key gives 9, which goes first. Index 300 lies
    // outside the 256 palette entries and leaves the default of -1.
    const QList<Case> cases = {
        {"singleFrameWins", false, -1,
         {QStringLiteral("layer0.singleFrame=1"), QStringLiteral("layer0.layerType=0"),
          QStringLiteral("layer0.transparentColor=3")},
         TProjectLayer::ltSingleFrame, 3},
        {"alphaFallbackIsBackgroundIndex", true, -1, {QStringLiteral("layer0.layerType=0")},
         TProjectLayer::ltMultiFrame, 42},
        {"alphaFallbackIsOlderOptionsKey", true, 9, {QStringLiteral("layer0.layerType=0")},
         TProjectLayer::ltMultiFrame, 9},
        {"indexOutsidePaletteKeepsDefault", false, -1,
         {QStringLiteral("layer0.layerType=0"), QStringLiteral("layer0.transparentColor=300")},
         TProjectLayer::ltMultiFrame, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The member has to match the size and the frame count in the lines below, or the read
        // would refuse the file before the record under test matters.
        writeFlc(folder() + projectLayerMemberName(0), 4, 3, 2, c.alpha, 1);
        QStringList lines = {QStringLiteral("[settings]"), QStringLiteral("width=4"), QStringLiteral("height=3"),
                             QStringLiteral("frameCount=2"), QStringLiteral("[layers]"),
                             QStringLiteral("backgroundColorIndex=42"), QStringLiteral("layerCount=1")};
        lines << c.layerLines;
        auto ini = description(lines);
        auto project = newProject(c.alpha);
        TProjectLayersReadContext context = readContext();
        context.optionsBackgroundColor = c.optionsBackgroundColor;
        ASSERT_EQ(readProjectLayers(*ini, *project, context), QString());
        const TProjectLayer &layer = *project->getLayerStack().layerAt(0);
        EXPECT_EQ(layer.layerType(), c.type);
        EXPECT_EQ(layer.transparentColor(), c.transparentColor);
        // No record here says anything about visibility, so this also checks that a layer is
        // visible by default.
        EXPECT_TRUE(layer.isVisible());
    }
}

// Counts and sizes beyond what the program makes, or pixel members that do not fit the
// description, refuse the file before the project is sized or a layer is added.
TEST_F(ProjectLayersDescriptionTest, DamagedDescriptionsAndMembersAreRefused)
{
    struct Case {
        const char *name;
        QStringList lines;
        // The member as written: width, height, frames; 0 frames writes none.
        int32_t memberWidth, memberHeight, memberFrames;
        bool projectUntouched; // refused before sizing
    };
    const QStringList layer0 = {QStringLiteral("layerCount=1"), QStringLiteral("layer0.layerType=0")};
    // The sizes are taken as text so that a case can hold a value in any notation, such as the
    // hexadecimal width.
    const auto make = [](const QString &width, const QString &height, const QString &frames, const QStringList &layers) {
        return QStringList{QStringLiteral("[settings]"), QStringLiteral("width=") + width,
                           QStringLiteral("height=") + height, QStringLiteral("frameCount=") + frames,
                           QStringLiteral("[layers]")} +
               layers;
    };
    // The first eight cases have bad numbers in the description, and the flag demands that these
    // are noticed before sizing, not later through a member that does not match. The last three
    // have a sound description and a member that is absent, 5 pixels wide where 4 are described,
    // or one frame long where two are described.
    const QList<Case> cases = {
        {"tooManyLayers", make("4", "3", "2", {QStringLiteral("layerCount=257")}), 4, 3, 2, true},
        {"negativeLayerCount", make("4", "3", "2", {QStringLiteral("layerCount=-1")}), 4, 3, 2, true},
        {"tooManyFrames", make("4", "3", "10000", layer0), 4, 3, 2, true},
        {"noFrames", make("4", "3", "0", layer0), 4, 3, 2, true},
        {"tooWide", make("32769", "3", "2", layer0), 4, 3, 2, true},
        {"zeroHeight", make("4", "0", "2", layer0), 4, 3, 2, true},
        {"hugeHexWidth", make("0x7FFFFFFF", "3", "2", layer0), 4, 3, 2, true},
        {"tooManyEffects", make("4", "3", "2", layer0 + QStringList{QStringLiteral("layer0.effects.count=11")}), 4, 3,
         2, true},
        {"missingMember", make("4", "3", "2", layer0), 0, 0, 0, false},
        {"memberOfOtherSize", make("4", "3", "2", layer0), 5, 3, 2, false},
        {"memberWithFewerFrames", make("4", "3", "2", layer0), 4, 3, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one member name, so the file of the previous case has to go, or
        // missingMember would find it. The result is ignored because there is nothing to delete
        // the first time.
        QFile::remove(folder() + projectLayerMemberName(0));
        if (c.memberFrames > 0)
            writeFlc(folder() + projectLayerMemberName(0), c.memberWidth, c.memberHeight, c.memberFrames, false, 2);
        auto ini = description(c.lines);
        auto project = newProject(false);
        EXPECT_NE(readProjectLayers(*ini, *project, readContext()), QString());
        // The one layer is the one each new project starts with, so nothing from the description
        // was added.
        EXPECT_EQ(project->getLayerStack().count(), 1);
        if (c.projectUntouched) {
            // A new project is 16 pixels wide with one frame, and no case describes these values,
            // so they show that sizing never took place.
            EXPECT_EQ(project->getWidth(), 16);
            EXPECT_EQ(project->getFrameCount(), 1);
        }
    }
}

// An alpha project's layer needs its alpha member as much as its colour member.
TEST_F(ProjectLayersDescriptionTest, MissingAlphaMemberIsRefused)
{
    writeFlc(folder() + projectLayerMemberName(0), 4, 3, 2, true, 1);
    ASSERT_TRUE(QFile::remove(folder() + projectLayerAlphaMemberName(0)));
    // The description and the colour member agree, which leaves the deleted alpha file as the only
    // reason to refuse.
    auto ini = description({QStringLiteral("[settings]"), QStringLiteral("width=4"), QStringLiteral("height=3"),
                            QStringLiteral("frameCount=2"), QStringLiteral("[layers]"), QStringLiteral("layerCount=1")});
    auto project = newProject(true);
    EXPECT_NE(readProjectLayers(*ini, *project, readContext()), QString());
}

// The memory check runs before the project is sized; a refusal is the out-of-memory text.
TEST_F(ProjectLayersDescriptionTest, MemoryCheckComesBeforeSizing)
{
    // The project described below has 100 x 100 x 5 = 50000 pixels, far beyond a budget of 1000.
    TProjectManager::setAvailableMemoryOverride(1000);
    auto ini = description({QStringLiteral("[settings]"), QStringLiteral("width=100"), QStringLiteral("height=100"),
                            QStringLiteral("frameCount=5"), QStringLiteral("[layers]"), QStringLiteral("layerCount=1")});
    auto project = newProject(false);
    // No pixel member is written, so a read that went for the file first would fail with another
    // message. Comparing the exact text tells the two apart.
    EXPECT_EQ(readProjectLayers(*ini, *project, readContext()), getTextValue(QStringLiteral("STRING_CONST.000D")));
    EXPECT_EQ(project->getWidth(), 16);
}

// An unknown effect identifier adds nothing and its options are ignored.
TEST_F(ProjectLayersDescriptionTest, UnknownEffectIsSkipped)
{
    // The description has no frameCount, so a member with a single frame fits only if the count
    // falls back to 1.
    writeFlc(folder() + projectLayerMemberName(0), 4, 3, 1, false, 1);
    auto ini = description({QStringLiteral("[settings]"), QStringLiteral("width=4"), QStringLiteral("height=3"),
                            QStringLiteral("[layers]"), QStringLiteral("layerCount=1"),
                            QStringLiteral("layer0.effects.count=2"),
                            QStringLiteral("layer0.effects0.identifier=noSuchEffect"),
                            QStringLiteral("layer0.effects1.identifier=testEffectRenderer"),
                            QStringLiteral("layer0.effects1.settings.width=6"),
                            QStringLiteral("layer0.effects.enabled=1")});
    auto project = newProject(false);
    ASSERT_EQ(readProjectLayers(*ini, *project, readContext()), QString());
    const TProjectLayer &layer = *project->getLayerStack().layerAt(0);
    // The known effect is second in the file but first in the stack. Its width of 6 shows that
    // options are looked up by the number in the record, not by the place the effect ends up in.
    ASSERT_EQ(layer.effectStack()->getEffectRenderers().size(), 1u);
    EXPECT_EQ(effectAt(layer, 0)->width, 6);
    EXPECT_TRUE(layer.effectStack()->enableEffects());
}

// Older files kept the spare frame as frame 1 of the main layer's pixel member.
TEST_F(ProjectLayersDescriptionTest, OlderSpareFrameLayoutSplitsTheMainLayer)
{
    // Three frames are stored although the description says two: the spare frame comes first and
    // the animation follows.
    TFramePlanes stored(false);
    ASSERT_TRUE(stored.setDimensions(TPlaneTypeSet{fctIndexedColor}, 4, 3, 3));
    paint(stored, 4);
    TAnimationFileAccessorFlc writer;
    writer.setFilename(folder() + projectLayerMemberName(1));
    ASSERT_EQ(writer.writeAnimation(stored, QString()), QString());
    // The other layer has an ordinary member of two frames, so the extra frame is expected in the
    // main layer only.
    writeFlc(folder() + projectLayerMemberName(0), 4, 3, 2, false, 1);

    auto ini = description({QStringLiteral("[settings]"), QStringLiteral("width=4"), QStringLiteral("height=3"),
                            QStringLiteral("frameCount=2"), QStringLiteral("[layers]"), QStringLiteral("layerCount=2"),
                            QStringLiteral("mainLayer=1")});
    auto project = newProject(false);
    TProjectLayersReadContext context = readContext();
    context.spareFrame = true;
    ASSERT_EQ(readProjectLayers(*ini, *project, context), QString());
    ASSERT_NE(project->spareFrame(), nullptr);
    EXPECT_TRUE(project->spareFrame()->getFrame(fctIndexedColor, 1)->equals(*stored.getFrame(fctIndexedColor, 1)));
    expectSamePixels(stored, *project->getLayerStack().layerAt(1)->framePlanes(), 2, 2);
}

// ---- files below version 7

class ProjectLayersVersion6Test : public ProjectLayersDescriptionTest {
protected:
    // A plain-form description "old.klp" with its pixel file "old.kld" beside it.
    QString writePlainProject(const QStringList &lines, int32_t frames)
    {
        const QString name = folder() + QStringLiteral("old.klp");
        QFile file(name);
        // This function returns a value, so it can only use EXPECT; a failure here is reported but
        // does not end the test.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(lines.join(QStringLiteral("\r\n")).toUtf8());
        file.close();
        // Zero frames leaves the pixel file out on purpose. Otherwise it is always 6 x 4 with seed
        // 3, the values from which the tests rebuild their expected frames.
        if (frames > 0)
            writeFlc(folder() + QStringLiteral("old.kld"), 6, 4, frames, false, 3);
        return name;
    }
    // The description and the project file are the same file in this layout, unlike in
    // readContext, so both names are replaced.
    TProjectLayersReadContext contextFor(const QString &name, bool spareFrame = false)
    {
        TProjectLayersReadContext context = readContext(6.0f);
        context.descriptionFileName = name;
        context.projectFileName = name;
        context.spareFrame = spareFrame;
        return context;
    }
};

TEST_F(ProjectLayersVersion6Test, PlainFormWithItsPixelFile)
{
    // The settings give no size or frame count, so 6, 4 and 3 must come from the pixel file. The
    // entry with an empty file name stands for the project itself and only lends its name to the
    // layer; the other two become external project effects, which is why three entries give two
    // effects.
    const QString name = writePlainProject(
        {QStringLiteral("[settings]"), QStringLiteral("enableTransparency=1"), QStringLiteral("transparentColor=4"),
         QStringLiteral("[lighttable]"), QStringLiteral("backgroundColorRed=0x1FF"),
         QStringLiteral("backgroundColorGreen=2"), QStringLiteral("backgroundColorBlue=3"),
         QStringLiteral("useBackgroundColor=1"), QStringLiteral("layerCount=3"),
         QStringLiteral("layer0_projectFilename="), QStringLiteral("layer0_name=Walk cycle"),
         QStringLiteral("layer1_projectFilename=../shared/tiles.klp"), QStringLiteral("layer1_enabled=0"),
         QStringLiteral("layer2_projectFilename=/abs/hero.klp")},
        3);
    TMemIniFile ini(name, QStringConverter::Utf8);
    auto project = newProject(false);
    ASSERT_EQ(readProjectLayers(ini, *project, contextFor(name)), QString());

    EXPECT_EQ(project->getWidth(), 6);
    EXPECT_EQ(project->getHeight(), 4);
    EXPECT_EQ(project->getFrameCount(), 3);
    TProjectLayerStack &stack = project->getLayerStack();
    // The red value 0x1FF does not fit a byte and ends up as 0xFF, without spilling into the
    // neighbouring channel.
    EXPECT_EQ(stack.backgroundColor, 0x00FF0203u);
    EXPECT_EQ(stack.backGroundMode, lbmColor);
    EXPECT_EQ(project->transparentColorIndex(), 4);
    TProjectLayer &layer = *stack.getFirstAnimationLayer();
    EXPECT_EQ(layer.caption(), QStringLiteral("Walk cycle"));
    TFramePlanes expected(false);
    ASSERT_TRUE(expected.setDimensions(TPlaneTypeSet{fctIndexedColor}, 6, 4, 3));
    paint(expected, 3);
    expectSamePixels(expected, *layer.framePlanes(), 1, 3);

    ASSERT_EQ(layer.effectStack()->getEffectRenderers().size(), 2u);
    EXPECT_EQ(effectAt(layer, 0)->getTypeIdentifier(), TLayerEffectTypeIds::externalProject);
    // A relative reference is resolved against the folder of the description and its ".." is
    // folded away, while the absolute one below is taken as it stands.
    EXPECT_EQ(effectAt(layer, 0)->projectFile, QDir::cleanPath(folder() + QStringLiteral("../shared/tiles.klp")));
    EXPECT_FALSE(effectAt(layer, 0)->FEnabled);
    EXPECT_EQ(effectAt(layer, 1)->projectFile, QStringLiteral("/abs/hero.klp"));
    // This entry has no enabled key, so a reference counts as enabled unless the file says
    // otherwise.
    EXPECT_TRUE(effectAt(layer, 1)->FEnabled);
    EXPECT_TRUE(layer.effectStack()->enableEffects());
}

TEST_F(ProjectLayersVersion6Test, SpareFrameIsTheFirstFrameOfThePixelFile)
{
    const QString name = writePlainProject({QStringLiteral("[settings]")}, 3);
    TMemIniFile ini(name, QStringConverter::Utf8);
    auto project = newProject(false);
    ASSERT_EQ(readProjectLayers(ini, *project, contextFor(name, true)), QString());
    // One of the three stored frames is the spare frame, so the animation is one frame shorter
    // than the pixel file.
    EXPECT_EQ(project->getFrameCount(), 2);
    TFramePlanes expected(false);
    ASSERT_TRUE(expected.setDimensions(TPlaneTypeSet{fctIndexedColor}, 6, 4, 3));
    paint(expected, 3);
    ASSERT_NE(project->spareFrame(), nullptr);
    EXPECT_TRUE(project->spareFrame()->getFrame(fctIndexedColor, 1)->equals(*expected.getFrame(fctIndexedColor, 1)));
    expectSamePixels(expected, *project->getLayerStack().getFirstAnimationLayer()->framePlanes(), 2, 2);
}

TEST_F(ProjectLayersVersion6Test, MissingPixelFileOrTooManyReferencesAreRefused)
{
    {
        const QString name = writePlainProject({QStringLiteral("[settings]")}, 0);
        TMemIniFile ini(name, QStringConverter::Utf8);
        auto project = newProject(false);
        EXPECT_NE(readProjectLayers(ini, *project, contextFor(name)), QString());
    }
    {
        QStringList lines = {QStringLiteral("[lighttable]"), QStringLiteral("layerCount=11")};
        // The marker is replaced in both places, giving lines such as
        // layer3_projectFilename=p3.klp, numbered from 0 to 10.
        for (int i = 0; i < 11; ++i)
            lines << QStringLiteral("layer%1_projectFilename=p%1.klp").arg(i);
        // This time the pixel file is there, so the refusal comes from the eleven references. The
        // check below adds that none of them was attached before the count was turned down.
        const QString name = writePlainProject(lines, 1);
        TMemIniFile ini(name, QStringConverter::Utf8);
        auto project = newProject(false);
        EXPECT_NE(readProjectLayers(ini, *project, contextFor(name)), QString());
        EXPECT_TRUE(project->getLayerStack().layerAt(0)->effectStack()->getEffectRenderers().empty());
    }
}

// Gradients of the older layout: a repeated full-palette gradient keeps the later copy and ends
// the list; no gradient gives the defaults.
TEST_F(ProjectLayersVersion6Test, OlderGradients)
{
    struct Case {
        const char *name;
        QStringList lines;
        std::vector<std::pair<int, int>> ranges; // first and last palette index of each gradient
        std::vector<int> speeds;
        int selected;
    };
    // In the first case gradient 2 has no end and becomes the single entry 16, the start 0x120
    // keeps its low byte, 32, and absent speeds become 25. The selection counts from zero, so 2 is
    // the third gradient. In the second case the repeated range 0 to 255 leaves one gradient with
    // the later speed of 7, and the range 1 to 2 after it is not read.
    const QList<Case> cases = {
        {"threeRanges",
         {QStringLiteral("gradient_1.start=0"), QStringLiteral("gradient_1.end=15"), QStringLiteral("gradient_1.speed=3"),
          QStringLiteral("gradient_2.start=16"), QStringLiteral("gradient_3.start=0x120"),
          QStringLiteral("gradient_3.end=40"), QStringLiteral("gradient_3.enabled=1"),
          QStringLiteral("gradient.selected=2")},
         {{0, 15}, {16, 16}, {32, 40}},
         {3, 25, 25},
         2},
        {"repeatedFullPalette",
         {QStringLiteral("gradient_1.start=0"), QStringLiteral("gradient_1.end=255"),
          QStringLiteral("gradient_2.start=0"), QStringLiteral("gradient_2.end=255"), QStringLiteral("gradient_2.speed=7"),
          QStringLiteral("gradient_3.start=1"), QStringLiteral("gradient_3.end=2")},
         {{0, 255}},
         {7},
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto ini = description(QStringList{QStringLiteral("[settings]")} + c.lines);
        auto project = newProject(false);
        readProjectGradientsBeforeVersion7(*ini, *project);
        TGradientCollection &gradients = *project->getGradients(fctIndexedColor);
        // This has to be an ASSERT, because the loop uses the number of gradients found as an
        // index into the expected lists.
        ASSERT_EQ(gradients.getCount(), int32_t(c.ranges.size()));
        for (int32_t i = 0; i < gradients.getCount(); ++i) {
            EXPECT_EQ(gradients.getGradient(i)->getFirstSlot()->paletteIndex, c.ranges[size_t(i)].first);
            EXPECT_EQ(gradients.getGradient(i)->getLastSlot()->paletteIndex, c.ranges[size_t(i)].second);
            EXPECT_EQ(gradients.getGradient(i)->speed, c.speeds[size_t(i)]);
        }
        EXPECT_EQ(gradients.getGradientPosition(gradients.selectedGradient()), c.selected);
    }
    auto ini = description({QStringLiteral("[settings]")});
    auto project = newProject(false);
    // The collection is emptied first, so that gradients found afterwards can only have been put
    // there by the read.
    project->getGradients(fctIndexedColor)->clear();
    readProjectGradientsBeforeVersion7(*ini, *project);
    EXPECT_FALSE(project->getGradients(fctIndexedColor)->isEmpty());
}

// The container extracts only names this format defines.
TEST(ProjectLayersMemberNamesTest, OnlyDefinedNamesAreMembers)
{
    // Covers both ends of the layer numbers tried here, 0 and 255, and tile maps with and without
    // a layer in front.
    for (const char *name : {"~karvell.layer-0.kld", "~karvell.layer-255.alpha.kld", "~karvell.kld",
                             "~karvell.alpha.kld", "~karvell.tlc", "~karvell.tla", "~karvell.tls",
                             "~layer-3~tilemap-12.stm", "~tilemap-1.stm"})
        EXPECT_TRUE(isProjectLayersMemberName(QString::fromLatin1(name))) << name;
    // Each name is one step away from a good one: a directory in front or behind, a leading zero,
    // a number that is too long or absent, an unknown ending, a tile map numbered 0, or capitals.
    // The description itself is refused too, since it is not a member of the layers.
    for (const char *name : {"../~karvell.layer-0.kld", "sub/~karvell.layer-0.kld", "~karvell.layer-01.kld",
                             "~karvell.layer-1000.kld", "~karvell.layer-.kld", "~karvell.tlx", "~tilemap-0.stm",
                             "~layer-1~tilemap-1.stm/x", "~karvell.klp", "~KARVELL.TLC"})
        EXPECT_FALSE(isProjectLayersMemberName(QString::fromLatin1(name))) << name;
    // The layer comes first and the tile map second; two different numbers reveal exchanged
    // arguments.
    EXPECT_EQ(projectTileMapMemberName(2, 7), QStringLiteral("~layer-2~tilemap-7.stm"));
}

} // namespace
