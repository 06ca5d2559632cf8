/*
 * Checks the effect that shows one project inside another, using one-row projects whose red values
 * tell which palette index reached the output. The fixture owns the projects and lists them in a
 * fake source, through which the effect finds the shown project by file name. Both the source and
 * the effect type are registered globally in SetUp and taken out in TearDown. Tests either call a
 * renderer's calculations directly or draw the whole host project and compare the resulting row.
 * They cover frame choice, offsets, repetition, projects that show each other, missing projects
 * and stored options.
 */
#include "render/ExternalProjectEffect.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QTemporaryDir>

#include <vector>

#include "core/Preferences.h"
#include "image/BaseBitmap.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "render/LayerRenderer.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "ProjectTestHome.h"

namespace {

// The open projects by list position.
class TFakeProjectSource : public IExternalProjectSource {
public:
    // An id is a position in the list. The range check also turns the -1 that getProjectId gives
    // for an unknown project into null.
    TProject *findById(int32_t id) const override
    {
        return id >= 0 && id < int32_t(projects.size()) ? projects[size_t(id)] : nullptr;
    }
    // An empty name finds nothing, even if a listed project has an empty name itself; otherwise
    // the first match wins.
    TProject *findByFilename(const QString &fileName) const override
    {
        for (TProject *project : projects)
            if (!fileName.isEmpty() && project->fileName() == fileName)
                return project;
        return nullptr;
    }
    // Compares addresses, not names, so two projects with the same file name keep different ids.
    int32_t getProjectId(const TProject &project) const override
    {
        for (size_t i = 0; i < projects.size(); ++i)
            if (projects[i] == &project)
                return int32_t(i);
        return -1;
    }
    // Borrowed pointers; the fixture's FProjects owns the projects.
    std::vector<TProject *> projects;
};

class ExternalProjectEffectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        preferences.enableMultiThreading = false;
        registerExternalProjectEffect();
        setExternalProjectSource(&FSource);
    }
    void TearDown() override
    {
        // The source goes first: clearing FProjects destroys the projects while FSource still
        // lists their addresses.
        setExternalProjectSource(nullptr);
        unregisterLayerEffectType(TLayerEffectTypeIds::externalProject);
        FProjects.clear();
    }

    // A project of one layer whose row 0 holds the given indices (0 transparent); palette
    // entry i is (i, 0, 0).
    TProject &makeProject(int32_t width, int32_t frames, const std::vector<uint8_t> &row, const QString &name)
    {
        auto project = std::make_unique<TProject>();
        EXPECT_TRUE(project->setSize(width, 1, frames));
        // No file is written. The name only serves as the key by which the source finds the
        // project.
        project->setFileName(FHome.filePath(name));
        // Places that nothing covers come out as opaque black, 0xFF000000, which the tests take as
        // background.
        project->getLayerStack().backGroundMode = lbmColor;
        project->getLayerStack().backgroundColor = 0;
        TProjectLayer &layer = *project->getLayerStack().layerAt(0);
        layer.setTransparentColor(0);
        for (int32_t f = 1; f <= frames; ++f) {
            TFrame *frame = layer.framePlanes()->getFrame(fctIndexedColor, f);
            frame->fill(0);
            for (int i = 0; i < 256; ++i)
                (*frame->getRgbTablePtr())[size_t(i)] = TRGBTableEntry{uint8_t(i), 0, 0, 0};
            // The row may be shorter than the project; the remaining pixels stay transparent.
            for (size_t x = 0; x < row.size(); ++x)
                frame->setPixel(int32_t(x), 0, row[x]);
        }
        // The vector holds pointers, so the returned reference stays good when later projects make
        // it grow.
        FProjects.push_back(std::move(project));
        FSource.projects.push_back(FProjects.back().get());
        return *FProjects.back();
    }
    // Links the projects by file name only. This lets two projects show each other, or a project
    // show itself. The cast relies on the type registered in SetUp.
    TExternalProjectEffectRenderer &addEffect(TProject &host, const TProject &shown)
    {
        TProjectLayer &layer = *host.getLayerStack().layerAt(0);
        layer.effectStack()->setEnableEffects(true);
        auto *effect = static_cast<TExternalProjectEffectRenderer *>(
            layer.effectStack()->addEffectRenderer(TLayerEffectTypeIds::externalProject, &host, &layer));
        effect->FEnabled = true;
        effect->FProjectFile = shown.fileName();
        return *effect;
    }
    // Draws frame 1 of the whole project, its layer effects included, and returns the single row
    // as ARGB values.
    static std::vector<uint32_t> render(TProject &project)
    {
        TLayerRenderer renderer(project);
        renderer.setFrameIndex(1);
        TBaseBitmap bitmap;
        bitmap.resize(project.getWidth(), 1, true);
        renderer.render(bitmap, project.getSizeAsRectangle(), 0, 0);
        std::vector<uint32_t> pixels(size_t(bitmap.getWidth()));
        bitmap.getPixels(0, 0, bitmap.getWidth(), pixels.data());
        return pixels;
    }

    QTemporaryDir FHome;
    TFakeProjectSource FSource;
    std::vector<std::unique_ptr<TProject>> FProjects;
};

