/*
 * Checks the PCX, CUT, TGA and JPEG accessors against outside programs, in both directions where a
 * tool can write the format. A test writes a frame with an accessor, decodes the file with the
 * tools into TPicture, and counts pixels that differ from the frame. For the way back, the tools
 * encode a PPM, and what the project's code reads from their files is compared with another
 * decoder's result rather than with the source picture. The tests work in the fixture's temporary
 * directory; the TGA test also changes the global preference TgaCompressed, which the fixture
 * restores.
 */
#include "fileio/ImageFileAccessorCut.h"
#include "fileio/ImageFileAccessorJpg.h"
#include "fileio/ImageFileAccessorPcx.h"
#include "fileio/ImageFileAccessorTga.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include "ExternalTools.h"
#include "ImageFormatTestSupport.h"
#include "ProjectTestHome.h"
#include "TestFiles.h"
#include "core/Preferences.h"
#include "core/TextTable.h"
#include "image/Frame.h"

#include <memory>

// Files written here are read by independent decoders (Pillow, ImageMagick, netpbm, libjpeg-turbo's
// djpeg), and files they write are read here; pixels and alpha must agree. The tools are called by
// their full paths; a missing one fails naming its package.

namespace {

using namespace externalTools;
using namespace imageFormatTest;

// Only these six paths are set here; convert and identify, used further down, come in through the
// using directives above.
const char *const pcxtoppm = "/usr/bin/pcxtoppm";
const char *const ppmtopcx = "/usr/bin/ppmtopcx";
const char *const tgatoppm = "/usr/bin/tgatoppm";
const char *const pamtotga = "/usr/bin/pamtotga";
const char *const djpeg = "/usr/bin/djpeg";
const char *const cjpeg = "/usr/bin/cjpeg";

// A decoded picture: RGBA bytes, rows from the top.
struct TPicture {
    int width = 0;
    int height = 0;
    QByteArray rgba;
    // Packs a pixel as 0xRRGGBB, the layout rgbOf() gives for a frame, so the two compare
    // directly. x and y must lie inside the picture.
    uint32_t rgb(int x, int y) const
    {
        const auto *p = reinterpret_cast<const uint8_t *>(rgba.constData()) + (y * width + x) * 4;
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    // The cast matters where char is signed: without it an opaque 255 would come back as -1.
    int alpha(int x, int y) const { return uint8_t(rgba[(y * width + x) * 4 + 3]); }
};

// A netpbm picture (P5 grey or P6 colour, maxval 255) as RGBA.
bool parsePnm(const QByteArray &data, TPicture &picture)
{
    int pos = 0;
    // Skips blanks and comments running from # to the end of the line, then takes the characters
    // up to the next blank. It leaves pos on that blank. At the end of the data it returns an
    // empty token, which toInt() turns into 0.
    const auto token = [&]() {
        while (pos < data.size() && (data[pos] == ' ' || data[pos] == '\n' || data[pos] == '\r' || data[pos] == '\t' ||
                                     data[pos] == '#')) {
            if (data[pos] == '#')
                while (pos < data.size() && data[pos] != '\n')
                    ++pos;
            else
                ++pos;
        }
        const int start = pos;
        while (pos < data.size() && data[pos] > ' ')
            ++pos;
        return data.mid(start, pos - start);
    };
    const QByteArray magic = token();
    picture.width = token().toInt();
    picture.height = token().toInt();
    const int maxval = token().toInt();
    // Exactly one blank separates maxval from the samples. Skipping blanks as token() does would
    // swallow samples whose bytes happen to equal a blank or #.
    ++pos;
    const int channels = magic == "P6" ? 3 : magic == "P5" ? 1 : 0;
    // Short data is refused before the loop indexes it: 23 x 13 in P6 needs 897 bytes after the
    // header. Extra bytes at the end are accepted.
    if (!channels || maxval != 255 || data.size() - pos < picture.width * picture.height * channels)
        return false;
    picture.rgba.resize(picture.width * picture.height * 4);
    // Grey has one sample per pixel, repeated for red, green and blue; alpha is set to 255
    // throughout. For pixel 2 and c = 1, P6 reads pos + 7 and P5 reads pos + 2.
    for (int i = 0; i < picture.width * picture.height; ++i)
        for (int c = 0; c < 4; ++c)
            picture.rgba[i * 4 + c] = c == 3 ? char(255) : data[pos + i * channels + (channels == 3 ? c : 0)];
    return true;
}

// The pixels travel as hex text because the script's result comes back as a JSON object.
// Converting to RGBA expands palettes and grey, and gives alpha 255 to a picture that has no
// transparency.
bool readWithPillow(const QString &file, TPicture &picture)
{
    QJsonObject o;
    if (!runPython(R"(
import sys, json
from PIL import Image
im = Image.open(sys.argv[1])
im.load()
print(json.dumps({"w": im.width, "h": im.height, "rgba": im.convert("RGBA").tobytes().hex()}))
)",
                   {file}, o))
        return false;
    picture.width = o["w"].toInt();
    picture.height = o["h"].toInt();
    picture.rgba = QByteArray::fromHex(o["rgba"].toString().toLatin1());
    return picture.rgba.size() == picture.width * picture.height * 4;
}

// The raw rgba output has no header, so the caller must know the size, and only the byte count can
// be checked: 23 x 13 must give 1196 bytes. The depth option fixes one byte per sample.
bool readWithImageMagick(const QString &file, int width, int height, TPicture &picture)
{
    QByteArray out;
    if (!runTool(convert, {file, "-depth", "8", "rgba:-"}, "imagemagick", out))
        return false;
    picture.width = width;
    picture.height = height;
    picture.rgba = out;
    return out.size() == width * height * 4;
}

// For tools that print a P5 or P6 picture to standard output. Alpha is therefore 255 everywhere in
// the result, whatever the file holds.
bool readWithTool(const char *tool, const char *package, const QStringList &args, TPicture &picture)
{
    QByteArray out;
    return runTool(tool, args, package, out) && parsePnm(out, picture);
}

// The test picture: 23 x 13 of 40 colours, with runs and single pixels.
std::unique_ptr<TFrame> testFrame()
{
    // Each row starts with a run of seven 200s. After it the value rises by 3 per pixel and wraps
    // at 40, so neighbours never match: (7, 0) gives 21 and (22, 12) gives 126 % 40 = 6.
    auto frame = makeFrame(23, 13, [](int x, int y) { return x < 7 ? 200 : (x * 3 + y * 5) % 40; });
    return frame;
}

// A PPM of the test frame's colours, for the tools that write.
QByteArray ppmOf(const TFrame &frame)
{
    QByteArray ppm = QByteArray("P6\n") + QByteArray::number(frame.width()) + " " + QByteArray::number(frame.height()) +
                     "\n255\n";
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            // The colour is split high byte first, the order P6 wants: 0x123456 becomes the bytes
            // 12 34 56.
            const uint32_t c = rgbOf(frame, x, y);
            ppm.append(char(c >> 16)).append(char(c >> 8)).append(char(c));
        }
    return ppm;
}

