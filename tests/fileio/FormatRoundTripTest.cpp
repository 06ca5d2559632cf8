// Every writer of the format registry saves small random pictures and animations of odd sizes, and
// the file is opened again through the registry as the Open command opens it: what the format can
// hold must come back as it was saved, and only what the format cannot hold may change.

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include "ProjectTestHome.h"
#include "core/DialogService.h"
#include "core/Log.h"
#include "fileio/AnimationFileAccessor.h"
#include "fileio/FileAccessorManager.h"
#include "fileio/ImageFileAccessor.h"
#include "fileio/SpriteSheet.h"
#include "platform/VideoCodec.h"
#include "project/AviCompressOptions.h"
#include "project/Project.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <vector>

static void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// What one writer holds and what may change on the way through its file.
struct TWriterRule {
    const char *typeId;
    // Not a writer of pictures (the reason); such a writer is left out.
    const char *notForPictures = nullptr;
    int32_t maxColors = 256;
    // Width and height must be multiples of this; other sizes are refused with an error.
    int32_t sizeStep = 1;
    // The largest width and height the format takes (pictures are at most 70 anyway).
    int32_t maxSize = 70;
    // The frames the animation format holds at least (an image format: 1).
    int32_t maxFrames = 3;
    // Bits of each colour channel the file keeps.
    int32_t colorBits = 8;
    // The alpha plane comes back (in the file or in its own plane file).
    bool keepsAlpha = true;
    // Colours under alpha 0 are not kept (a true-colour file with alpha).
    bool zeroAlphaColorMayChange = false;
    // Only the size comes back exactly (a lossy format).
    bool lossy = false;
    // The file records no size: the picture comes back as a strip of 8 x 8 tiles.
    bool tileStrip = false;
    // The file holds one picture size: the picture comes back at that size (0: any size).
    int32_t fixedWidth = 0;
    int32_t fixedHeight = 0;
};

const TWriterRule imageRules[] = {
    {"pcx"},
    {"png"},
    {"png24", nullptr, 256, 1, 70, 1, 8, true, true},
    {"lbm"},
    {"iff"},
    {"jpg", nullptr, 256, 1, 70, 1, 8, false, false, true},
    {"bmp"},
    {"bmp24", nullptr, 256, 1, 70, 1, 8, true, true},
    {"cut"},
    {"gif"},
    {"tga"},
    {"tga24", nullptr, 256, 1, 70, 1, 8, true, true},
    {"ico", nullptr, 256, 1, 70, 1, 8, true, true},
    {"gbcel", nullptr, 256, 8, 72, 1, 5, true, false, false, true},
    {"bmf", "a bitmap font: its picture is a grid of glyphs"},
};

const TWriterRule animationRules[] = {
    {"fli"},
    {"flc"},
    {"iffani"},
    {"spr"},
    {"gif"},
    {"avi", nullptr, 256, 1, 70, 3, 8, false},
    {"sbmp"},
    {"sbmp24", nullptr, 256, 1, 70, 3, 8, true, true},
    {"spng"},
    {"spng24", nullptr, 256, 1, 70, 3, 8, true, true},
    {"ani", nullptr, 256, 1, 70, 3, 8, true, true, false, false, 32, 32},
};

template <size_t N>
const TWriterRule *ruleOf(const TWriterRule (&rules)[N], const QString &typeId)
{
    for (const TWriterRule &rule : rules)
        if (typeId == QLatin1String(rule.typeId))
            return &rule;
    return nullptr;
}

// The same pictures on every run for a writer (Qt's string hash is seeded per process).
uint32_t seedOf(const QString &typeId)
{
    uint32_t hash = 2166136261u;
    for (const QChar c : typeId)
        hash = (hash ^ c.unicode()) * 16777619u;
    return hash;
}

// A random picture: its size, colours (all different at the kept precision) and alpha.
struct TPicture {
    int32_t width = 1;
    int32_t height = 1;
    int32_t colors = 1;
    bool withAlpha = false;
};

