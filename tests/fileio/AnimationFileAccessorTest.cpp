/*
 * Runs the range checks, plane-file handling and layer export of TAnimationFileAccessor against a
 * fake format that records what reaches it. A test sets a file name and a frame range on the
 * accessor, then calls loadAnimation or writeAnimation; the base class checks the request and
 * calls back into the fake's readPlanes or write. Ranges are set with a zero-based first frame,
 * while planes and the delay table are indexed by frame numbers from one. writeAnimation with
 * planes stores what the caller passes, and without arguments it takes the layers of the project.
 * Range, project and recorded calls live in one accessor per test, so a test that writes twice
 * must clear or set them again.
 */
#include "fileio/AnimationFileAccessor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "TestFiles.h"
#include "FakeFileFormat.h"
#include "ProjectTestHome.h"
#include "core/TextTable.h"
#include "fileio/FileAccessorHooks.h"
#include "fileio/ImageFileAccessor.h"
#include "image/BaseBitmap.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectSettings.h"
#include "ClearedFrames.h"

namespace {

// An animation format over the tests' fake plane files: it writes and reads the frames of the
// accessor's range and records each call with the delays it would store.
class TFakeAnimationAccessor : public TAnimationFileAccessor {
public:
    // Counts the call before touching the file, so a test can tell a request refused by the base
    // class from one that got through and failed on the file.
    QString readPlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) override
    {
        ++readCount;
        // A count of zero stands for the whole file. The zero-based first frame becomes an
        // inclusive range from one: first frame 1 with a count of 2 reads frames 2 to 3.
        const int32_t n = FFramesToProcess != 0 ? FFramesToProcess : FNumberOfFrames;
        return fakeformat::readFile(filename, framePlanes, planeTypes, FFirstFrame + 1, FFirstFrame + n,
                                    sizeFramesToFile);
    }
    QString writePlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) override
    {
        return write(filename, framePlanes, planeTypes, false);
    }
    QString writePlanesTrueColor(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) override
    {
        return write(filename, framePlanes, planeTypes, true);
    }
    // Supplies no header data, so the frame count does not come from the file: a test that loads
    // must call setNumberOfFrames itself.
    QString getFileInfo(const QString &) override { return QString(); }
    QString getFileBoxDescription() const override { return QStringLiteral("fake animation"); }
    QString getFileExtension() const override { return QStringLiteral("fa"); }
    QString getFileTypeId() const override { return QStringLiteral("fakeanim"); }
    // Writing and reading share one switch, so planes stored in separate files are also looked for
    // in separate files.
    bool mustWritePlanesWithDifferentFiles(TPlaneTypeSet) const override { return separateFiles; }
    bool mustReadPlanesWithDifferentFiles(TPlaneTypeSet) const override { return separateFiles; }
    bool isWriteTrueColorSupported() const override { return trueColor; }

    // These switches and records belong to the fake, and the base class's reset() does not restore
    // them. A test that loops over cases has to set or clear them by hand.
    bool separateFiles = true;
    bool trueColor = false;
    bool sizeFramesToFile = false; // reads frames at the file's size, whatever they were
    // Number of the write call that fails, counted from one since writeCalls was last cleared; -1
    // matches no call.
    int32_t failWriteCall = -1;
    // File whose existence is noted at the start of each write; while the name is empty the record
    // says false.
    QString watchedFile;
    int32_t readCount = 0;
    std::vector<fakeformat::TWriteCall> writeCalls;
    // Gains one entry per write, as writtenDelays does. Clearing writeCalls alone leaves both as
    // they are, and the indices of the three lists then no longer match.
    std::vector<int32_t> writtenFirstFrames;
    std::vector<TDelays> writtenDelays;