// Pixels whose colours differ; fully transparent pixels of the picture have no colour to compare.
int differentPixels(const TFrame &frame, const TPicture &picture)
{
    // Returns -1 for a different size, so a test expecting 0 fails and the message tells this
    // apart from wrong colours. It also keeps the loops below from indexing outside the picture.
    if (picture.width != frame.width() || picture.height != frame.height())
        return -1;
    int wrong = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            wrong += picture.alpha(x, y) != 0 && picture.rgb(x, y) != rgbOf(frame, x, y);
    return wrong;
}

class ImageFormatInteropTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        prepareProjectTestHome(home);
        // Kept here and put back in TearDown(), which runs even when an ASSERT leaves a test
        // early, so the setting does not leak into later tests.
        savedCompressed = preferences.TgaCompressed;
    }
    void TearDown() override
    {
        preferences.TgaCompressed = savedCompressed;
        finalizeTextTable();
    }
    QString path(const char *name) const { return home.filePath(QString::fromLatin1(name)); }
    // Reads a file with an accessor into a frame of the file's size.
    template <class A>
    std::unique_ptr<TFrame> readOurs(const QString &file, std::unique_ptr<TFrame> *alpha = nullptr)
    {
        // The accessor calls report success with an empty string. getFileInfo() has to come first,
        // as the frame is sized from what the accessor then reports. The checks are EXPECT because
        // ASSERT cannot be used in a function that returns a value; a failure is recorded and the
        // caller still gets a frame.
        A accessor;
        accessor.setFilename(file);
        EXPECT_EQ(accessor.getFileInfo(), QString()) << file.toStdString();
        auto frame = std::make_unique<TFrame>();
        EXPECT_TRUE(frame->resize(accessor.getWidth(), accessor.getHeight()));
        // When the caller passes a pointer, it receives a second frame of the same size with a
        // grey palette, to be filled with alpha by loadImage().
        if (alpha) {
            *alpha = std::make_unique<TFrame>();
            EXPECT_TRUE((*alpha)->resize(accessor.getWidth(), accessor.getHeight()));
            (*alpha)->setGrayPalette(8);
        }
        EXPECT_EQ(accessor.loadImage(frame.get(), alpha ? alpha->get() : nullptr), QString()) << file.toStdString();
        return frame;
    }

    // Created anew for every test and deleted with its files afterwards, so tests can reuse names
    // such as in.ppm.
    QTemporaryDir home;
    bool savedCompressed = false;
};

