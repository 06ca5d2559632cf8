/*
 * Drives saving and loading of project files through the project manager, with real files in a
 * temporary home, and checks both the result and what is left on the disk. The base fixture sets
 * up the registrations, the manager and a scripted dialog service, so that error boxes are logged
 * and can be read back. One helper builds a project full of unusual values, and two others compare
 * projects and frames piece by piece. A derived fixture saves a small good file, unpacks it and
 * rebuilds altered archives from its members. Many tests take listings of the home and temporary
 * folders before an operation and expect the same listings afterwards.
 */
#include "fileio/ProjectFile.h"

#include "FileSizeLimit.h"
#include "ProjectTestHome.h"
#include "core/BooleanMap.h"
#include "core/DialogService.h"
#include "core/Folders.h"
#include "core/MemIniFile.h"
#include "core/Symmetry.h"
#include "core/TextTable.h"
#include "fileio/AnimationFileAccessorFlc.h"
#include "fileio/BrushContainer.h"
#include "fileio/ProjectManager.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/Stencil.h"
#include "painting/BitmapBrush.h"
#include "painting/DrawingProcessorHooks.h"
#include "painting/PatternDrawProcessor.h"
#include "painting/StereoDrawProcessor.h"
#include "platform/ZipTools.h"
#include "project/CurrentProject.h"
#include "project/LayerEffects.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectSettings.h"
#include "project/TimeLine.h"
#include "render/StrokeEffect.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// Every file this test program flushes to the disk is noted, by the name it has at that moment,
// so that a test can tell whether a file was on the disk before it was renamed into place.
namespace {
// Guards syncedPaths, since a flush may come from another thread than the one that runs the test.
std::mutex syncedPathsMutex;
std::vector<std::string> syncedPaths;
} // namespace

// Defining fsync with C linkage in the program itself makes calls that the dynamic linker resolves
// by name arrive here instead of in the C library. The real flush is then made by the raw system
// call, because calling fsync again would only re-enter this function.
extern "C" int fsync(int fd)
{
    // The fixed part takes 14 characters and an int at most 11, so 64 bytes leave ample room. The
    // entry in /proc is a link to the file's current name, which changes with a rename, so reading
    // it now records the name at the time of the flush.
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    // readlink writes no closing zero, so the string is built from the returned length. A failure
    // gives -1; then nothing is noted, but the flush below still takes place and its result is
    // still returned.
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    if (length > 0) {
        const std::lock_guard<std::mutex> lock(syncedPathsMutex);
        syncedPaths.emplace_back(target, size_t(length));
    }
    return int(::syscall(SYS_fsync, fd));
}

namespace {

// A file that cannot be opened gives the same empty array as an empty file. Tests that compare two
// reads therefore first make sure that the content is not empty, or compare against known bytes.
QByteArray readAll(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opening for writing only cuts an existing file to nothing first, so the old content never shows
// through behind shorter new content. A C string passed here becomes a byte array that ends before
// its first zero byte.
bool writeAll(const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Every path below folder (files and folders), relative to it.
std::set<QString> listTree(const QString &folder)
{
    // A set is used because the iterator promises no order, and two listings must compare equal
    // when the folder did not change. Only names are held, so a changed file under the same name
    // has to be caught by comparing its bytes separately.
    std::set<QString> entries;
    // Hidden entries must be included, because the temporary file of a save has a name that starts
    // with a dot and would otherwise be missed.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.insert(QDir(folder).relativeFilePath(it.next()));
    return entries;
}

// Reads four bytes, lowest first, by starting at the highest and shifting. Bytes 36 A8 01 00 give
// 0x0001A836, which is 108598. The cast to uint8_t keeps a byte such as 0xF0 from being
// sign-extended and filling the upper bits. The caller must make sure that at + 3 lies inside the
// array.
uint32_t readUint32(const QByteArray &bytes, int at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | uint8_t(bytes[at + i]);
    return v;
}

// The reverse of readUint32: 100 is stored as 64 00 00 00. It overwrites in place, so the array
// keeps its length and the offsets stored elsewhere in an archive stay right.
void putUint32(QByteArray &bytes, qsizetype at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xFF);
}

// Sets the unpacked size that the archive declares for member, in its local header and in the
// central directory; false when the member is not found in both.
bool declareUnpackedSize(QByteArray &archive, const QByteArray &member, uint32_t size)
{
    // A 16-bit field, low byte first. The shift binds tighter than the bitwise or, so only the
    // second byte is moved up.
    auto u16 = [&](qsizetype at) { return int(uint8_t(archive[at])) | int(uint8_t(archive[at + 1])) << 8; };
    int patched = 0;
    // In a local file header the unpacked size stands at 22, the name length at 26 and the name at
    // 30. The signature bytes could also turn up inside packed data, so the name has to match
    // before anything is written.
    for (qsizetype at = archive.indexOf("PK\x03\x04"); at >= 0; at = archive.indexOf("PK\x03\x04", at + 4))
        if (archive.mid(at + 30, u16(at + 26)) == member) {
            putUint32(archive, at + 22, size);
            ++patched;
        }
    // A central directory entry has the same fields at other places: the size at 24, the name
    // length at 28 and the name at 46.
    for (qsizetype at = archive.indexOf("PK\x01\x02"); at >= 0; at = archive.indexOf("PK\x01\x02", at + 4))
        if (archive.mid(at + 46, u16(at + 28)) == member) {
            putUint32(archive, at + 24, size);
            ++patched;
        }
    return patched == 2;
}

// Hands over the noted names and leaves the list empty in one step under the lock. A test calls it
// once before the save, to drop what earlier work flushed, and once after it.
std::vector<std::string> takeSyncedPaths()
{
    const std::lock_guard<std::mutex> lock(syncedPathsMutex);
    std::vector<std::string> paths;
    paths.swap(syncedPaths);
    return paths;
}

// lstat describes a symbolic link itself and not the file it names, so a test can see whether a
// link was replaced by a plain file. The result holds the file type bits too, so permission checks
// mask it with 07777. A missing file gives 0, which is neither a link nor any expected mode.
mode_t fileMode(const QString &fileName)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(fileName).constData(), &info) == 0 ? info.st_mode : 0;
}

// A palette that differs from the default, per layer.
TRGBTable8 makePalette(uint8_t seed)
{
    TRGBTable8 palette{};
    // The first component of entry i is i with the seed's bits flipped, so all 256 entries differ
    // and two seeds give different tables. The third one wraps at 256. With seed 1, entry 10
    // becomes 11, 245, 31.
    for (int32_t i = 0; i < 256; ++i)
        palette[size_t(i)] = TRGBTableEntry{uint8_t(i ^ seed), uint8_t(255 - i), uint8_t(i * 3 + seed), 0};
    return palette;
}

// Gives each pixel a value that depends on its column, its row and the seed, so a swapped row, a
// shifted line or a mixed-up frame shows in a comparison. With seed 18, pixel (1, 1) is 7 + 13 +
// 18 = 38. The remainder keeps values within 0 to 250, and neighbours in a row always differ.
void fillFrame(TFrame &frame, uint8_t seed)
{
    for (int32_t y = 0; y < frame.height(); ++y)
        for (int32_t x = 0; x < frame.width(); ++x)
            frame.setPixel(x, y, uint8_t((x * 7 + y * 13 + seed) % 251));
}

