/*
 * Tests saving an animation as a grid of frames in one image, with a layout file beside it, and
 * reading it back. When writing, the number of rows comes from the project or a dialog, the frames
 * are placed cell by cell, and image and JSON layout are saved. When reading, getFileInfo has to
 * come first: it settles the grid from the old ".asd", the JSON or a size dialog, and
 * loadAnimation then cuts out the frames. The dialogs are process-wide callbacks, which the
 * fixtures replace with scripted answers and remove afterwards.
 */
#include "fileio/AnimationFileAccessorSpriteSheet.h"
#include "fileio/SpriteSheet.h"

#include "ExternalTools.h"
#include "FuzzSmoke.h"
#include "ProjectTestHome.h"

#include "core/DialogService.h"
#include "core/TextTable.h"
#include "fileio/FileAccessorManager.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/Project.h"
#include "project/TimeLine.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

// Frame i is filled with the value 10 * i, with a mark of 200 + i at its top-left pixel.
void paint(TFramePlanes &planes)
{
    // The three channels of an entry differ, so swapped channels show up in the file: value 20 has
    // the colour 20, 10, 235.
    TRGBTable8 table{};
    for (int e = 0; e < 256; ++e)
        table[size_t(e)] = TRGBTableEntry{uint8_t(e), uint8_t(e / 2), uint8_t(255 - e), 0};
    for (int32_t i = 1; i <= planes.getFrameCount(); ++i) {
        TFrame &frame = *planes.getFrame(fctIndexedColor, i);
        frame.fill(uint8_t(10 * i));
        // The mark sits in one corner only, so a frame cut out one pixel off does not match.
        frame.setPixel(0, 0, uint8_t(200 + i));
        frame.setPalette(&table, fpsOverrideBackup);
    }
}

// Columns are the frames divided by the rows, rounded up. If that many do not fit the allowed
// width, the columns are cut down and the rows grow instead.
TEST(SpriteSheetGridTest, RowsGiveColumnsWithinTheWidthLimit)
{
    struct Case {
        int32_t frameWidth, frameHeight, frames, rows;
        bool fits;
        int32_t columns, rowsOut;
        int64_t width;
    };
    // Ten frames in 3 rows need 4 columns, 64 pixels wide. A hundred frames of 1000 pixels in one
    // row would be 100,000 wide, so 32 columns are used and 100 / 32 rounds up to 4 rows. Two rows
    // of 20,000 pixels make 40,000 and are refused. A refused grid reports zero for columns, rows
    // and width.
    const Case cases[] = {
        {16, 16, 10, 3, true, 4, 3, 64},
        {16, 16, 12, 3, true, 4, 3, 64},
        {1000, 10, 100, 1, true, 32, 4, 32000},
        // A frame wider than a sheet may be has no column.
        {32768, 1, 2, 1, false, 0, 0, 0},
        // Rows higher than a frame may be.
        {8, 20000, 4, 2, false, 0, 0, 0},
        {8, 8, 0, 1, false, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.frameWidth << " x " << c.frameHeight << ", " << c.frames << " in "
                                        << c.rows);
        TBaseSpriteSheet sheet(c.frameWidth, c.frameHeight);
        EXPECT_EQ(sheet.setSizeByRows(c.frames, c.rows), c.fits);
        EXPECT_EQ(sheet.columns(), c.columns);
        EXPECT_EQ(sheet.rows(), c.rowsOut);
        EXPECT_EQ(sheet.getWidth(), c.width);
    }
}

// Replaces the layout dialog with one that notes the rows proposed to it and returns a fixed
// answer.
class SpriteSheetDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TSpriteSheetDialogs dialogs;
        // The callback holds a pointer to this fixture, so TearDown has to unregister it before
        // the fixture is destroyed.
        dialogs.showAnimStripLayout = [this](TAnimStripLayoutRequest &request) {
            // The proposal is noted before the answer overwrites it in the same field.
            asked.push_back(request.frameRows);
            request.frameRows = answer;
            return answer > 0 ? mrOk : mrCancel;
        };
        registerSpriteSheetDialogs(dialogs);
    }
    void TearDown() override { registerSpriteSheetDialogs({}); }

    std::vector<int32_t> asked;
    // Zero or less acts as Cancel.
    int32_t answer = 2;
};