TEST_F(ImageFormatInteropTest, PcxReadAndWrittenByOtherTools)
{
    auto frame = testFrame();
    TImageFileAccessorPcx accessor;
    accessor.setFilename(path("ours.pcx"));
    ASSERT_EQ(accessor.writeImage(frame.get(), nullptr, QString()), QString());
    TPicture p;
    ASSERT_TRUE(readWithPillow(path("ours.pcx"), p));
    EXPECT_EQ(differentPixels(*frame, p), 0) << "Pillow";
    ASSERT_TRUE(readWithImageMagick(path("ours.pcx"), 23, 13, p));
    EXPECT_EQ(differentPixels(*frame, p), 0) << "ImageMagick";
    ASSERT_TRUE(readWithTool(pcxtoppm, "netpbm", {path("ours.pcx")}, p));
    EXPECT_EQ(differentPixels(*frame, p), 0) << "pcxtoppm";

    // Theirs.
    ASSERT_TRUE(writeBytes(path("in.ppm"), ppmOf(*frame)));
    QByteArray out;
    // Quantizing turns the RGB picture into a palette one, so Pillow writes indices; dithering is
    // off so that flat runs stay flat.
    ASSERT_TRUE(runPillowScript("import sys\nfrom PIL import Image\nImage.open(sys.argv[1]).quantize(256, dither=0).save(sys.argv[2])",
                                {path("in.ppm"), path("pillow.pcx")}, out));
    ASSERT_TRUE(runTool(convert, {path("in.ppm"), "-type", "Palette", path("magick.pcx")}, "imagemagick", out));
    // ppmtopcx writes to standard output, so the test stores the bytes itself. The option asks for
    // 256-colour output even where fewer colours would do.
    ASSERT_TRUE(runTool(ppmtopcx, {"-8bit", path("in.ppm")}, "netpbm", out));
    ASSERT_TRUE(writeBytes(path("netpbm.pcx"), out));
    // The writers may change colours on their way (ImageMagick does); Pillow's reading of each
    // file is the reference.
    for (const char *name : {"pillow.pcx", "magick.pcx", "netpbm.pcx"}) {
        SCOPED_TRACE(name);
        auto read = readOurs<TImageFileAccessorPcx>(path(name));
        ASSERT_TRUE(readWithPillow(path(name), p));
        EXPECT_EQ(differentPixels(*read, p), 0);
    }
}

// ImageMagick reads a CUT picture with the palette of the ".pal" file beside it; it writes no CUT
// files, so only ours are compared. Long runs and indices from every block of the palette file.
TEST_F(ImageFormatInteropTest, CutIsReadWithItsSidePaletteByImageMagick)
{
    // The width does not fit in one byte, and each row opens with 200 equal pixels. The other 100
    // step by 7 modulo 256: (200, 0) gives 1400 % 256 = 120.
    auto frame = makeFrame(300, 5, [](int x, int y) { return x < 200 ? 250 : (x * 7 + y * 13) % 256; });
    TImageFileAccessorCut accessor;
    accessor.setFilename(path("ours.cut"));
    ASSERT_EQ(accessor.writeImage(frame.get(), nullptr, QString()), QString());
    // Checked on its own so that a missing palette file fails here and not as a puzzling colour
    // difference below.
    ASSERT_TRUE(QFile::exists(path("ours.pal")));
    TPicture p;
    ASSERT_TRUE(readWithImageMagick(path("ours.cut"), 300, 5, p));
    EXPECT_EQ(differentPixels(*frame, p), 0);
}