// Base fixture. The test framework makes a new object for each test, so each has its own home
// folder and dialog log, while the registrations and the manager are global and have to be undone
// in TearDown.
class ProjectFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion here skips the test body, but TearDown still runs.
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        initializeCurrentColorTable();
        registerProjectBrushContainer();
        registerStrokeEffect();
        initializeProjectManager();
        // The override and the save hook are global, so they are reset both here and in TearDown.
        // A value set by one test, or a hook that refers to variables of a test that has ended,
        // must not reach the next.
        TProjectManager::setAvailableMemoryOverride(-1);
        setProjectSaveFaultHookForTests({});
        FDialogs = std::make_unique<TScriptedDialogService>();
        // The installer is given a plain pointer to the service, so the service must be made first
        // and must outlive it. TearDown resets them in the opposite order.
        FDialogInstaller = std::make_unique<TDialogServiceInstaller>(FDialogs.get());
        // The tests append member names straight to this path and list what lies below it. With an
        // empty path they would write and look somewhere else.
        ASSERT_FALSE(getTempFolder().isEmpty());
    }
    void TearDown() override
    {
        // Undoes SetUp from the last step to the first, so the manager is finalized while the
        // effect type, the brush container and the colour table it was started with are still
        // registered.
        FDialogInstaller.reset();
        FDialogs.reset();
        setProjectSaveFaultHookForTests({});
        TProjectManager::setAvailableMemoryOverride(-1);
        finalizeProjectManager();
        unregisterLayerEffectType(TLayerEffectTypeIds::stroke);
        unregisterProjectBrushContainer();
        finalizeCurrentColorTable();
    }

    // Only builds the name; nothing is created on the disk.
    QString path(const QString &name) const { return FHome.filePath(name); }
    TProjectManager &manager() { return *projectManager(); }

    // Error boxes shown so far.
    QStringList errorsShown() const
    {
        // Filters the dialog log for message boxes, so other kinds of dialogs do not count as
        // errors. The log keeps growing until clearCalls, so a test that expects exactly one box
        // clears it before the load.
        QStringList texts;
        for (const auto &call : FDialogs->calls())
            if (call.kind == TScriptedDialogService::ckMessageDlg)
                texts.append(call.message.text);
        return texts;
    }

    // Three layers (a group in the middle, so that positions and frame members differ), alpha,
    // three frames, and everything kept beside the pixels set away from its default.
    TProject *makeRichProject()
    {
        TProject *project = manager().createNewProject(24, 10, 3, true, false);
        EXPECT_NE(project, nullptr);
        if (!project)
            return nullptr;
        TProjectLayerStack &stack = project->getLayerStack();
        // The group gets position 1, between two layers with pixels. Layer members are named after
        // positions, so an archive of this project holds layer 0 and layer 2 but nothing for layer
        // 1. Code that counted only layers with pixels would give itself away.
        TProjectLayer *first = stack.layerAt(0);
        TProjectLayer *group = stack.appendLayer(TProjectLayer::ltGroup);
        TProjectLayer *single = stack.appendLayer(TProjectLayer::ltSingleFrame);
        EXPECT_TRUE(first && group && single);
        // The letter outside ASCII shows whether captions keep their encoding on the way through
        // the description.
        first->setCaption(QStringLiteral("Background ä"));
        first->opacity = 70;
        first->setLocked(true);
        group->setCaption(QStringLiteral("Group"));
        group->setOpened(false);
        single->setCaption(QStringLiteral("Single"));
        single->setParentId(group->id());
        single->setVisible(false);
        single->setTransparentColor(5);
        if (TLayerEffectStack *effects = first->effectStack()) {
            TLayerEffectRenderer *stroke = effects->addEffectRenderer(TLayerEffectTypeIds::stroke, project, first);
            EXPECT_NE(stroke, nullptr);
            if (stroke)
                stroke->FEnabled = true;
            effects->setEnableEffects(true);
        }
        // Layer and frame both enter the fill seed: the colour frames start from 18, 19, 20 for
        // the first layer and 35, 36, 37 for the single one. No two of these six are alike, so
        // frames stored under the wrong layer or number are noticed.
        uint8_t seed = 1;
        // The group is left out because it has no pixels of its own to fill.
        for (TProjectLayer *layer : {first, single}) {
            const TRGBTable8 palette = makePalette(seed);
            for (int32_t f = 1; f <= project->getFrameCount(); ++f) {
                TFrame *color = layer->framePlanes()->getFrame(fctIndexedColor, f);
                color->setPalette(&palette, fpsOverrideBackup);
                fillFrame(*color, uint8_t(seed * 17 + f));
                // No alpha of 0: the load gives such pixels the layer's transparent colour.
                TFrame *alpha = layer->framePlanes()->getFrame(fctAlpha, f);
                fillFrame(*alpha, uint8_t(seed * 29 + f * 3));
                // Setting the lowest bit makes each value odd: 0 becomes 1 and 250 becomes 251.
                // The pattern keeps its variety without containing a 0.
                for (int32_t y = 0; y < alpha->height(); ++y)
                    for (int32_t x = 0; x < alpha->width(); ++x)
                        alpha->setPixel(x, y, uint8_t(alpha->getPixel(x, y) | 1));
            }
            ++seed;
        }
        // Delays are indexed by frame number, which starts at 1, so entry 0 is left alone. The
        // three differ from one another to reveal a shift by one.
        project->delays[1] = 120;
        project->delays[2] = 30;
        project->delays[3] = 999;
        // The second argument asks for the key frame to be created when frame 2 has none. The
        // comparison passes false instead, so that looking does not create one.
        if (TTimeLineKeyFrame *key = project->timeLine()->getKeyFrame(2, true)) {
            key->title = QStringLiteral("Jump");
            key->color = 0x00FF8040;
            key->isMain = true;
        }
        project->lightTableSettings.tint = true;
        project->lightTableSettings.forwardFrames[1].opacity = 33;
        project->projectSettings()->setGifLoopCount(7);
        project->stencil()->setStencil(uint8_t(9));
        project->stencil()->setStencil(uint8_t(200));
        // A mask with a pattern.
        EXPECT_TRUE(project->enablePixelSelection(true));
        // The mask must have the project's size. Row 0 is set at x = 0, 5, 10, 15, 20 and row 1 at
        // x = 3, 8, 13, 18, 23, so the pattern moves from row to row and a wrong row length or
        // order cannot go unseen.
        TBooleanMap mask;
        EXPECT_TRUE(mask.resize(24, 10, false));
        for (int32_t y = 0; y < 10; ++y)
            for (int32_t x = 0; x < 24; ++x)
                if ((x + 2 * y) % 5 == 0)
                    mask.setValue(x, y);
        project->pixelSelection()->setData(mask);
        // A spare frame with its own content.
        EXPECT_TRUE(project->createSpareFrame());
        // Unlike the layers' alpha, the spare frame's alpha keeps a 0: at (8, 9) the sum is 56 +
        // 117 + 78 = 251, which wraps to 0. The comparison expects it back unchanged.
        fillFrame(*project->getSpareFrame(fctIndexedColor), 77);
        fillFrame(*project->getSpareFrame(fctAlpha), 78);
        // One brush in the container.
        TBitmapBrush brush;
        // Three by two pixels with colour only, so this brush also covers entries that carry no
        // alpha plane.
        EXPECT_TRUE(brush.resize(3, 2, 1, TPlaneTypeSet{fctIndexedColor}));
        fillFrame(*brush.getFrame(fctIndexedColor, 1), 4);
        EXPECT_NE(project->brushContainer(), nullptr);
        if (project->brushContainer()) {
            EXPECT_NE(project->brushContainer()->addEntry(brush), nullptr);
        }
        // The active layer is neither the first nor a visible one, so a load that fell back to a
        // default would be noticed.
        stack.setActiveLayer(single, true);
        return project;
    }

    // Compares the planes both sides have, pixel by pixel. An ASSERT leaves only this helper, so
    // the caller carries on with its next check and the test is still marked as failed. The frame
    // count is the caller's and must not exceed what the containers hold.
    void expectSameFrames(const TFramePlanes *expected, const TFramePlanes *actual, int32_t frames)
    {
        // Both may be null, as for layers without pixels; one null and one not is a mismatch.
        // After this line a null expected side means a null actual side, so returning is enough.
        ASSERT_EQ(expected == nullptr, actual == nullptr);
        if (!expected)
            return;
        for (TFrameContainerType plane : {fctIndexedColor, fctAlpha}) {
            ASSERT_EQ(expected->contains(plane), actual->contains(plane));
            if (!expected->contains(plane))
                continue;
            for (int32_t f = 1; f <= frames; ++f) {
                SCOPED_TRACE(testing::Message() << "plane " << int(plane) << " frame " << f);
                const TFrame *e = expected->getFrame(plane, f);
                const TFrame *a = actual->getFrame(plane, f);
                ASSERT_TRUE(e && a);
                ASSERT_EQ(e->width(), a->width());
                ASSERT_EQ(e->height(), a->height());
                for (int32_t y = 0; y < e->height(); ++y)
                    for (int32_t x = 0; x < e->width(); ++x)
                        ASSERT_EQ(e->getPixel(x, y), a->getPixel(x, y)) << x << "," << y;
                // Palettes belong to the colour plane. The raw comparison covers all 256 entries
                // with their fourth byte.
                if (plane == fctIndexedColor) {
                    EXPECT_EQ(std::memcmp(e->getRgbTablePtr(), a->getRgbTablePtr(), sizeof(TRGBTable8)), 0);
                }
            }
        }
    }

    // Sizes and counts are asserted before anything that depends on them, because the loops below
    // take their bounds from the expected project and index the actual one with them. Values that
    // no later step relies on use EXPECT, so one run reports all that differ.
    void expectSameProject(TProject &expected, TProject &actual)
    {
        ASSERT_EQ(actual.getWidth(), expected.getWidth());
        ASSERT_EQ(actual.getHeight(), expected.getHeight());
        ASSERT_EQ(actual.getFrameCount(), expected.getFrameCount());
        EXPECT_EQ(actual.isAlphaEnabled(), expected.isAlphaEnabled());
        const TProjectLayerStack &es = expected.getLayerStack();
        const TProjectLayerStack &as = actual.getLayerStack();
        ASSERT_EQ(as.count(), es.count());
        for (int32_t i = 0; i < es.count(); ++i) {
            SCOPED_TRACE(i);
            const TProjectLayer *e = es.layerAt(i);
            const TProjectLayer *a = as.layerAt(i);
            // Ids must survive the file as they are, not merely be unique, because parent links
            // and the active layer refer to layers by id.
            EXPECT_EQ(a->id(), e->id());
            EXPECT_EQ(a->layerType(), e->layerType());
            EXPECT_EQ(a->caption(), e->caption());
            EXPECT_EQ(a->opacity, e->opacity);
            EXPECT_EQ(a->blendModeId(), e->blendModeId());
            EXPECT_EQ(a->parentId(), e->parentId());
            EXPECT_EQ(a->isVisible(), e->isVisible());
            EXPECT_EQ(a->isLocked(), e->isLocked());
            EXPECT_EQ(a->isOpened(), e->isOpened());
            EXPECT_EQ(a->transparentColor(), e->transparentColor());
            ASSERT_EQ(a->effectStack() == nullptr, e->effectStack() == nullptr);
            if (e->effectStack()) {
                EXPECT_EQ(a->effectStack()->enableEffects(), e->effectStack()->enableEffects());
                const auto &ee = e->effectStack()->getEffectRenderers();
                const auto &ae = a->effectStack()->getEffectRenderers();
                ASSERT_EQ(ae.size(), ee.size());
                for (size_t k = 0; k < ee.size(); ++k) {
                    EXPECT_EQ(ae[k]->getTypeIdentifier(), ee[k]->getTypeIdentifier());
                    EXPECT_EQ(ae[k]->FEnabled, ee[k]->FEnabled);
                    // Effects expose their settings only as key and value pairs here, so both
                    // sides write them to a map under the same arbitrary prefix. The equal count
                    // catches surplus keys, which the walk over the expected keys alone would
                    // miss.
                    TEffectOptionMap eo, ao;
                    ee[k]->writeSerializedOptions(eo, QStringLiteral("x."));
                    ae[k]->writeSerializedOptions(ao, QStringLiteral("x."));
                    ASSERT_EQ(ao.Count(), eo.Count());
                    for (const QString &key : eo.Keys())
                        EXPECT_EQ(ao.getValue(key), eo.getValue(key)) << key.toStdString();
                }
            }
            expectSameFrames(e->framePlanes(), a->framePlanes(), expected.getFrameCount());
        }
        ASSERT_NE(as.getActiveLayer(), nullptr);
        EXPECT_EQ(as.getActiveLayer()->id(), es.getActiveLayer()->id());
        for (int32_t f = 1; f <= expected.getFrameCount(); ++f)
            EXPECT_EQ(actual.delays[size_t(f)], expected.delays[size_t(f)]) << f;
        for (int32_t f = 1; f <= expected.getFrameCount(); ++f) {
            // Asking without creating matters: a frame that has no key frame must have none on the
            // other side either, and the comparison must not add one.
            const TTimeLineKeyFrame *e = expected.timeLine()->getKeyFrame(f, false);
            const TTimeLineKeyFrame *a = actual.timeLine()->getKeyFrame(f, false);
            ASSERT_EQ(a == nullptr, e == nullptr) << f;
            if (e) {
                EXPECT_EQ(a->title, e->title);
                EXPECT_EQ(a->color, e->color);
                EXPECT_EQ(a->isMain, e->isMain);
            }
        }
        EXPECT_EQ(actual.lightTableSettings.tint, expected.lightTableSettings.tint);
        EXPECT_EQ(actual.lightTableSettings.forwardFrames[1].opacity, expected.lightTableSettings.forwardFrames[1].opacity);
        EXPECT_EQ(actual.projectSettings()->gifLoopCount(), expected.projectSettings()->gifLoopCount());
        EXPECT_EQ(actual.stencil()->toString(), expected.stencil()->toString());
        // Mask.
        ASSERT_EQ(actual.isPixelSelectionEnabled(), expected.isPixelSelectionEnabled());
        if (expected.isPixelSelectionEnabled()) {
            const TBooleanMap *e = expected.pixelSelection()->map();
            const TBooleanMap *a = actual.pixelSelection()->map();
            ASSERT_TRUE(e && a);
            for (int32_t y = 0; y < e->height(); ++y)
                for (int32_t x = 0; x < e->width(); ++x)
                    ASSERT_EQ(a->getValue(x, y), e->getValue(x, y)) << x << "," << y;
        }
        // Spare frame.
        ASSERT_EQ(actual.isSpareFrameEnabled(), expected.isSpareFrameEnabled());
        // The spare frame is stored in the same kind of container as a layer, with a single frame,
        // so the same helper serves.
        if (expected.isSpareFrameEnabled())
            expectSameFrames(expected.spareFrame(), actual.spareFrame(), 1);
        // Brushes.
        ASSERT_TRUE(actual.brushContainer() && expected.brushContainer());
        ASSERT_EQ(actual.brushContainer()->getNumberOfEntries(), expected.brushContainer()->getNumberOfEntries());
        for (int32_t i = 0; i < expected.brushContainer()->getNumberOfEntries(); ++i) {
            const TBrushContainerEntry *e = expected.brushContainer()->getEntry(i);
            const TBrushContainerEntry *a = actual.brushContainer()->getEntry(i);
            // Entries without a brush are allowed, as long as they are empty on both sides. The
            // brush pointers are followed only once neither entry is empty.
            ASSERT_EQ(a->isEmpty(), e->isEmpty());
            if (!e->isEmpty()) {
                ASSERT_EQ(a->brush->width(), e->brush->width());
                ASSERT_EQ(a->brush->height(), e->brush->height());
                const TFrame *ef = e->brush->getFrame(fctIndexedColor, 1);
                const TFrame *af = a->brush->getFrame(fctIndexedColor, 1);
                for (int32_t y = 0; y < ef->height(); ++y)
                    for (int32_t x = 0; x < ef->width(); ++x)
                        EXPECT_EQ(af->getPixel(x, y), ef->getPixel(x, y));
            }
        }
    }

    // Members are destroyed from the last to the first, so the installer goes before the service
    // it points to and the home folder is removed last. This covers a test for which TearDown did
    // not get to reset them.
    QTemporaryDir FHome;
    std::unique_ptr<TScriptedDialogService> FDialogs;
    std::unique_ptr<TDialogServiceInstaller> FDialogInstaller;
};

