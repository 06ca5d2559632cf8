/*
 * Round-trips painted colour and alpha planes through the FLC accessor, using one object to write
 * and another to read, so nothing can carry over except through the files. The painted planes stay
 * in memory as the reference for the loaded ones. The FLI accessor is checked separately for
 * reading without writing.
 */
#include "fileio/AnimationFileAccessorFlc.h"

#include "FuzzSmoke.h"

#include "image/Frame.h"
#include "image/FramePlanes.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void paint(TFramePlanes &planes, uint32_t seed)
{
    // One generator runs on through both planes and their frames, so the order of the loops
    // decides which pixel gets which value.
    TFuzzRandom random(seed);
    for (TFrameContainerType type : {fctIndexedColor, fctAlpha})
        for (int32_t i = 1; i <= planes.getFrameCount(); ++i) {
            TFrame &frame = *planes.getFrame(type, i);
            for (int32_t y = 0; y < frame.height(); ++y)
                for (int32_t x = 0; x < frame.width(); ++x)
                    frame.setPixel(x, y, uint8_t(random.below(type == fctAlpha ? 3 : 256)));
            TRGBTable8 table{};
            // The blue part holds the frame number, so palettes differ from frame to frame; green
            // runs down for colour and up for alpha, so entry 10 has green 245 or 10.
            for (int e = 0; e < 256; ++e)
                table[e] = TRGBTableEntry{uint8_t(e), uint8_t(type == fctAlpha ? e : 255 - e), uint8_t(i), 0};
            frame.setPalette(&table, fpsOverrideBackup);
        }
}

// Each plane goes to its own file and comes back into the same plane.
TEST(AnimationFileAccessorFlcTest, ColourAndAlphaPlanesRoundTripThroughTwoFiles)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("layer.flc"));
    TFramePlanes planes(false);
    ASSERT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor, fctAlpha}, 11, 6, 3));
    paint(planes, 3);

    TAnimationFileAccessorFlc writer;
    writer.setFilename(name);
    ASSERT_EQ(writer.writeAnimation(planes, QString()), QString());
    EXPECT_TRUE(QFile::exists(name));
    // The alpha name puts ".alpha" before the extension, not after it.
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("layer.alpha.flc"))));

    TAnimationFileAccessorFlc reader;
    reader.setFilename(name);
    ASSERT_EQ(reader.getFileInfo(), QString());
    EXPECT_EQ(reader.numberOfFrames(), 3);
    EXPECT_EQ(reader.getWidth(), 11);
    // A copy: the header is packed, and a reference to its field may be misaligned.
    const uint16_t type = reader.fileHeader().chunkHeader.type_;
    EXPECT_EQ(type, 0xAF12);
    // The target must have both planes and the same 11 x 6 x 3 size before loading, as frames are
    // compared one to one.
    TFramePlanes back(false);
    ASSERT_TRUE(back.setDimensions(TPlaneTypeSet{fctIndexedColor, fctAlpha}, 11, 6, 3));
    ASSERT_EQ(reader.loadAnimation(back), QString());
    for (TFrameContainerType type : {fctIndexedColor, fctAlpha})
        for (int32_t i = 1; i <= 3; ++i) {
            SCOPED_TRACE(testing::Message() << "plane " << int(type) << " frame " << i);
            EXPECT_TRUE(back.getFrame(type, i)->equals(*planes.getFrame(type, i)));
        }
}

TEST(AnimationFileAccessorFlcTest, FliIsReadOnly)
{
    TAnimationFileAccessorFli fli;
    EXPECT_EQ(fli.getFileTypeId(), QStringLiteral("fli"));
    EXPECT_FALSE(fli.isWriteSupported());
    EXPECT_TRUE(fli.isReadSupported());
    QTemporaryDir dir;
    TFramePlanes planes(false);
    ASSERT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, 2, 2, 1));
    // The refused write still returns an empty text, so only the absent file shows that nothing
    // was written.
    EXPECT_EQ(fli.writePlanes(dir.filePath(QStringLiteral("x.fli")), planes, TPlaneTypeSet{fctIndexedColor}), QString());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("x.fli"))));
}

} // namespace
