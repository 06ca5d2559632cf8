/*
 * Feeds damaged copies of five sample palettes to the palette readers and checks that each load's
 * result agrees with its error text. For each seed the mutated bytes go into one scratch file, and
 * all five accessors then load that file, not just the one made for its format. The accessors live
 * through the whole run, so a load also meets whatever state the load before it left behind.
 */
#include "fileio/PaletteFileAccessor.h"

#include "core/TextTable.h"

#include "FuzzSmoke.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

// Every palette reader meets damaged copies of every seed: each load ends with true, or with
// false and an error text, and never reads or writes outside its buffers (the sanitizers watch).
TEST(PaletteFuzzSmokeTest, DamagedPaletteFilesGiveErrorsNotCrashes)
{
    initializeTextTable();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<std::unique_ptr<TPaletteFileAccessor>> accessors;
    accessors.push_back(std::make_unique<TRGBPaletteFileAccessor>());
    accessors.push_back(std::make_unique<TRGB555PaletteFileAccessor>());
    accessors.push_back(std::make_unique<TMSPaletteFileAccessor>());
    accessors.push_back(std::make_unique<TGimpPaletteFileAccessor>());
    accessors.push_back(std::make_unique<TJascPaletteFileAccessor>());

    struct Seed {
        const char *file;
        std::vector<int> fieldOffsets;
    };
    const Seed seeds[] = {
        {"palette-rgb.pal", {}},
        {"palette-rgb555.pal", {}},
        {"palette-riff.pal", {4, 8, 16, 20, 22, 23}},
        {"palette-gimp.gpl", {}},
        {"palette-jasc.pal", {}},
    };
    const QString fuzzFile = dir.filePath(QStringLiteral("fuzz"));
    // Goes up by one per seed, so the five seeds are mutated with the salts 1 to 5.
    uint32_t salt = 1;
    for (const Seed &seed : seeds) {
        SCOPED_TRACE(seed.file);
        const QByteArray bytes = readFuzzSeed(QStringLiteral(KARVELLO_TEST_DATA_DIR "/fileio/") + seed.file);
        ASSERT_FALSE(bytes.isEmpty());
        forEachFuzzMutation(bytes, 200, salt++, seed.fieldOffsets, [&](const QByteArray &mutated, int index) {
            SCOPED_TRACE(index);
            QFile file(fuzzFile);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(file.write(mutated), mutated.size());
            // Closing flushes the buffered bytes; the accessors open the file by name and could
            // otherwise see it empty or cut short.
            file.close();
            for (const auto &accessor : accessors) {
                TRGBTable8 palette{};
                const bool loaded = accessor->loadFromFile(fuzzFile, palette);
                // This also requires a successful load to clear the error text of an earlier
                // failed one, since the accessor is reused.
                EXPECT_EQ(loaded, accessor->lastError().isEmpty()) << accessor->getFileTypeId().toStdString();
            }
        });
    }
    finalizeTextTable();
}

} // namespace