TEST_F(ExternalProjectEffectTest, FrameSelectionWrapsIntoTheOtherProject)
{
    TProject &host = makeProject(2, 3, {}, "host.klp");
    TProject &shown = makeProject(2, 5, {}, "shown.klp");
    TExternalProjectEffectRenderer &effect = addEffect(host, shown);
    // An offset is added to the host frame and the sum wraps into 1 to 5, the shown project's
    // frame count: 1 - 1 = 0 gives 5, 4 + 2 = 6 gives 1, and 1 - 6 = -5 gives 5 again. A single
    // frame ignores the host frame and wraps at the top, 7 giving 2, but 0 gives frame 1 and not
    // 5.
    const struct {
        TExternalProjectFrameSelection mode;
        int32_t value, frame, expected;
    } cases[] = {
        {epfsOffset, -1, 1, 5}, {epfsOffset, 0, 3, 3}, {epfsOffset, 2, 4, 1}, {epfsOffset, -6, 1, 5},
        {epfsOffset, -2, 1, 4}, {epfsSingleFrame, 0, 3, 1}, {epfsSingleFrame, 7, 1, 2}, {epfsSingleFrame, 4, 2, 4},
    };
    for (const auto &c : cases) {
        effect.FFrameSelection = c.mode;
        effect.FFrameSelectionValue = c.value;
        EXPECT_EQ(effect.getExternalFrameIndex(c.frame), c.expected) << c.mode << " " << c.value << " " << c.frame;
    }
}

TEST_F(ExternalProjectEffectTest, FrameOffsetRoundsHalvesAwayFromZero)
{
    TProject &host = makeProject(2, 1, {}, "host.klp");
    TExternalProjectEffectRenderer effect(host.getLayerStack().layerAt(0), &host);
    // The per-frame part counts from frame 1, which adds nothing: at 0.5 a frame, frame 4 has
    // moved 3 * 0.5 = 1.5, rounded to 2. Frame 2 at -0.5 gives -1, where rounding halves upward
    // would give 0.
    const struct {
        int32_t staticX;
        double perFrame;
        int32_t frame, expected;
    } cases[] = {{0, 0.5, 1, 0}, {0, 0.5, 2, 1}, {0, 0.5, 4, 2}, {0, -0.5, 2, -1}, {3, 0.5, 2, 4}, {-10, 0.0, 9, -10}};
    for (const auto &c : cases) {
        effect.FDisplayOffset = TPoint(c.staticX, 0);
        effect.FFrameMultipliedOffset.Fx = c.perFrame;
        EXPECT_EQ(effect.getFrameOffset(c.frame).x, c.expected) << c.perFrame << " frame " << c.frame;
    }
}