// ---- telling the forms apart ------------------------------------------------------------------

TEST_F(ProjectFileTest, ScanTypeTellsTheFormsApart)
{
    struct TCase {
        const char *name;
        QByteArray bytes;
        const char *kind;
        bool error;
    };
    // The section name is 19 characters long and starts at 4090, so only its first six, "[_iden",
    // lie within the first 4,096 bytes. A scan that read even a little further would recognise the
    // file.
    QByteArray longPlain = QByteArray(5000, ' ');
    longPlain.replace(4090, 20, "[_ident_kl_project]");
    // The explicit lengths keep the zero bytes, which a plain C string would end at. The
    // upper-case KLP is accepted like the lower-case one, and the same BM bytes count as a project
    // only under the klp extension, not under bmp. Unrecognised content gives an empty kind but no
    // error.
    const TCase cases[] = {
        {"zip.KLP", QByteArray("PK\x03\x04rest", 8), "klpzip", false},
        {"thumb.klp", QByteArray("BM\x10\0\0\0", 6), "klp.zip.thumbnail.prefix", false},
        {"bom.klp", QByteArray("\xEF\xBB\xBF\r\n[_ident_kl_project]\r\nversion=8\r\n"), "klp", false},
        {"settings.klp", QByteArray("[settings]\r\nwidth=3\r\n"), "klp", false},
        // The section name past a zero byte does not count.
        {"zero.klp", QByteArray("xx\0[_ident_kl_project]", 22), "", false},
        // Only the first 4,096 bytes are looked at.
        {"long.klp", longPlain, "", false},
        {"garbage.klp", QByteArray("GIF89a"), "", false},
        {"empty.klp", QByteArray(), "", false},
        {"image.bmp", QByteArray("BM\x10\0\0\0", 6), "", false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeAll(path(QString::fromLatin1(c.name)), c.bytes));
        // Starts with text in it, to show that scanType empties the error itself when the file can
        // be read.
        QString error = QStringLiteral("stale");
        EXPECT_EQ(manager().scanType(path(QString::fromLatin1(c.name)), error), QString::fromLatin1(c.kind));
        EXPECT_EQ(error.isEmpty(), !c.error) << error.toStdString();
    }
    QString error;
    // A file that cannot be read differs from one that is not recognised: the kind is empty in
    // both cases, but here the error is set. The expected beginning comes from the text table, so
    // the check does not depend on the wording.
    EXPECT_EQ(manager().scanType(path(QStringLiteral("missing.klp")), error), QString());
    EXPECT_TRUE(error.startsWith(getTextValue(QStringLiteral("STRING_CONST.001A")))) << error.toStdString();
    EXPECT_TRUE(error.endsWith(QStringLiteral("missing.klp]")));
}

// ---- round trip ---------------------------------------------------------------------------------

class ProjectFileRoundTripTest : public ProjectFileTest, public ::testing::WithParamInterface<bool> {};