private:
    QString write(const QString &filename, TFramePlanes &planes, TPlaneTypeSet types, bool trueColorWrite)
    {
        // Recorded before the file is written, so watchedFileExisted tells what was on disk when
        // the format was called, not what the write left behind.
        writeCalls.push_back({filename, types, !watchedFile.isEmpty() && QFileInfo::exists(watchedFile), trueColorWrite});
        writtenFirstFrames.push_back(FFirstFrame);
        // The delays are taken during the call because the accessor may have shifted them for this
        // write; asking after writeAnimation returns could give another table.
        writtenDelays.push_back(getFrameDelays());
        const int32_t n = getFrameCountToProcess(planes);
        // The call was already added above, so the list's size is this call's number: the first
        // write compares 1 with failWriteCall.
        return fakeformat::writeFile(filename, planes, types, FFirstFrame + 1, FFirstFrame + n,
                                     int32_t(writeCalls.size()) == failWriteCall);
    }
};

// Planes of frameCount 2 x 2 frames, colour frame f filled with f, alpha (when asked) with 100 + f.
std::unique_ptr<TFramePlanes> makePlanes(int32_t frameCount, bool alpha)
{
    auto planes = std::make_unique<TFramePlanes>(false);
    TPlaneTypeSet types{fctIndexedColor};
    if (alpha)
        types.include(fctAlpha);
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(planes->setDimensions(types, 2, 2, frameCount));
    for (int32_t f = 1; f <= frameCount; ++f) {
        // The fill value is a byte and would wrap from frame 256 on; for the few frames used here
        // each frame has its own value.
        planes->getFrame(fctIndexedColor, f)->fill(uint8_t(f));
        if (alpha)
            planes->getFrame(fctAlpha, f)->fill(uint8_t(100 + f));
    }
    return planes;
}

// Gives each test its own temporary home, a fresh accessor and, after makeProject, a project. The
// fixture owns the project; the accessor is handed a plain pointer to it.
class AnimationFileAccessorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        ASSERT_TRUE(QDir(FHome.path()).mkpath(QStringLiteral("anim.d")));
        // The folder's name has a dot of its own, so a suffix inserted at the first dot of the
        // path would miss the expected file names.
        FFolder = FHome.filePath(QStringLiteral("anim.d"));
    }
    void TearDown() override
    {
        // The merger is installed through a free function and outlives the test body. One test's
        // merger captures local variables by reference, so it must not stay installed for a later
        // test.
        setTemporaryLayerMerger(nullptr);
        FProject.reset();
    }

    QString path(const QString &name) const { return FFolder + QLatin1Char('/') + name; }

    // Builds a project of 2 x 2 frames with exactly layerCount layers and attaches it to the
    // accessor. The two loops reach that count whatever number of layers a new project starts
    // with.
    void makeProject(int32_t frames, size_t layerCount)
    {
        FProject = std::make_unique<TProject>();
        ASSERT_TRUE(FProject->setSize(2, 2, frames));
        clearProjectFrames(*FProject);
        TProjectLayerStack &stack = FProject->getLayerStack();
        while (stack.layers().size() < layerCount)
            ASSERT_NE(stack.appendLayer(TProjectLayer::ltMultiFrame), nullptr);
        while (stack.layers().size() > layerCount)
            stack.removeLayer(stack.layers().back().get());
        // Entry n holds 1000 + n, so a delay found in a shifted table names the frame it came
        // from: 1005 belongs to frame 5. The values fit 16 bits up to the last frame, 9999, with
        // 10999.
        for (int32_t f = 0; f < TProject::delayCount; ++f)
            FProject->delays[size_t(f)] = uint16_t(1000 + f);
        FProject->frameExportSettings.layerSelection = flsAll;
        FAccessor.setProject(FProject.get());
    }

    QTemporaryDir FHome;
    QString FFolder;
    std::unique_ptr<TProject> FProject;
    TFakeAnimationAccessor FAccessor;
};