uint32_t rgbOf(const TFrame &frame, int32_t x, int32_t y)
{
    const TRGBTableEntry e = frame.getRgbTableEntry(frame.getPixel(x, y));
    return uint32_t(e.red) << 16 | uint32_t(e.green) << 8 | e.blue;
}

uint32_t reduced(uint32_t rgb, int32_t bits)
{
    const uint32_t keep = (0xFFu << (8 - bits)) & 0xFFu;
    return rgb & (keep << 16 | keep << 8 | keep);
}

// Keeps the jobs the progress channel has open, as the status bar does: a value of 1..99 opens
// or moves the job of its id, anything else ends it. A job left open keeps "Busy" showing.
class TOpenJobsSink : public IProgressSink {
public:
    int32_t progress(int32_t id, int32_t value) override
    {
        if (value <= 0 || value >= 100)
            FOpen.erase(id);
        else
            FOpen.insert(id);
        return 0;
    }
    const std::set<int32_t> &open() const { return FOpen; }

private:
    std::set<int32_t> FOpen;
};

// The busy indicator as the main window shows it: on while any job is open. A save or an open
// should turn it on once and off once, at the end of its job (-1).
class TIndicatorSink : public IProgressSink {
public:
    int32_t progress(int32_t id, int32_t value) override
    {
        const bool wasOn = !FOpen.empty();
        if (value <= 0 || value >= 100)
            FOpen.erase(id);
        else
            FOpen.insert(id);
        if (!wasOn && !FOpen.empty())
            ++ons;
        if (wasOn && FOpen.empty()) {
            ++offs;
            lastOff = value;
        }
        return 0;
    }
    void clear()
    {
        ons = offs = lastOff = 0;
    }
    bool anyOpen() const { return !FOpen.empty(); }
    int ons = 0;
    int offs = 0;
    int32_t lastOff = 0;

private:
    std::set<int32_t> FOpen;
};

class FormatRoundTripTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setProgressSink(&FJobs);
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        // A sprite sheet asks for its rows unless they divide the frames: one row.
        TSpriteSheetDialogs dialogs;
        dialogs.showAnimStripLayout = [](TAnimStripLayoutRequest &request) {
            request.frameRows = 1;
            return mrOk;
        };
        registerSpriteSheetDialogs(dialogs);
    }
    void TearDown() override
    {
        registerSpriteSheetDialogs({});
        setProgressSink(nullptr);
    }

    // The pictures every writer gets: the corners of the size range, then random ones.
    std::vector<TPicture> pictures(const TWriterRule &rule, uint32_t seed) const
    {
        std::vector<TPicture> list = {{1, 1, 1, false}, {70, 1, 2, true}, {1, 70, 256, false},
                                      {26, 3, 255, true}, {70, 70, 254, true}, {3, 5, 15, false}};
        std::mt19937 random(seed);
        for (int i = 0; i < 4; ++i) {
            TPicture picture;
            picture.width = std::uniform_int_distribution<int32_t>(1, 70)(random);
            picture.height = std::uniform_int_distribution<int32_t>(1, 70)(random);
            picture.colors = std::uniform_int_distribution<int32_t>(1, 256)(random);
            picture.withAlpha = i % 2 == 0;
            list.push_back(picture);
        }
        for (size_t i = 0; i < list.size(); ++i) {
            TPicture &picture = list[i];
            picture.colors = std::min(picture.colors, rule.maxColors);
            // Half of the pictures fit a format of whole tiles; the others must be refused.
            if (rule.sizeStep > 1 && i % 2 == 1) {
                picture.width = (picture.width + rule.sizeStep - 1) / rule.sizeStep * rule.sizeStep;
                picture.height = (picture.height + rule.sizeStep - 1) / rule.sizeStep * rule.sizeStep;
            }
            if (rule.fixedWidth > 0) {
                picture.width = rule.fixedWidth;
                picture.height = rule.fixedHeight;
            }
        }
        return list;
    }

    // The colour plane: colours differ at the kept precision; every colour is used when there are
    // pixels enough. The alpha plane: 0, 255 and values between.
    static void paint(TFrame &color, TFrame *alpha, const TPicture &picture, int32_t colorBits, std::mt19937 &random)
    {
        std::set<uint32_t> used;
        TRGBTable8 table{};
        for (int32_t i = 0; i < picture.colors; ++i) {
            uint32_t rgb = 0;
            do
                rgb = reduced(random() & 0xFFFFFFu, colorBits);
            while (!used.insert(rgb).second);
            table[size_t(i)] = TRGBTableEntry{uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 0};
        }
        color.setPalette(&table, fpsOverrideBackup);
        std::uniform_int_distribution<int32_t> index(0, picture.colors - 1);
        int32_t k = 0;
        for (int32_t y = 0; y < picture.height; ++y)
            for (int32_t x = 0; x < picture.width; ++x, ++k)
                color.setPixel(x, y, uint8_t(k < picture.colors ? k : index(random)));
        if (!alpha)
            return;
        alpha->setGrayPalette(8);
        std::uniform_int_distribution<int32_t> level(0, 4);
        for (int32_t y = 0; y < picture.height; ++y)
            for (int32_t x = 0; x < picture.width; ++x) {
                const int32_t l = level(random);
                alpha->setPixel(x, y, uint8_t(l == 0 ? 0 : l >= 3 ? 255 : 1 + int32_t(random() % 254)));
            }
    }

    // Compares one saved frame with the one read back under the writer's rule.
    static void compare(const TWriterRule &rule, const TFrame &color, const TFrame *alpha, const TFrame &backColor,
                        const TFrame *backAlpha)
    {
        if (rule.tileStrip) {
            const int32_t tiles = (color.width() / 8) * (color.height() / 8);
            ASSERT_EQ(backColor.width(), 8 * tiles);
            ASSERT_EQ(backColor.height(), 8);
        } else {
            ASSERT_EQ(backColor.width(), color.width());
            ASSERT_EQ(backColor.height(), color.height());
        }
        if (rule.lossy)
            return;
        const bool alphaBack = alpha && rule.keepsAlpha;
        if (alphaBack) {
            ASSERT_NE(backAlpha, nullptr);
        }
        for (int32_t y = 0; y < color.height(); ++y)
            for (int32_t x = 0; x < color.width(); ++x) {
                int32_t bx = x;
                int32_t by = y;
                if (rule.tileStrip) {
                    const int32_t tile = (x / 8) + (y / 8) * (color.width() / 8);
                    bx = tile * 8 + x % 8;
                    by = y % 8;
                }
                const uint8_t a = alpha ? alpha->getRgbTableEntry(alpha->getPixel(x, y)).red : 255;
                if (alphaBack) {
                    ASSERT_EQ(reduced(backAlpha->getRgbTableEntry(backAlpha->getPixel(bx, by)).red, rule.colorBits),
                              reduced(a, rule.colorBits))
                        << "alpha at " << x << "," << y;
                }
                if (alphaBack && a == 0 && rule.zeroAlphaColorMayChange)
                    continue;
                ASSERT_EQ(reduced(rgbOf(backColor, bx, by), rule.colorBits), rgbOf(color, x, y))
                    << "colour at " << x << "," << y;
            }
    }

    QTemporaryDir FHome;
    TOpenJobsSink FJobs;
};