TEST_F(SpriteSheetDialogTest, DialogOnlyWhenTheRowsDoNotDivideTheFrames)
{
    // 12 divides by 3, so the rows are returned without a question.
    EXPECT_EQ(TBaseSpriteSheet::requestFrameRowsByDialog(12, 3), 3);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(TBaseSpriteSheet::requestFrameRowsByDialog(12, 5), 2);
    // Zero rows must be caught before the division and lead to the dialog as well.
    EXPECT_EQ(TBaseSpriteSheet::requestFrameRowsByDialog(12, 0), 2);
    EXPECT_EQ(asked, (std::vector<int32_t>{5, 0}));
    answer = 0;
    EXPECT_EQ(TBaseSpriteSheet::requestFrameRowsByDialog(12, 5), 0);
    // Without a registered dialog the result is 0, the same as after Cancel, so callers have one
    // failure value to test.
    registerSpriteSheetDialogs({});
    EXPECT_EQ(TBaseSpriteSheet::requestFrameRowsByDialog(12, 5), 0);
}

// Cells are taken row by row while frames remain; the frame after them stays.
TEST(SpriteSheetCellTest, ReadingStopsAfterTheFrameCount)
{
    TFramePlanes planes(false);
    ASSERT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, 2, 2, 6));
    // The frames start at 0, so the untouched sixth frame can be recognised at the end.
    planes.clearFrames(0);
    TFrame sheetFrame;
    // A sheet of 6 x 4 pixels holds 3 x 2 cells of 2 x 2. Each cell is filled with its own number
    // from 1 to 6: pixel (5, 3) gives 1 + 2 + 3 = 6.
    ASSERT_TRUE(sheetFrame.resize(6, 4));
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x)
            sheetFrame.setPixel(x, y, uint8_t(1 + x / 2 + 3 * (y / 2)));
    TSpriteSheet sheet(planes);
    // Five frames in 3 columns and 2 rows. The sixth cell contains the value 6, so if it were read
    // in spite of the count, frame 6 would no longer be 0.
    sheet.setGrid(5, 3, 2, 2, 2);
    sheet.readFramesFromSheet(&sheetFrame, nullptr, 1);
    for (int32_t i = 1; i <= 5; ++i)
        EXPECT_EQ(planes.getFrame(fctIndexedColor, i)->getPixel(1, 1), i) << i;
    EXPECT_EQ(planes.getFrame(fctIndexedColor, 6)->getPixel(1, 1), 0);
}

// Gives the accessor tests a temporary folder and both dialogs, the one for rows when writing and
// the one for frame size when reading. The counters tell whether a question was asked, and an
// answer of zero cancels it.
class SpriteSheetAccessorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        TSpriteSheetDialogs dialogs;
        dialogs.showAnimStripLayout = [this](TAnimStripLayoutRequest &request) {
            ++layoutAsked;
            request.frameRows = layoutAnswer;
            return layoutAnswer > 0 ? mrOk : mrCancel;
        };
        dialogs.showAnimStripSize = [this](TAnimStripSizeRequest &request) {
            ++sizeAsked;
            request.frameWidth = sizeAnswer.x;
            request.frameHeight = sizeAnswer.y;
            return sizeAnswer.x > 0 ? mrOk : mrCancel;
        };
        registerSpriteSheetDialogs(dialogs);
    }
    void TearDown() override { registerSpriteSheetDialogs({}); }

    QString path(const QString &name) const { return FHome.filePath(name); }
    void writeBytes(const QString &name, const QByteArray &bytes) const
    {
        // The file is closed when this object goes out of scope, so the bytes are on disk before a
        // reader opens it.
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    static QByteArray readBytes(const QString &name)
    {
        QFile file(name);
        // An unreadable file gives an empty array, which makes the checks on its content fail.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // A sheet of frameCount 4 x 3 frames written through the accessor, without a project.
    QString writeSheet(const QString &name, int32_t frameCount, int32_t rows)
    {
        TFramePlanes planes(false);
        EXPECT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, 4, 3, frameCount));
        paint(planes);
        // Without a project no row count is remembered, so the rows reach the writer as the
        // dialog's answer. That answer stays set after the call.
        layoutAnswer = rows;
        TAnimationFileAccessorPng writer;
        writer.setFilename(name);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(writer.writeAnimation(planes, QString()), QString());
        return name;
    }

    QTemporaryDir FHome;
    int layoutAsked = 0;
    int sizeAsked = 0;
    int32_t layoutAnswer = 0;
    TPoint sizeAnswer{0, 0};
};

