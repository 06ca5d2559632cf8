#include "fileio/AnimationFileAccessorIff.h"

#include "ExternalTools.h"
#include "FuzzSmoke.h"
#include "ProjectTestHome.h"

#include "core/TextTable.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

namespace {

QByteArray be32(uint32_t v)
{
    QByteArray out;
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((v >> shift) & 0xFF));
    return out;
}

QByteArray chunk(const char *id, const QByteArray &data)
{
    QByteArray out = QByteArray(id, 4) + be32(uint32_t(data.size())) + data;
    if (data.size() & 1)
        out.append('\0');
    return out;
}

QByteArray form(const char *type, const QByteArray &chunks)
{
    return chunk("FORM", QByteArray(type, 4) + chunks);
}

// A 16 x 2 BMHD with the given planes, masking and compression.
QByteArray bmhd(int planes, int masking = 0, int compression = 0)
{
    QByteArray d;
    d += QByteArray("\x00\x10\x00\x02", 4); // 16 x 2
    d += QByteArray(4, '\0');
    d += char(planes);
    d += char(masking);
    d += char(compression);
    d += char(0);
    d += QByteArray("\x00\x00\x01\x01\x00\x10\x00\x02", 8);
    return chunk("BMHD", d);
}

QByteArray cmap(int seed, int entries = 256)
{
    QByteArray d;
    for (int e = 0; e < entries; ++e) {
        d += char((e + seed) & 0xFF);
        d += char((2 * e) & 0xFF);
        d += char(seed & 0xFF);
    }
    return chunk("CMAP", d);
}

// An ANHD of operation op and the interleave byte.
QByteArray anhd(int interleave, int op = 5)
{
    QByteArray d(40, '\0');
    d[0] = char(op);
    d[18] = char(interleave);
    return chunk("ANHD", d);
}

// A DLTA setting row 0 of byte column 0 of one plane to 0xFF (a "same" op: 1 row of 0xFF), the
// other planes unchanged.
QByteArray dltaSettingPlane(int plane, uint32_t offsetOverride = 0)
{
    QByteArray offsets;
    for (int p = 0; p < 16; ++p)
        offsets += be32(p == plane ? (offsetOverride ? offsetOverride : 64) : 0);
    // column 0: one op "same" count 1 value FF; column 8: no ops.
    const QByteArray ops("\x01\x00\x01\xFF\x00", 5);
    return chunk("DLTA", offsets + ops);
}

// Key frame of 16 x 2 pixels, all 0, with `planes` uncompressed planes.
QByteArray keyForm(int planes, int masking = 0)
{
    QByteArray body;
    for (int row = 0; row < 2; ++row)
        for (int p = 0; p < planes + masking; ++p)
            body += QByteArray(2, p == planes ? '\xFF' : '\0');
    return form("ILBM", bmhd(planes, masking) + cmap(0) + chunk("BODY", body));
}

QByteArray anim(const QByteArray &forms)
{
    return form("ANIM", forms);
}

class IffAnimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
    }
    QString write(const QByteArray &bytes) const
    {
        const QString name = FHome.filePath(QStringLiteral("anim.iff"));
        QFile file(name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return name;
    }
    // Reads the file into a plane of `frames` 16 x 2 frames; the error text.
    QString read(const QString &name, TFramePlanes &planes, int32_t frames, int32_t firstFrame = 0)
    {
        TAnimationFileAccessorIff reader;
        reader.setFilename(name);
        const QString info = reader.getFileInfo();
        if (!info.isEmpty())
            return info;
        EXPECT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, 16, 2, frames));
        planes.clearFrames(0x40);
        reader.setFirstFrame(firstFrame);
        reader.setFramesToProcess(std::min(reader.numberOfFrames(), frames - firstFrame));
        return reader.loadAnimation(planes);
    }
    static int pixel(TFramePlanes &planes, int32_t frame, int32_t x = 0, int32_t y = 0)
    {
        return planes.getFrame(fctIndexedColor, frame)->getPixel(x, y);
    }

    QTemporaryDir FHome;
};

