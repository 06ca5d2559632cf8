#include "fileio/BrushContainer.h"

#include "core/TextTable.h"
#include "painting/BitmapBrush.h"
#include "project/CurrentProject.h"

#include "FuzzSmoke.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

class BrushContainerFuzzSmokeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        initializeTextTable();
        initializeCurrentColorTable();
        // As in the fuzz target: a header asking for a huge brush is refused, not allocated.
        TBrushContainer::setMemoryLimitForTesting(64 << 20);
    }
    void TearDown() override
    {
        TBrushContainer::setMemoryLimitForTesting(-1);
        finalizeCurrentColorTable();
        finalizeTextTable();
    }

    QTemporaryDir dir;
};

// Damaged copies of the seed containers (truncations, bit flips, inserted bytes, extreme chunk
// lengths and header fields) are either read whole or refused, leaving the container as it was.
TEST_F(BrushContainerFuzzSmokeTest, DamagedContainersAreReadWholeOrRefused)
{
    const QString path = dir.filePath("input.brc");
    uint32_t salt = 211;
    for (const char *seedName : {"image-alpha.brc", "animated.brc", "old-slots.brc"}) {
        SCOPED_TRACE(seedName);
        const QByteArray seed =
            readFuzzSeed(QStringLiteral(KARVELLO_TEST_DATA_DIR "/fuzz/fuzz_brush_container/") + seedName);
        ASSERT_FALSE(seed.isEmpty());
        // Chunk lengths, slot headers (width, frames, current frame) and the picture headers.
        const std::vector<int> fieldOffsets{4, 12, 16, 21, 25, 27, 30, 36, 42, 46, 50, 56};
        forEachFuzzMutation(seed, 100, salt++, fieldOffsets, [&](const QByteArray &mutated, int index) {
            SCOPED_TRACE(index);
            {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                file.write(mutated);
            }
            TBrushContainer container;
            TBitmapBrush kept;
            kept.createRectangle(3, 2);
            ASSERT_NE(container.addEntry(kept), nullptr);
            const QString error = container.loadFromFile(path);
            if (error.isEmpty()) {
                EXPECT_LE(container.getNumberOfEntries(), TBrushContainer::maxEntries);
                EXPECT_FALSE(container.hasUnsavedChanges());
                for (int32_t i = 1; i < container.getNumberOfEntries(); ++i) {
                    const TBitmapBrush *brush = container.getEntry(i)->brush.get();
                    ASSERT_NE(brush, nullptr);
                    EXPECT_GE(brush->getFrameCount(), 1);
                }
            } else {
                ASSERT_EQ(container.getNumberOfEntries(), 2);
                EXPECT_EQ(container.getEntry(1)->brush->width(), 3);
                EXPECT_TRUE(container.hasUnsavedChanges());
            }
        });
    }
}

} // namespace