TEST_F(ExternalProjectEffectTest, OffsetCopyAndRepetition)
{
    TProject &host = makeProject(40, 1, {}, "host.klp");
    std::vector<uint8_t> row(32);
    // Column x holds index x + 1, so each column has its own red value and none is the transparent
    // 0.
    for (int x = 0; x < 32; ++x)
        row[size_t(x)] = uint8_t(x + 1);
    TProject &shown = makeProject(32, 1, row, "shown.klp");
    TExternalProjectEffectRenderer &effect = addEffect(host, shown);
    // Host column h shows external column h + 10. The 32 columns run out after host column 21,
    // well inside the 40-pixel host.
    effect.FDisplayOffset = TPoint(-10, 0);

    std::vector<uint32_t> pixels = render(host);
    EXPECT_EQ(pixels[0], 0xFF0B0000u);  // external column 10
    EXPECT_EQ(pixels[21], 0xFF200000u); // external column 31
    EXPECT_EQ(pixels[22], 0xFF000000u); // background
    EXPECT_EQ(pixels[25], 0xFF000000u);

    // Repeated, host column h shows external column (h + 10) mod 32, so 22 gives 0 and 25 gives 3.
    effect.FRepeatX = true;
    pixels = render(host);
    EXPECT_EQ(pixels[0], 0xFF0B0000u);
    EXPECT_EQ(pixels[22], 0xFF010000u); // the next copy starts
    EXPECT_EQ(pixels[25], 0xFF040000u); // external column 3
}

TEST_F(ExternalProjectEffectTest, CycleEndsWithoutSwitchingTheEffectOff)
{
    TProject &a = makeProject(2, 1, {1, 0}, "a.klp");
    TProject &b = makeProject(2, 1, {0, 2}, "b.klp");
    // Drawing a needs b, which needs a again; without a limit on the nesting this would never end.
    TExternalProjectEffectRenderer &aShowsB = addEffect(a, b);
    TExternalProjectEffectRenderer &bShowsA = addEffect(b, a);

    // Each project paints the pixel the other leaves transparent: red 1 comes from a, red 2 from
    // b.
    const std::vector<uint32_t> expected{0xFF010000u, 0xFF020000u};
    EXPECT_EQ(render(a), expected);
    // FEnabled is an option saved with the project, so breaking off the nesting must not change
    // it.
    EXPECT_TRUE(aShowsB.FEnabled);
    EXPECT_TRUE(bShowsA.FEnabled);
    // The nesting count was given back: the next drawing shows B again, and B shows A.
    EXPECT_EQ(render(a), expected);
    EXPECT_EQ(render(b), expected);
}

TEST_F(ExternalProjectEffectTest, NothingFoundDrawsNothingAndSaysWhy)
{
    TProject &host = makeProject(2, 1, {}, "host.klp");
    // The source does know this name, but the project found is the host itself, which the effect
    // refuses.
    TExternalProjectEffectRenderer &self = addEffect(host, host);
    EXPECT_EQ(self.getExternalProject(), nullptr);
    EXPECT_TRUE(self.requiresOtherProjectToLoad());
    EXPECT_EQ(render(host), (std::vector<uint32_t>{0xFF000000u, 0xFF000000u}));
    EXPECT_FALSE(self.getUnavailableReason().isEmpty());

    // The same renderer finds the new project as soon as its name is set; it need not be added
    // again.
    TProject &other = makeProject(2, 1, {3, 3}, "other.klp");
    self.FProjectFile = other.fileName();
    EXPECT_TRUE(self.getUnavailableReason().isEmpty());
    // Without a source no name can be looked up, so even a valid file name has to end in null and
    // a plain background.
    setExternalProjectSource(nullptr);
    EXPECT_EQ(self.getExternalProject(), nullptr);
    EXPECT_FALSE(self.getUnavailableReason().isEmpty());
    EXPECT_EQ(render(host), (std::vector<uint32_t>{0xFF000000u, 0xFF000000u}));
}