// 12 frames with 3 remembered rows: no question, a 4 x 3 grid, the layout in the order written,
// and everything back through a second project.
TEST_F(SpriteSheetAccessorTest, RoundTripKeepsGridDelaysAndKeyFrames)
{
    const QString name = path(QStringLiteral("walk.png"));
    TProject source;
    ASSERT_TRUE(source.setSize(4, 3, 12));
    // 12 divides by 3, so the dialog stays closed. Were it opened, the answer of 0 would cancel
    // the write.
    source.spriteSheetRows = 3;
    for (int32_t f = 1; f <= 12; ++f)
        source.delays[size_t(f)] = uint16_t(10 * f);
    ASSERT_NE(source.timeLine(), nullptr);
    TTimeLineKeyFrame *key = source.timeLine()->getKeyFrame(2, true);
    ASSERT_NE(key, nullptr);
    // The quotation marks have to be escaped in the JSON and restored on reading.
    key->title = QStringLiteral("jump \"high\"");
    key->color = 0x00FF8040u;
    ASSERT_NE(source.timeLine()->getKeyFrame(5, true), nullptr);
    // This key frame gets a colour but keeps the title it was created with, so the title is
    // compared with the source later on.
    source.timeLine()->getKeyFrame(5, true)->color = 0x123456u;
    TFramePlanes planes(false);
    ASSERT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, 4, 3, 12));
    paint(planes);
    TAnimationFileAccessorPng writer;
    writer.setProject(&source);
    writer.setFilename(name);
    ASSERT_EQ(writer.writeAnimation(planes, QString()), QString());
    EXPECT_EQ(layoutAsked, 0);

    const QString json = QString::fromUtf8(readBytes(path(QStringLiteral("walk.asd.json"))));
    const QStringList order = {QStringLiteral("\"version\": \"1.0\""), QStringLiteral("\"fileName\": \"walk.png\""),
                               QStringLiteral("\"width\": 16"),        QStringLiteral("\"height\": 9"),
                               QStringLiteral("\"columns\": 4"),       QStringLiteral("\"rows\": 3"),
                               QStringLiteral("\"frames\": [")};
    // Each search starts where the last one succeeded, so the parts must occur in this order. A
    // missing part gives -1, which is never above at - 1. Width 16 is four frames of 4 pixels,
    // height 9 three frames of 3.
    qsizetype at = 0;
    for (const QString &part : order) {
        const qsizetype found = json.indexOf(part, at);
        EXPECT_GT(found, at - 1) << part.toStdString();
        at = found;
    }
    // The key stands on an indented line of its own; either depth of indentation will do.
    EXPECT_TRUE(json.contains(QStringLiteral("\n        \"columns\"")) || json.contains(QStringLiteral("\n    \"columns\"")));
    EXPECT_TRUE(json.contains(QStringLiteral("\"caption\": \"jump \\\"high\\\"\"")));

    TProject target;
    // The target gets its twelve frames first, so the delays and key frames that are read have
    // somewhere to go.
    ASSERT_TRUE(target.setSize(4, 3, 12));
    TAnimationFileAccessorPng reader;
    reader.setFilename(name);
    ASSERT_EQ(reader.getFileInfo(), QString());
    EXPECT_EQ(reader.numberOfFrames(), 12);
    EXPECT_EQ(reader.getWidth(), 4);
    EXPECT_EQ(reader.getHeight(), 3);
    // The project is needed for loadAnimation, which writes delays, rows and key frames to it;
    // getFileInfo above works without one.
    reader.setProject(&target);
    TFramePlanes back(false);
    ASSERT_TRUE(back.setDimensions(TPlaneTypeSet{fctIndexedColor}, 4, 3, 12));
    ASSERT_EQ(reader.loadAnimation(back), QString());
    for (int32_t i = 1; i <= 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(back.getFrame(fctIndexedColor, i)->equals(*planes.getFrame(fctIndexedColor, i)));
        EXPECT_EQ(target.delays[size_t(i)], 10 * i);
    }
    // The rows come back into the project, so saving it again needs no question.
    EXPECT_EQ(target.spriteSheetRows, 3);
    const TTimeLineKeyFrame *keyBack = target.timeLine()->getKeyFrame(2, false);
    ASSERT_NE(keyBack, nullptr);
    EXPECT_EQ(keyBack->title, QStringLiteral("jump \"high\""));
    EXPECT_EQ(keyBack->color, 0x00FF8040u);
    ASSERT_NE(target.timeLine()->getKeyFrame(5, false), nullptr);
    EXPECT_EQ(target.timeLine()->getKeyFrame(5, false)->title, source.timeLine()->getKeyFrame(5, false)->title);
    EXPECT_EQ(target.timeLine()->getKeyFrame(5, false)->color, 0x123456u);
    // Frames written without a key frame must not gain one by being read.
    EXPECT_EQ(target.timeLine()->getKeyFrame(3, false), nullptr);
}