TEST_F(AnimationFileAccessorTest, FrameRangeMustStayWithinTheFramesAndTheDelayTable)
{
    struct TCase {
        int32_t firstFrame;
        int32_t framesToProcess;
        int32_t fileFrames;
        bool accepted;
    };
    // First frame plus count may reach 9999 at most: 9990 + 9 passes, 9990 + 10 does not. A count
    // of zero takes the file's frames, so 9999 + 0 with one frame in the file counts as 10000. The
    // last case exceeds the 32-bit range when added, so a wrapped negative sum must not let it
    // pass.
    const TCase readCases[] = {
        {0, 0, 9999, true},   {9990, 9, 20, true},  {9990, 10, 20, false}, {0, 0, 10000, false},
        {9999, 0, 1, false},  {-1, 0, 5, false},    {0, -3, 5, false},     {2147483000, 2000, 5, false},
    };
    for (const TCase &c : readCases) {
        SCOPED_TRACE(testing::Message() << "read " << c.firstFrame << "+" << c.framesToProcess);
        FAccessor.reset();
        FAccessor.readCount = 0;
        FAccessor.setFilename(path(QStringLiteral("missing.fa")));
        FAccessor.setNumberOfFrames(c.fileFrames);
        FAccessor.setFirstFrame(c.firstFrame);
        FAccessor.setFramesToProcess(c.framesToProcess);
        auto planes = makePlanes(1, false);
        const QString result = FAccessor.loadAnimation(*planes);
        // The file does not exist, so an accepted read may still return an error; only the call
        // count shows that the range was let through. A refused range must give an error without
        // reaching the format.
        if (c.accepted) {
            EXPECT_EQ(FAccessor.readCount, 1);
        } else {
            EXPECT_EQ(FAccessor.readCount, 0);
            EXPECT_FALSE(result.isEmpty());
        }
    }

    // For writing, the limit is the frames of the planes: 1 + 3 fits in 4, 1 + 4 does not. First
    // frame 2 with count zero is refused too, since zero does not mean "the frames that are left".
    const TCase writeCases[] = {
        {0, 0, 4, true}, {1, 3, 4, true}, {1, 4, 4, false}, {2, 0, 4, false},
    };
    for (const TCase &c : writeCases) {
        SCOPED_TRACE(testing::Message() << "write " << c.firstFrame << "+" << c.framesToProcess);
        FAccessor.reset();
        FAccessor.writeCalls.clear();
        FAccessor.setFilename(path(QStringLiteral("range.fa")));
        FAccessor.setFirstFrame(c.firstFrame);
        FAccessor.setFramesToProcess(c.framesToProcess);
        auto planes = makePlanes(c.fileFrames, false);
        const QString result = FAccessor.writeAnimation(*planes, QString());
        EXPECT_EQ(result.isEmpty(), c.accepted);
        EXPECT_EQ(FAccessor.writeCalls.size(), c.accepted ? 1u : 0u);
    }
}

TEST_F(AnimationFileAccessorTest, StaleAlphaFileIsRemovedOnlyAfterASuccessfulWrite)
{
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "failing write" : "good write");
        const QString anim = path(QStringLiteral("walk.fa"));
        const QString alpha = path(QStringLiteral("walk-L.alpha.fa"));
        // Both files of an earlier write with alpha are in place; the new planes have colour only,
        // which makes the alpha file stale.
        writeFileBytes(path(QStringLiteral("walk-L.fa")), "old anim");
        writeFileBytes(alpha, "old alpha");
        FAccessor.reset();
        FAccessor.writeCalls.clear();
        FAccessor.setFilename(anim);
        FAccessor.watchedFile = alpha;
        FAccessor.failWriteCall = fail ? 1 : -1;
        auto planes = makePlanes(3, false);

        const QString result = FAccessor.writeAnimation(*planes, QStringLiteral("L"));

        ASSERT_EQ(FAccessor.writeCalls.size(), 1u);
        EXPECT_EQ(FAccessor.writeCalls[0].filename, path(QStringLiteral("walk-L.fa")));
        // The alpha file must still be there while the colour file is being written. Removing it
        // first would lose it when the write fails.
        EXPECT_TRUE(FAccessor.writeCalls[0].watchedFileExisted);
        EXPECT_EQ(result.isEmpty(), !fail);
        // After a failed write both old files remain, the animation with its old bytes; after a
        // good one the alpha file is gone and the animation replaced.
        EXPECT_EQ(QFileInfo::exists(alpha), fail);
        EXPECT_EQ(fileBytes(path(QStringLiteral("walk-L.fa"))) == QByteArray("old anim"), fail);
    }
}