TEST_F(ExternalProjectEffectTest, RenamedProjectFileFollowsTheMap)
{
    TProject &host = makeProject(2, 1, {}, "host.klp");
    TProject &shown = makeProject(2, 1, {}, "shown.klp");
    TExternalProjectEffectRenderer effect(host.getLayerStack().layerAt(0), &host);
    effect.FProjectFile = FHome.filePath("old.klp");
    // Here the option map serves as a table from old file name to new one.
    TEffectOptionMap names;
    names.putValue(FHome.filePath("old.klp"), shown.fileName());
    effect.updateDependentProjectFileName(names);
    EXPECT_EQ(effect.FProjectFile, shown.fileName());
    // The host was made first and has position 0, so the shown project has id 1.
    EXPECT_EQ(effect.projectId(), 1);
    EXPECT_EQ(effect.getExternalProject(), &shown);
}

TEST_F(ExternalProjectEffectTest, OptionsRoundTripAndOlderOptionsIgnored)
{
    TProject &host = makeProject(2, 1, {}, "host.klp");
    TExternalProjectEffectRenderer effect(host.getLayerStack().layerAt(0), &host);
    effect.FEnabled = true;
    effect.FProjectFile = QStringLiteral("/x/p.klp");
    effect.FDisplayOffset = TPoint(-5, 6);
    effect.FFrameMultipliedOffset.Fx = 0.25;
    effect.FFrameMultipliedOffset.Fy = -1.5;
    effect.FRepeatY = true;
    effect.FFrameSelection = epfsSingleFrame;
    effect.FFrameSelectionValue = 3;
    effect.FLayerSelection = flsPredefined;
    effect.FPreselectedLayerId = QStringLiteral("{id}");
    TEffectOptionMap map;
    effect.writeSerializedOptions(map, QStringLiteral("x."));
    EXPECT_EQ(map.getValue("x.projectFile"), "/x/p.klp");
    EXPECT_EQ(map.getValue("x.repeatX"), "0");
    // Booleans are stored as -1 for true and 0 for false.
    EXPECT_EQ(map.getValue("x.repeatY"), "-1");
    EXPECT_EQ(map.getValue("x.frameSelection"), "singleFrame");
    // The layer selection is stored as its ordinal, the frame selection as text. Reordering the
    // layer enumeration would therefore change what existing files mean.
    EXPECT_EQ(map.getValue("x.layerSelection"), "5");
    EXPECT_EQ(map.getValue("x.frameMultipliedOffset.x"), "0.25");

    TExternalProjectEffectRenderer copy(host.getLayerStack().layerAt(0), &host);
    copy.readSerializedOptions(map, QStringLiteral("x."));
    EXPECT_TRUE(copy.FEnabled);
    EXPECT_EQ(copy.FProjectFile, "/x/p.klp");
    EXPECT_EQ(copy.FDisplayOffset.x, -5);
    EXPECT_EQ(copy.FDisplayOffset.y, 6);
    EXPECT_DOUBLE_EQ(copy.FFrameMultipliedOffset.Fx, 0.25);
    EXPECT_DOUBLE_EQ(copy.FFrameMultipliedOffset.Fy, -1.5);
    EXPECT_FALSE(copy.FRepeatX);
    EXPECT_TRUE(copy.FRepeatY);
    EXPECT_EQ(copy.FFrameSelection, epfsSingleFrame);
    EXPECT_EQ(copy.FFrameSelectionValue, 3);
    EXPECT_EQ(copy.FLayerSelection, flsPredefined);
    EXPECT_EQ(copy.FPreselectedLayerId, "{id}");

    // Without a frame selection nothing is read, the base options included.
    TEffectOptionMap older = map;
    // This key decides whether the options are read at all, so even the enabled flag in the map
    // has no effect.
    older.Remove(QStringLiteral("x.frameSelection"));
    TExternalProjectEffectRenderer untouched(host.getLayerStack().layerAt(0), &host);
    untouched.readSerializedOptions(older, QStringLiteral("x."));
    EXPECT_FALSE(untouched.FEnabled);
    EXPECT_TRUE(untouched.FProjectFile.isEmpty());
    EXPECT_EQ(untouched.FLayerSelection, flsVisible);

    // Other frame-selection texts mean an offset; an ordinal outside the enumeration is flsAll.
    map.putValue(QStringLiteral("x.frameSelection"), QStringLiteral("whatever"));
    map.putValue(QStringLiteral("x.layerSelection"), QStringLiteral("77"));
    copy.readSerializedOptions(map, QStringLiteral("x."));
    EXPECT_EQ(copy.FFrameSelection, epfsOffset);
    EXPECT_EQ(copy.FLayerSelection, flsAll);
}