// Rows that do not divide the frames are asked; the last row holds the rest; Cancel writes
// nothing.
TEST_F(SpriteSheetAccessorTest, TenFramesInThreeRowsAndCancel)
{
    const QString name = writeSheet(path(QStringLiteral("ten.png")), 10, 3);
    EXPECT_EQ(layoutAsked, 1);
    TAnimationFileAccessorPng reader;
    reader.setFilename(name);
    ASSERT_EQ(reader.getFileInfo(), QString());
    // Ten frames in 3 rows round up to 4 columns. That makes 12 cells, and the layout tells the
    // reader that only 10 of them are in use.
    EXPECT_EQ(reader.stripColumns(), 4);
    EXPECT_EQ(reader.stripRows(), 3);
    EXPECT_EQ(reader.numberOfFrames(), 10);

    TFramePlanes planes(false);
    ASSERT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, 4, 3, 2));
    layoutAnswer = 0;
    TAnimationFileAccessorPng writer;
    writer.setFilename(path(QStringLiteral("cancel.png")));
    EXPECT_EQ(writer.writeAnimation(planes, QString()), getTextValue(QStringLiteral("STRING_CONST.001F")));
    // Cancel takes effect before either file is created, so no sheet is left without its layout
    // and no layout without its sheet.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("cancel.png"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("cancel.asd.json"))));
}

// Frames too wide for any sheet are refused with a text instead of dividing by zero.
TEST_F(SpriteSheetAccessorTest, FramesTooWideForASheetAreRefused)
{
    TFramePlanes planes(false);
    ASSERT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, 32768, 1, 2));
    // A valid answer, so the refusal comes from the frame width and not from a cancelled dialog.
    layoutAnswer = 1;
    TAnimationFileAccessorPng writer;
    writer.setFilename(path(QStringLiteral("wide.png")));
    EXPECT_EQ(writer.writeAnimation(planes, QString()),
              getTextValue(QStringLiteral("STRING_CONST.fileio.error.spriteSheetTooLarge")));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("wide.png"))));
}

// A range starting at frame 5 puts frame 5 into the first cell.
TEST_F(SpriteSheetAccessorTest, RangeFromFrameFiveStartsTheSheet)
{
    TFramePlanes planes(false);
    ASSERT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, 4, 3, 8));
    paint(planes);
    layoutAnswer = 1;
    TAnimationFileAccessorPng writer;
    writer.setFilename(path(QStringLiteral("range.png")));
    // The first frame counts from zero here: 4 means that four frames are skipped and the sheet
    // begins with frame 5.
    writer.setFirstFrame(4);
    writer.setFramesToProcess(3);
    ASSERT_EQ(writer.writeAnimation(planes, QString()), QString());
    TAnimationFileAccessorPng reader;
    reader.setFilename(path(QStringLiteral("range.png")));
    ASSERT_EQ(reader.getFileInfo(), QString());
    ASSERT_EQ(reader.numberOfFrames(), 3);
    TFramePlanes back(false);
    ASSERT_TRUE(back.setDimensions(TPlaneTypeSet{fctIndexedColor}, 4, 3, 3));
    ASSERT_EQ(reader.loadAnimation(back), QString());
    // Frames 5, 6 and 7 become 1, 2 and 3. The first shows the mark 200 + 5 and the third the fill
    // of frame 7, which is 70.
    EXPECT_EQ(back.getFrame(fctIndexedColor, 1)->getPixel(0, 0), 205);
    EXPECT_EQ(back.getFrame(fctIndexedColor, 3)->getPixel(1, 1), 70);
}

