// The installed video encoders take the caller's picture as it is: rows packed tightly, the last
// one ending where the caller's memory ends.

#include "platform/VideoCodec.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace {

uint32_t code(const char *fourCC)
{
    return uint32_t(uint8_t(fourCC[0])) | uint32_t(uint8_t(fourCC[1])) << 8 | uint32_t(uint8_t(fourCC[2])) << 16 |
           uint32_t(uint8_t(fourCC[3])) << 24;
}

// Bytes that end where a page no one may touch begins: a read past them stops the program.
class TGuardedBytes {
public:
    explicit TGuardedBytes(size_t size)
    {
        const auto page = size_t(sysconf(_SC_PAGESIZE));
        FPages = (size + page - 1) / page * page + page;
        void *block = mmap(nullptr, FPages, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            return;
        FBlock = static_cast<uint8_t *>(block);
        mprotect(FBlock + FPages - page, page, PROT_NONE);
        FBytes = FBlock + FPages - page - size;
    }
    ~TGuardedBytes()
    {
        if (FBlock)
            munmap(FBlock, FPages);
    }
    TGuardedBytes(const TGuardedBytes &) = delete;
    TGuardedBytes &operator=(const TGuardedBytes &) = delete;
    uint8_t *data() const { return FBytes; }

private:
    uint8_t *FBlock = nullptr;
    uint8_t *FBytes = nullptr;
    size_t FPages = 0;
};

// Widths whose rows are no multiple of the converter's groups of pixels; rows from the top and
// from the bottom (as an AVI frame buffer holds them).
TEST(VideoEncoderTest, ReadsNothingPastTheCallersPicture)
{
    int encoders = 0;
    for (const char *fourCC : {"FFV1", "HFYU", "FMP4", "MJPG", "MSVC"}) {
        if (!TVideoEncoder::canEncode(code(fourCC)))
            continue;
        ++encoders;
        for (const int32_t width : {5, 34, 61}) {
            for (const bool bottomUp : {false, true}) {
                SCOPED_TRACE(testing::Message() << fourCC << ", " << width << " wide" << (bottomUp ? ", bottom up" : ""));
                constexpr int32_t height = 18;
                TVideoEncoderSettings settings;
                settings.fourCC = code(fourCC);
                settings.width = width;
                settings.height = height;
                settings.framesPerSecond = 10;
                TVideoEncoder encoder;
                ASSERT_TRUE(encoder.open(settings));
                const int64_t stride = int64_t(width) * 3;
                TGuardedBytes picture(size_t(stride) * height);
                ASSERT_NE(picture.data(), nullptr);
                for (int64_t i = 0; i < stride * height; ++i)
                    picture.data()[i] = uint8_t(i * 7);
                // Bottom up: the first row handed over is the last in memory.
                const uint8_t *first = bottomUp ? picture.data() + stride * (height - 1) : picture.data();
                std::vector<TVideoEncoder::TPacket> packets;
                ASSERT_TRUE(encoder.encode(first, bottomUp ? -stride : stride, packets));
                ASSERT_TRUE(encoder.finish(packets));
                EXPECT_FALSE(packets.empty());
            }
        }
    }
    if (encoders == 0)
        GTEST_SKIP() << "the installed codec libraries have none of the encoders";
}

} // namespace
