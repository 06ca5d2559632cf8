// The FLC packet decoders against a plain byte-at-a-time model of the format: random packets of
// every size, rows that run past the file width and past a narrower target frame, and rows at
// the end of a chunk, where the decoders must take their checked path.
#include "fileio/Flic.h"

#include "FuzzSmoke.h"

#include "image/Frame.h"
#include "image/FrameContainer.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "ProcessorLevels.h"

#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

// Writes the low byte first and drops anything above 16 bits: 0xF1FA becomes FA F1.
void putLe16(QByteArray &out, uint32_t v)
{
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}

void putLe32(QByteArray &out, uint32_t v)
{
    putLe16(out, v & 0xFFFF);
    putLe16(out, v >> 16);
}

// The pixels the decoders should produce: the file's full width and height, each frame starting
// as a copy of the one before.
struct TModel {
    // Also the row stride of pixels, so a pixel is found at y * width + x whatever the size of the
    // target frame.
    int32_t width;
    int32_t height;
    std::vector<uint8_t> pixels;

    // Drops pixels outside the picture. Without the test on x, a run reaching x = 301 in row 0 of
    // a 301-wide file would land on the first pixel of row 1.
    void put(int64_t x, int32_t y, uint8_t value)
    {
        if (x >= 0 && x < width && y >= 0 && y < height)
            pixels[size_t(y) * size_t(width) + size_t(x)] = value;
    }
};

// A packet count byte that favours the short packets real coders write, but reaches +-127.
int32_t randomCount(TFuzzRandom &random)
{
    // Three times in four the magnitude is 1 to 6, otherwise 1 to 127. One count in five is zero,
    // and the rest are split evenly between positive and negative.
    const int32_t magnitude = random.below(4) == 0 ? 1 + random.below(127) : 1 + random.below(6);
    const int32_t kind = random.below(5);
    return kind == 0 ? 0 : (kind <= 2 ? magnitude : -magnitude);
}

// Skips mostly short; now and then one that carries the row past its end.
int32_t randomSkip(TFuzzRandom &random) { return random.below(8) == 0 ? random.below(256) : random.below(6); }

// Stores every pixel uncompressed, so the model afterwards does not depend on what it held before.
// That makes it fit to start a file.
QByteArray copyChunk(TModel &model, TFuzzRandom &random)
{
    QByteArray payload;
    for (int32_t y = 0; y < model.height; ++y)
        for (int32_t x = 0; x < model.width; ++x) {
            const uint8_t v = uint8_t(random.below(256));
            payload += char(v);
            model.put(x, y, v);
        }
    return payload;
}

// Builds a delta chunk of 16-bit words and applies it to the model at the same time. Each row has
// a packet count, and each packet a skip in pixels and a signed count of words.
QByteArray wordDeltaChunk(TModel &model, TFuzzRandom &random)
{
    QByteArray payload;
    putLe16(payload, uint32_t(model.height));
    for (int32_t y = 0; y < model.height; ++y) {
        const int32_t packets = random.below(40);
        // Below 40, so the top bits are clear and the word reads as a packet count, not as a line
        // skip or a last-pixel value.
        putLe16(payload, uint32_t(packets));
        int64_t x = 0;
        for (int32_t p = 0; p < packets; ++p) {
            const int32_t skip = randomSkip(random);
            const int32_t count = randomCount(random);
            payload += char(skip);
            payload += char(int8_t(count));
            x += skip;
            if (count > 0) {
                // A positive count is followed by that many literal words, so 2 * count bytes. All
                // of them go into the payload even where the row has ended, because a decoder must
                // still step over them to find the next packet.
                for (int32_t i = 0; i < 2 * count; ++i, ++x) {
                    const uint8_t v = uint8_t(random.below(256));
                    payload += char(v);
                    model.put(x, y, v);
                }
            } else if (count < 0) {
                const uint8_t a = uint8_t(random.below(256));
                const uint8_t b = uint8_t(random.below(256));
                payload += char(a);
                payload += char(b);
                // A negative count repeats one word: -3 at x = 10 puts a at 10, 12 and 14 and b at
                // 11, 13 and 15. A word starting at x = 300 of a 301-wide row sets only a.
                for (int32_t i = 0; i < -count; ++i, x += 2) {
                    model.put(x, y, a);
                    model.put(x + 1, y, b);
                }
            }
        }
    }
    return payload;
}

