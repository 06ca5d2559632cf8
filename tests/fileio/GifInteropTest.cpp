/*
 * Checks the GIF codec against other programs in both directions: frames written here are decoded
 * by outside tools and compared pixel by pixel, and files made by such tools are read here. Python
 * scripts answer with JSON that carries pixels as hex, the command-line tools with raw pixels or
 * text. Frame arrays and delay lists leave slot 0 unused, so a loop's k belongs to slot k + 1, and
 * delays are in milliseconds. expectSamePixels compares RGBA output; the three-byte pixels of
 * gif2rgb are compared in place.
 */
#include "fileio/Gif.h"

#include "ExternalTools.h"
#include "core/TextTable.h"
#include "image/Frame.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// Files written here are read by independent decoders (Pillow, ImageMagick, giflib), and files
// they write are read here; pixels, palettes, delays and loop counts must agree. The tools are
// called by their full paths, since other copies may come first on PATH.

namespace {

using namespace externalTools;

// owned keeps the frames alive and array lists the same frames as raw pointers, so array must not
// be used after this object is gone. Each frame is a separate allocation, so the reference add
// returns stays valid while the vectors grow.
struct TFrames {
    std::vector<std::unique_ptr<TFrame>> owned;
    TFrameArray array{nullptr};
    TFrame &add(int w, int h)
    {
        owned.push_back(std::make_unique<TFrame>());
        owned.back()->resize(w, h);
        array.push_back(owned.back().get());
        return *owned.back();
    }
};

// Three frames that change in part, each with its own 32-colour table.
void makeAnimation(TFrames &frames, bool sharedTable)
{
    for (int k = 0; k < 3; ++k) {
        TFrame &f = frames.add(23, 17);
        TRGBTable8 t{};
        // Blue tells the tables apart: entry 10 has 30, 70 and 110 in the three frames, or 10 in
        // each when shared. Entries from 32 on stay zero, and the pixels below do not reach them.
        for (int i = 0; i < 32; ++i)
            t[size_t(i)] = TRGBTableEntry{uint8_t(i * 8), uint8_t(255 - i * 5), uint8_t(sharedTable ? i : i * 3 + k * 40), 0};
        f.setPalette(&t, fpsOverrideBackup);
        // Columns 0 to 5 and rows 0 to 3 repeat in each frame, which gives an optimising writer
        // unchanged areas to leave out. At (3, 5) each frame has 15 % 7 = 1, while at (12, 5) the
        // frames k = 0 and k = 1 have 12 and 17.
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 23; ++x)
                f.setPixel(x, y, uint8_t(x > 5 + k * 4 && y > 3 ? (x + y * k) % 32 : (x * y) % 7));
    }
}

uint32_t rgbAt(const TFrame &frame, int x, int y)
{
    const TRGBTableEntry e = frame.getRgbTableEntry(frame.getPixel(x, y));
    return uint32_t(e.red) << 16 | uint32_t(e.green) << 8 | e.blue;
}

// Compares a frame with RGBA bytes; pixels of the transparent index must be clear there.
void expectSamePixels(const TFrame &frame, const QByteArray &rgba, int transparent, const char *what, int index)
{
    // The size is checked before the pointer arithmetic, which would otherwise run past the end of
    // a short answer.
    ASSERT_EQ(rgba.size(), qsizetype(frame.width()) * frame.height() * 4) << what << " frame " << index;
    // Mismatches are counted so that a wrong frame gives one failure and not hundreds.
    int wrong = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            const uint8_t *p = reinterpret_cast<const uint8_t *>(rgba.constData()) + (y * frame.width() + x) * 4;
            // The colour of a transparent pixel is ignored, but its alpha must be 0. A transparent
            // value of -1 switches this branch off, and each pixel must then be opaque.
            if (transparent >= 0 && frame.getPixel(x, y) == transparent) {
                wrong += p[3] != 0;
                continue;
            }
            const uint32_t other = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            wrong += p[3] != 255 || other != rgbAt(frame, x, y);
        }
    EXPECT_EQ(wrong, 0) << what << " frame " << index;
}

// Prints the loop count, or -1 without one, and each frame as Pillow composes it; hex is used
// because JSON cannot hold raw bytes.
const char *const pillowRead = R"(
import sys, json
from PIL import Image, ImageSequence
im = Image.open(sys.argv[1])
out = {"loop": im.info.get("loop", -1), "durations": [], "frames": []}
for f in ImageSequence.Iterator(im):
    out["durations"].append(f.info.get("duration", 0))
    out["frames"].append(f.convert("RGBA").tobytes().hex())