TEST_F(AnimationFileAccessorTest, MissingAlphaFileFillsOnlyTheFramesOfTheRange)
{
    makeProject(5, 1);
    TChannelBitDepthSettings channels = FProject->projectSettings()->channels();
    // With 4 alpha bits the largest alpha value is 15, the value expected in frames that have no
    // alpha file.
    channels.alphaBits = 4;
    FProject->projectSettings()->setChannels(channels);
    // Written without alpha, so there is no alpha file beside run.fa when the planes with alpha
    // are loaded.
    auto written = makePlanes(5, false);
    FAccessor.setFilename(path(QStringLiteral("run.fa")));
    ASSERT_EQ(FAccessor.writeAnimation(*written, QString()), QString());

    auto planes = makePlanes(5, true);
    FAccessor.setNumberOfFrames(5);
    FAccessor.setFirstFrame(1);
    FAccessor.setFramesToProcess(2);
    ASSERT_EQ(FAccessor.loadAnimation(*planes), QString());
    // First frame 1 and count 2 cover frames 2 and 3, which get 15. Frames 1, 4 and 5 keep the 100
    // + f that makePlanes gave them.
    const uint8_t expectedAlpha[] = {101, 15, 15, 104, 105};
    for (int32_t f = 1; f <= 5; ++f)
        EXPECT_EQ(planes->getFrame(fctAlpha, f)->getPixel(1, 1), expectedAlpha[f - 1]) << f;
    EXPECT_EQ(planes->getFrame(fctIndexedColor, 2)->getPixel(0, 0), 2);
}

// An alpha plane file whose frames decode to another size than the colour frames is refused with
// the plane-size error, whatever the header scan found; every alpha frame keeps its colour
// frame's size.
TEST_F(AnimationFileAccessorTest, AnAlphaPlaneFileThatDecodesToAnotherSizeIsRefused)
{
    makeProject(2, 1);
    // Without this switch the fake is not told to give frames the file's size, and the mismatch
    // under test would not arise from decoding.
    FAccessor.sizeFramesToFile = true;
    auto written = makePlanes(2, false);
    FAccessor.setFilename(path(QStringLiteral("run.fa")));
    ASSERT_EQ(FAccessor.writeAnimation(*written, QString()), QString());
    const QString alphaFile = path(QStringLiteral("run.alpha.fa"));
    // One byte each for the plane type, width, height and frame count, then 3 * 3 * 2 = 18 pixels
    // of value 9.
    writeFileBytes(alphaFile, QByteArray(1, char(fctAlpha)) + char(3) + char(3) + char(2) + QByteArray(18, char(9)));

    auto planes = makePlanes(2, true);
    FAccessor.setNumberOfFrames(2);
    FAccessor.setFirstFrame(0);
    FAccessor.setFramesToProcess(0);
    EXPECT_EQ(FAccessor.loadAnimation(*planes), planeFileSizeText(alphaFile, TPoint(3, 3), TPoint(2, 2)));
    for (int32_t f = 1; f <= 2; ++f) {
        const TFrame *alpha = planes->getFrame(fctAlpha, f);
        ASSERT_EQ(alpha->width(), 2) << f;
        ASSERT_EQ(alpha->height(), 2) << f;
        EXPECT_EQ(planes->getFrame(fctIndexedColor, f)->getPixel(1, 1), f);
    }
}