// Four frames in three rows leave two cells of a 2 x 3 grid without a frame: they must come out
// as the transparent colour (index 0 without one) and fully transparent alpha, never as whatever
// the sheet's memory held.
TEST_F(SpriteSheetAccessorTest, CellsWithoutAFrameAreTransparent)
{
    struct Case {
        const char *name;
        bool png;
        int32_t transparentColor;
    };
    const Case cases[] = {
        {"plain.bmp", false, -1},
        {"keyed.bmp", false, 7},
        {"plain.png", true, -1},
        {"keyed.png", true, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TFramePlanes planes(false);
        ASSERT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor, fctAlpha}, 4, 3, 4));
        paint(planes);
        for (int32_t i = 1; i <= 4; ++i)
            planes.getFrame(fctAlpha, i)->fill(255);
        // Three rows for four frames give 2 columns, so the sheet is 8 x 9 pixels and cells 4 and
        // 5 stay empty.
        layoutAnswer = 3;
        std::unique_ptr<TAnimationFileAccessorSpriteSheet> writer;
        if (c.png)
            writer = std::make_unique<TAnimationFileAccessorPng>();
        else
            writer = std::make_unique<TAnimationFileAccessorBmp>();
        const QString name = path(QString::fromLatin1(c.name));
        writer->setFilename(name);
        writer->setTransparentColor(c.transparentColor);
        ASSERT_EQ(writer->writeAnimation(planes, QString()), QString());

        // The sheet is opened as an ordinary image, not as an animation, so the empty cells can be
        // looked at too.
        TFileAccessorManager manager;
        std::unique_ptr<TFrame> color;
        std::unique_ptr<TFrame> alpha;
        ASSERT_EQ(manager.loadImageFile(name, color, alpha), QString());
        ASSERT_EQ(color->width(), 8);
        ASSERT_EQ(color->height(), 9);
        // Without a transparent colour, -1 becomes index 0; with one, 7 stays 7.
        const uint8_t expected = uint8_t(std::max(c.transparentColor, 0));
        for (int32_t y = 0; y < 9; ++y)
            for (int32_t x = 0; x < 8; ++x) {
                // Cells are counted from zero, row by row: pixel (5, 7) lies in cell 1 + 2 * 2 =
                // 5, which has no frame. Cell 3 holds frame 4, with the mark 204 and the fill 40.
                const int32_t cell = x / 4 + 2 * (y / 3);
                if (cell < 4)
                    EXPECT_EQ(color->getPixel(x, y), x % 4 == 0 && y % 3 == 0 ? 201 + cell : 10 * (cell + 1))
                        << x << "," << y;
                else
                    EXPECT_EQ(color->getPixel(x, y), expected) << x << "," << y;
            }
        // The alpha plane went to its own file beside the sheet.
        const QString alphaName = writer->getPlaneFilename(fctAlpha, QString());
        ASSERT_TRUE(QFile::exists(alphaName)) << alphaName.toStdString();
        std::unique_ptr<TFrame> alphaSheet;
        std::unique_ptr<TFrame> unused;
        ASSERT_EQ(manager.loadImageFile(alphaName, alphaSheet, unused), QString());
        for (int32_t y = 0; y < 9; ++y)
            for (int32_t x = 0; x < 8; ++x)
                EXPECT_EQ(alphaSheet->getPixel(x, y), x / 4 + 2 * (y / 3) < 4 ? 255 : 0)
                    << x << "," << y;
    }
}