// The byte-oriented delta: the first changed line (0) and the number of lines, then for each row a
// packet count of one byte. Signs mean the same as in the word delta, but counts are in bytes: 3
// is followed by three literal bytes, -3 by one byte to repeat.
QByteArray byteDeltaChunk(TModel &model, TFuzzRandom &random)
{
    QByteArray payload;
    putLe16(payload, 0);
    putLe16(payload, uint32_t(model.height));
    for (int32_t y = 0; y < model.height; ++y) {
        const int32_t packets = random.below(40);
        payload += char(packets);
        int64_t x = 0;
        for (int32_t p = 0; p < packets; ++p) {
            const int32_t skip = randomSkip(random);
            const int32_t size = randomCount(random);
            payload += char(skip);
            payload += char(int8_t(size));
            x += skip;
            if (size > 0) {
                for (int32_t i = 0; i < size; ++i, ++x) {
                    const uint8_t v = uint8_t(random.below(256));
                    payload += char(v);
                    model.put(x, y, v);
                }
            } else if (size < 0) {
                const uint8_t v = uint8_t(random.below(256));
                payload += char(v);
                for (int32_t i = 0; i < -size; ++i, ++x)
                    model.put(x, y, v);
            }
        }
    }
    return payload;
}

// Here the signs are the other way round from the delta chunks: a positive count repeats one byte,
// a negative one is followed by literal bytes.
QByteArray byteRunChunk(TModel &model, TFuzzRandom &random)
{
    QByteArray payload;
    for (int32_t y = 0; y < model.height; ++y) {
        payload += char(0); // the FLC packet count, which readers ignore
        int64_t x = 0;
        // A row has no usable packet count, so it ends when its width is covered. The last packet
        // may overshoot: a run of 6 starting at x = 299 of 301 is written in full, and the model
        // keeps two pixels of it.
        while (x < model.width) {
            // A zero count is raised to 1, so that each packet moves x on.
            int32_t count = randomCount(random);
            if (count == 0)
                count = 1;
            payload += char(int8_t(count));
            if (count > 0) {
                const uint8_t v = uint8_t(random.below(256));
                payload += char(v);
                for (int32_t i = 0; i < count; ++i, ++x)
                    model.put(x, y, v);
            } else {
                for (int32_t i = 0; i < -count; ++i, ++x) {
                    const uint8_t v = uint8_t(random.below(256));
                    payload += char(v);
                    model.put(x, y, v);
                }
            }
        }
    }
    return payload;
}

// Wraps one sub-chunk as a whole frame: a 16-byte frame header (size, type 0xF1FA, chunk count, 8
// further bytes) and a 6-byte sub-chunk header. Both sizes include their own header, so 6923 bytes
// of payload give 6929 for the sub-chunk and 6945 for the frame.
QByteArray frameChunk(uint16_t subType, const QByteArray &payload)
{
    QByteArray chunk;
    putLe32(chunk, uint32_t(16 + 6 + payload.size()));
    putLe16(chunk, 0xF1FA);
    putLe16(chunk, 1);
    chunk += QByteArray(8, 0);
    putLe32(chunk, uint32_t(6 + payload.size()));
    putLe16(chunk, subType);
    return chunk + payload;
}

// Every decoding test runs with each processor-feature level (the plain packet loop and the
// widest the processor has).
class FlicDecodeTest : public ::testing::TestWithParam<TProcessorFeatureLevel> {
protected:
    // The limit holds from here to TearDown, so readers made in the test body run under the level
    // given as the parameter.
    void SetUp() override { FLimit = std::make_unique<TProcessorLimitScope>(GetParam()); }
    void TearDown() override { FLimit.reset(); }

private:
    // Held by pointer because the scope has to start in SetUp and end in TearDown, not with the
    // fixture object.
    std::unique_ptr<TProcessorLimitScope> FLimit;
};