// Runs once per form of the file. The listing of the temporary folder is taken before the save and
// compared after both the save and the load, which shows that neither leaves anything behind.
TEST_P(ProjectFileRoundTripTest, SaveAndLoadGiveBackEverything)
{
    const bool thumbnail = GetParam();
    TProject *project = makeRichProject();
    ASSERT_NE(project, nullptr);
    project->projectSettings()->setStoreThumbnail(thumbnail);
    // Set beforehand so that the cleared flag after the save is the save's own doing.
    project->setUnsavedChanges(true);
    const QString fileName = path(QStringLiteral("rich.klp"));
    // Stale files of the plain form beside the target go with a successful save.
    ASSERT_TRUE(writeAll(changeFileExtension(fileName, QStringLiteral("kld")), "old"));
    ASSERT_TRUE(writeAll(changeFileExtension(fileName, QStringLiteral("klb")), "old"));
    const std::set<QString> tempBefore = listTree(getTempFolder());

    // With true as the last argument the project takes over the new file name and counts as saved.
    // An empty result means success; otherwise it is the error text.
    ASSERT_EQ(manager().save(project, fileName, true), QString());
    EXPECT_FALSE(project->unsavedChanges());
    EXPECT_EQ(project->fileName(), fileName);
    EXPECT_FALSE(QFileInfo::exists(changeFileExtension(fileName, QStringLiteral("kld"))));
    EXPECT_FALSE(QFileInfo::exists(changeFileExtension(fileName, QStringLiteral("klb"))));
    // Only the project file is left beside it: no temporary archive.
    EXPECT_EQ(listTree(FHome.path() + QStringLiteral("/")).count(QStringLiteral(".rich.klp")), 0u);
    for (const QString &entry : listTree(FHome.path()))
        EXPECT_FALSE(entry.endsWith(QStringLiteral(".tmp"))) << entry.toStdString();
    // Nor members or thumbnails in the private temporary folder.
    EXPECT_EQ(listTree(getTempFolder()), tempBefore);

    const QByteArray bytes = readAll(fileName);
    if (thumbnail) {
        ASSERT_TRUE(bytes.startsWith("BM"));
        // Bytes 2 to 5 of a bitmap hold its file size. The archive starts right where the bitmap
        // ends, so this field doubles as the offset of the archive, and a picture viewer that
        // trusts it stops before the archive.
        const uint32_t offset = readUint32(bytes, 2);
        ASSERT_LT(offset, uint32_t(bytes.size()));
        EXPECT_EQ(bytes.mid(offset, 2), QByteArray("PK"));
        // 24 x 10 gives a thumbnail of 256 x 106, 32 bits per pixel.
        EXPECT_EQ(readUint32(bytes, 18), 256u);
        EXPECT_EQ(readUint32(bytes, 22), 106u);
        // 54 bytes of bitmap headers and 108,544 bytes of pixels put the archive at 108,598. Rows
        // of four-byte pixels need no padding.
        EXPECT_EQ(offset, 54u + 256u * 106u * 4u);
        QString error;
        EXPECT_EQ(manager().scanType(fileName, error), projectFileKindThumbnail);
    } else {
        EXPECT_TRUE(bytes.startsWith("PK"));
    }

    TProject *loaded = manager().load(fileName, false);
    ASSERT_NE(loaded, nullptr) << errorsShown().join(QStringLiteral("\n")).toStdString();
    EXPECT_TRUE(errorsShown().isEmpty()) << errorsShown().join(QStringLiteral("\n")).toStdString();
    // The saved project is still open, so the loaded one is the second in the list.
    EXPECT_EQ(manager().getCount(), 2);
    EXPECT_EQ(loaded->fileName(), fileName);
    EXPECT_FALSE(loaded->unsavedChanges());
    expectSameProject(*project, *loaded);
    // The load unpacked into a folder of its own and removed it.
    EXPECT_EQ(listTree(getTempFolder()), tempBefore);
}

INSTANTIATE_TEST_SUITE_P(Forms, ProjectFileRoundTripTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Thumbnail" : "Archive"; });

TEST_F(ProjectFileTest, ArchiveMembersStandInTheirOrder)
{
    TProject *project = makeRichProject();
    ASSERT_NE(project, nullptr);
    project->projectSettings()->setStoreThumbnail(false);
    const QString fileName = path(QStringLiteral("order.klp"));
    // This clears the project's own flag only. The assertion after it shows that unsavedChanges
    // also reports the container's brush that has not been saved yet.
    project->setUnsavedChanges(false);
    ASSERT_TRUE(project->unsavedChanges()); // the new brush
    ASSERT_EQ(manager().save(project, fileName, false), QString());
    // Without updateProjectFileName (a copy) the project keeps its name and unsaved state.
    EXPECT_NE(project->fileName(), fileName);
    EXPECT_TRUE(project->unsavedChanges());

    // The central directory lists the members in archive order: read it by its names.
    const QByteArray bytes = readAll(fileName);
    QStringList names;
    // Central directory entries carry the name length at 28 and the name at 46. Walking them by
    // signature reads the order from the bytes, without relying on the code under test.
    for (qsizetype at = bytes.indexOf("PK\x01\x02"); at >= 0; at = bytes.indexOf("PK\x01\x02", at + 4)) {
        const int length = uint8_t(bytes[at + 28]) | uint8_t(bytes[at + 29]) << 8;
        names.append(QString::fromUtf8(bytes.mid(at + 46, length)));
    }
    // The number in a layer member is the layer's position, so the group at position 1 leaves a
    // gap. The description stands first, and each alpha plane follows its colour plane.
    const QStringList expected{QStringLiteral("~karvell.klp"),           QStringLiteral("~karvell.layer-0.kld"),
                               QStringLiteral("~karvell.layer-0.alpha.kld"), QStringLiteral("~karvell.layer-2.kld"),
                               QStringLiteral("~karvell.layer-2.alpha.kld"), QStringLiteral("~karvell.msk"),
                               QStringLiteral("~spare-frame.png"),       QStringLiteral("~spare-frame.alpha.png"),
                               QStringLiteral("~karvell.brc")};
    EXPECT_EQ(names, expected);
}

// ---- a file assembled by hand -------------------------------------------------------------------

TEST_F(ProjectFileTest, LoadsAnArchiveAssembledAroundAHandWrittenDescription)
{
    QTemporaryDir parts;
    ASSERT_TRUE(parts.isValid());
    const QString description = parts.filePath(QStringLiteral("~karvell.klp"));
    // Written byte by byte rather than by the program, so a save and a load that share the same
    // mistake cannot hide it. It has the byte order mark and the CRLF line ends of a Windows text
    // file. The values differ from each other, so that a swapped width and height or a wrong frame
    // would show.
    const QByteArray text = "\xEF\xBB\xBF"
                            "[_ident_kl_project]\r\nversion=8\r\n\r\n"
                            "[settings]\r\nprojectType=unspecified\r\nwidth=6\r\nheight=4\r\nframeCount=2\r\n"
                            "currentFrame=2\r\nenableAlpha=0\r\nmask=0\r\n\r\n"
                            "[options]\r\ngifLoopCount=3\r\n\r\n"
                            "[layers]\r\nlayer0.id=hand-made\r\nlayer0.layerType=0\r\nlayer0.caption=By hand\r\n"
                            "layer0.opacity=55\r\nlayer0.visible=1\r\nlayerCount=1\r\nactiveLayerId=hand-made\r\n\r\n"
                            "[timeline]\r\nkeyFrameCount=0\r\n\r\n[files]\r\n\r\n";
    ASSERT_TRUE(writeAll(description, text));

    // The layer's pixels as the FLC writer stores frames.
    TFramePlanes planes(false);
    // Size and frame count must agree with the description above: 6 by 4 with two frames. These
    // planes stay in memory and later serve as the expected pixels.
    ASSERT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, 6, 4, 2));
    const TRGBTable8 palette = makePalette(42);
    for (int32_t f = 1; f <= 2; ++f) {
        planes.getFrame(fctIndexedColor, f)->setPalette(&palette, fpsOverrideBackup);
        fillFrame(*planes.getFrame(fctIndexedColor, f), uint8_t(f * 50));
    }
    TAnimationFileAccessorFlc flc;
    // The file name is what ties the pixels to the layer: the 0 is the position of layer0 in the
    // description.
    flc.setFilename(parts.filePath(QStringLiteral("~karvell.layer-0.kld")));
    flc.setFirstFrame(0);
    ASSERT_EQ(flc.writeAnimation(planes, QString()), QString());

    const QString fileName = path(QStringLiteral("hand.klp"));
    ASSERT_EQ(TZipTools::zipFiles(fileName, {description, parts.filePath(QStringLiteral("~karvell.layer-0.kld"))}, false),
              QString());

    TProject *project = manager().load(fileName, false);
    ASSERT_NE(project, nullptr) << errorsShown().join(QStringLiteral("\n")).toStdString();
    EXPECT_EQ(project->getWidth(), 6);
    EXPECT_EQ(project->getHeight(), 4);
    ASSERT_EQ(project->getFrameCount(), 2);
    // The description asks for frame 2, so a load that always opened on the first frame would fail
    // here.
    EXPECT_EQ(project->getActiveFrameIndex(), 2);
    EXPECT_EQ(project->projectSettings()->gifLoopCount(), 3);
    EXPECT_FALSE(project->isAlphaEnabled());
    EXPECT_FALSE(project->isPixelSelectionEnabled());
    ASSERT_EQ(project->getLayerStack().count(), 1);
    const TProjectLayer *layer = project->getLayerStack().layerAt(0);
    EXPECT_EQ(layer->id(), QStringLiteral("hand-made"));
    EXPECT_EQ(layer->caption(), QStringLiteral("By hand"));
    EXPECT_EQ(layer->opacity, 55);
    expectSameFrames(&planes, layer->framePlanes(), 2);
    // Without a brush member the project keeps the container of a new project.
    ASSERT_NE(project->brushContainer(), nullptr);
    EXPECT_EQ(project->brushContainer()->getNumberOfEntries(), 1);
}

// ---- damaged input ----------------------------------------------------------------------------