TEST_F(FormatRoundTripTest, EveryImageWriterGivesBackWhatItHolds)
{
    TFileAccessorManager manager;
    for (TImageFileAccessor *writer : manager.imageWriteFileAccessors()) {
        const QString typeId = writer->getFileTypeId();
        const TWriterRule *rule = ruleOf(imageRules, typeId);
        ASSERT_NE(rule, nullptr) << "no rule for the writer " << typeId.toStdString();
        if (rule->notForPictures)
            continue;
        std::mt19937 random(seedOf(typeId));
        int n = 0;
        int taken = 0;
        for (const TPicture &picture : pictures(*rule, seedOf(typeId))) {
            SCOPED_TRACE(testing::Message() << typeId.toStdString() << ": " << picture.width << " x " << picture.height
                                            << ", " << picture.colors << " colours" << (picture.withAlpha ? ", alpha" : ""));
            TFrame color;
            ASSERT_TRUE(color.resize(picture.width, picture.height));
            TFrame alpha;
            ASSERT_TRUE(alpha.resize(picture.width, picture.height));
            paint(color, picture.withAlpha ? &alpha : nullptr, picture, rule->colorBits, random);

            const QString name = FHome.filePath(QStringLiteral("%1-%2.%3").arg(typeId).arg(n++).arg(writer->getFileExtension()));
            writer->reset();
            writer->setProject(nullptr);
            writer->setFilename(name);
            const QString error = writer->writeImage(&color, picture.withAlpha ? &alpha : nullptr, QString());
            EXPECT_TRUE(FJobs.open().empty()) << "the write left a progress job open";
            const bool fits = picture.width % rule->sizeStep == 0 && picture.height % rule->sizeStep == 0 &&
                              picture.width <= rule->maxSize && picture.height <= rule->maxSize;
            if (!fits) {
                EXPECT_FALSE(error.isEmpty()) << "a size the format cannot hold was taken";
                continue;
            }
            ASSERT_EQ(error, QString());

            std::unique_ptr<TFrame> backColor;
            std::unique_ptr<TFrame> backAlpha;
            ASSERT_EQ(manager.loadImageFile(name, backColor, backAlpha), QString());
            EXPECT_TRUE(FJobs.open().empty()) << "the read left a progress job open";
            compare(*rule, color, picture.withAlpha ? &alpha : nullptr, *backColor, backAlpha.get());
            ++taken;
        }
        EXPECT_GT(taken, 0) << typeId.toStdString() << " took none of the pictures";
    }
}

TEST_F(FormatRoundTripTest, EveryAnimationWriterGivesBackWhatItHolds)
{
    TFileAccessorManager manager;
    for (TAnimationFileAccessor *writer : manager.animationWriteFileAccessors()) {
        const QString typeId = writer->getFileTypeId();
        const TWriterRule *rule = ruleOf(animationRules, typeId);
        ASSERT_NE(rule, nullptr) << "no rule for the writer " << typeId.toStdString();
        if (rule->notForPictures)
            continue;
        std::mt19937 random(seedOf(typeId));
        int n = 0;
        int taken = 0;
        for (const TPicture &picture : pictures(*rule, seedOf(typeId) + 1)) {
            const int32_t frames = std::min(rule->maxFrames, 1 + n % 3);
            SCOPED_TRACE(testing::Message() << typeId.toStdString() << ": " << frames << " frames of " << picture.width
                                            << " x " << picture.height << ", " << picture.colors << " colours"
                                            << (picture.withAlpha ? ", alpha" : ""));
            TPlaneTypeSet types{fctIndexedColor};
            if (picture.withAlpha)
                types.include(fctAlpha);
            TFramePlanes planes(false);
            ASSERT_TRUE(planes.setDimensions(types, picture.width, picture.height, frames));
            for (int32_t f = 1; f <= frames; ++f) {
                TFrame *alpha = picture.withAlpha ? planes.getFrame(fctAlpha, f) : nullptr;
                paint(*planes.getFrame(fctIndexedColor, f), alpha, picture, rule->colorBits, random);
                // One colour table for all frames, as a sheet needs; the pixels differ.
                if (f > 1)
                    planes.getFrame(fctIndexedColor, f)->setPalette(planes.getFrame(fctIndexedColor, 1)->getRgbTablePtr(),
                                                                    fpsOverrideBackup);
            }

            const QString name = FHome.filePath(QStringLiteral("anim-%1-%2.%3").arg(typeId).arg(n++).arg(writer->getFileExtension()));
            writer->reset();
            writer->setProject(nullptr);
            writer->setFilename(name);
            const QString error = writer->writeAnimation(planes, QString());
            EXPECT_TRUE(FJobs.open().empty()) << "the write left a progress job open";
            const bool fits = picture.width % rule->sizeStep == 0 && picture.height % rule->sizeStep == 0 &&
                              picture.width <= rule->maxSize && picture.height <= rule->maxSize;
            if (!fits) {
                EXPECT_FALSE(error.isEmpty()) << "a size the format cannot hold was taken";
                continue;
            }
            ASSERT_EQ(error, QString());

            // Opened as the Open command opens a file: as an animation first.
            QString lookupError;
            TAnimationFileAccessor *reader = manager.getMatchingAnimationFileAccessor(name, true, lookupError);
            if (!reader)
                reader = manager.getMatchingAnimationFileAccessor(name, false, lookupError);
            ASSERT_NE(reader, nullptr) << lookupError.toStdString();
            reader->reset();
            reader->setProject(nullptr);
            reader->setFilename(name);
            ASSERT_EQ(reader->getFileInfo(), QString());
            ASSERT_EQ(reader->numberOfFrames(), frames);
            TPlaneTypeSet backTypes{fctIndexedColor};
            if (reader->isAlphaEnabled())
                backTypes.include(fctAlpha);
            TFramePlanes back(false);
            ASSERT_TRUE(back.setDimensions(backTypes, std::max(reader->getWidth(), 1), std::max(reader->getHeight(), 1),
                                           frames));
            ASSERT_EQ(reader->loadAnimation(back), QString());
            EXPECT_TRUE(FJobs.open().empty()) << "the read left a progress job open";
            for (int32_t f = 1; f <= frames; ++f) {
                SCOPED_TRACE(testing::Message() << "frame " << f);
                compare(*rule, *planes.getFrame(fctIndexedColor, f),
                        picture.withAlpha ? planes.getFrame(fctAlpha, f) : nullptr, *back.getFrame(fctIndexedColor, f),
                        back.contains(fctAlpha) ? back.getFrame(fctAlpha, f) : nullptr);
            }
            ++taken;
        }
        EXPECT_GT(taken, 0) << typeId.toStdString() << " took none of the animations";
    }
}