// Layout files written by hand: the old ".asd" decides over JSON; keys after "frames" are not
// read; records past the cells are dropped; a record's colour makes a key frame.
TEST_F(SpriteSheetAccessorTest, HandWrittenLayouts)
{
    // The sheet is 12 x 6 pixels. Its own JSON layout is overwritten by each case below.
    const QString name = writeSheet(path(QStringLiteral("hand.png")), 6, 2); // 3 x 2 grid of 4 x 3
    const QString jsonName = path(QStringLiteral("hand.asd.json"));
    const QString asdName = path(QStringLiteral("hand.asd"));
    struct Case {
        const char *what;
        QByteArray json;
        QByteArray asd;
        int32_t columns, rows, frames;
        int sizeDialogs;
    };
    // In the first case the ".asd" grid of 3 by 2 wins over the JSON's 6 by 1. The bare 7 is not
    // an object and is not counted, so six entries give five frames. A 1 x 1 grid keeps one of
    // three records. With the grid behind "frames" the dialog is needed: frames of 4 x 3 in 12 x 6
    // pixels make 3 x 2. Without "frames" all six cells count.
    const Case cases[] = {
        {"asd over json", R"({"columns": 6, "rows": 1, "frames": [{"duration": 5}]})",
         QByteArray("ASDE\x03\x00\x02\x00", 8), 3, 2, 6, 0},
        {"five records", R"({"columns": 3, "rows": 2, "frames": [{"duration": 1}, {}, 7, {"x": [1, {"y": 2}]}, {}, {}]})",
         QByteArray(), 3, 2, 5, 0},
        {"records past the cells", R"({"rows": 1, "columns": 1, "frames": [{}, {}, {}]})", QByteArray(), 1, 1, 1, 0},
        {"grid after frames", R"({"frames": [{}, {}], "columns": 3, "rows": 2})", QByteArray(), 3, 2, 2, 1},
        {"no frames", R"({"version": "1.0", "columns": 3, "rows": 2})", QByteArray(), 3, 2, 6, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // An ".asd" left by an earlier case would override the JSON of this one.
        QFile::remove(asdName);
        writeBytes(jsonName, c.json);
        if (!c.asd.isEmpty())
            writeBytes(asdName, c.asd);
        sizeAsked = 0;
        sizeAnswer = TPoint{4, 3};
        TProject project;
        TAnimationFileAccessorPng reader;
        reader.setFilename(name);
        ASSERT_EQ(reader.getFileInfo(), QString());
        EXPECT_EQ(reader.stripColumns(), c.columns);
        EXPECT_EQ(reader.stripRows(), c.rows);
        EXPECT_EQ(reader.numberOfFrames(), c.frames);
        EXPECT_EQ(sizeAsked, c.sizeDialogs);
        reader.setProject(&project);
        TFramePlanes back(false);
        ASSERT_TRUE(back.setDimensions(TPlaneTypeSet{fctIndexedColor}, 4, 3, reader.numberOfFrames()));
        ASSERT_EQ(reader.loadAnimation(back), QString());
        // Frame 1 was filled with 10, and pixel (1, 1) avoids the mark in the corner.
        EXPECT_EQ(back.getFrame(fctIndexedColor, 1)->getPixel(1, 1), 10);
        if (!c.asd.isEmpty()) {
            // Had the JSON been used, the delay would be 5; with the old layout the frames get 80.
            EXPECT_EQ(project.delays[1], 80);
        }
    }

    // The first record has a colour but no caption, the second has both and meets a key frame that
    // already exists.
    writeBytes(jsonName, R"({"columns": 3, "rows": 2, "frames": [{"color": 255}, {"caption": "x", "color": 2130706432}]})");
    TProject project;
    ASSERT_TRUE(project.setSize(4, 3, 2));
    ASSERT_NE(project.timeLine(), nullptr);
    ASSERT_NE(project.timeLine()->getKeyFrame(2, true), nullptr);
    project.timeLine()->getKeyFrame(2, true)->color = 0x00ABCDEFu;
    TAnimationFileAccessorPng reader;
    reader.setFilename(name);
    ASSERT_EQ(reader.getFileInfo(), QString());
    reader.setProject(&project);
    TFramePlanes back(false);
    ASSERT_TRUE(back.setDimensions(TPlaneTypeSet{fctIndexedColor}, 4, 3, 2));
    ASSERT_EQ(reader.loadAnimation(back), QString());
    const TTimeLineKeyFrame *first = project.timeLine()->getKeyFrame(1, false);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->title.isEmpty());
    EXPECT_EQ(first->color, 255u);
    EXPECT_EQ(project.timeLine()->getKeyFrame(2, false)->title, QStringLiteral("x"));
    // The existing key frame takes the new caption but keeps its own colour; the colour in this
    // record is not applied.
    EXPECT_EQ(project.timeLine()->getKeyFrame(2, false)->color, 0x00ABCDEFu);
}