TEST_P(FlicDecodeTest, PacketDecodersMatchAPlainModelOfTheFormat)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("model.flc"));
    struct TTarget {
        const char *name;
        int32_t width;
        int32_t height;
    };
    // The file is 301 x 23: an odd width, so word runs end half-way through a word at the edge.
    const int32_t fileWidth = 301;
    const int32_t fileHeight = 23;
    const TTarget targets[] = {{"as large as the file", fileWidth, fileHeight},
                               {"narrower and shorter", 157, 20},
                               {"an odd width inside a word", 8, fileHeight}};
    // The seed fixes all random choices, so a failure reported for a seed can be repeated.
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        TFuzzRandom random(seed);
        TModel model{fileWidth, fileHeight, std::vector<uint8_t>(size_t(fileWidth) * fileHeight, 0)};
        std::vector<std::vector<uint8_t>> expected;
        // Each chunk builder changes the model as it writes its payload, so the copy taken right
        // after a chunk is the picture expected for that frame. Chunks must be appended in the
        // order they were built, since the delta frames rest on the pixels before them.
        QByteArray body = frameChunk(16, copyChunk(model, random));
        expected.push_back(model.pixels);
        body += frameChunk(7, wordDeltaChunk(model, random));
        expected.push_back(model.pixels);
        body += frameChunk(12, byteDeltaChunk(model, random));
        expected.push_back(model.pixels);
        body += frameChunk(15, byteRunChunk(model, random));
        expected.push_back(model.pixels);
        body += frameChunk(7, wordDeltaChunk(model, random));
        expected.push_back(model.pixels);

        QByteArray file;
        putLe32(file, uint32_t(128 + body.size()));
        putLe16(file, 0xAF12);
        putLe16(file, uint32_t(expected.size()));
        putLe16(file, uint32_t(fileWidth));
        putLe16(file, uint32_t(fileHeight));
        putLe16(file, 8);
        // The fields so far take 14 bytes; zeros fill the header up to 128, where the first frame
        // starts.
        file += QByteArray(128 - file.size(), 0);
        file += body;
        {
            QFile out(name);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // The enclosing block closes the file before any reader opens it.
            ASSERT_EQ(out.write(file), file.size());
        }

        for (const TTarget &target : targets) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", target " << target.name);
            TFlicReader reader;
            ASSERT_EQ(reader.readFileHeader(name), QString());
            TFrameContainer frames(false);
            // Every target gets as many frames as the file has; only width and height differ, so
            // the decoders have to clip rows and leave out lines.
            ASSERT_TRUE(frames.setDimensions(target.width, target.height, int32_t(expected.size())));
            frames.fillFrames(0);
            ASSERT_EQ(reader.readFrames(frames, 0, 0, nullptr), QString());
            for (size_t f = 0; f < expected.size(); ++f) {
                // Frames of the container count from 1, the expected pictures from 0.
                const TFrame &frame = *frames.getFrame(int32_t(f) + 1);
                // Differences are counted and reported once per frame, as a broken decoder could
                // otherwise print thousands of lines. The model is indexed with the file width,
                // not the target's: (2, 1) is at 303.
                int32_t mismatches = 0;
                for (int32_t y = 0; y < target.height; ++y)
                    for (int32_t x = 0; x < target.width; ++x)
                        if (frame.getPixel(x, y) != expected[f][size_t(y) * fileWidth + size_t(x)])
                            ++mismatches;
                EXPECT_EQ(mismatches, 0) << "frame " << f + 1;
            }
        }
    }
}

// A word delta that also skips lines and sets odd rows' last pixels, so that rows the decoder never
// writes must still come from the frame before.
QByteArray skippingWordDeltaChunk(int32_t width, int32_t height, TFuzzRandom &random)
{
    // The rows are collected apart because the chunk starts with a line count that is known only
    // at the end.
    QByteArray rows;
    int32_t lines = 0;
    for (int32_t y = 0; y < height;) {
        if (random.below(3) == 0) {
            const int32_t skip = 1 + random.below(4);
            // A skip is stored as a negative 16-bit word: 3 lines become 0xFFFD. It may carry y
            // past the height, which simply ends the loop.
            putLe16(rows, uint32_t(uint16_t(int16_t(-skip))));
            y += skip;
            continue;
        }
        // A word with only the upper of its two top bits set gives the value of the row's last
        // pixel in its low byte. It stands before the packet count and does not replace it.
        if (random.below(4) == 0)
            putLe16(rows, 0x8000u | random.below(256));
        const int32_t packets = random.below(6);
        putLe16(rows, uint32_t(packets));
        for (int32_t p = 0; p < packets; ++p) {
            const int32_t count = randomCount(random);
            rows += char(randomSkip(random));
            rows += char(int8_t(count));
            // The data must match the count: 2 * count bytes for literal words, one word of 2
            // bytes for a repeat, nothing for zero.
            for (int32_t i = 0; i < (count > 0 ? 2 * count : count < 0 ? 2 : 0); ++i)
                rows += char(random.below(256));
        }
        // Counts only rows with a packet count of their own, an empty one included. Skipped lines
        // are not part of the chunk's line count.
        ++lines;
        ++y;
    }
    (void)width;
    QByteArray payload;
    putLe16(payload, uint32_t(lines));
    return payload + rows;
}