TEST_F(IffAnimTest, FrameCountDropsTheTwoLoopForms)
{
    struct Case {
        int deltas;
        int frames;
    };
    for (const Case c : {Case{2, 3}, Case{4, 3}, Case{5, 4}}) {
        SCOPED_TRACE(c.deltas);
        QByteArray forms = keyForm(3);
        for (int d = 0; d < c.deltas; ++d)
            forms += form("ILBM", anhd(1) + dltaSettingPlane(d % 3));
        TAnimationFileAccessorIff reader;
        reader.setFilename(write(anim(forms)));
        ASSERT_EQ(reader.getFileInfo(), QString());
        EXPECT_EQ(reader.numberOfFrames(), c.frames);
        EXPECT_EQ(reader.getWidth(), 16);
        EXPECT_EQ(reader.getHeight(), 2);
    }
}

// Interleave 1 builds on the frame before; 0 and 2 on the frame two before (the first two deltas
// on the key frame). Each delta sets one more bit of the first pixels.
TEST_F(IffAnimTest, InterleaveChoosesTheSourceFrame)
{
    struct Case {
        int interleave;
        int frame2, frame3, frame4;
    };
    for (const Case c : {Case{1, 1, 3, 7}, Case{2, 1, 2, 5}, Case{0, 1, 2, 5}}) {
        SCOPED_TRACE(c.interleave);
        QByteArray forms = keyForm(3);
        for (int d = 0; d < 3; ++d)
            forms += form("ILBM", anhd(c.interleave) + dltaSettingPlane(d));
        forms += form("ILBM", anhd(c.interleave) + dltaSettingPlane(0));
        forms += form("ILBM", anhd(c.interleave) + dltaSettingPlane(0));
        TFramePlanes planes(false);
        ASSERT_EQ(read(write(anim(forms)), planes, 4), QString());
        EXPECT_EQ(pixel(planes, 1), 0);
        EXPECT_EQ(pixel(planes, 2), c.frame2);
        EXPECT_EQ(pixel(planes, 3), c.frame3);
        EXPECT_EQ(pixel(planes, 4), c.frame4);
        // Only row 0 of the first byte column changed; a plane offset of 0 left the others.
        EXPECT_EQ(pixel(planes, 4, 7, 1), 0);
        EXPECT_EQ(pixel(planes, 4, 8, 0), 0);
    }
}

// A delta with its own colour map takes it; one without keeps its source frame's colours.
TEST_F(IffAnimTest, DeltaColourMaps)
{
    const QByteArray forms = keyForm(2) + form("ILBM", anhd(1) + dltaSettingPlane(0)) +
                             form("ILBM", anhd(1) + dltaSettingPlane(1) + cmap(9, 3));
    TFramePlanes planes(false);
    ASSERT_EQ(read(write(anim(forms)), planes, 3), QString());
    EXPECT_EQ(planes.getFrame(fctIndexedColor, 2)->getRgbTableEntry(1).red, 1);
    EXPECT_EQ(planes.getFrame(fctIndexedColor, 3)->getRgbTableEntry(1).red, 10);
    // Entries past a short map are black.
    EXPECT_EQ(planes.getFrame(fctIndexedColor, 3)->getRgbTableEntry(5).red, 0);
    EXPECT_EQ(pixel(planes, 3), 3);
}

// The key frame's mask plane is read and dropped; a ByteRun1 body decodes the same.
TEST_F(IffAnimTest, KeyFrameMaskAndCompression)
{
    TFramePlanes planes(false);
    ASSERT_EQ(read(write(anim(keyForm(2, 1) + form("ILBM", anhd(1) + dltaSettingPlane(0)))), planes, 2), QString());
    EXPECT_EQ(pixel(planes, 1, 3, 1), 0);
    EXPECT_EQ(pixel(planes, 2), 1);

    // Row 0: plane 0 = FF 00 (a literal), plane 1 = 00 00 (a run); row 1 all zero.
    const QByteArray body("\x01\xFF\x00\xFF\x00\xFF\x00\xFF\x00", 9);
    const QByteArray key = form("ILBM", bmhd(2, 0, 1) + cmap(0) + chunk("BODY", body));
    ASSERT_EQ(read(write(anim(key)), planes, 1), QString());
    EXPECT_EQ(pixel(planes, 1, 7, 0), 1);
    EXPECT_EQ(pixel(planes, 1, 8, 0), 0);
    EXPECT_EQ(pixel(planes, 1, 0, 1), 0);
}