// A small good project file, then damaged copies of it.
class ProjectFileDamageTest : public ProjectFileTest {
protected:
    // The file is saved with a thumbnail so that one save yields both forms: the bytes from
    // FOffset on are a complete archive by themselves.
    void SetUp() override
    {
        ProjectFileTest::SetUp();
        TProject *project = manager().createNewProject(8, 6, 2, true, false);
        ASSERT_NE(project, nullptr);
        project->projectSettings()->setStoreThumbnail(true);
        ASSERT_EQ(manager().save(project, path(QStringLiteral("good.klp")), false), QString());
        // Tests of refused files expect the manager to list 0 projects, so the one used to make
        // the file must be gone.
        manager().deleteProject(project);
        FGood = readAll(path(QStringLiteral("good.klp")));
        ASSERT_TRUE(FGood.startsWith("BM"));
        FOffset = readUint32(FGood, 2);
        // The members of the good file, for archives rebuilt with changes.
        ASSERT_TRUE(FParts.isValid());
        FArchive = FGood.mid(FOffset);
        ASSERT_TRUE(writeAll(FParts.filePath(QStringLiteral("good.zip")), FArchive));
        ASSERT_EQ(TZipTools::unzipFiles(FParts.filePath(QStringLiteral("good.zip")), FParts.filePath(QStringLiteral("m")),
                                        nullptr),
                  QString());
    }

    // An archive of the good members with one replaced (empty content: left out) or added.
    QByteArray rebuilt(const QString &member, const QByteArray *content)
    {
        QDir folder(FParts.filePath(QStringLiteral("m")));
        QStringList files;
        // The counter gives each rebuild a fresh folder and archive, so files of an earlier
        // variant cannot slip into a later one.
        const QString work = FParts.filePath(QStringLiteral("w%1").arg(++FRebuilds));
        QDir().mkpath(work);
        bool replaced = false;
        for (const QString &name : folder.entryList(QDir::Files, QDir::Name)) {
            QByteArray bytes = readAll(folder.filePath(name));
            if (name == member) {
                replaced = true;
                if (!content)
                    continue;
                bytes = *content;
            }
            writeAll(work + QLatin1Char('/') + name, bytes);
            files.append(work + QLatin1Char('/') + name);
        }
        if (!replaced && content) {
            writeAll(work + QLatin1Char('/') + member, *content);
            files.append(work + QLatin1Char('/') + member);
        }
        // The description first, as the program writes it.
        files.sort();
        // Sorting puts "~karvell.brc" before "~karvell.klp", so the description has to be moved
        // up. An index of 0 needs no move, and -1 means that the description was left out on
        // purpose.
        if (const qsizetype at = files.indexOf(work + QStringLiteral("/~karvell.klp")); at > 0)
            files.move(at, 0);
        const QString zip = work + QStringLiteral(".zip");
        EXPECT_EQ(TZipTools::zipFiles(zip, files, false), QString());
        return readAll(zip);
    }

    // An archive of the good members with the given ones added or replaced.
    QByteArray rebuiltWith(const std::vector<std::pair<QString, QByteArray>> &members)
    {
        const QString work = FParts.filePath(QStringLiteral("w%1").arg(++FRebuilds));
        QDir().mkpath(work);
        QDir folder(FParts.filePath(QStringLiteral("m")));
        for (const QString &name : folder.entryList(QDir::Files, QDir::Name))
            EXPECT_TRUE(QFile::copy(folder.filePath(name), work + QLatin1Char('/') + name));
        for (const auto &[name, bytes] : members) {
            QFile::remove(work + QLatin1Char('/') + name);
            EXPECT_TRUE(writeAll(work + QLatin1Char('/') + name, bytes));
        }
        QStringList files;
        for (const QString &name : QDir(work).entryList(QDir::Files, QDir::Name))
            files.append(work + QLatin1Char('/') + name);
        if (const qsizetype at = files.indexOf(work + QStringLiteral("/~karvell.klp")); at > 0)
            files.move(at, 0);
        const QString zip = work + QStringLiteral(".zip");
        EXPECT_EQ(TZipTools::zipFiles(zip, files, false), QString());
        return readAll(zip);
    }

    // Reads the good description again on each call, so changes never add up from one case to the
    // next.
    QByteArray withDescription(const std::function<void(QByteArray &)> &change)
    {
        QByteArray text = readAll(FParts.filePath(QStringLiteral("m/~karvell.klp")));
        change(text);
        return rebuilt(QStringLiteral("~karvell.klp"), &text);
    }

    // The line break in front and the equals sign behind make sure that a whole key is matched:
    // "id" does not find "layer0.id". The first match counts, whatever its section, and its line
    // must end with CRLF. The value may itself contain line breaks, which tests use to add further
    // keys.
    static void setKey(QByteArray &text, const QByteArray &key, const QByteArray &value)
    {
        const qsizetype at = text.indexOf("\r\n" + key + "=");
        ASSERT_GE(at, 0) << key.constData();
        const qsizetype end = text.indexOf("\r\n", at + 2);
        text.replace(at + 2, end - at - 2, key + "=" + value);
    }

    // Skips the line break, the key and the equals sign, then reads up to the next line break. An
    // absent key and a key without a value both give an empty result.
    static QByteArray keyValue(const QByteArray &text, const QByteArray &key)
    {
        const qsizetype at = text.indexOf("\r\n" + key + "=");
        if (at < 0)
            return QByteArray();
        const qsizetype start = at + 2 + key.size() + 1;
        return text.mid(start, text.indexOf("\r\n", start) - start);
    }

    // Removes the line break before the key together with its line and leaves the one after it, so
    // no blank line remains.
    static void removeKey(QByteArray &text, const QByteArray &key)
    {
        const qsizetype at = text.indexOf("\r\n" + key + "=");
        ASSERT_GE(at, 0) << key.constData();
        text.remove(at, text.indexOf("\r\n", at + 2) - at);
    }

    // Loads fileName, which must be refused with one error box that holds expected; the file and
    // the folders stay as they were.
    void expectRefused(const QString &fileName, const QString &expected)
    {
        const QByteArray bytes = readAll(fileName);
        const std::set<QString> homeBefore = listTree(FHome.path());
        const std::set<QString> tempBefore = listTree(getTempFolder());
        // Boxes from earlier loads would spoil the count of exactly one below.
        FDialogs->clearCalls();
        EXPECT_EQ(manager().load(fileName, false), nullptr);
        // Holds only if the test has no other project open, so tests that load one in between must
        // delete it first.
        EXPECT_EQ(manager().getCount(), 0);
        ASSERT_EQ(errorsShown().size(), 1);
        EXPECT_TRUE(errorsShown().front().contains(expected))
            << errorsShown().front().toStdString() << "\n  expected: " << expected.toStdString();
        EXPECT_EQ(readAll(fileName), bytes);
        EXPECT_EQ(listTree(FHome.path()), homeBefore);
        EXPECT_EQ(listTree(getTempFolder()), tempBefore);
    }

    // The good file as saved, where its archive begins, that archive alone, and the folder for the
    // unpacked members and the rebuilds. The folder lies outside the home, so rebuilding does not
    // disturb the listings of the home.
    QByteArray FGood;
    uint32_t FOffset = 0;
    QByteArray FArchive;
    QTemporaryDir FParts;
    int FRebuilds = 0;
};

TEST_F(ProjectFileDamageTest, DamagedFilesAreRefusedWithNothingListed)
{
    struct TCase {
        const char *name;
        std::function<QByteArray()> bytes;
    };
    // Twelve characters, just like "~karvell.brc". Equal length keeps the name lengths and offsets
    // stored in the archive correct, so the load is refused because of the name and not because
    // the archive is broken.
    const QByteArray zipSlip("../escaped.t");
    // Each case is a function, because it needs the fixture's data and may run a whole rebuild,
    // and a failure in it should be reported under its own name. Forty bytes after the thumbnail
    // cover the 30-byte header of the first member and 10 of the 12 characters of its name.
    const TCase cases[] = {
        {"truncated archive", [&] { return FArchive.left(FArchive.size() / 2); }},
        {"truncated after thumbnail", [&] { return FGood.left(FOffset + 40); }},
        {"garbage", [&] { return QByteArrayLiteral("PK\x03\x04 this is no archive at all"); }},
        {"bad thumbnail offset",
         [&] {
             // A top byte of 0x7F makes the offset larger than 2.1 billion while it stays positive
             // even when read as a signed number.
             QByteArray b = FGood;
             b[2] = char(0xF0); // far past the end
             b[5] = char(0x7F);
             return b;
         }},
        {"offset not at the archive",
         [&] {
             // An offset wrong by a single byte still lies inside the file, so a check of the
             // range alone would let it pass. What it points to has to be looked at as well.
             QByteArray b = FGood;
             b[2] = char(uint8_t(b[2]) + 1);
             return b;
         }},
        {"missing description", [&] { return rebuilt(QStringLiteral("~karvell.klp"), nullptr); }},
        {"missing layer member", [&] { return rebuilt(QStringLiteral("~karvell.layer-0.kld"), nullptr); }},
        {"damaged layer member",
         [&] {
             const QByteArray junk(300, 'x');
             return rebuilt(QStringLiteral("~karvell.layer-0.kld"), &junk);
         }},
        {"description is no description",
         [&] {
             const QByteArray junk("just text");
             return rebuilt(QStringLiteral("~karvell.klp"), &junk);
         }},
        {"version 8.5", [&] { return withDescription([](QByteArray &t) { setKey(t, "version", "8.5"); }); }},
        {"zip-slip name",
         [&] {
             // Same length as the name it replaces, in the local header and the directory.
             QByteArray b = FArchive;
             b.replace("~karvell.brc", zipSlip);
             return b;
         }},
        {"huge layer count", [&] { return withDescription([](QByteArray &t) { setKey(t, "layerCount", "100000000"); }); }},
        {"huge frame count", [&] { return withDescription([](QByteArray &t) { setKey(t, "frameCount", "2000000000"); }); }},
        {"huge width", [&] { return withDescription([](QByteArray &t) { setKey(t, "width", "1000000"); }); }},
    };
    const QString fileName = path(QStringLiteral("damaged.klp"));
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = c.bytes();
        ASSERT_FALSE(bytes.isEmpty());
        ASSERT_TRUE(writeAll(fileName, bytes));
        const std::set<QString> homeBefore = listTree(FHome.path());
        const std::set<QString> tempBefore = listTree(getTempFolder());
        FDialogs->clearCalls();

        // For each case the load must return null, list nothing and show exactly one box that is
        // not empty, with the file's bytes and both folders unchanged.
        EXPECT_EQ(manager().load(fileName, false), nullptr);
        EXPECT_EQ(manager().getCount(), 0);
        ASSERT_EQ(errorsShown().size(), 1);
        EXPECT_FALSE(errorsShown().front().isEmpty());
        EXPECT_EQ(readAll(fileName), bytes);
        EXPECT_EQ(listTree(FHome.path()), homeBefore);
        EXPECT_EQ(listTree(getTempFolder()), tempBefore);
        EXPECT_FALSE(QFileInfo::exists(getTempFolder() + QStringLiteral("../escaped.t")));
    }
}