// One palette packet with a skip and a count, then three bytes per colour.
QByteArray colorChunk(TFuzzRandom &random)
{
    QByteArray payload;
    putLe16(payload, 1);
    payload += char(random.below(200));
    payload += char(random.below(40));
    // A count byte of 0 stands for 256 colours. Together with a skip of, say, 150 the packet then
    // runs past the end of the palette, which the reader has to cope with.
    const int32_t n = uint8_t(payload.back()) == 0 ? 256 : uint8_t(payload.back());
    for (int32_t i = 0; i < 3 * n; ++i)
        payload += char(random.below(256));
    return payload;
}

// Like frameChunk, but with several sub-chunks in one frame. The frame size covers its 16 bytes of
// header and all sub-chunks with theirs.
QByteArray multiChunkFrame(const std::vector<std::pair<uint16_t, QByteArray>> &chunks)
{
    QByteArray subChunks;
    for (const auto &[type, payload] : chunks) {
        putLe32(subChunks, uint32_t(6 + payload.size()));
        putLe16(subChunks, type);
        subChunks += payload;
    }
    QByteArray frame;
    putLe32(frame, uint32_t(16 + subChunks.size()));
    putLe16(frame, 0xF1FA);
    putLe16(frame, uint32_t(chunks.size()));
    frame += QByteArray(8, 0);
    return frame + subChunks;
}

// Puts the 128-byte file header before the frames. The stored file size is taken from the body as
// passed, so it also fits a body that was cut short.
QByteArray flcFile(int32_t width, int32_t height, int32_t frames, const QByteArray &body)
{
    QByteArray file;
    putLe32(file, uint32_t(128 + body.size()));
    putLe16(file, 0xAF12);
    putLe16(file, uint32_t(frames));
    putLe16(file, uint32_t(width));
    putLe16(file, uint32_t(height));
    putLe16(file, 8);
    file += QByteArray(128 - file.size(), 0);
    return file + body;
}

// True only if the file opened and took every byte. It is closed on return, so a reader can follow
// at once.
bool writeFile(const QString &name, const QByteArray &bytes)
{
    QFile out(name);
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(bytes) == bytes.size();
}