// AVI files of every kind of compression: uncompressed, our Motion JPEG and an installed codec.
// Saving and opening each shows "Busy" once, for the whole job, and leaves no job open.
TEST_F(FormatRoundTripTest, AviOfEveryKindOfCompressionShowsBusyForTheWholeJobOnly)
{
    const auto code = [](const char *c) {
        return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 |
               uint32_t(uint8_t(c[3])) << 24;
    };
    std::vector<uint32_t> codecs{TAVICompressOptions::fccUncompressed, TAVICompressOptions::fccMotionJpeg};
    for (const char *installed : {"HFYU", "FFV1", "FMP4"})
        if (TVideoEncoder::canEncode(code(installed))) {
            codecs.push_back(code(installed));
            break;
        }
    TIndicatorSink indicator;
    setProgressSink(&indicator);
    TFileAccessorManager manager;
    TAnimationFileAccessor *writer = manager.getAnimationFileAccessor(QStringLiteral("avi"), false, true);
    ASSERT_NE(writer, nullptr);
    constexpr int32_t frames = 3;
    TFramePlanes planes(false);
    ASSERT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, 34, 18, frames));
    std::mt19937 random(7);
    for (int32_t f = 1; f <= frames; ++f)
        paint(*planes.getFrame(fctIndexedColor, f), nullptr, TPicture{34, 18, 40, false}, 8, random);
    const auto expectOneJob = [&](const char *what) {
        EXPECT_EQ(indicator.ons, 1) << what << ": \"Busy\" came on more than once";
        EXPECT_EQ(indicator.offs, 1) << what;
        EXPECT_EQ(indicator.lastOff, -1) << what << ": \"Busy\" went off before the job's end";
        EXPECT_FALSE(indicator.anyOpen()) << what << " left a progress job open";
        indicator.clear();
    };
    for (const uint32_t codec : codecs) {
        SCOPED_TRACE(fourCCText(codec).toStdString());
        TProject project;
        project.AviCompressOptions.fccHandler = codec;
        project.AviCompressOptionsDefined = true;
        const QString name = FHome.filePath(QStringLiteral("busy-%1.avi").arg(fourCCText(codec)));
        writer->reset();
        writer->setProject(&project);
        writer->setFilename(name);
        indicator.clear();
        ASSERT_EQ(writer->writeAnimation(planes, QString()), QString());
        writer->setProject(nullptr);
        expectOneJob("the save");

        QString lookupError;
        TAnimationFileAccessor *reader = manager.getMatchingAnimationFileAccessor(name, true, lookupError);
        ASSERT_NE(reader, nullptr) << lookupError.toStdString();
        reader->reset();
        reader->setProject(nullptr);
        reader->setFilename(name);
        ASSERT_EQ(reader->getFileInfo(), QString());
        TFramePlanes back(false);
        ASSERT_TRUE(back.setDimensions(TPlaneTypeSet{fctIndexedColor}, reader->getWidth(), reader->getHeight(), frames));
        indicator.clear();
        ASSERT_EQ(reader->loadAnimation(back), QString());
        expectOneJob("the open");
    }
}