TEST_F(ImageFormatInteropTest, TgaReadAndWrittenByOtherTools)
{
    auto frame = testFrame();
    // The largest value is 22 * 11 + 12 = 254, so the modulo never wraps, and only pixel (0, 0)
    // gets alpha 0. That one pixel is left out of the colour comparison.
    auto alpha = makeFrame(23, 13, [](int x, int y) { return (x * 11 + y) % 256; });
    alpha->setGrayPalette(8);
    struct {
        const char *name;
        bool full;
        bool compressed;
        bool withAlpha;
    } cases[] = {
        {"mapped", false, false, false}, {"mapped RLE", false, true, false}, {"24 bits", true, false, false},
        {"24 bits RLE", true, true, false}, {"32 bits", true, false, true}, {"32 bits RLE", true, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Compression is chosen by this global preference and not by an argument of writeImage(),
        // so it has to be set before the write.
        preferences.TgaCompressed = c.compressed;
        TImageFileAccessorTga indexed;
        TImageFileAccessorTga24 full;
        // Binds to one of the two objects through their common base without copying. The 24 and 32
        // bit cases share an accessor; passing an alpha frame is what separates them.
        TImageFileAccessorTga &accessor = c.full ? full : indexed;
        accessor.setFilename(path("ours.tga"));
        ASSERT_EQ(accessor.writeImage(frame.get(), c.withAlpha ? alpha.get() : nullptr, QString()), QString());
        TPicture pictures[3];
        ASSERT_TRUE(readWithPillow(path("ours.tga"), pictures[0]));
        ASSERT_TRUE(readWithImageMagick(path("ours.tga"), 23, 13, pictures[1]));
        ASSERT_TRUE(readWithTool(tgatoppm, "netpbm", {path("ours.tga")}, pictures[2]));
        const char *tools[] = {"Pillow", "ImageMagick", "tgatoppm"};
        // tgatoppm gives no alpha; the colour of a fully transparent pixel is not compared.
        for (int i = 0; c.withAlpha && i < 23 * 13; ++i)
            pictures[2].rgba[i * 4 + 3] = pictures[0].rgba[i * 4 + 3];
        // Alpha is checked for the first two tools only, since the third picture's alpha was just
        // copied from Pillow's. The names in tools must stay in the order of pictures.
        for (int t = 0; t < 3; ++t) {
            EXPECT_EQ(differentPixels(*frame, pictures[t]), 0) << tools[t];
            if (c.withAlpha && t < 2) {
                int wrong = 0;
                for (int y = 0; y < 13; ++y)
                    for (int x = 0; x < 23; ++x)
                        wrong += pictures[t].alpha(x, y) != (x * 11 + y) % 256;
                EXPECT_EQ(wrong, 0) << tools[t] << " alpha";
            }
        }
    }

    // Theirs: Pillow with both origins and RLE, ImageMagick, pamtotga.
    ASSERT_TRUE(writeBytes(path("in.ppm"), ppmOf(*frame)));
    QByteArray out;
    ASSERT_TRUE(runPillowScript(R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
im.save(sys.argv[2] + "/pillow-bottom.tga")
im.save(sys.argv[2] + "/pillow-top.tga", orientation=1)
im.save(sys.argv[2] + "/pillow-rle.tga", compression="tga_rle")
im.quantize(256, dither=0).save(sys.argv[2] + "/pillow-mapped.tga", compression="tga_rle")
)",
                                {path("in.ppm"), home.path()}, out));
    ASSERT_TRUE(runTool(convert, {path("in.ppm"), path("magick.tga")}, "imagemagick", out));
    ASSERT_TRUE(runTool(pamtotga, {path("in.ppm")}, "netpbm", out));
    ASSERT_TRUE(writeBytes(path("netpbm.tga"), out));
    for (const char *name : {"pillow-bottom.tga", "pillow-top.tga", "pillow-rle.tga", "pillow-mapped.tga", "magick.tga",
                             "netpbm.tga"}) {
        SCOPED_TRACE(name);
        // The same accessor class reads true-colour and palette files, whichever row order or
        // packing they use.
        auto read = readOurs<TImageFileAccessorTga>(path(name));
        TPicture reference;
        ASSERT_TRUE(readWithPillow(path(name), reference));
        EXPECT_EQ(differentPixels(*read, reference), 0);
    }
}