TEST_F(ProjectFileDamageTest, ErrorsNameTheFileOrTheMember)
{
    const QString fileName = path(QStringLiteral("named.klp"));
    // A refusal of the project as a whole ends with a blank line and the file name, so the user
    // can tell which file is meant.
    ASSERT_TRUE(writeAll(fileName, withDescription([](QByteArray &t) { setKey(t, "version", "8.5"); })));
    EXPECT_EQ(manager().load(fileName, false), nullptr);
    ASSERT_EQ(errorsShown().size(), 1);
    EXPECT_TRUE(errorsShown().front().endsWith(QStringLiteral("\r\n\r\n") + fileName)) << errorsShown().front().toStdString();

    FDialogs->clearCalls();
    // When the description itself cannot be understood, the message starts with the general text
    // and names the member instead.
    const QByteArray junk("just text");
    ASSERT_TRUE(writeAll(fileName, rebuilt(QStringLiteral("~karvell.klp"), &junk)));
    EXPECT_EQ(manager().load(fileName, false), nullptr);
    ASSERT_EQ(errorsShown().size(), 1);
    EXPECT_TRUE(errorsShown().front().startsWith(getTextValue(QStringLiteral("STRING_CONST.general.error.invalidProject"))));
    EXPECT_TRUE(errorsShown().front().contains(QStringLiteral("~karvell.klp"))) << errorsShown().front().toStdString();

    FDialogs->clearCalls();
    // Without the description the unpacking already fails, so a different general text comes
    // first. One space must follow it: none would run the sentences together, two would show a
    // doubled separator.
    ASSERT_TRUE(writeAll(fileName, rebuilt(QStringLiteral("~karvell.klp"), nullptr)));
    EXPECT_EQ(manager().load(fileName, false), nullptr);
    ASSERT_EQ(errorsShown().size(), 1);
    // The general text and the reason read as two sentences.
    const QString unzipFailed = getTextValue(QStringLiteral("STRING_CONST.general.error.unzipFailed"));
    EXPECT_TRUE(errorsShown().front().startsWith(unzipFailed + QLatin1Char(' ')) &&
                !errorsShown().front().startsWith(unzipFailed + QStringLiteral("  ")))
        << errorsShown().front().toStdString();
}

// Members left in the shared temporary folder (by an older load, or planted) are never read: a
// load reads only what its own file holds.
TEST_F(ProjectFileDamageTest, LoadReadsNothingLeftByEarlierLoads)
{
    const QString temp = getTempFolder();
    // None of the three is valid content, so a load that picked one up would show an error, or a
    // mask or spare frame that the good file does not have.
    ASSERT_TRUE(writeAll(temp + QStringLiteral("~karvell.brc"), "garbage"));
    ASSERT_TRUE(writeAll(temp + QStringLiteral("~karvell.msk"), "garbage"));
    ASSERT_TRUE(writeAll(temp + QStringLiteral("~spare-frame.png"), "garbage"));
    TProject *project = manager().load(path(QStringLiteral("good.klp")), false);
    ASSERT_NE(project, nullptr) << errorsShown().join(QStringLiteral("\n")).toStdString();
    EXPECT_TRUE(errorsShown().isEmpty());
    EXPECT_FALSE(project->isPixelSelectionEnabled());
    EXPECT_FALSE(project->isSpareFrameEnabled());
    // Unknown member names in the archive are not unpacked anywhere.
    const QByteArray extra("extra");
    const QString fileName = path(QStringLiteral("extra.klp"));
    ASSERT_TRUE(writeAll(fileName, rebuilt(QStringLiteral("~unknown.txt"), &extra)));
    // Taken after the files above were put there, so they belong to the expected state and only
    // something newly unpacked would make a difference.
    const std::set<QString> tempBefore = listTree(temp);
    ASSERT_NE(manager().load(fileName, false), nullptr);
    EXPECT_EQ(listTree(temp), tempBefore);
    QFile::remove(temp + QStringLiteral("~karvell.brc"));
    QFile::remove(temp + QStringLiteral("~karvell.msk"));
    QFile::remove(temp + QStringLiteral("~spare-frame.png"));
}

TEST_F(ProjectFileDamageTest, ThumbnailArchiveIsExtractedOnlyFromAValidOffset)
{
    QString error;
    // The archive is copied to a file whose name is returned, and the caller has to remove that
    // copy. On failure the name is empty and error holds the reason.
    const QString copy = manager().extractArchiveFromThumbnailFile(path(QStringLiteral("good.klp")), error);
    ASSERT_EQ(error, QString());
    EXPECT_EQ(readAll(copy), FArchive);
    QFile::remove(copy);

    // Four bytes of 0xFF are 4,294,967,295 as an unsigned number and -1 as a signed one, so the
    // offset is invalid either way. The error was empty after the first call, so text in it now
    // comes from this one.
    QByteArray bad = FGood;
    bad[2] = char(0xFF);
    bad[3] = char(0xFF);
    bad[4] = char(0xFF);
    bad[5] = char(0xFF);
    ASSERT_TRUE(writeAll(path(QStringLiteral("bad.klp")), bad));
    EXPECT_EQ(manager().extractArchiveFromThumbnailFile(path(QStringLiteral("bad.klp")), error), QString());
    EXPECT_FALSE(error.isEmpty());
}

// A description whose layer list contradicts itself is refused: a project without layers would
// open blank and its first save would replace the layers the file holds; an empty id or one given
// to two layers lets undo, groups and the active layer reach the wrong layer.
TEST_F(ProjectFileDamageTest, LayerListsWithoutLayersOrWithBadIdsAreRefused)
{
    const QByteArray description = readAll(FParts.filePath(QStringLiteral("m/~karvell.klp")));
    const QByteArray firstId = keyValue(description, "layer0.id");
    ASSERT_FALSE(firstId.isEmpty());
    // Builds the whole expected message, general text, blank line and reason, from the same text
    // table as the program. The checks thus hold the exact reason and its arguments.
    const auto invalid = [](const char *key, const QStringList &args) {
        return getTextValue(QStringLiteral("STRING_CONST.general.error.invalidProject")) + QStringLiteral("\r\n\r\n") +
               getTextValueWithArgs(QString::fromLatin1(key), args);
    };
    struct TCase {
        const char *name;
        std::function<void(QByteArray &)> change;
        QString expected;
    };
    // A missing, zero or unreadable count all lead to the same message. Messages count layers from
    // 1, so layer0 is named as 1, and a repeated id names both layers and the id. The last case
    // uses a value with line breaks to add a second layer behind the count.
    const TCase cases[] = {
        {"no layerCount", [](QByteArray &t) { removeKey(t, "layerCount"); },
         invalid("STRING_CONST.general.error.projectWithoutLayers", {})},
        {"layerCount 0", [](QByteArray &t) { setKey(t, "layerCount", "0"); },
         invalid("STRING_CONST.general.error.projectWithoutLayers", {})},
        {"layerCount not a number", [](QByteArray &t) { setKey(t, "layerCount", "many"); },
         invalid("STRING_CONST.general.error.projectWithoutLayers", {})},
        {"empty id", [](QByteArray &t) { setKey(t, "layer0.id", ""); },
         invalid("STRING_CONST.general.error.projectLayerWithoutId", {QStringLiteral("1")})},
        {"one id for two layers",
         [&](QByteArray &t) {
             // A group (no pixel member needed) under the first layer's id.
             setKey(t, "layerCount", "2\r\nlayer1.id=" + firstId + "\r\nlayer1.layerType=2");
         },
         invalid("STRING_CONST.general.error.projectLayerIdTwice",
                 {QStringLiteral("1"), QStringLiteral("2"), QString::fromUtf8(firstId)})},
    };
    const QString fileName = path(QStringLiteral("layers.klp"));
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeAll(fileName, withDescription(c.change)));
        expectRefused(fileName, c.expected);
    }

    // A layer without an id key keeps the new id it was made with, and a group beside it its own.
    ASSERT_TRUE(writeAll(fileName, withDescription([](QByteArray &t) {
        removeKey(t, "layer0.id");
        setKey(t, "layerCount", "2\r\nlayer1.layerType=2");
    })));
    FDialogs->clearCalls();
    TProject *project = manager().load(fileName, false);
    ASSERT_NE(project, nullptr) << errorsShown().join(QStringLiteral("\n")).toStdString();
    ASSERT_EQ(project->getLayerStack().count(), 2);
    EXPECT_FALSE(project->getLayerStack().layerAt(0)->id().isEmpty());
    EXPECT_NE(project->getLayerStack().layerAt(0)->id(), project->getLayerStack().layerAt(1)->id());
}

