#include "fileio/Gif.h"

#include "core/TextTable.h"
#include "image/Frame.h"

#include "FuzzSmoke.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Damaged copies of the GIF seeds go through the reader as the accessors drive it (frame count
// and size first, then the frames): each ends with success or the error text, and never reads or
// writes outside its buffers (the sanitizers watch).
TEST(GifFuzzSmokeTest, DamagedGifFilesGiveErrorsNotCrashes)
{
    initializeTextTable();
    const QString invalid = getTextValue("STRING_CONST.001B");
    const QString tooLarge = getTextValueWithArgs("STRING_CONST.imageio.error.tooLarge", {"32768"});
    // Screen size, packed byte, then the first image descriptor's fields in the small seeds.
    const std::vector<int> fieldOffsets{6, 8, 10, 11, 13, 16, 19, 22, 25, 28, 31, 34, 37, 40};
    uint32_t salt = 101;
    for (const char *seedName : {"anim-local.gif", "transparent.gif", "interlaced.gif"}) {
        SCOPED_TRACE(seedName);
        const QByteArray seed = readFuzzSeed(QStringLiteral(KARVELLO_TEST_DATA_DIR "/fileio/gif/") + seedName);
        ASSERT_FALSE(seed.isEmpty());
        forEachFuzzMutation(seed, 400, salt++, fieldOffsets, [&](const QByteArray &mutated, int index) {
            SCOPED_TRACE(index);
            TGIF gif;
            int32_t n = 0, w = 0, h = 0, t = -1;
            QString error;
            gif.getInfoFromData(mutated, n, w, h, t, error);
            if (!error.isEmpty()) {
                EXPECT_TRUE(error == invalid || error == tooLarge) << error.toStdString();
                return;
            }
            EXPECT_GE(n, 0);
            EXPECT_TRUE(w >= 1 && w <= TFrame::maxFrameSize && h >= 1 && h <= TFrame::maxFrameSize);
            // The caller decides how much memory frames may take; keep the smoke test small.
            if (int64_t(w) * h > 1 << 20)
                return;
            const int frames = std::min(std::max(n, 1), 8);
            std::vector<std::unique_ptr<TFrame>> owned;
            TFrameArray array{nullptr};
            for (int k = 0; k < frames; ++k) {
                owned.push_back(std::make_unique<TFrame>());
                array.push_back(owned.back().get());
            }
            std::vector<int32_t> delays(size_t(frames) + 1, 0);
            gif.processFramesFromData(mutated, 1, frames, array, delays, error);
            EXPECT_TRUE(error.isEmpty() || error == invalid) << error.toStdString();
            for (const auto &f : owned)
                EXPECT_TRUE(f->width() == 4 || (f->width() == w && f->height() == h));
        });
    }
    finalizeTextTable();
}

} // namespace