// A true-colour file with alpha and 255 colours leaves a palette entry free for the pixels of
// alpha 0: every one of the colours must keep its own entry (the last one sorted used to be
// folded into its nearest neighbour). 254 colours, with one more under alpha 0 or not, alike.
TEST_F(FormatRoundTripTest, TrueColourFilesWithAlphaKeepEveryColourOfANearlyFullPalette)
{
    TFileAccessorManager manager;
    for (const char *typeId : {"png24", "bmp24", "tga24", "ico"}) {
        // Opaque colours, and the colour under alpha 0: one of them, or one more.
        for (const auto &[opaque, underZero] : {std::pair{255, 0}, std::pair{254, 0}, std::pair{254, 254}}) {
            SCOPED_TRACE(testing::Message() << typeId << ", " << opaque << " opaque colours, " << underZero
                                            << " under alpha 0");
            TImageFileAccessor *writer = manager.getImageFileAccessor(QString::fromLatin1(typeId), false, true);
            ASSERT_NE(writer, nullptr);
            TFrame color;
            ASSERT_TRUE(color.resize(16, 16));
            TFrame alpha;
            ASSERT_TRUE(alpha.resize(16, 16));
            alpha.setGrayPalette(8);
            TRGBTable8 table{};
            // Bright, all different, none black: black sorts first among the unused entries.
            for (int32_t i = 0; i < 256; ++i)
                table[size_t(i)] = TRGBTableEntry{uint8_t(40 + i % 200), uint8_t(255 - i), uint8_t(30 + (i * 7) % 200), 0};
            color.setPalette(&table, fpsOverrideBackup);
            for (int32_t k = 0; k < 256; ++k) {
                color.setPixel(k % 16, k / 16, uint8_t(k < opaque ? k : underZero));
                alpha.setPixel(k % 16, k / 16, k < opaque ? 255 : 0);
            }
            const QString name = FHome.filePath(QStringLiteral("full.") + writer->getFileExtension());
            writer->reset();
            writer->setProject(nullptr);
            writer->setFilename(name);
            ASSERT_EQ(writer->writeImage(&color, &alpha, QString()), QString());
            std::unique_ptr<TFrame> backColor;
            std::unique_ptr<TFrame> backAlpha;
            ASSERT_EQ(manager.loadImageFile(name, backColor, backAlpha), QString());
            ASSERT_NE(backAlpha, nullptr);
            std::set<uint32_t> colors;
            for (int32_t k = 0; k < opaque; ++k) {
                EXPECT_EQ(rgbOf(*backColor, k % 16, k / 16), rgbOf(color, k % 16, k / 16)) << k;
                colors.insert(rgbOf(*backColor, k % 16, k / 16));
            }
            EXPECT_EQ(int32_t(colors.size()), opaque);
            for (int32_t k = 0; k < 256; ++k)
                EXPECT_EQ(backAlpha->getRgbTableEntry(backAlpha->getPixel(k % 16, k / 16)).red, k < opaque ? 255 : 0)
                    << k;
        }
    }
}

} // namespace
