/*
 * Checks the format-independent half of image file access with a fake format whose writes and
 * reads are recorded, so that file naming, plane splitting, export routing, scaling and side
 * palettes can be judged without a real codec. A typical test builds frames or a small project,
 * sets the file name, calls writeImage or loadImage, and then compares the recorded calls, the
 * returned text and the files on disk. An empty returned text means success throughout. The
 * accessor lives as long as one test, so its records pile up over several exports unless a test
 * clears them.
 */
#include "fileio/ImageFileAccessor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "TestFiles.h"
#include "FakeFileFormat.h"
#include "ProjectTestHome.h"
#include "core/DialogService.h"
#include "core/TextTable.h"
#include "fileio/FileAccessorHooks.h"
#include "image/BaseBitmap.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/LayerEffects.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectSettings.h"

namespace {

// A format driving every base operation: it keeps planes in the tests' fake plane files and
// records each call.
class TFakeImageAccessor : public TImageFileAccessor {
public:
    QString readPlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) override
    {
        // The call is noted before the file is opened, so a read that fails is on record too.
        readCalls.push_back({filename, planeTypes});
        return fakeformat::readFile(filename, framePlanes, planeTypes, 1, 1, sizeFramesToFile);
    }
    QString writePlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) override
    {
        // The existence check runs before the fake writes anything, so the flag tells whether the
        // watched file was still there when this write began.
        writeCalls.push_back({filename, planeTypes, !watchedFile.isEmpty() && QFileInfo::exists(watchedFile)});
        // These values are copied at the moment of the call because an export sets them for the
        // layer being written; looking at the accessor afterwards would show one state for all
        // layers.
        writtenTransparentColors.push_back(FTransparentColor);
        writtenLayerIds.push_back(FCurrentLayerId);
        writtenSizes.push_back(TPoint(framePlanes.width(), framePlanes.height()));
        // This call is already in writeCalls, so the size is its 1-based number: after a clear,
        // failWriteCall = 2 fails the second write. The default -1 matches no size.
        const bool fail = int32_t(writeCalls.size()) == failWriteCall;
        return fakeformat::writeFile(filename, framePlanes, planeTypes, 1, 1, fail);
    }
    QString writeImageTrueColor(TBaseBitmap &bmp, const QString &layerIdentifier) override
    {
        // Only the size and the identifier are kept and no file appears, so tests of this route
        // must look at the records and not at the disk.
        trueColorSizes.push_back(TPoint(bmp.getWidth(), bmp.getHeight()));
        trueColorIdentifiers.push_back(layerIdentifier);
        return QString();
    }
    QString getFileInfo(const QString &) override { return QString(); }
    QString getFileBoxDescription() const override { return QStringLiteral("fake"); }
    QString getFileExtension() const override { return QStringLiteral("fk"); }
    QString getFileTypeId() const override { return QStringLiteral("fake"); }
    // Writing and reading answer from the same flag whatever planes are asked for, so a file
    // written in one mode is looked for in the same mode.
    bool mustWritePlanesWithDifferentFiles(TPlaneTypeSet) const override { return separateFiles; }
    bool mustReadPlanesWithDifferentFiles(TPlaneTypeSet) const override { return separateFiles; }
    bool isWriteTrueColorSupported() const override { return trueColor; }

    // Opens the inherited palette to the tests, which need to set and compare single entries.
    TRGBTable8 &colorTable() { return FColorTable; }

    bool separateFiles = true;
    bool trueColor = false;
    bool sizeFramesToFile = false; // reads frames at the file's size, whatever they were
    int32_t failWriteCall = -1; // 1-based number of the writePlanes call that fails
    // While this is empty nothing is watched and the recorded flag is false.
    QString watchedFile;
    std::vector<std::pair<QString, TPlaneTypeSet>> readCalls;
    std::vector<fakeformat::TWriteCall> writeCalls;
    std::vector<int32_t> writtenTransparentColors;
    std::vector<QString> writtenLayerIds;
    std::vector<TPoint> writtenSizes;
    std::vector<TPoint> trueColorSizes;
    std::vector<QString> trueColorIdentifiers;
};