// Unpacking writes no more than the archive declares, and refuses an archive that declares more
// than can sanely be unpacked before it writes anything, so that a small crafted file cannot fill
// the temporary folder's disk. The file-size limit only stands in for that disk here.
TEST_F(ProjectFileDamageTest, UnpackingStaysWithinTheDeclaredSizes)
{
    const QString fileName = path(QStringLiteral("sizes.klp"));
    {
        SCOPED_TRACE("a layer larger than it declares");
        // 4 MiB of zeros pack into very little, and the headers then claim 100 bytes. Unpacking
        // that trusts the data and not the claim would write far more than allowed.
        QByteArray archive = rebuiltWith({{QStringLiteral("~karvell.layer-0.kld"), QByteArray(4 << 20, '\0')}});
        ASSERT_TRUE(declareUnpackedSize(archive, "~karvell.layer-0.kld", 100));
        ASSERT_TRUE(writeAll(fileName, archive));
        // 1 MiB lies between the declared 100 bytes and the real 4 MiB, so only writing past the
        // claim can run into it. The limit starts after the 4 MiB source file was written and ends
        // with the block, so the test's own files are not affected.
        FileSizeLimit limit(1 << 20);
        ASSERT_TRUE(limit.isActive());
        expectRefused(fileName,
                      getTextValueWithArgs(QStringLiteral("STRING_CONST.general.error.archiveMemberLargerThanDeclared"),
                                           {QStringLiteral("~karvell.layer-0.kld"), QStringLiteral("100")}));
    }
    {
        // A part the project can do without is left out instead, and the rest opens.
        SCOPED_TRACE("the selection mask larger than it declares");
        QByteArray archive = rebuiltWith({{QStringLiteral("~karvell.msk"), QByteArray(4 << 20, '\0')}});
        ASSERT_TRUE(declareUnpackedSize(archive, "~karvell.msk", 100));
        ASSERT_TRUE(writeAll(fileName, archive));
        FileSizeLimit limit(1 << 20);
        ASSERT_TRUE(limit.isActive());
        TProject *project = manager().load(fileName, false);
        ASSERT_NE(project, nullptr);
        // The next block expects an empty project list, so this one may not stay open.
        manager().deleteProject(project);
        EXPECT_EQ(manager().getCount(), 0);
    }
    {
        SCOPED_TRACE("members that declare more than a sane total");
        // Small members that each declare almost 4 GiB; legal member names, so every one is unpacked.
        std::vector<std::pair<QString, QByteArray>> added;
        // Each added member holds 5 bytes. The description knows only one layer, yet names of this
        // form count as known members and so enter the total.
        for (int layer = 1; layer <= 3; ++layer)
            added.emplace_back(QStringLiteral("~karvell.layer-%1.kld").arg(layer), QByteArray("small"));
        QByteArray archive = rebuiltWith(added);
        // Summed in 64 bits, because the sum does not fit in 32: the three added members alone
        // declare 12,884,901,840 bytes. The message must state this very total, so the sum has to
        // include the good members as well.
        uint64_t total = 0;
        for (const QString &name : QDir(FParts.filePath(QStringLiteral("m"))).entryList(QDir::Files) +
                                       QStringList{QStringLiteral("~karvell.layer-1.kld"),
                                                   QStringLiteral("~karvell.layer-2.kld"),
                                                   QStringLiteral("~karvell.layer-3.kld")}) {
            // The description, unpacked on its own first, keeps its size; the room for all of the
            // members is asked for at once.
            if (name == QLatin1String("~karvell.klp")) {
                total += uint64_t(QFileInfo(FParts.filePath(QStringLiteral("m/~karvell.klp"))).size());
                continue;
            }
            ASSERT_TRUE(declareUnpackedSize(archive, name.toUtf8(), 0xFFFFFFF0u)) << name.toStdString();
            total += 0xFFFFFFF0u;
        }
        // Makes sure that the archive really exceeds the limit, so that a raised limit shows up
        // here and not as a puzzling wrong message below.
        ASSERT_GT(total, uint64_t(TZipTools::maximumUnpackedBytes));
        ASSERT_TRUE(writeAll(fileName, archive));
        FileSizeLimit limit(1 << 20);
        ASSERT_TRUE(limit.isActive());
        expectRefused(fileName, getTextValueWithArgs(QStringLiteral("STRING_CONST.general.error.archiveTooLargeToUnpack"),
                                                     {QString::number(total),
                                                      QString::number(TZipTools::maximumUnpackedBytes)}));
    }
}

// ---- failed saves -------------------------------------------------------------------------------

TEST_F(ProjectFileTest, AFailedSaveLeavesTheOldFileByteForByte)
{
    TProject *project = makeRichProject();
    ASSERT_NE(project, nullptr);
    project->projectSettings()->setStoreThumbnail(true);
    const QString fileName = path(QStringLiteral("keep.klp"));
    ASSERT_EQ(manager().save(project, fileName, true), QString());
    const QByteArray old = readAll(fileName);
    ASSERT_FALSE(old.isEmpty());
    // Taken after the first successful save, so the file itself is part of the expected state and
    // only leftovers of the failed saves can differ.
    const std::set<QString> homeBefore = listTree(FHome.path());
    const std::set<QString> tempBefore = listTree(getTempFolder());

    // Three points at which a save can stop, each of which leaves different temporary files to be
    // removed.
    for (const char *stage : {"members", "archive", "thumbnail"}) {
        SCOPED_TRACE(stage);
        // The hook is asked at each stage: text makes the save stop there and return that text, an
        // empty string lets it go on. It refers to the loop variable, so it is replaced in each
        // pass and cleared after the loop.
        setProjectSaveFaultHookForTests([&](const QString &at) {
            return at == QLatin1String(stage) ? QStringLiteral("injected failure") : QString();
        });
        // The only unsaved change is a new brush: the failed save must not lose that state
        // although it wrote the container's member.
        project->setUnsavedChanges(false);
        TBitmapBrush brush;
        ASSERT_TRUE(brush.resize(2, 2, 1, TPlaneTypeSet{fctIndexedColor}));
        ASSERT_NE(project->brushContainer()->addEntry(brush), nullptr);
        ASSERT_TRUE(project->unsavedChanges());
        EXPECT_EQ(manager().save(project, fileName, true), QStringLiteral("injected failure"));
        EXPECT_EQ(readAll(fileName), old);
        EXPECT_TRUE(project->unsavedChanges());
        EXPECT_EQ(listTree(FHome.path()), homeBefore);
        EXPECT_EQ(listTree(getTempFolder()), tempBefore);
    }
    setProjectSaveFaultHookForTests({});
    // A save into a folder that does not exist fails without leaving anything.
    EXPECT_NE(manager().save(project, path(QStringLiteral("no/such/folder/x.klp")), false), QString());
}

