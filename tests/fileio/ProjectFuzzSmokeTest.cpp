#include "fileio/ProjectManager.h"

#include "ProjectTestHome.h"
#include "core/DialogService.h"
#include "core/Folders.h"
#include "fileio/BrushContainer.h"
#include "project/CurrentProject.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"

#include "FreshHeapFill.h"
#include "FuzzSmoke.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>

namespace {

class ProjectFuzzSmokeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        initializeCurrentColorTable();
        registerProjectBrushContainer();
        initializeProjectManager();
        // As in the fuzz target: counts and sizes of a damaged description meet a small memory
        // budget, so they are refused rather than allocated.
        TProjectManager::setAvailableMemoryOverride(int64_t(64) << 20);
    }
    void TearDown() override
    {
        TProjectManager::setAvailableMemoryOverride(-1);
        finalizeProjectManager();
        unregisterProjectBrushContainer();
        finalizeCurrentColorTable();
    }

    // Every pixel of every layer's frames (both planes) and of the spare frame.
    static QByteArray allPixels(TProject &project)
    {
        QByteArray bytes;
        const auto append = [&bytes](const TFrame *frame) {
            if (frame)
                bytes.append(reinterpret_cast<const char *>(frame->Picture.Address()),
                             qsizetype(frame->width()) * frame->height());
        };
        for (const auto &layer : project.getLayerStack().layers())
            if (layer->hasFrames())
                for (TFrameContainerType plane : {fctIndexedColor, fctAlpha})
                    for (int32_t f = 1; f <= layer->framePlanes()->frameCount(); ++f)
                        append(layer->framePlanes()->getFrame(plane, f));
        for (TFrameContainerType plane : {fctIndexedColor, fctAlpha})
            append(project.getSpareFrame(plane));
        return bytes;
    }

    QTemporaryDir FHome;
};

// Damaged copies of the seed files (truncations, bit flips, inserted bytes, extreme values in the
// thumbnail offset and the ZIP headers' sizes and name lengths) run through the whole load: each
// gives a listed project and no error, or no project, one error box and nothing left behind.
TEST_F(ProjectFuzzSmokeTest, DamagedProjectFilesAreLoadedWholeOrRefused)
{
    TScriptedDialogService dialogs;
    TDialogServiceInstaller installer(&dialogs);
    const QString path = FHome.filePath(QStringLiteral("input.klp"));
    const QString temp = getTempFolder();
    ASSERT_FALSE(temp.isEmpty());
    const QStringList tempBefore = QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    uint32_t salt = 307;
    struct TSeed {
        const char *name;
        std::vector<int> fieldOffsets;
    };
    // Archive: the first local header's sizes and name length. Thumbnail: the archive offset and
    // the bitmap's size fields. Plain: anywhere in the first lines.
    const TSeed seeds[] = {
        {"archive.klp", {14, 18, 22, 26, 28}},
        {"thumbnail.klp", {2, 3, 4, 5, 18, 22, 34}},
        {"plain.klp", {}},
    };
    for (const TSeed &seed : seeds) {
        SCOPED_TRACE(seed.name);
        const QByteArray bytes =
            readFuzzSeed(QStringLiteral(KARVELLO_TEST_DATA_DIR "/fuzz/fuzz_project/") + QLatin1String(seed.name));
        ASSERT_FALSE(bytes.isEmpty());
        forEachFuzzMutation(bytes, 120, salt++, seed.fieldOffsets, [&](const QByteArray &mutated, int index) {
            SCOPED_TRACE(index);
            {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                ASSERT_EQ(file.write(mutated), mutated.size());
            }
            // Loaded twice, over heap blocks that start out different: a pixel the file never
            // reached must not show what the allocator left there.
            const auto load = [&](uint8_t heapFill) {
                return withFreshHeapBlocksFilledWith(heapFill, [&] {
                    dialogs.clearCalls();
                    TProject *project = projectManager()->load(path, false);
                    std::optional<QByteArray> pixels;
                    if (project) {
                        EXPECT_EQ(projectManager()->getCount(), 1);
                        EXPECT_GE(project->getWidth(), 1);
                        EXPECT_GE(project->getFrameCount(), 1);
                        pixels = allPixels(*project);
                    } else {
                        EXPECT_EQ(projectManager()->getCount(), 0);
                        EXPECT_EQ(dialogs.callCount(TScriptedDialogService::ckMessageDlg), 1u);
                    }
                    projectManager()->clear();
                    EXPECT_EQ(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                              tempBefore);
                    return pixels;
                });
            };
            const std::optional<QByteArray> first = load(0x00);
            const std::optional<QByteArray> second = load(0xA5);
            ASSERT_EQ(first.has_value(), second.has_value());
            EXPECT_TRUE(first == second) << "pixels that depend on what the heap held";
        });
    }
}

} // namespace