// Gives each test its own temporary home and accessor. Tests that work on bare frames need no
// project; the others call makeProject first, which also connects the project to the accessor.
class ImageFileAccessorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs without a
        // usable folder.
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        // Folder names with dots: plane files must still land beside the image.
        ASSERT_TRUE(QDir(FHome.path()).mkpath(QStringLiteral("art.v2/set.b")));
        FFolder = FHome.filePath(QStringLiteral("art.v2/set.b"));
    }
    void TearDown() override
    {
        // The merger is shared by the whole process, and one test installs a lambda that refers to
        // its own local variables. Those are gone by now, so the merger must not stay registered
        // for the next test.
        setTemporaryLayerMerger(nullptr);
        FProject.reset();
    }

    QString path(const QString &name) const { return FFolder + QLatin1Char('/') + name; }

    // A project of width x height x frames with the given number of animation layers, colour
    // index = layer position + 1 everywhere.
    void makeProject(int32_t width, int32_t height, int32_t frames, size_t layerCount)
    {
        // Assigning frees the project of an earlier call, so layer pointers taken from it are no
        // longer valid.
        FProject = std::make_unique<TProject>();
        ASSERT_TRUE(FProject->setSize(width, height, frames));
        TProjectLayerStack &stack = FProject->getLayerStack();
        // The two loops bring the stack to the wanted size from whatever a new project starts
        // with: at most one of them does any work.
        while (stack.layers().size() < layerCount)
            ASSERT_NE(stack.appendLayer(TProjectLayer::ltMultiFrame), nullptr);
        while (stack.layers().size() > layerCount)
            stack.removeLayer(stack.layers().back().get());
        // The fill value identifies the layer: position 0 holds colour 1, position 1 holds colour
        // 2. Every frame of a layer gets the same colour, so a pixel read back tells the layer it
        // came from.
        for (size_t i = 0; i < stack.layers().size(); ++i) {
            TProjectLayer &layer = *stack.layers()[i];
            layer.setVisible(true);
            for (int32_t f = 1; f <= frames; ++f)
                layer.framePlanes()->getFrame(fctIndexedColor, f)->fill(uint8_t(i + 1));
        }
        // With every layer selected, the layer count alone decides how many layers an export
        // takes; tests that need a selection change this afterwards.
        FProject->frameExportSettings.layerSelection = flsAll;
        // The accessor gets a plain pointer while the fixture keeps ownership. This has to follow
        // each rebuild, since the pointer from the last one refers to a freed project.
        FAccessor.setProject(FProject.get());
    }

    QTemporaryDir FHome;
    QString FFolder;
    std::unique_ptr<TProject> FProject;
    TFakeImageAccessor FAccessor;
};