// The saved file is on the disk before it takes the old one's place, keeps the old one's
// permissions (a new one gets the usual ones), and a symbolic link is saved through: the file it
// names gets the new content and the link stays a link. With and without a thumbnail in front.
TEST_F(ProjectFileTest, SavingKeepsPermissionsAndLinksAndFlushesBeforeTheRename)
{
    // The mask applies to the whole process and decides what a new file gets: 0666 without 022 is
    // 0644. Fixing it makes the expected permissions independent of the user's settings.
    const mode_t savedMask = ::umask(022);
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("real"))));
    for (const bool thumbnail : {false, true}) {
        SCOPED_TRACE(thumbnail ? "thumbnail" : "no thumbnail");
        TProject *project = manager().createNewProject(8, 6, 2, false, false);
        ASSERT_NE(project, nullptr);
        project->projectSettings()->setStoreThumbnail(thumbnail);
        fillFrame(*project->getFramePlane(2, fctIndexedColor), 9);
        // A letter per pass keeps the files of the two forms apart, since both passes use the same
        // folder.
        const QString tag = thumbnail ? QStringLiteral("t") : QStringLiteral("p");
        const QString target = path(QStringLiteral("real/target-%1.klp").arg(tag));
        const QString link = path(QStringLiteral("link-%1.klp").arg(tag));
        ASSERT_TRUE(writeAll(target, "the old file"));
        // 0640 differs from the 0644 of a new file, so a save that replaced the file without
        // carrying its permissions over is noticed.
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
        // This link is relative and is resolved from the folder it stands in. The second link
        // further down is absolute, so both kinds are covered.
        ASSERT_EQ(::symlink(QFile::encodeName(QStringLiteral("real/target-%1.klp").arg(tag)).constData(),
                            QFile::encodeName(link).constData()),
                  0);
        // Drops names noted earlier, so that only flushes of the following save are looked at.
        takeSyncedPaths();

        ASSERT_EQ(manager().save(project, link, true), QString());
        EXPECT_TRUE(S_ISLNK(fileMode(link)));
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), QFileInfo(target).absoluteFilePath());
        EXPECT_EQ(fileMode(target) & 07777, 0640u);
        EXPECT_TRUE(readAll(target).startsWith(thumbnail ? "BM" : "PK"));
        EXPECT_EQ(project->fileName(), link);
        // The new content was flushed under its temporary name beside the file it replaced.
        bool flushed = false;
        // The name noted is the one at the moment of the flush. If it starts with a dot and the
        // target's name and lies in the target's own folder, the content was flushed before the
        // rename, and the rename stays within one folder. Other flushed files are ignored, so a
        // single match is enough.
        for (const std::string &synced : takeSyncedPaths()) {
            const QFileInfo info(QString::fromStdString(synced));
            flushed = flushed || (info.absolutePath() == QFileInfo(target).absolutePath() &&
                                  info.fileName().startsWith(QStringLiteral(".target-%1.klp.").arg(tag)));
        }
        EXPECT_TRUE(flushed);
        // Nothing but the file and the link.
        EXPECT_EQ(QDir(path(QStringLiteral("real"))).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("-%1.klp").arg(tag)).size(), 1);

        TProject *loaded = manager().load(link, false);
        ASSERT_NE(loaded, nullptr) << errorsShown().join(QStringLiteral("\n")).toStdString();
        expectSameFrames(project->getLayerStack().layerAt(0)->framePlanes(),
                         loaded->getLayerStack().layerAt(0)->framePlanes(), 2);

        // A link to a file that does not exist yet makes that file; a new file gets the usual
        // permissions.
        const QString newTarget = path(QStringLiteral("real/new-%1.klp").arg(tag));
        const QString newLink = path(QStringLiteral("new-link-%1.klp").arg(tag));
        ASSERT_EQ(::symlink(QFile::encodeName(newTarget).constData(), QFile::encodeName(newLink).constData()), 0);
        ASSERT_EQ(manager().save(project, newLink, false), QString());
        EXPECT_TRUE(S_ISLNK(fileMode(newLink)));
        EXPECT_EQ(fileMode(newTarget) & 07777, 0644u);
        const QString plain = path(QStringLiteral("plain-%1.klp").arg(tag));
        ASSERT_EQ(manager().save(project, plain, false), QString());
        EXPECT_EQ(fileMode(plain) & 07777, 0644u);
        // A file replaced under its own name keeps its permissions too.
        ASSERT_EQ(::chmod(QFile::encodeName(plain).constData(), 0600), 0);
        ASSERT_EQ(manager().save(project, plain, false), QString());
        EXPECT_EQ(fileMode(plain) & 07777, 0600u);
    }
    ::umask(savedMask);
}

TEST_F(ProjectFileTest, SavingOverAnOlderVersionKeepsOneBackupCopy)
{
    TProject *project = manager().createNewProject(4, 4, 1, false, false);
    ASSERT_NE(project, nullptr);
    const QString fileName = path(QStringLiteral("older.klp"));
    const QString backup = path(QStringLiteral("older.backup.klp"));
    ASSERT_TRUE(writeAll(fileName, "the version-7 file"));
    // Makes the project count as one that came from a version 7 file, which is what leads to the
    // backup. The save raises the version to 8 again.
    project->setFileVersion(7.0f);
    ASSERT_EQ(manager().save(project, fileName, true), QString());
    EXPECT_EQ(readAll(backup), QByteArray("the version-7 file"));
    EXPECT_EQ(project->fileVersion(), 8.0f);

    // A later save of an older version over the same file leaves the backup copy as it is.
    project->setFileVersion(7.0f);
    // By now the target holds the result of the first save. If the backup were made again, it
    // would be overwritten with that and the version 7 content would be lost.
    ASSERT_EQ(manager().save(project, fileName, true), QString());
    EXPECT_EQ(readAll(backup), QByteArray("the version-7 file"));
    // A version-8 project makes none.
    const QString newer = path(QStringLiteral("newer.klp"));
    ASSERT_TRUE(writeAll(newer, "a version-8 file"));
    ASSERT_EQ(manager().save(project, newer, true), QString());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("newer.backup.klp"))));
}

} // namespace

namespace {

// The file holds the pattern cell; the open project keeps its repeats, and a failed save too.
TEST_F(ProjectFileTest, PatternDrawingIsOffInTheFileAndBackAfterTheSave)
{
    // The destructor unregisters the hooks even when an ASSERT leaves the test early, and it does
    // so before the fixture's TearDown.
    struct Processors {
        Processors() { registerDrawingProcessorHooks(); }
        ~Processors() { unregisterDrawingProcessorHooks(); }
    } processors;
    TProject *project = manager().createNewProject(6, 4, 2, false, false);
    ASSERT_NE(project, nullptr);
    for (int32_t f = 1; f <= 2; ++f)
        fillFrame(*project->getFramePlane(f, fctIndexedColor), uint8_t(f));
    TPatternRepeatSettings settings = project->patternDrawProcessor()->getSettings();
    // Two repeats across and three down turn the 6 by 4 cell into 12 by 12 once pattern drawing is
    // switched on.
    settings.patternRepeatX = 2;
    settings.patternRepeatY = 3;
    project->patternDrawProcessor()->updateSettings(settings, project);
    ASSERT_TRUE(project->enablePatternDrawing(true));
    ASSERT_EQ(project->getWidth(), 12);

    const QString fileName = path(QStringLiteral("pattern.klp"));
    // The failing save comes first, when no file exists yet. Both passes expect the same state of
    // the open project, so the return to the repeated size must happen on either way out of the
    // save.
    for (const bool fail : {true, false}) {
        SCOPED_TRACE(fail ? "failed save" : "save");
        setProjectSaveFaultHookForTests(
            [&](const QString &at) { return fail && at == QLatin1String("archive") ? QStringLiteral("x") : QString(); });
        EXPECT_EQ(manager().save(project, fileName, true).isEmpty(), !fail);
        EXPECT_TRUE(project->isPatternDrawingEnabled());
        EXPECT_EQ(project->getWidth(), 12);
        EXPECT_EQ(project->getHeight(), 12);
        // Fetched anew after each save, because the frames change size on the way and an older
        // pointer might not outlast that.
        const TFrame *frame = project->getFramePlane(2, fctIndexedColor);
        // One cell filled with the seed of frame 2. The pixel at (7, 5) must equal the cell's (1,
        // 1), which is 7 + 13 + 2 = 22.
        TFrame expected;
        ASSERT_TRUE(expected.resize(6, 4));
        fillFrame(expected, 2);
        for (int32_t y = 0; y < 12; ++y)
            for (int32_t x = 0; x < 12; ++x)
                ASSERT_EQ(frame->getPixel(x, y), expected.getPixel(x % 6, y % 4)) << x << "," << y;
    }
    setProjectSaveFaultHookForTests({});

    TProject *loaded = manager().load(fileName, false);
    ASSERT_NE(loaded, nullptr);
    // The loaded project has the size of a single cell and pattern drawing off, but the repeat
    // settings were stored, so switching it on again gives the same pattern.
    EXPECT_FALSE(loaded->isPatternDrawingEnabled());
    EXPECT_EQ(loaded->getWidth(), 6);
    EXPECT_EQ(loaded->getHeight(), 4);
    EXPECT_EQ(loaded->patternDrawProcessor()->getSettings().patternRepeatY, 3);
}

// The drawing aids set up before the layers give the project its size come back as saved: a
// symmetry centre away from the middle, and a stereo base offset left to the project's width.
TEST_F(ProjectFileTest, SymmetryCentreAndStereoOffsetComeBackAtTheSizeOfTheFile)
{
    struct Processors {
        Processors() { registerDrawingProcessorHooks(); }
        ~Processors() { unregisterDrawingProcessorHooks(); }
    } processors;
    struct TCase {
        const char *name;
        int32_t stereoOffset; // as saved; 0 is "not set"
        int32_t expectedStereoOffset;
    };
    // An offset left at 0 comes back as 20, half of the width of 40. That value only results if
    // the width from the file is known when it is worked out. A chosen 7 must come back untouched.
    const TCase cases[] = {{"offset left open", 0, 20}, {"offset chosen", 7, 7}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TProject *project = manager().createNewProject(40, 30, 1, false, false);
        ASSERT_NE(project, nullptr);
        // The middle would be (20, 15), so this centre cannot be mistaken for a default. Both
        // numbers can be held exactly in binary, so comparing for equality is fine.
        project->symmetry()->setCenter(TFloatPoint{10.5, 3.0});
        project->stereoDrawProcessor()->settings().baseOffset = c.stereoOffset;
        const QString fileName = path(QStringLiteral("aids.klp"));
        ASSERT_EQ(manager().save(project, fileName, true), QString());
        // With the saved project gone, the values checked below can only come from the file.
        manager().deleteProject(project);

        TProject *loaded = manager().load(fileName, false);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->getWidth(), 40);
        EXPECT_EQ(loaded->symmetry()->center().Fx, 10.5);
        EXPECT_EQ(loaded->symmetry()->center().Fy, 3.0);
        EXPECT_EQ(loaded->stereoDrawProcessor()->settings().baseOffset, c.expectedStereoOffset);
        manager().deleteProject(loaded);
    }
}

} // namespace
