#include "fileio/ProjectManager.h"

#include "ProjectTestHome.h"
#include "core/DialogService.h"
#include "core/Folders.h"
#include "fileio/BrushContainer.h"
#include "project/CurrentProject.h"
#include "project/Project.h"

#include "FuzzSmoke.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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
            dialogs.clearCalls();
            TProject *project = projectManager()->load(path, false);
            if (project) {
                EXPECT_EQ(projectManager()->getCount(), 1);
                EXPECT_GE(project->getWidth(), 1);
                EXPECT_GE(project->getFrameCount(), 1);
            } else {
                EXPECT_EQ(projectManager()->getCount(), 0);
                EXPECT_EQ(dialogs.callCount(TScriptedDialogService::ckMessageDlg), 1u);
            }
            projectManager()->clear();
            EXPECT_EQ(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), tempBefore);
        });
    }
}

} // namespace