// A form of another kind ends the reading quietly with the frames decoded so far.
TEST_F(IffAnimTest, ForeignFormEndsQuietly)
{
    const QByteArray forms = keyForm(2) + form("ILBM", anhd(1) + dltaSettingPlane(0)) +
                             form("8SVX", chunk("VHDR", QByteArray(20, '\0')));
    TFramePlanes planes(false);
    ASSERT_EQ(read(write(anim(forms)), planes, 3), QString());
    EXPECT_EQ(pixel(planes, 2), 1);
    EXPECT_EQ(pixel(planes, 3), 0x40);
}

// ffmpeg decodes the same animation (a patterned key frame of 8 planes, deltas on the frame two
// before, written as interleave 0 and 2) to the same colours frame by frame; it also shows the two
// loop forms we drop. ffmpeg always builds on the frame two before, so interleave 1 is left to the
// hand-written cases.
TEST_F(IffAnimTest, FramesMatchAnIndependentDecoder)
{
    QByteArray body;
    for (int y = 0; y < 2; ++y)
        for (int p = 0; p < 8; ++p) {
            uint32_t bits = 0;
            for (int x = 0; x < 16; ++x)
                if ((((x * 3 + y * 50) & 0xFF) >> p) & 1)
                    bits |= 1u << (15 - x);
            body += char(bits >> 8);
            body += char(bits & 0xFF);
        }
    QByteArray forms = form("ILBM", bmhd(8) + cmap(7) + chunk("BODY", body));
    const int interleaves[] = {0, 0, 2, 0, 2, 0};
    for (int d = 0; d < 6; ++d)
        forms += form("ILBM", anhd(interleaves[d]) + dltaSettingPlane(d));
    const QString name = write(anim(forms));
    TFramePlanes planes(false);
    ASSERT_EQ(read(name, planes, 5), QString());

    QByteArray rgb;
    ASSERT_TRUE(externalTools::runTool(QStringLiteral("/usr/bin/ffmpeg"),
                                       {"-v", "error", "-i", name, "-fps_mode", "passthrough", "-f", "rawvideo",
                                        "-pix_fmt", "rgb24", "-"},
                                       "ffmpeg", rgb));
    ASSERT_EQ(rgb.size(), 7 * 16 * 2 * 3);
    for (int32_t f = 1; f <= 5; ++f)
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 16; ++x) {
                const TFrame &frame = *planes.getFrame(fctIndexedColor, f);
                const TRGBTableEntry e = frame.getRgbTableEntry(frame.getPixel(x, y));
                const qsizetype at = (qsizetype(f - 1) * 32 + y * 16 + x) * 3;
                const char expected[3] = {char(e.red), char(e.green), char(e.blue)};
                EXPECT_EQ(QByteArray(expected, 3), rgb.mid(at, 3))
                    << "frame " << f << " at " << x << "," << y;
            }
}