// The name is built from the file part alone: first a dash and the identifier, then the plane
// suffix, then the extension. With "Shadow" and the alpha plane, hero.png becomes
// hero-Shadow.alpha.png. Indexed colour has no suffix, so the colour file keeps the picture's own
// name.
TEST(ImageFilePlaneNames, SuffixesGoBeforeTheLastDotOfTheFileNamePart)
{
    struct TCase {
        const char *file;
        TFrameContainerType plane;
        const char *identifier;
        const char *expected;
    };
    // Both slash kinds end the folder part, so the backslash case must behave as the others do. In
    // ".hidden" the only dot is also the last one, which leaves an empty stem and puts the suffix
    // in front of it.
    const TCase cases[] = {
        {"/art/hero.png", fctAlpha, "", "/art/hero.alpha.png"},
        {"/art/hero.png", fctIndexedColor, "", "/art/hero.png"},
        {"/art/hero.png", fctIndexedColor, "Shadow", "/art/hero-Shadow.png"},
        {"/art/hero.png", fctAlpha, "Shadow", "/art/hero-Shadow.alpha.png"},
        {"/art/hero", fctAlpha, "", "/art/hero.alpha"},
        {"/art/hero", fctIndexedColor, "L1", "/art/hero-L1"},
        // A dot in a folder name is not the extension: the suffix stays in the file's own name.
        {"/a.b/hero", fctAlpha, "", "/a.b/hero.alpha"},
        {"/a.b/hero", fctAlpha, "L1", "/a.b/hero-L1.alpha"},
        {"C:\\a.b\\hero", fctAlpha, "", "C:\\a.b\\hero.alpha"},
        {"/a.b/hero.x.png", fctAlpha, "", "/a.b/hero.x.alpha.png"},
        {"/a.b/.hidden", fctAlpha, "", "/a.b/.alpha.hidden"},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(planeFileName(QString::fromUtf8(c.file), c.plane, QString::fromUtf8(c.identifier)),
                  QString::fromUtf8(c.expected))
            << c.file << " " << c.identifier;

    // The palette name replaces an extension instead of going before it: hero and hero.png both
    // give hero.pal. The dotted folder must again be left alone.
    EXPECT_EQ(sidePaletteFileName(QStringLiteral("/a.b/hero")), QStringLiteral("/a.b/hero.pal"));
    EXPECT_EQ(sidePaletteFileName(QStringLiteral("/a.b/hero.png")), QStringLiteral("/a.b/hero.pal"));
    EXPECT_EQ(sidePaletteFileName(QStringLiteral("C:\\a.b\\hero")), QStringLiteral("C:\\a.b\\hero.pal"));
}

// The order matters for the user's data: the old alpha file may go only when the new colour file
// is in place, or a failed write would leave an old picture without its alpha.
TEST_F(ImageFileAccessorTest, ColourOnlyWriteRemovesTheStaleAlphaFileOnlyAfterSuccess)
{
    struct TCase {
        bool fail;
    };
    for (const TCase c : {TCase{false}, TCase{true}}) {
        SCOPED_TRACE(c.fail ? "failing write" : "good write");
        const QString image = path(QStringLiteral("hero.x"));
        const QString alpha = path(QStringLiteral("hero.alpha.x"));
        // Neither text is something the fake format would write, so unchanged bytes prove that a
        // file was not touched.
        writeFileBytes(image, "old image");
        writeFileBytes(alpha, "old alpha");
        // Both rounds use one accessor, and the failing call is counted from the size of this
        // list. Without the clear, the second round's write would be number 2 and would not fail.
        FAccessor.writeCalls.clear();
        FAccessor.setFilename(image);
        FAccessor.watchedFile = alpha;
        FAccessor.failWriteCall = c.fail ? 1 : -1;

        TFrame color;
        ASSERT_TRUE(color.resize(2, 2));
        color.fill(7);
        // No alpha frame and an empty identifier: one colour file under the picture's own name.
        const QString result = FAccessor.writeImage(&color, nullptr, QString());

        ASSERT_EQ(FAccessor.writeCalls.size(), 1u);
        EXPECT_EQ(FAccessor.writeCalls[0].filename, image);
        EXPECT_TRUE(FAccessor.writeCalls[0].watchedFileExisted) << "the alpha file went before the write";
        if (c.fail) {
            // The format's own error text must reach the caller unchanged, and both old files must
            // still be whole.
            EXPECT_EQ(result, QStringLiteral("disk full"));
            EXPECT_EQ(fileBytes(image), QByteArray("old image"));
            EXPECT_EQ(fileBytes(alpha), QByteArray("old alpha"));
        } else {
            EXPECT_EQ(result, QString());
            EXPECT_NE(fileBytes(image), QByteArray("old image"));
            EXPECT_FALSE(QFileInfo::exists(alpha));
        }
    }
}

// With both planes in one file, a separate alpha file from an earlier save would be out of date,
// so a successful write removes it as well.
TEST_F(ImageFileAccessorTest, OneFileForBothPlanesAlsoRemovesTheStaleAlphaFile)
{
    const QString image = path(QStringLiteral("hero.x"));
    // The stale file carries the layer identifier, so the removal must build its name in the same
    // way as the write does: hero.x with L1 gives hero-L1.alpha.x.
    const QString alpha = path(QStringLiteral("hero-L1.alpha.x"));
    writeFileBytes(alpha, "old alpha");
    FAccessor.separateFiles = false;
    FAccessor.setFilename(image);
    TFrame color, alphaFrame;
    ASSERT_TRUE(color.resize(2, 2));
    ASSERT_TRUE(alphaFrame.resize(2, 2));
    color.fill(1);
    alphaFrame.fill(255);

    EXPECT_EQ(FAccessor.writeImage(&color, &alphaFrame, QStringLiteral("L1")), QString());

    ASSERT_EQ(FAccessor.writeCalls.size(), 1u);
    EXPECT_EQ(FAccessor.writeCalls[0].filename, path(QStringLiteral("hero-L1.x")));
    // An empty plane set is what the format receives when the planes are not split over files;
    // both planes then go into this single call.
    EXPECT_TRUE(FAccessor.writeCalls[0].planeTypes.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(alpha));
}

// Colour and alpha go to two files in that order, and each file is replaced on its own. A failure
// at the second one must therefore leave the earlier alpha file as it was.
TEST_F(ImageFileAccessorTest, SeparatePlaneFilesRoundTripAndAFailedAlphaWriteKeepsTheOldAlphaFile)
{
    const QString image = path(QStringLiteral("hero.x"));
    const QString alpha = path(QStringLiteral("hero.alpha.x"));
    FAccessor.setFilename(image);
    TFrame color, alphaFrame;
    ASSERT_TRUE(color.resize(3, 2));
    ASSERT_TRUE(alphaFrame.resize(3, 2));
    color.fill(5);
    alphaFrame.fill(200);

    ASSERT_EQ(FAccessor.writeImage(&color, &alphaFrame, QString()), QString());
    ASSERT_EQ(FAccessor.writeCalls.size(), 2u);
    EXPECT_EQ(FAccessor.writeCalls[0].filename, image);
    // Each call names just the plane its file holds, unlike the empty set used for a joint file.
    EXPECT_TRUE(FAccessor.writeCalls[0].planeTypes == TPlaneTypeSet{fctIndexedColor});
    EXPECT_EQ(FAccessor.writeCalls[1].filename, alpha);
    EXPECT_TRUE(FAccessor.writeCalls[1].planeTypes == TPlaneTypeSet{fctAlpha});
    EXPECT_TRUE(FAccessor.isAlphaEnabled());

    // The frames are sized before loading, to the size of the written picture.
    TFrame readColor, readAlpha;
    ASSERT_TRUE(readColor.resize(3, 2));
    ASSERT_TRUE(readAlpha.resize(3, 2));
    ASSERT_EQ(FAccessor.loadImage(&readColor, &readAlpha), QString());
    // Pixel (2, 1) is the last one of a 3 x 2 frame, so a read that stopped early would show here.
    EXPECT_EQ(readColor.getPixel(2, 1), 5);
    EXPECT_EQ(readAlpha.getPixel(2, 1), 200);

    const QByteArray savedAlpha = fileBytes(alpha);
    // Clearing restarts the count: write 1 is the colour file and succeeds, write 2 is the alpha
    // file and fails.
    FAccessor.writeCalls.clear();
    FAccessor.failWriteCall = 2;
    // The new alpha content differs from the saved one (1 instead of 200), so equal bytes
    // afterwards can only mean that the old file was kept.
    alphaFrame.fill(1);
    EXPECT_EQ(FAccessor.writeImage(&color, &alphaFrame, QString()), QStringLiteral("disk full"));
    EXPECT_EQ(fileBytes(alpha), savedAlpha);
}

// An absent alpha file is no error; the alpha frame is filled with the highest value of the
// project's alpha depth. Eight bits give 255 and four bits give 15, while an accessor without a
// project uses 255.
TEST_F(ImageFileAccessorTest, MissingAlphaFileReadsAsOpaqueAtTheProjectsAlphaDepth)
{
    struct TCase {
        bool withProject;
        int32_t alphaBits;
        uint8_t expected;
    };
    for (const TCase c : {TCase{true, 8, 255}, TCase{true, 4, 15}, TCase{false, 0, 255}}) {
        SCOPED_TRACE(c.alphaBits);
        makeProject(2, 2, 1, 1);
        if (c.withProject) {
            // The settings are changed in a local copy and take effect only through setChannels.
            TChannelBitDepthSettings channels = FProject->projectSettings()->channels();
            channels.alphaBits = c.alphaBits;
            FProject->projectSettings()->setChannels(channels);
        } else {
            // makeProject has just connected a project, so it has to be taken away again for this
            // case; its alphaBits value of 0 is not used.
            FAccessor.setProject(nullptr);
        }
        const QString image = path(QStringLiteral("solo.x"));
        TFrame color;
        ASSERT_TRUE(color.resize(2, 2));
        color.fill(3);
        FAccessor.setFilename(image);
        // Writing without an alpha frame leaves no solo.alpha.x, which is the state the load below
        // needs.
        ASSERT_EQ(FAccessor.writeImage(&color, nullptr, QString()), QString());

        TFrame readColor, readAlpha;
        ASSERT_TRUE(readColor.resize(2, 2));
        ASSERT_TRUE(readAlpha.resize(2, 2));
        EXPECT_EQ(FAccessor.loadImage(&readColor, &readAlpha), QString());
        EXPECT_EQ(readColor.getPixel(1, 1), 3);
        EXPECT_EQ(readAlpha.getPixel(0, 0), c.expected);
        EXPECT_EQ(readAlpha.getPixel(1, 1), c.expected);
    }
}

// Whatever size a reader's header scan finds (this format's finds none), an alpha plane file that
// decodes to another size than the picture is refused with the plane-size error, and the alpha
// frame keeps the picture's size; one of the picture's size is read.
TEST_F(ImageFileAccessorTest, AnAlphaPlaneFileThatDecodesToAnotherSizeIsRefused)
{
    // The fake now resizes the frames to what the file holds. This lets the alpha frame take a
    // wrong size during the read, which the accessor must notice and undo.
    FAccessor.sizeFramesToFile = true;
    const QString image = path(QStringLiteral("pic.x"));
    const QString alphaFile = path(QStringLiteral("pic.alpha.x"));
    TFrame color;
    ASSERT_TRUE(color.resize(3, 2));
    color.fill(3);
    FAccessor.setFilename(image);
    ASSERT_EQ(FAccessor.writeImage(&color, nullptr, QString()), QString());
    struct TCase {
        int32_t width;
        int32_t height;
        bool refused;
    };
    // The sizes differ from the 3 x 2 picture in one direction each, first in the width and then
    // in the height; the last one matches and must be read.
    for (const TCase c : {TCase{2, 2, true}, TCase{3, 3, true}, TCase{3, 2, false}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        // Builds the plane file by hand: the plane type, the width and the height as one byte
        // each, another byte, and then one pixel byte of value 9 per position.
        writeFileBytes(alphaFile, QByteArray(1, char(fctAlpha)) + char(c.width) + char(c.height) + char(1) +
                                      QByteArray(c.width * c.height, char(9)));
        TFrame readColor, readAlpha;
        ASSERT_TRUE(readColor.resize(3, 2));
        ASSERT_TRUE(readAlpha.resize(3, 2));
        FAccessor.setFilename(image);
        EXPECT_EQ(FAccessor.loadImage(&readColor, &readAlpha),
                  c.refused ? planeFileSizeText(alphaFile, TPoint(c.width, c.height), TPoint(3, 2)) : QString());
        // Refusing the alpha file does not cost the colour plane, which was read properly.
        EXPECT_EQ(readColor.getPixel(2, 1), 3);
        ASSERT_EQ(readAlpha.width(), 3);
        ASSERT_EQ(readAlpha.height(), 2);
        // A refused file leaves the frame opaque (255) and not holding the 9 of the wrong-sized
        // file.
        EXPECT_EQ(readAlpha.getPixel(2, 1), c.refused ? 255 : 9);
    }
}

TEST_F(ImageFileAccessorTest, PerLayerExportNamesFilesBySanitisedCaptionOrPosition)
{
    makeProject(2, 2, 2, 3);
    TProjectLayerStack &stack = FProject->getLayerStack();
    // The slash and the colon would break a file name, so each turns into an underscore: "a/b:c"
    // gives sheet-a_b_c.x. An empty caption falls back to the zero-based position, which gives
    // sheet-1.x for the second layer.
    stack.layers()[0]->setCaption(QStringLiteral("a/b:c"));
    stack.layers()[1]->setCaption(QString());
    stack.layers()[2]->setCaption(QStringLiteral("top"));
    stack.layers()[1]->setTransparentColor(4);
    FProject->frameExportSettings.flattenLayers = false;
    // With one file for both planes, each layer makes exactly one write, so the recorded names
    // line up with the layers.
    FAccessor.separateFiles = false;
    FAccessor.setFilename(path(QStringLiteral("sheet.x")));

    ASSERT_EQ(FAccessor.writeImage(2, FProject->frameExportSettings), QString());

    std::vector<QString> names;
    for (const auto &call : FAccessor.writeCalls)
        names.push_back(QFileInfo(call.filename).fileName());
    const std::vector<QString> expected{QStringLiteral("sheet-a_b_c.x"), QStringLiteral("sheet-1.x"),
                                        QStringLiteral("sheet-top.x")};
    EXPECT_EQ(names, expected);
    // Layer 1 was given transparent colour 4, and the accessor must carry that value while this
    // layer is written. The layer id is passed on in the same way.
    EXPECT_EQ(FAccessor.writtenTransparentColors[1], 4);
    EXPECT_EQ(FAccessor.writtenLayerIds[2], stack.layers()[2]->id());

    // The written frame is frame 2 of each layer.
    TFrame back;
    ASSERT_TRUE(back.resize(2, 2));
    FAccessor.setFilename(path(QStringLiteral("sheet-1.x")));
    ASSERT_EQ(FAccessor.loadImage(&back, nullptr), QString());
    // Position 1 was filled with colour 1 + 1 = 2, so the file named after the position holds the
    // second layer.
    EXPECT_EQ(back.getPixel(0, 0), 2);
}

TEST_F(ImageFileAccessorTest, ExportRouteFollowsLayerCountEffectsAndFlattenSettings)
{
    const QString effectId = QStringLiteral("testImageAccessorEffect");
    // Effect types are registered for the whole process. This one changes no pixels; the route
    // depends on an enabled effect being there, not on what it draws.
    registerLayerEffectType(effectId, [](TProjectLayer *layer, TProject *project) {
        class TNoEffect : public TLayerEffectRenderer {
        public:
            using TLayerEffectRenderer::TLayerEffectRenderer;
            QString getTypeIdentifier() const override { return QStringLiteral("testImageAccessorEffect"); }
            QString getCaption() const override { return QStringLiteral("none"); }
        };
        return std::make_unique<TNoEffect>(layer, project);
    });
    struct TCase {
        const char *name;
        bool effect;
        bool flattenLayers;
        bool flattenToBackground;
        bool expectTrueColor;
        const char *expectedFile; // of the indexed write, when there is one
    };
    // The bitmap route needs both an enabled effect and flattening; either one alone leads to an
    // indexed write. A background setting without flattening takes the per-layer naming even for
    // one layer, hence one-solo.x.
    const TCase cases[] = {
        {"plain single layer", false, true, false, false, "one.x"},
        {"effect and flatten", true, true, false, true, nullptr},
        {"effect without flatten", true, false, false, false, "one.x"},
        {"background without flatten", false, false, true, false, "one-solo.x"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new project per case keeps an effect added in one case from steering the next.
        makeProject(2, 2, 1, 1);
        TProjectLayer &layer = *FProject->getLayerStack().layers()[0];
        layer.setCaption(QStringLiteral("solo"));
        if (c.effect) {
            // There are two switches, one on the layer's effect stack and one on the effect
            // itself, and both are turned on here.
            layer.effectStack()->setEnableEffects(true);
            TLayerEffectRenderer *effect = layer.effectStack()->addEffectRenderer(effectId, FProject.get(), &layer);
            ASSERT_NE(effect, nullptr);
            effect->FEnabled = true;
        }
        FProject->frameExportSettings.flattenLayers = c.flattenLayers;
        FProject->frameExportSettings.flattenToBackgroundColor = c.flattenToBackground;
        // The format can write true colour in every case, so the settings alone choose the route.
        FAccessor.trueColor = true;
        FAccessor.separateFiles = false;
        FAccessor.writeCalls.clear();
        FAccessor.trueColorSizes.clear();
        FAccessor.setFilename(path(QStringLiteral("one.x")));

        EXPECT_EQ(FAccessor.writeImage(1, FProject->frameExportSettings), QString());
        EXPECT_EQ(FAccessor.trueColorSizes.size(), c.expectTrueColor ? 1u : 0u);
        if (c.expectedFile) {
            ASSERT_EQ(FAccessor.writeCalls.size(), 1u);
            EXPECT_EQ(QFileInfo(FAccessor.writeCalls[0].filename).fileName(), QString::fromUtf8(c.expectedFile));
        } else {
            EXPECT_TRUE(FAccessor.writeCalls.empty());
        }
        // Frees the layer and its effect now, so that none of this type is left when it is
        // unregistered after the loop.
        FProject.reset();
    }
    unregisterLayerEffectType(effectId);
}

TEST_F(ImageFileAccessorTest, ExportScalesByPixelSizeAndZoom)
{
    makeProject(3, 2, 1, 2);
    // Width and height scale on their own: 3 x 2 with pixels of 2 x 3 and zoom 2 gives 3 * 2 * 2 =
    // 12 by 2 * 3 * 2 = 12.
    FProject->projectSettings()->setPixelSize(TPoint(2, 3));
    FProject->frameExportSettings.zoomValue = 2;
    FProject->frameExportSettings.scalePixelSize = true;
    FAccessor.trueColor = true;
    FAccessor.setFilename(path(QStringLiteral("big.x")));

    ASSERT_EQ(FAccessor.writeImage(1, FProject->frameExportSettings), QString());
    ASSERT_EQ(FAccessor.trueColorSizes.size(), 1u);
    EXPECT_EQ(FAccessor.trueColorSizes[0], TPoint(12, 12));

    FProject->frameExportSettings.flattenLayers = false;
    // Only the zoom is left, so 3 x 2 becomes 6 x 4. The first export went through the bitmap
    // route and added no written size, so the two sizes found below belong to this one, one per
    // layer.
    FProject->frameExportSettings.scalePixelSize = false;
    FAccessor.separateFiles = false;
    ASSERT_EQ(FAccessor.writeImage(1, FProject->frameExportSettings), QString());
    ASSERT_EQ(FAccessor.writtenSizes.size(), 2u);
    EXPECT_EQ(FAccessor.writtenSizes[0], TPoint(6, 4));

    FAccessor.setProject(nullptr);
    // Pixel size and zoom come from the project, so without one the size is returned as it is.
    EXPECT_EQ(FAccessor.getExportSize(TPoint(3, 2)), TPoint(3, 2));
}

// A palette format needs its layers merged into one temporary layer, and that work is done by a
// function registered from outside. No merger, a merger that gives nothing and a working merger
// must each lead to a different result.
TEST_F(ImageFileAccessorTest, PaletteFlatteningUsesTheRegisteredMergerAndReportsItsAbsence)
{
    makeProject(2, 2, 3, 2);
    FProject->frameExportSettings.flattenLayers = true;
    FAccessor.separateFiles = false;
    FAccessor.setFilename(path(QStringLiteral("flat.x")));

    EXPECT_EQ(FAccessor.writeImage(2, FProject->frameExportSettings),
              getTextValue(QStringLiteral("STRING_CONST.fileio.error.layerMergeUnavailable")));
    EXPECT_TRUE(FAccessor.writeCalls.empty());

    // A merger that returns no layer has its own error text, and again nothing may be written.
    setTemporaryLayerMerger([](TProject &, const std::vector<TProjectLayer *> &, int32_t, int32_t, int32_t,
                               const TLayerMergeOptions &) { return std::unique_ptr<TProjectLayer>(); });
    EXPECT_EQ(FAccessor.writeImage(2, FProject->frameExportSettings), getTextValue(QStringLiteral("STRING_CONST.000D")));
    EXPECT_TRUE(FAccessor.writeCalls.empty());

    int32_t askedFirst = 0, askedLast = 0, askedCount = 0;
    // This merger notes which frames it is asked for. Exporting frame 2 of 3 must ask for the
    // range 2 to 2 and a one-frame result, not for the whole animation.
    setTemporaryLayerMerger([&](TProject &project, const std::vector<TProjectLayer *> &layers, int32_t frameCount,
                                int32_t firstFrame, int32_t lastFrame, const TLayerMergeOptions &) {
        askedFirst = firstFrame;
        askedLast = lastFrame;
        askedCount = frameCount;
        auto layer = std::make_unique<TProjectLayer>(nullptr, TProjectLayer::ltMultiFrame);
        EXPECT_TRUE(layer->framePlanes()->setDimensions(TPlaneTypeSet{fctIndexedColor}, project.getWidth(),
                                                        project.getHeight(), frameCount));
        // The result sits in frame 1 of the temporary layer although project frame 2 is exported.
        // The value 2 + 40 = 42 is unlike the layers' own colours 1 and 2, so it can only come
        // from here.
        layer->framePlanes()->getFrame(fctIndexedColor, 1)->fill(uint8_t(layers.size() + 40));
        layer->setTransparentColor(9);
        return layer;
    });
    // Starting from -1 shows that the 9 recorded below was taken from the merged layer.
    FAccessor.setTransparentColor(-1);
    ASSERT_EQ(FAccessor.writeImage(2, FProject->frameExportSettings), QString());
    EXPECT_EQ(askedFirst, 2);
    EXPECT_EQ(askedLast, 2);
    EXPECT_EQ(askedCount, 1);
    ASSERT_EQ(FAccessor.writeCalls.size(), 1u);
    EXPECT_EQ(FAccessor.writtenTransparentColors[0], 9);
    TFrame back;
    ASSERT_TRUE(back.resize(2, 2));
    ASSERT_EQ(FAccessor.loadImage(&back, nullptr), QString());
    EXPECT_EQ(back.getPixel(1, 1), 42);
}

TEST_F(ImageFileAccessorTest, ExportRefusesBadInputWithoutWriting)
{
    makeProject(2, 2, 2, 1);
    FAccessor.setFilename(path(QStringLiteral("x.x")));
    // Frames count from 1, so 0 and 3 are the nearest values outside a project of two frames.
    for (int32_t frame : {0, 3}) {
        const QString result = FAccessor.writeImage(frame, FProject->frameExportSettings);
        EXPECT_FALSE(result.isEmpty()) << frame;
    }
    // Restricting the export to selected layers and then selecting none leaves nothing to write,
    // which has its own text.
    FProject->frameExportSettings.layerSelection = flsSelected;
    for (const auto &layer : FProject->getLayerStack().layers())
        layer->setIsSelected(false);
    EXPECT_EQ(FAccessor.writeImage(1, FProject->frameExportSettings),
              getTextValue(QStringLiteral("STRING_CONST.error.noLayersToProcess")));
    EXPECT_TRUE(FAccessor.writeCalls.empty());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("x.x"))));
}