TEST_F(AnimationFileAccessorTest, IndexedFlatteningNumbersFramesFromOneWithTheirDelays)
{
    makeProject(8, 2);
    FProject->frameExportSettings.flattenLayers = true;
    FAccessor.setFilename(path(QStringLiteral("flat.fa")));
    FAccessor.setFirstFrame(4);
    FAccessor.setFramesToProcess(3);

    // Flattening needs a merger, and none is installed yet. The refused call must leave the range
    // alone: the next writeAnimation still asks for frames 5 to 7 without setting it again.
    EXPECT_EQ(FAccessor.writeAnimation(), getTextValue(QStringLiteral("STRING_CONST.fileio.error.layerMergeUnavailable")));
    EXPECT_TRUE(FAccessor.writeCalls.empty());

    int32_t askedFirst = 0, askedLast = 0;
    // Stands in for the real merging of layers: it notes the range asked for and returns a new
    // layer with frames numbered from one, each filled with its project frame number. First frame
    // 5 gives 5, 6 and 7 in frames 1 to 3.
    setTemporaryLayerMerger([&](TProject &project, const std::vector<TProjectLayer *> &, int32_t frameCount,
                                int32_t firstFrame, int32_t lastFrame, const TLayerMergeOptions &) {
        askedFirst = firstFrame;
        askedLast = lastFrame;
        auto layer = std::make_unique<TProjectLayer>(nullptr, TProjectLayer::ltMultiFrame);
        EXPECT_TRUE(layer->framePlanes()->setDimensions(TPlaneTypeSet{fctIndexedColor}, project.getWidth(),
                                                        project.getHeight(), frameCount));
        for (int32_t f = 1; f <= frameCount; ++f)
            layer->framePlanes()->getFrame(fctIndexedColor, f)->fill(uint8_t(firstFrame + f - 1));
        return layer;
    });
    ASSERT_EQ(FAccessor.writeAnimation(), QString());
    EXPECT_EQ(askedFirst, 5);
    EXPECT_EQ(askedLast, 7);
    // The merged planes hold just the range, so the accessor's first frame drops to 0 and stays
    // there after the call. A caller that writes again must set the range anew.
    EXPECT_EQ(FAccessor.firstFrame(), 0);
    ASSERT_EQ(FAccessor.writeCalls.size(), 1u);
    EXPECT_EQ(FAccessor.writtenFirstFrames[0], 0);
    // The delays move with the frames: entry 1 takes the delay of project frame 5 and entry 3 that
    // of frame 7.
    EXPECT_EQ(FAccessor.writtenDelays[0][1], 1005);
    EXPECT_EQ(FAccessor.writtenDelays[0][3], 1007);

    // These planes start out filled with 1 to 3, so the 5 and 7 checked below can only come from
    // the file.
    auto back = makePlanes(3, false);
    FAccessor.setNumberOfFrames(3);
    FAccessor.setFramesToProcess(0);
    ASSERT_EQ(FAccessor.loadAnimation(*back), QString());
    EXPECT_EQ(back->getFrame(fctIndexedColor, 1)->getPixel(0, 0), 5);
    EXPECT_EQ(back->getFrame(fctIndexedColor, 3)->getPixel(0, 0), 7);
}

