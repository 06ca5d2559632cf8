#include "fileio/StencilFileAccessor.h"

#include "core/BooleanMap.h"
#include "core/TextTable.h"

#include "FuzzSmoke.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <cstring>

namespace {

class StencilFuzzSmokeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        initializeTextTable();
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override { finalizeTextTable(); }

    QString writeInput(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(file.write(bytes), bytes.size());
        return path;
    }

    static QByteArray seed(const char *relative)
    {
        return readFuzzSeed(QStringLiteral(KARVELLO_TEST_DATA_DIR "/fuzz/") + relative);
    }

    QTemporaryDir dir;
};

// A stencil file is taken only whole: a damaged copy either is exactly 256 bytes and comes back
// as it is, or is refused and leaves the caller's table alone.
TEST_F(StencilFuzzSmokeTest, DamagedStencilFilesAreTakenWholeOrNotAtAll)
{
    const QByteArray original = seed("fuzz_stencil/pattern.stn");
    ASSERT_EQ(original.size(), TStencilFileAccessor::stencilFileSize);
    forEachFuzzMutation(original, 300, 7, {0, 128, 252, 255}, [&](const QByteArray &mutated, int index) {
        SCOPED_TRACE(index);
        const QString path = writeInput(QStringLiteral("input.stn"), mutated);
        std::array<uint8_t, TStencilFileAccessor::stencilFileSize> table;
        table.fill(0xA5);
        TStencilFileAccessor accessor;
        QString error;
        accessor.load(table.data(), path, error);
        if (mutated.size() == TStencilFileAccessor::stencilFileSize) {
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            EXPECT_EQ(std::memcmp(table.data(), mutated.constData(), table.size()), 0);
        } else {
            EXPECT_FALSE(error.isEmpty());
            for (const uint8_t b : table)
                ASSERT_EQ(b, 0xA5);
        }
    });
}

// Damaged selection files either load a map within the side limit that survives a save and a
// second load unchanged, or give an error and hold no selection (the sanitizers watch the reads).
TEST_F(StencilFuzzSmokeTest, DamagedSelectionFilesGiveErrorsOrSoundMaps)
{
    struct Seed {
        const char *file;
        int32_t width;
        int32_t height;
    };
    const Seed seeds[] = {
        {"fuzz_selection/bottom-up.sel", 13, 5},
        {"fuzz_selection/top-down.sel", 33, 3},
        {"fuzz_selection/core-header.sel", 8, 4},
    };
    // File size, data offset, header size, width, height, planes, bit count, compression, image
    // size; in the core header width and height sit at 18 and 20.
    const std::vector<int> fieldOffsets{2, 10, 14, 18, 20, 22, 24, 26, 28, 30, 34};
    uint32_t salt = 31;
    int loadedCount = 0;
    int refusedCount = 0;
    for (const Seed &s : seeds) {
        SCOPED_TRACE(s.file);
        const QByteArray original = seed(s.file);
        ASSERT_FALSE(original.isEmpty());
        {
            // The seed itself is a good file, or the mutations below would test nothing.
            TSelectionFileAccessor accessor;
            ASSERT_TRUE(accessor.loadFromFile(writeInput(QStringLiteral("seed.sel"), original)))
                << accessor.lastError().toStdString();
            EXPECT_EQ(accessor.selection()->width(), s.width);
            EXPECT_EQ(accessor.selection()->height(), s.height);
        }
        forEachFuzzMutation(original, 300, salt++, fieldOffsets, [&](const QByteArray &mutated, int index) {
            SCOPED_TRACE(index);
            TSelectionFileAccessor accessor;
            if (!accessor.loadFromFile(writeInput(QStringLiteral("input.sel"), mutated))) {
                ++refusedCount;
                EXPECT_FALSE(accessor.lastError().isEmpty());
                EXPECT_EQ(accessor.selection(), nullptr);
                return;
            }
            ++loadedCount;
            const TBooleanMap *map = accessor.selection();
            ASSERT_NE(map, nullptr);
            ASSERT_GE(map->width(), 1);
            ASSERT_GE(map->height(), 1);
            ASSERT_LE(map->width(), TSelectionFileAccessor::maxSelectionFileSide);
            ASSERT_LE(map->height(), TSelectionFileAccessor::maxSelectionFileSide);
            if (int64_t(map->width()) * map->height() > (1 << 20))
                return;
            const QString copy = dir.filePath(QStringLiteral("copy.sel"));
            ASSERT_TRUE(accessor.saveToFile(copy)) << accessor.lastError().toStdString();
            TSelectionFileAccessor again;
            ASSERT_TRUE(again.loadFromFile(copy)) << again.lastError().toStdString();
            EXPECT_TRUE(again.selection()->equalsOther(*accessor.selection()));
        });
    }
    // Both outcomes occurred, so the mutations reached past the first header check.
    EXPECT_GT(loadedCount, 0);
    EXPECT_GT(refusedCount, 0);
}

} // namespace