TEST_F(ImageFileAccessorTest, SidePaletteRoundTripsAndReportsFailuresInADialog)
{
    // Stands in for the real dialogs, so message boxes are recorded and the test can count them.
    TScriptedDialogService dialogs;
    TDialogServiceInstaller installer(&dialogs);
    const QString image = path(QStringLiteral("pic.x"));
    FAccessor.setFilename(image);
    EXPECT_FALSE(FAccessor.separatePaletteFileExists());
    EXPECT_FALSE(FAccessor.loadSeparatePalette());
    // A palette that cannot be loaded is reported by one error message as well as by the false
    // result.
    ASSERT_EQ(dialogs.callCount(TScriptedDialogService::ckMessageDlg), 1u);
    EXPECT_EQ(dialogs.calls()[0].message.dlgType, mtError);
    EXPECT_FALSE(dialogs.calls()[0].message.text.isEmpty());

    FAccessor.colorTable()[3] = TRGBTableEntry{10, 20, 30, 0};
    // The caller passes the picture's name; the palette file name pic.pal is derived from it.
    ASSERT_TRUE(FAccessor.saveSeparatePalette(image));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("pic.pal"))));
    EXPECT_TRUE(FAccessor.separatePaletteFileExists());
    // Emptying the palette first makes sure that entry 3 comes from the file and not from memory.
    FAccessor.reset();
    EXPECT_FALSE(FAccessor.isPaletteFilled());
    ASSERT_TRUE(FAccessor.loadSeparatePalette());
    EXPECT_EQ(FAccessor.colorTable()[3], (TRGBTableEntry{10, 20, 30, 0}));
    // The count is still 1, so a successful save and load show no message.
    EXPECT_EQ(dialogs.callCount(TScriptedDialogService::ckMessageDlg), 1u);

    // A folder where the palette should go: the save fails and says so.
    ASSERT_TRUE(QDir(FFolder).mkdir(QStringLiteral("blocked.pal")));
    EXPECT_FALSE(FAccessor.saveSeparatePalette(path(QStringLiteral("blocked.x"))));
    EXPECT_EQ(dialogs.callCount(TScriptedDialogService::ckMessageDlg), 2u);
}

} // namespace