print(json.dumps(out))
)";

class GifInteropTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        initializeTextTable();
    }
    void TearDown() override { finalizeTextTable(); }
    QTemporaryDir dir;
};

TEST_F(GifInteropTest, OthersReadWhatKarvelloWrites)
{
    struct Case {
        const char *name;
        bool sharedTable, optimize, transparent;
    };
    const Case cases[] = {
        {"global", true, false, false},
        {"local", false, false, false},
        {"optimized", false, true, false},
        {"transparent", true, false, true},
    };
    // The file keeps hundredths: 120, 30 and 2000 ms are stored as 12, 3 and 200, the numbers
    // identify prints below.
    const std::vector<int32_t> delays{0, 120, 30, 2000};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TFrames frames;
        makeAnimation(frames, c.sharedTable);
        // Index 0 fills row 0 and column 0 of the pattern, so the transparent case has pixels to
        // test.
        const int transparent = c.transparent ? 0 : -1;
        const QString name = dir.filePath(QString("%1.gif").arg(c.name));
        TGIFAnimExport writer;
        ASSERT_TRUE(writer.save(name, frames.array, delays, 1, 3, c.transparent, transparent, 4, true, c.optimize,
                                c.sharedTable)
                        .isEmpty());

        QJsonObject pillow;
        ASSERT_TRUE(runPython(pillowRead, {name}, pillow));
        EXPECT_EQ(pillow["loop"].toInt(), 4);
        const QJsonArray durations = pillow["durations"].toArray();
        const QJsonArray pictures = pillow["frames"].toArray();
        ASSERT_EQ(pictures.size(), 3);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(durations[k].toInt(), delays[size_t(k + 1)] / 10 * 10);
            // Pillow shows the first frame's transparent pixels clear, and composes later ones.
            expectSamePixels(*frames.array[size_t(k + 1)], QByteArray::fromHex(pictures[k].toString().toLatin1()),
                             transparent, "Pillow", k + 1);
        }

        QByteArray rgba, info;
        // Coalescing turns partial frames into full pictures, so the output splits into equal
        // pieces of 23 * 17 * 4 = 1564 bytes.
        ASSERT_TRUE(runTool(convert, {name, "-coalesce", "rgba:-"}, "imagemagick", rgba));
        const qsizetype frameBytes = 23 * 17 * 4;
        ASSERT_EQ(rgba.size(), frameBytes * 3);
        for (int k = 0; k < 3; ++k)
            expectSamePixels(*frames.array[size_t(k + 1)], rgba.mid(k * frameBytes, frameBytes), transparent,
                             "ImageMagick", k + 1);
        ASSERT_TRUE(runTool(identify, {"-format", "%T ", name}, "imagemagick", info));
        EXPECT_EQ(info, QByteArray("12 3 200 "));
    }

    // giflib's decoder on a single image.
    TFrames one;
    makeAnimation(one, true);
    const QString single = dir.filePath("single.gif");
    TGIFAnimExport writer;
    // Saves frame 2 alone, with an empty delay list; the comparison below therefore takes
    // array[2].
    ASSERT_TRUE(writer.save(single, one.array, {}, 2, 2, false, -1, 0, false, false, true).isEmpty());
    const QString rgbName = dir.filePath("single.rgb");
    QByteArray ignored;
    ASSERT_TRUE(runTool(gif2rgb, {"-1", "-o", rgbName, single}, "giflib-tools", ignored));
    QFile rgbFile(rgbName);
    ASSERT_TRUE(rgbFile.open(QIODevice::ReadOnly));
    const QByteArray rgb = rgbFile.readAll();
    ASSERT_EQ(rgb.size(), 23 * 17 * 3);
    int wrong = 0;
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 23; ++x) {
            const uint8_t *p = reinterpret_cast<const uint8_t *>(rgb.constData()) + (y * 23 + x) * 3;
            wrong += (uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]) != rgbAt(*one.array[2], x, y);
        }
    EXPECT_EQ(wrong, 0);
}

// frames counts from 0 and delays from 1: frames[k] goes with delays[k + 1].
struct TRead {
    QString error;
    int32_t n = 0, w = 0, h = 0, t = -1;
    int32_t loops = -1;
    std::vector<std::unique_ptr<TFrame>> frames;
    std::vector<int32_t> delays = std::vector<int32_t>(10000, 0);
};