TEST_F(AnimationFileAccessorTest, DelayShiftNearTheEndOfTheTableStaysInside)
{
    // The project allows no more than 9,999 frames; a range ending at the last one shifts the
    // delays down from the very end of the table.
    makeProject(9999, 2);
    FProject->frameExportSettings.flattenLayers = true;
    setTemporaryLayerMerger([](TProject &project, const std::vector<TProjectLayer *> &, int32_t frameCount, int32_t,
                               int32_t, const TLayerMergeOptions &) {
        auto layer = std::make_unique<TProjectLayer>(nullptr, TProjectLayer::ltMultiFrame);
        EXPECT_TRUE(layer->framePlanes()->setDimensions(TPlaneTypeSet{fctIndexedColor}, project.getWidth(),
                                                        project.getHeight(), frameCount));
        // New frames hold no pixels yet; the writer stores them all.
        layer->framePlanes()->clearFrames(0);
        return layer;
    });
    FAccessor.setFilename(path(QStringLiteral("tail.fa")));
    // Zero-based 9997 with a count of 2 means frames 9998 and 9999, whose delays must land in
    // entries 1 and 2.
    FAccessor.setFirstFrame(9997);
    FAccessor.setFramesToProcess(2);
    ASSERT_EQ(FAccessor.writeAnimation(), QString());
    ASSERT_EQ(FAccessor.writtenDelays.size(), 1u);
    EXPECT_EQ(FAccessor.writtenDelays[0][1], 1000 + 9998);
    EXPECT_EQ(FAccessor.writtenDelays[0][2], 1000 + 9999);

    FAccessor.writeCalls.clear();
    // One frame further, 9998 + 2 = 10000 passes the last frame, and the write must be refused
    // before the format is called.
    FAccessor.setFirstFrame(9998);
    FAccessor.setFramesToProcess(2);
    EXPECT_FALSE(FAccessor.writeAnimation().isEmpty());
    EXPECT_TRUE(FAccessor.writeCalls.empty());
}

TEST_F(AnimationFileAccessorTest, PerLayerWriteUsesTrueColourOnlyForMixedPalettesWhenTheFormatCan)
{
    struct TCase {
        bool formatTrueColor;
        bool palettesEqual;
        bool expectTrueColor;
    };
    // True colour needs both a format that can store it and layers whose palettes differ. When the
    // format cannot, the second case still expects a successful write, through the indexed call.
    const TCase cases[] = {{true, false, true}, {false, false, false}, {true, true, false}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.formatTrueColor << c.palettesEqual);
        makeProject(2, 2);
        FProject->frameExportSettings.flattenLayers = false;
        for (const auto &layer : FProject->getLayerStack().layers())
            layer->setIndexedColorTablesEqual(c.palettesEqual);
        // The captions become the suffixes of the file names, which gives each layer a file of its
        // own.
        FProject->getLayerStack().layers()[0]->setCaption(QStringLiteral("back"));
        FProject->getLayerStack().layers()[1]->setCaption(QStringLiteral("front"));
        FAccessor.trueColor = c.formatTrueColor;
        FAccessor.separateFiles = false;
        FAccessor.writeCalls.clear();
        FAccessor.setFilename(path(QStringLiteral("layers.fa")));

        ASSERT_EQ(FAccessor.writeAnimation(), QString());
        ASSERT_EQ(FAccessor.writeCalls.size(), 2u);
        EXPECT_EQ(FAccessor.writeCalls[0].filename, path(QStringLiteral("layers-back.fa")));
        EXPECT_EQ(FAccessor.writeCalls[1].filename, path(QStringLiteral("layers-front.fa")));
        for (const auto &call : FAccessor.writeCalls)
            EXPECT_EQ(call.trueColor, c.expectTrueColor);
        // Detach the accessor before the project is destroyed, so that it does not keep a pointer
        // to a deleted project into the next round.
        FAccessor.setProject(nullptr);
        FProject.reset();
    }
}

TEST_F(AnimationFileAccessorTest, ResetAndProjectlessDefaults)
{
    // Without a project the getters fall back to neutral values, the export size returns
    // unchanged, and writeAnimation without planes reports that there are no layers.
    FAccessor.setProject(nullptr);
    FAccessor.reset();
    EXPECT_EQ(FAccessor.getColorBitDepth(), 0);
    const TDelays delays = FAccessor.getFrameDelays();
    EXPECT_TRUE(std::all_of(delays.begin(), delays.end(), [](uint16_t d) { return d == 0; }));
    EXPECT_EQ(FAccessor.getExportSize(TPoint(5, 7)), TPoint(5, 7));
    EXPECT_EQ(FAccessor.writeAnimation(), getTextValue(QStringLiteral("STRING_CONST.error.noLayersToProcess")));
}

} // namespace