// Damaged layouts give the layout text; a missing grid with the size dialog cancelled gives the
// read error.
TEST_F(SpriteSheetAccessorTest, DamagedLayoutsAreRefused)
{
    const QString name = writeSheet(path(QStringLiteral("bad.png")), 6, 2);
    const QString invalid = getTextValue(QStringLiteral("STRING_CONST.100A"));
    // Five thousand nested arrays would exhaust the stack of a parser that recursed without a
    // limit, so depth has to end in an ordinary error.
    const QByteArray deep = QByteArray(R"({"x": )") + QByteArray(5000, '[') + QByteArray(5000, ']') + "}";
    // In turn: text in place of a number, a duration that does not fit 16 bits, an unclosed
    // string, a missing comma, an array at the top level, the deep nesting, and too many columns.
    // The last grid has 13 columns for a sheet of 12 pixels, less than one pixel each.
    const QByteArray cases[] = {
        R"({"columns": "3", "rows": 2})",
        R"({"columns": 3, "rows": 2, "frames": [{"duration": 70000}]})",
        R"({"columns": 3, "rows": 2, "frames": [{"caption": "open)",
        R"({"columns": 3 "rows": 2})",
        R"([1, 2])",
        deep,
        R"({"columns": 70000, "rows": 2})",
        // More columns than the sheet has pixels.
        R"({"columns": 13, "rows": 2})",
    };
    for (const QByteArray &json : cases) {
        SCOPED_TRACE(json.left(60).toStdString());
        writeBytes(path(QStringLiteral("bad.asd.json")), json);
        // Cancelling would give a different text, so the check also proves that a damaged layout
        // is not treated as a missing one.
        sizeAnswer = TPoint{0, 0};
        TAnimationFileAccessorPng reader;
        reader.setFilename(name);
        // Compares the beginning only, so the message for a JSON layout may go on with details.
        EXPECT_TRUE(reader.getFileInfo().startsWith(invalid));
    }
    // The length is passed because the data contains zero bytes, at which a plain string would
    // end.
    writeBytes(path(QStringLiteral("bad.asd")), QByteArray("ASDX\x03\x00\x02\x00", 8));
    TAnimationFileAccessorPng reader;
    reader.setFilename(name);
    EXPECT_EQ(reader.getFileInfo(), invalid);
    // Both layouts have to go before the reader will ask for the frame size.
    QFile::remove(path(QStringLiteral("bad.asd")));
    QFile::remove(path(QStringLiteral("bad.asd.json")));
    sizeAnswer = TPoint{0, 0};
    EXPECT_EQ(reader.getFileInfo(), getTextValue(QStringLiteral("STRING_CONST.0037")));
    sizeAnswer = TPoint{4, 3};
    // The same reader succeeds after two failures, so a failed call must leave nothing behind that
    // blocks the next. Twelve pixels divided by 4 give the 3 columns.
    EXPECT_EQ(reader.getFileInfo(), QString());
    EXPECT_EQ(reader.stripColumns(), 3);
}

TEST_F(SpriteSheetAccessorTest, RecognisesItsExtensionAndNeedsALayoutWhenForced)
{
    const QString name = path(QStringLiteral("SHEET.PNG"));
    // The content is no image at all, so what canHandle accepts here is the extension, and in
    // capitals.
    writeBytes(name, QByteArray("x"));
    TAnimationFileAccessorPng png;
    TAnimationFileAccessorBmp bmp;
    QString error;
    EXPECT_TRUE(png.canHandle(name, true, error));
    EXPECT_FALSE(bmp.canHandle(name, true, error));
    // With false as the second argument the extension is not enough: the answer is no until a
    // layout file lies beside the image.
    EXPECT_FALSE(png.canHandle(name, false, error));
    writeBytes(path(QStringLiteral("SHEET.asd")), QByteArray("ASDE\x01\x00\x01\x00", 8));
    EXPECT_TRUE(png.canHandle(name, false, error));
}

