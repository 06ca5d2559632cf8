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

#include <vector>

namespace {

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
    int32_t width;
    int32_t height;
    std::vector<uint8_t> pixels;

    void put(int64_t x, int32_t y, uint8_t value)
    {
        if (x >= 0 && x < width && y >= 0 && y < height)
            pixels[size_t(y) * size_t(width) + size_t(x)] = value;
    }
};

// A packet count byte that favours the short packets real coders write, but reaches +-127.
int32_t randomCount(TFuzzRandom &random)
{
    const int32_t magnitude = random.below(4) == 0 ? 1 + random.below(127) : 1 + random.below(6);
    const int32_t kind = random.below(5);
    return kind == 0 ? 0 : (kind <= 2 ? magnitude : -magnitude);
}

// Skips mostly short; now and then one that carries the row past its end.
int32_t randomSkip(TFuzzRandom &random) { return random.below(8) == 0 ? random.below(256) : random.below(6); }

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

QByteArray wordDeltaChunk(TModel &model, TFuzzRandom &random)
{
    QByteArray payload;
    putLe16(payload, uint32_t(model.height));
    for (int32_t y = 0; y < model.height; ++y) {
        const int32_t packets = random.below(40);
        putLe16(payload, uint32_t(packets));
        int64_t x = 0;
        for (int32_t p = 0; p < packets; ++p) {
            const int32_t skip = randomSkip(random);
            const int32_t count = randomCount(random);
            payload += char(skip);
            payload += char(int8_t(count));
            x += skip;
            if (count > 0) {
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
                for (int32_t i = 0; i < -count; ++i, x += 2) {
                    model.put(x, y, a);
                    model.put(x + 1, y, b);
                }
            }
        }
    }
    return payload;
}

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

QByteArray byteRunChunk(TModel &model, TFuzzRandom &random)
{
    QByteArray payload;
    for (int32_t y = 0; y < model.height; ++y) {
        payload += char(0); // the FLC packet count, which readers ignore
        int64_t x = 0;
        while (x < model.width) {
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

TEST(FlicDecodeTest, PacketDecodersMatchAPlainModelOfTheFormat)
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
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        TFuzzRandom random(seed);
        TModel model{fileWidth, fileHeight, std::vector<uint8_t>(size_t(fileWidth) * fileHeight, 0)};
        std::vector<std::vector<uint8_t>> expected;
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
        file += QByteArray(128 - file.size(), 0);
        file += body;
        {
            QFile out(name);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(out.write(file), file.size());
        }

        for (const TTarget &target : targets) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", target " << target.name);
            TFlicReader reader;
            ASSERT_EQ(reader.readFileHeader(name), QString());
            TFrameContainer frames(false);
            ASSERT_TRUE(frames.setDimensions(target.width, target.height, int32_t(expected.size())));
            frames.fillFrames(0);
            ASSERT_EQ(reader.readFrames(frames, 0, 0, nullptr), QString());
            for (size_t f = 0; f < expected.size(); ++f) {
                const TFrame &frame = *frames.getFrame(int32_t(f) + 1);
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

} // namespace