// Our decoder gives djpeg's picture byte for byte (same library, accurate integer transform,
// full scale) for files of cjpeg and Pillow; Pillow and ImageMagick read ours.
TEST_F(ImageFormatInteropTest, JpegDecodesAsDjpegAndIsReadByOtherTools)
{
    // A smooth picture with edges, 37 x 29 (not a multiple of the block size).
    QByteArray ppm = "P6\n37 29\n255\n";
    // Red reaches 252 and green 224, so both are smooth ramps without wrapping. Blue jumps to 230
    // from x = 19 on, and left of that it wraps where x * y passes 255: (10, 25) gives 250, (10,
    // 26) gives 4.
    for (int y = 0; y < 29; ++y)
        for (int x = 0; x < 37; ++x)
            ppm.append(char(x * 7)).append(char(y * 8)).append(char(x > 18 ? 230 : (x * y) % 256));
    ASSERT_TRUE(writeBytes(path("in.ppm"), ppm));
    QByteArray out;
    struct {
        const char *name;
        QStringList args;
    } encoders[] = {
        {"cjpeg-baseline.jpg", {"-quality", "85", "-sample", "1x1"}},
        {"cjpeg-420.jpg", {"-quality", "75", "-sample", "2x2"}},
        {"cjpeg-progressive.jpg", {"-quality", "90", "-progressive"}},
        {"cjpeg-grey.jpg", {"-quality", "80", "-grayscale"}},
    };
    for (const auto &e : encoders)
        ASSERT_TRUE(runTool(cjpeg, e.args + QStringList{"-outfile", path(e.name), path("in.ppm")}, "libjpeg-turbo-progs", out));
    // The second file turns chroma subsampling off, while the first keeps Pillow's default.
    ASSERT_TRUE(runPillowScript(R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
im.save(sys.argv[2] + "/pillow.jpg", quality=70)
im.save(sys.argv[2] + "/pillow-progressive.jpg", quality=88, progressive=True, subsampling=0)
)",
                                {path("in.ppm"), home.path()}, out));
    for (const char *name : {"cjpeg-baseline.jpg", "cjpeg-420.jpg", "cjpeg-progressive.jpg", "cjpeg-grey.jpg",
                             "pillow.jpg", "pillow-progressive.jpg"}) {
        SCOPED_TRACE(name);
        TPicture reference;
        // For the grey file djpeg prints P5, which parsePnm() spreads over three equal channels,
        // so it can be compared with RGB like the others.
        ASSERT_TRUE(readWithTool(djpeg, "libjpeg-turbo-progs", {"-pnm", path(name)}, reference));
        int32_t w = 0, h = 0;
        QByteArray rgb;
        ASSERT_EQ(decodeJpegToRgb(fileBytes(path(name)), w, h, rgb), QString());
        // The sizes must agree before the loop, which uses w * h to index both buffers.
        ASSERT_EQ(w, reference.width);
        ASSERT_EQ(h, reference.height);
        int wrong = 0;
        // Our pixels take three bytes and the reference four: for pixel 5 and c = 1, byte 16 is
        // compared with byte 21. Alpha is not looked at.
        for (int i = 0; i < w * h; ++i)
            for (int c = 0; c < 3; ++c)
                wrong += rgb[i * 3 + c] != reference.rgba[i * 4 + c];
        EXPECT_EQ(wrong, 0);
    }

    // JPEG loses detail, so the pixels of our own files are not compared with the frame; only
    // size, scan type and quality are.
    auto frame = testFrame();
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive);
        TImageFileAccessorJpg accessor;
        accessor.writeQuality = 83;
        accessor.writeProgressive = progressive;
        accessor.setFilename(path("ours.jpg"));
        ASSERT_EQ(accessor.writeImage(frame.get(), nullptr, QString()), QString());
        QJsonObject o;
        // Pillow sets the progressive entry only for progressive files, hence the default of 0 for
        // the baseline pass.
        ASSERT_TRUE(runPython(R"(
import sys, json
from PIL import Image
im = Image.open(sys.argv[1])
im.load()
print(json.dumps({"w": im.width, "h": im.height, "progressive": bool(im.info.get("progressive", 0))}))
)",
                              {path("ours.jpg")}, o));
        EXPECT_EQ(o["w"].toInt(), 23);
        EXPECT_EQ(o["h"].toInt(), 13);
        EXPECT_EQ(o["progressive"].toBool(), progressive);
        // ImageMagick works out %Q from the quantization tables in the file, so 83 comes back only
        // if writeQuality really shaped them.
        ASSERT_TRUE(runTool(identify, {"-format", "%w %h %Q", path("ours.jpg")}, "imagemagick", out));
        EXPECT_EQ(out.trimmed(), QByteArray("23 13 83"));
    }
}

} // namespace