TEST_F(IffAnimTest, DamagedFilesGiveTheirTexts)
{
    const QString invalid = getTextValue(QStringLiteral("STRING_CONST.0023"));
    QByteArray cutBody = anim(keyForm(2));
    cutBody.chop(3);
    const struct {
        const char *what;
        QByteArray bytes;
        QString error;
    } cases[] = {
        {"not ANIM", form("ILBM", keyForm(2)), invalid},
        {"nine planes", anim(form("ILBM", bmhd(9) + cmap(0) + chunk("BODY", QByteArray(36, '\0')))),
         getTextValue(QStringLiteral("STRING_CONST.0024"))},
        {"no colour map", anim(form("ILBM", bmhd(2) + chunk("BODY", QByteArray(8, '\0')))), invalid},
        {"offset outside DLTA", anim(keyForm(2) + form("ILBM", anhd(1) + dltaSettingPlane(0, 4000))), invalid},
        {"operation 7", anim(keyForm(2) + form("ILBM", anhd(1, 7) + dltaSettingPlane(0))), invalid},
        {"ops cut", anim(keyForm(2) + form("ILBM", anhd(1) + chunk("DLTA", be32(64) + QByteArray(60, '\0') + "\x03\x82"))),
         invalid},
        {"missing DLTA", anim(keyForm(2) + form("ILBM", anhd(1))), getTextValue(QStringLiteral("STRING_CONST.0022"))},
        {"cut body", cutBody, getTextValue(QStringLiteral("STRING_CONST.0026"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TFramePlanes planes(false);
        EXPECT_EQ(read(write(c.bytes), planes, 2), c.error);
    }
}

// Long colour maps and headers give only what the buffers hold; ops past the last row change
// nothing.
TEST_F(IffAnimTest, OversizedChunksStayInTheirBuffers)
{
    QByteArray longMap;
    for (int i = 0; i < 1000; ++i)
        longMap += char(i & 0xFF);
    QByteArray longHeader = bmhd(2).mid(8) + QByteArray(100, '\x7F');
    QByteArray offsets = be32(64) + QByteArray(60, '\0');
    // column 0: a unique op of 5 rows (3 past the frame), column 8: none.
    const QByteArray ops("\x01\x85\x11\x22\x33\x44\x55\x00", 8);
    const QByteArray forms =
        form("ILBM", chunk("BMHD", longHeader) + chunk("CMAP", longMap) + chunk("BODY", QByteArray(8, '\0'))) +
        form("ILBM", anhd(1) + chunk("DLTA", offsets + ops));
    TFramePlanes planes(false);
    ASSERT_EQ(read(write(anim(forms)), planes, 2), QString());
    EXPECT_EQ(planes.getFrame(fctIndexedColor, 1)->getRgbTableEntry(255).blue, uint8_t(767 & 0xFF));
    EXPECT_EQ(pixel(planes, 2, 3, 0), 1); // 0x11: pixel 3 and 7 of row 0
    EXPECT_EQ(pixel(planes, 2, 2, 1), 1); // 0x22: pixel 2 and 6 of row 1
}

// A file that ends 19 bytes into an ANHD declared 40 bytes long: only the bytes there are taken
// (under the sanitizers a read past them ends the run), and the missing DLTA ends the read with the
// key frame decoded.
TEST_F(IffAnimTest, AHeaderCutByTheFilesEndIsReadOnlyAsFarAsTheFileGoes)
{
    QByteArray anhdStart(19, '\0');
    anhdStart[0] = 5;
    const QByteArray cutForm = QByteArray("FORM") + be32(4 + 8 + 40 + 8 + 69) + "ILBM" + "ANHD" + be32(40) + anhdStart;
    const QByteArray key = keyForm(2);
    // The file's bytes fill their memory block to its end, so that a byte read past them lies
    // outside it: a filler chunk in the key form sizes the file to 2^n - 17 bytes.
    const qsizetype bare = 12 + key.size() + 8 + cutForm.size();
    qsizetype total = 256;
    while (total - 17 < bare)
        total *= 2;
    const qsizetype filler = total - 17 - bare;
    ASSERT_EQ(filler % 2, 0) << "the filler chunk needs an even size";
    const QByteArray keyWithFiller = key.left(4) + be32(uint32_t(key.size() - 8 + 8 + filler)) + key.mid(8) +
                                     chunk("ANNO", QByteArray(filler, 'x'));
    const QByteArray content = QByteArray("ANIM") + keyWithFiller + cutForm;
    // Built by hand: the outer chunk would pad the odd end.
    const QByteArray bytes = QByteArray("FORM") + be32(uint32_t(content.size())) + content;
    ASSERT_EQ(bytes.size(), total - 17);
    ASSERT_TRUE(bytes.endsWith(anhdStart));

    TFramePlanes planes(false);
    EXPECT_EQ(read(write(bytes), planes, 2), getTextValue(QStringLiteral("STRING_CONST.0022")));
    EXPECT_EQ(pixel(planes, 1), 0);
    EXPECT_EQ(pixel(planes, 2), 0x40);
}

TEST_F(IffAnimTest, FuzzedFilesDoNotCrash)
{
    QByteArray forms = keyForm(3, 1);
    for (int d = 0; d < 4; ++d)
        forms += form("ILBM", anhd(d % 3) + dltaSettingPlane(d % 3) + cmap(d, 4));
    const QByteArray seed = anim(forms);
    forEachFuzzMutation(seed, 300, 23, {4, 16, 20, 28, 32, 36}, [&](const QByteArray &mutated, int index) {
        SCOPED_TRACE(index);
        const QString name = write(mutated);
        TAnimationFileAccessorIff reader;
        reader.setFilename(name);
        if (!reader.getFileInfo().isEmpty())
            return;
        TFramePlanes planes(false);
        const int32_t frames = std::clamp(reader.numberOfFrames(), 1, 6);
        ASSERT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, std::min(reader.getWidth(), 64),
                                         std::min(reader.getHeight(), 64), frames));
        reader.setFramesToProcess(std::min(reader.numberOfFrames(), frames));
        reader.loadAnimation(planes);
    });
}

} // namespace