TRead readGif(const QString &name)
{
    TRead r;
    TGIF gif;
    gif.getInfo(name, r.n, r.w, r.h, r.t, r.error);
    r.loops = gif.loopCount();
    // After an error the count is not used and no frames are made; loops is filled in either case.
    if (!r.error.isEmpty())
        return r;
    TFrameArray array{nullptr};
    for (int k = 0; k < r.n; ++k) {
        r.frames.push_back(std::make_unique<TFrame>());
        array.push_back(r.frames.back().get());
    }
    gif.processFrames(name, 1, r.n, array, r.delays, r.error);
    return r;
}

// The four palettes differ and the patterned area widens from frame to frame, so one shared table
// would not do. The script prints the source pictures, not a decoding of the file it saved.
const char *const pillowWrite = R"(
import sys, json
from PIL import Image
frames = []
for k in range(4):
    im = Image.new("P", (19, 13))
    pal = []
    for i in range(64):
        pal += [(i * 4 + k * 30) % 256, (i * 9) % 256, (200 - i * 3 + k * 11) % 256]
    im.putpalette(pal)
    im.putdata([((x * 3 + y) % 64) if (x < 6 + k * 3 or y > 8) else ((x ^ y) + k) % 64 for y in range(13) for x in range(19)])
    frames.append(im)
frames[0].save(sys.argv[1], save_all=True, append_images=frames[1:], duration=[80, 150, 60, 1000], loop=5)
print(json.dumps({"frames": [f.convert("RGBA").tobytes().hex() for f in frames]}))
)";

TEST_F(GifInteropTest, KarvelloReadsWhatOthersWrite)
{
    // Pillow: per-frame tables, cropped changes.
    const QString fromPillow = dir.filePath("pillow.gif");
    QJsonObject pillow;
    ASSERT_TRUE(runPython(pillowWrite, {fromPillow}, pillow));
    TRead r = readGif(fromPillow);
    ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    ASSERT_EQ(r.n, 4);
    EXPECT_EQ(r.loops, 5);
    const int expectedDelays[] = {80, 150, 60, 1000};
    const QJsonArray pictures = pillow["frames"].toArray();
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(r.delays[size_t(k + 1)], expectedDelays[k]);
        // The -1 asks for full opacity: transparency used inside the file to skip unchanged pixels
        // must be gone once the frames are composed.
        expectSamePixels(*r.frames[size_t(k)], QByteArray::fromHex(pictures[k].toString().toLatin1()), -1, "Pillow",
                         k + 1);
    }

    // ImageMagick: an optimised, interlaced animation (transparency, disposal, cropped frames),
    // compared with its own composed frames.
    const QString fromMagick = dir.filePath("magick.gif");
    QByteArray ignored, rgba;
    ASSERT_TRUE(runTool(convert,
                        {"-size", "21x15", "-delay", "7", "gradient:red-blue", "-delay", "25",
                         "(", "gradient:red-blue", "-fill", "yellow", "-draw", "rectangle 3,4 9,8", ")",
                         "(", "gradient:red-blue", "-fill", "green", "-draw", "rectangle 12,2 16,12", ")",
                         "-loop", "3", "-colors", "16", "-layers", "Optimize", "-interlace", "GIF", fromMagick},
                        "imagemagick", ignored));
    // The reference is ImageMagick's decoding of its own file, since reducing to 16 colours may
    // change the drawn ones.
    ASSERT_TRUE(runTool(convert, {fromMagick, "-coalesce", "rgba:-"}, "imagemagick", rgba));
    r = readGif(fromMagick);
    ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    ASSERT_EQ(r.n, 3);
    EXPECT_EQ(r.loops, 2); // ImageMagick stores its play count less one (Pillow reads 2 as well)
    // The -delay option counts hundredths, so 7 becomes 70 ms and 25 becomes 250 ms.
    EXPECT_EQ(r.delays[1], 70);
    EXPECT_EQ(r.delays[2], 250);
    const qsizetype frameBytes = 21 * 15 * 4;
    ASSERT_EQ(rgba.size(), frameBytes * 3);
    for (int k = 0; k < 3; ++k) {
        // Clear areas of the composed picture hold the transparent index here.
        const TFrame &f = *r.frames[size_t(k)];
        expectSamePixels(f, rgba.mid(k * frameBytes, frameBytes), r.t, "ImageMagick", k + 1);
    }
}

} // namespace