// Saving replaces an old ".asd" (which would otherwise decide the grid) with the JSON layout.
TEST_F(SpriteSheetAccessorTest, SavingRemovesTheOldLayoutAfterTheNewOne)
{
    writeBytes(path(QStringLiteral("old.asd")), QByteArray("ASDE\x01\x00\x01\x00", 8));
    // If the old file survived, its 1 x 1 grid would win over the new JSON and the sheet would be
    // read as a single frame.
    writeSheet(path(QStringLiteral("old.png")), 4, 2);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("old.asd"))));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("old.asd.json"))));
}

TEST_F(SpriteSheetAccessorTest, FuzzedLayoutsDoNotCrash)
{
    const QString name = writeSheet(path(QStringLiteral("fuzz.png")), 6, 2);
    const QByteArray seed = readBytes(path(QStringLiteral("fuzz.asd.json")));
    ASSERT_FALSE(seed.isEmpty());
    // When a mutation destroys the grid, the reader asks for the frame size; this answer lets it
    // go on to cut the sheet into tiny frames.
    sizeAnswer = TPoint{2, 1};
    forEachFuzzMutation(seed, 200, 17, {}, [&](const QByteArray &mutated, int index) {
        SCOPED_TRACE(index);
        writeBytes(path(QStringLiteral("fuzz.asd.json")), mutated);
        TAnimationFileAccessorPng reader;
        reader.setFilename(name);
        // An error text is a proper outcome for a damaged layout. The return ends this mutation,
        // not the test.
        if (!reader.getFileInfo().isEmpty())
            return;
        TFramePlanes back(false);
        // At most 8 frames are allocated, however many the mutated layout yields, which bounds
        // memory and time.
        ASSERT_TRUE(back.setDimensions(TPlaneTypeSet{fctIndexedColor}, reader.getWidth(), reader.getHeight(),
                                       std::min(reader.numberOfFrames(), 8)));
        // The reader gets the same limit as the planes, so it is not asked for more frames than
        // they hold.
        reader.setFramesToProcess(std::min(reader.numberOfFrames(), 8));
        // The result is ignored, since success and failure are both acceptable; what counts is
        // that the call returns.
        reader.loadAnimation(back);
    });
}

// Pillow reads the sheet and Python's json the layout, with its keys in the order written.
TEST_F(SpriteSheetAccessorTest, PillowAndJsonReadWhatWeWrite)
{
    const QString name = writeSheet(path(QStringLiteral("tools.png")), 6, 2);
    // The script prints one JSON object, which comes back in result. The keys travel as an array
    // because a QJsonObject sorts its keys and would lose the order under test. Pixel (5, 1) is
    // inside the second cell, clear of the mark at its corner.
    static const char *const script = R"(
import json, sys
from PIL import Image
im = Image.open(sys.argv[1]).convert("RGB")
with open(sys.argv[2], encoding="utf-8") as f:
    layout = json.load(f)
print(json.dumps({"size": list(im.size), "cell4": list(im.getpixel((4 + 1, 1))),
                  "keys": list(layout.keys()), "frames": len(layout["frames"]),
                  "columns": layout["columns"], "rows": layout["rows"]}))
)";
    QJsonObject result;
    ASSERT_TRUE(externalTools::runPython(script, {name, path(QStringLiteral("tools.asd.json"))}, result));
    EXPECT_EQ(result["size"].toArray().at(0).toInt(), 12);
    EXPECT_EQ(result["size"].toArray().at(1).toInt(), 6);
    // Frame 2 (value 20) sits in the second cell of the first row.
    const QJsonArray cell = result["cell4"].toArray();
    // Entry 20 of the painted palette is 20, 20 / 2 = 10 and 255 - 20 = 235.
    EXPECT_EQ(cell.at(0).toInt(), 20);
    EXPECT_EQ(cell.at(1).toInt(), 10);
    EXPECT_EQ(cell.at(2).toInt(), 235);
    const QJsonArray keys = result["keys"].toArray();
    const QStringList expected = {"version", "fileName", "width", "height", "columns", "rows", "frames"};
    ASSERT_EQ(keys.size(), expected.size());
    for (int i = 0; i < keys.size(); ++i)
        EXPECT_EQ(keys.at(i).toString(), expected[i]);
    EXPECT_EQ(result["frames"].toInt(), 6);
    EXPECT_EQ(result["columns"].toInt(), 3);
    EXPECT_EQ(result["rows"].toInt(), 2);
}

} // namespace