// The offsets are written in the C form whatever the user's number format, and read with either
// decimal separator, so that files written under a decimal comma still read right.
TEST_F(ExternalProjectEffectTest, OffsetsAreWrittenInTheCFormAndReadWithEitherSeparator)
{
    TProject &host = makeProject(2, 1, {}, "host.klp");
    // A default-constructed QLocale takes the current default, which is put back later because the
    // setting holds for the whole process.
    const QLocale saved;
    // German number format uses a decimal comma and groups thousands with a point, so a
    // locale-aware writer could give "0,25" and "-1.234,5" here.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TExternalProjectEffectRenderer effect(host.getLayerStack().layerAt(0), &host);
    effect.FFrameMultipliedOffset.Fx = 0.25;
    effect.FFrameMultipliedOffset.Fy = -1234.5;
    TEffectOptionMap map;
    effect.writeSerializedOptions(map, QStringLiteral("x."));
    QLocale::setDefault(saved);
    EXPECT_EQ(map.getValue("x.frameMultipliedOffset.x"), "0.25");
    EXPECT_EQ(map.getValue("x.frameMultipliedOffset.y"), "-1234.5");

    // Blanks around a number are ignored. Text that is no finite number, "inf" and "nan" included,
    // reads as 0.
    const struct {
        const char *text;
        double value;
    } cases[] = {
        {"0.25", 0.25}, {"0,25", 0.25}, {" -1,5 ", -1.5}, {"2", 2.0}, {"1e-3", 0.001},
        // A comma is never a thousands separator, nor are two separators a number.
        {"1,234,5", 0.0}, {"1.234,5", 0.0}, {"", 0.0}, {"abc", 0.0}, {"inf", 0.0}, {"nan", 0.0},
    };
    // Point and comma swap their roles between the German and the US format, yet each text must
    // give the same value under all three.
    for (const QLocale &reader : {QLocale::c(), QLocale(QLocale::German, QLocale::Germany),
                                  QLocale(QLocale::English, QLocale::UnitedStates)}) {
        QLocale::setDefault(reader);
        for (const auto &c : cases) {
            SCOPED_TRACE(reader.name().toStdString() + " reads \"" + c.text + "\"");
            // Only x is replaced. The y text is still the one written under the German locale and
            // must read back as -1234.5 each time.
            map.putValue(QStringLiteral("x.frameMultipliedOffset.x"), QString::fromLatin1(c.text));
            // A new renderer for each text keeps a value read earlier from passing as the result.
            TExternalProjectEffectRenderer copy(host.getLayerStack().layerAt(0), &host);
            copy.readSerializedOptions(map, QStringLiteral("x."));
            EXPECT_DOUBLE_EQ(copy.FFrameMultipliedOffset.Fx, c.value);
            EXPECT_DOUBLE_EQ(copy.FFrameMultipliedOffset.Fy, -1234.5);
        }
    }
    QLocale::setDefault(saved);
}

} // namespace