// A frame after the first starts as a copy of the one before; the reader copies those pixels row
// by row as its decoding reaches them. The reference is a frame that already holds the pixels
// before (decoded as a file's first frame, which is not copied): every mix of chunks in a frame,
// and damaged or cut-off chunks, must give the same pixels, palettes and error.
TEST_P(FlicDecodeTest, FramesAfterTheFirstMatchACopyFollowedByTheDecoding)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString twoFrames = dir.filePath(QStringLiteral("two.flc"));
    const QString oneFrame = dir.filePath(QStringLiteral("one.flc"));
    const int32_t fileWidth = 77;
    const int32_t fileHeight = 19;
    struct TTarget {
        int32_t width;
        int32_t height;
    };
    // The file's own size, a smaller one that clips rows and lines, and a larger one of 83 x 22
    // with pixels that the file does not cover.
    const TTarget targets[] = {{fileWidth, fileHeight}, {40, 11}, {fileWidth + 6, fileHeight + 3}};
    // The word delta is listed twice to be picked twice as often, because it has two generators.
    const uint16_t kinds[] = {4, 7, 7, 12, 13, 15, 16};
    int32_t errors = 0;
    for (uint32_t seed = 1; seed <= 80; ++seed) {
        TFuzzRandom random(seed);
        // The generators need a model to draw into, but its pixels are not compared here; the
        // expected picture comes from a second decoding.
        TModel scratch{fileWidth, fileHeight, std::vector<uint8_t>(size_t(fileWidth) * fileHeight, 0)};
        const QByteArray first = frameChunk(16, copyChunk(scratch, random));
        std::vector<std::pair<uint16_t, QByteArray>> chunks;
        const int32_t count = 1 + random.below(3);
        for (int32_t c = 0; c < count; ++c) {
            const uint16_t kind = kinds[random.below(std::size(kinds))];
            QByteArray payload;
            switch (kind) {
            case 4: payload = colorChunk(random); break;
            case 7:
                payload = random.below(2) ? skippingWordDeltaChunk(fileWidth, fileHeight, random)
                                          : wordDeltaChunk(scratch, random);
                break;
            case 12: payload = byteDeltaChunk(scratch, random); break;
            case 15: payload = byteRunChunk(scratch, random); break;
            case 16: payload = copyChunk(scratch, random); break;
            default: break; // 13: black, no payload
            }
            chunks.emplace_back(kind, payload);
        }
        // A frame can mix up to three chunks of any kind, so one that sets a few pixels may be
        // followed by one that fills the whole picture, or the other way round.
        QByteArray second = multiChunkFrame(chunks);
        // Damage: a few changed bytes past the headers, or the file cut off inside the frame.
        const uint32_t damage = random.below(3);
        if (damage == 1)
            for (int32_t i = 0; i < 3; ++i)
                second[22 + random.below(uint32_t(std::max<qsizetype>(second.size() - 22, 1)))] =
                    char(random.below(256));
        // Keeps the 22 bytes of the frame header and the first sub-chunk header. The sizes in them
        // still name the full length, so the reader runs out of data inside the frame. The maximum
        // keeps the argument of below above zero when there is no payload.
        if (damage == 2)
            second.truncate(22 + random.below(uint32_t(std::max<qsizetype>(second.size() - 22, 1))));
        // The same second frame goes into both files, damage included: behind a full first frame
        // in one, and alone as the first frame in the other.
        ASSERT_TRUE(writeFile(twoFrames, flcFile(fileWidth, fileHeight, 2, first + second)));
        ASSERT_TRUE(writeFile(oneFrame, flcFile(fileWidth, fileHeight, 1, second)));

        for (const TTarget &target : targets) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", target " << target.width << "x"
                                            << target.height);
            TFlicReader reader;
            ASSERT_EQ(reader.readFileHeader(twoFrames), QString());
            TFrameContainer frames(false);
            ASSERT_TRUE(frames.setDimensions(target.width, target.height, 2));
            // A value other than 0, so that pixels left untouched or wrongly cleared differ from
            // black.
            frames.fillFrames(0x5A);
            // The error is kept, not asserted empty, because damaged files are meant to fail.
            // Counting it shows later that enough of them did.
            const QString error = reader.readFrames(frames, 0, 0, nullptr);
            errors += !error.isEmpty();

            // The reference: the second frame decoded onto a copy of the first.
            TFlicReader plain;
            ASSERT_EQ(plain.readFileHeader(oneFrame), QString());
            TFrameContainer reference(false);
            ASSERT_TRUE(reference.setDimensions(target.width, target.height, 1));
            // The reference starts from the first frame as it was decoded into this target, so
            // clipping and the area outside the file are already in it.
            frames.getFrame(1)->copyTo(reference.getFrame(1));
            // Both ways must end with the same text, whether that is an error or empty.
            EXPECT_EQ(plain.readFrames(reference, 0, 0, nullptr), error);

            const TFrame &got = *frames.getFrame(2);
            const TFrame &want = *reference.getFrame(1);
            EXPECT_EQ(std::memcmp(got.getRgbTablePtr(), want.getRgbTablePtr(), sizeof(TRGBTable8)), 0);
            EXPECT_EQ(std::memcmp(got.getBackupRgbTablePtr(), want.getBackupRgbTablePtr(), sizeof(TRGBTable8)), 0);
            // Compares the picture memory as one block of width x height bytes, including the
            // pixels outside the file in the larger target.
            EXPECT_EQ(std::memcmp(got.Picture.Address(), want.Picture.Address(),
                                  size_t(target.width) * size_t(target.height)),
                      0);
        }
    }
    // The damage really reached the decoders' error paths.
    EXPECT_GT(errors, 10);
}

// Runs both tests once for each processor level in allProcessorLevels.
INSTANTIATE_TEST_SUITE_P(Instructions, FlicDecodeTest,
                         ::testing::ValuesIn(allProcessorLevels),
                         [](const ::testing::TestParamInfo<TProcessorFeatureLevel> &info) {
                             // The level's name becomes part of the test name, so it has to be
                             // unique and made of characters that GoogleTest allows there:
                             // letters, digits and underscores.
                             return std::string(processorFeatureLevelName(info.param));
                         });

} // namespace
