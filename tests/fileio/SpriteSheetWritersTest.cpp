/*
 * Checks sprite sheet export by painting frames whose indices can be computed from the frame
 * number, writing them out as BMP or PNG, and reading the image and its JSON layout back. The
 * fixture paints the same pattern into a one-layer project and into separate frame planes, so the
 * flattened writer and the plane writers start from the same indices. One test compares a partial
 * sheet with the whole animation's sheet, cell by cell; the others compute the expected pixels
 * from the paint formula. Setup has to size and paint both sources before a writer runs, and each
 * accessor is given its project, file name and range before writing.
 */
#include "fileio/AnimationFileAccessorSpriteSheet.h"

#include "ClearedFrames.h"
#include "ProjectTestHome.h"

#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace {

constexpr int32_t frameWidth = 3;
constexpr int32_t frameHeight = 2;
// Eight frames keep the painted bytes in range and distinct: bodies run from 10 to 80, marks from
// 201 to 208, and alpha peaks at 20 * 8 = 160.
constexpr int32_t frameCount = 8;

// Index e shows (e, e/2, 255-e). Frame i is filled with 10 * i, with 200 + i at its top-left pixel
// and, in the alpha plane, 20 * i everywhere but an opaque top-left pixel.
void paint(TFramePlanes &planes)
{
    TRGBTable8 table{};
    // Red equals the index, so a test can read the index straight from the red channel of a
    // true-colour sheet. Index 205 becomes (205, 102, 50).
    for (int e = 0; e < 256; ++e)
        table[size_t(e)] = TRGBTableEntry{uint8_t(e), uint8_t(e / 2), uint8_t(255 - e), 0};
    // Frames in the planes count from 1, hence the inclusive upper bound; the accessors' first
    // frame counts from 0.
    for (int32_t i = 1; i <= planes.getFrameCount(); ++i) {
        TFrame &frame = *planes.getFrame(fctIndexedColor, i);
        frame.fill(uint8_t(10 * i));
        // Has to follow the fill, which would otherwise overwrite the mark. In frame 5 the body is
        // 50 and the mark 205.
        frame.setPixel(0, 0, uint8_t(200 + i));
        frame.setPalette(&table, fpsOverrideBackup);
        if (planes.contains(fctAlpha)) {
            TFrame &alpha = *planes.getFrame(fctAlpha, i);
            alpha.fill(uint8_t(20 * i));
            alpha.setPixel(0, 0, 255);
            alpha.setGrayPalette(8);
        }
    }
}

// Selects which of the accessor's write methods the fixture's write() calls. The numeric value
// also goes into the output file names.
enum TWriter { wIndexedPlanes, wTrueColorPlanes, wFlattened };

// The factory gives each write a new accessor, so no file name or range carries over from an
// earlier one. The trueColor flag decides which writers the range test runs and is also checked
// against what the accessor reports.
struct TFormat {
    const char *name;
    std::function<std::unique_ptr<TAnimationFileAccessorSpriteSheet>()> make;
    const char *extension;
    bool trueColor;
};

// Two formats share each extension, so the extension alone can't keep their output files apart;
// the range test puts the format name into the base name.
const TFormat formats[] = {
    {"sbmp", [] { return std::make_unique<TAnimationFileAccessorBmp>(); }, "bmp", false},
    {"sbmp24", [] { return std::make_unique<TAnimationFileAccessorBmp24>(); }, "bmp", true},
    {"spng", [] { return std::make_unique<TAnimationFileAccessorPng>(); }, "png", false},
    {"spng24", [] { return std::make_unique<TAnimationFileAccessorPng24>(); }, "png", true},
};

// Indexed sheets are compared by their indices and colour table, others by their colours.
QImage load(const QString &name)
{
    const QImage image(name);
    return image.format() == QImage::Format_Indexed8 ? image : image.convertToFormat(QImage::Format_ARGB32);
}

class SpriteSheetWritersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT leaves SetUp at once, and GoogleTest then skips the test body, so the
        // tests can rely on a fully painted fixture.
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        ASSERT_TRUE(FProject.setSize(frameWidth, frameHeight, frameCount));
        clearProjectFrames(FProject);
        TProjectLayerStack &stack = FProject.getLayerStack();
        ASSERT_FALSE(stack.layers().empty());
        // With a single layer left, the flattened image depends on that painted layer alone. The
        // check above guarantees that front() below has a layer to return.
        while (stack.layers().size() > 1)
            stack.removeLayer(stack.layers().back().get());
        TFramePlanes *layerPlanes = stack.layers().front()->framePlanes();
        ASSERT_NE(layerPlanes, nullptr);
        paint(*layerPlanes);
        FProject.frameExportSettings.layerSelection = flsAll;
        // One row: no question is asked, and cell k lies k frame widths to the right.
        FProject.spriteSheetRows = 1;
        // Delays are indexed from 1 like the frames and differ per frame, so the layout's
        // durations show which frames were exported: frame 5 has 105.
        for (int32_t f = 1; f <= frameCount; ++f)
            FProject.delays[size_t(f)] = uint16_t(100 + f);
        ASSERT_TRUE(FPlanes.setDimensions(TPlaneTypeSet{fctIndexedColor, fctAlpha}, frameWidth, frameHeight, frameCount));
        paint(FPlanes);
    }

    // Writes one sheet and returns its file name. firstFrame counts from 0, and framesToProcess of
    // 0 is used for the whole animation. Failures are reported with EXPECT because ASSERT can't be
    // used in a function that returns a value.
    QString write(TWriter writer, const TFormat &format, const QString &base, int32_t firstFrame,
                  int32_t framesToProcess, QString &alphaFile)
    {
        std::unique_ptr<TAnimationFileAccessorSpriteSheet> accessor = format.make();
        accessor->setProject(&FProject);
        const QString name = FHome.filePath(base + QLatin1Char('.') + QLatin1String(format.extension));
        accessor->setFilename(name);
        accessor->setFirstFrame(firstFrame);
        accessor->setFramesToProcess(framesToProcess);
        QString error;
        switch (writer) {
        case wIndexedPlanes: error = accessor->writeAnimation(FPlanes, QString()); break;
        case wTrueColorPlanes: error = accessor->writeAnimationTrueColor(FPlanes, QString()); break;
        case wFlattened: error = accessor->writeFlattenedAnimationTrueColor(); break;
        }
        EXPECT_EQ(error, QString());
        alphaFile = accessor->getPlaneFilename(fctAlpha, QString());
        // An empty name tells the caller that no separate alpha sheet was written. This relies on
        // base names being unique within the directory, or a file from an earlier write would be
        // taken for this one's.
        if (!QFile::exists(alphaFile))
            alphaFile.clear();
        accessor->setProject(nullptr);
        return name;
    }

    static QImage cell(const QImage &sheet, int32_t k)
    {
        // QImage::copy fills areas outside the image instead of failing, so callers check the
        // sheet size before they compare cells.
        return sheet.copy(k * frameWidth, 0, frameWidth, frameHeight);
    }

    static QJsonObject layout(const QString &imageName)
    {
        QFile file(TAnimationFileAccessorSpriteSheet::layoutFileName(imageName));
        // An unreadable layout gives an empty object, whose missing values read as 0 or an empty
        // array, so the callers' expectations fail rather than the helper.
        if (!file.open(QIODevice::ReadOnly))
            return QJsonObject();
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    // Declared first and therefore destroyed last: the directory outlives the project and the
    // planes.
    QTemporaryDir FHome;
    TProject FProject;
    TFramePlanes FPlanes{false};
};

// Whatever the writer and the format, a range starting at frame 5 puts frame 5 into the first
// cell: each cell of the range's sheet equals the cell of that frame in the whole animation's
// sheet (alpha sheet too, where the planes went to two files), and the layout file's delays are
// those of frames 5 to 7.
TEST_F(SpriteSheetWritersTest, RangeFromFrameFiveStartsEverySheet)
{
    for (TWriter writer : {wIndexedPlanes, wTrueColorPlanes, wFlattened}) {
        // Eight combinations run: four formats with the indexed writer, and two with each of the
        // true-colour writers.
        for (const TFormat &format : formats) {
            // The true-colour writers belong to the true-colour formats only.
            if (writer != wIndexedPlanes && !format.trueColor)
                continue;
            EXPECT_EQ(format.make()->isWriteTrueColorSupported(), format.trueColor) << format.name;
            // Keeps the files of the combinations apart in the shared directory, for instance
            // "whole0-sbmp.bmp" and "whole0-sbmp24.bmp".
            const QString tag = QStringLiteral("%1-%2").arg(int(writer)).arg(QLatin1String(format.name));
            SCOPED_TRACE(tag.toStdString());
            QString wholeAlpha;
            QString rangeAlpha;
            const QString whole = write(writer, format, QStringLiteral("whole") + tag, 0, 0, wholeAlpha);
            // Skipping 4 frames starts at frame 5, and 3 frames end at frame 7.
            const QString range = write(writer, format, QStringLiteral("range") + tag, 4, 3, rangeAlpha);
            // The loop below skips a pair when either name is empty, so an alpha sheet present on
            // one side only has to be caught here.
            EXPECT_EQ(wholeAlpha.isEmpty(), rangeAlpha.isEmpty());
            QStringList pairs[2] = {{whole, range}, {wholeAlpha, rangeAlpha}};
            for (const QStringList &pair : pairs) {
                if (pair[0].isEmpty() || pair[1].isEmpty())
                    continue;
                const QImage wholeSheet = load(pair[0]);
                const QImage rangeSheet = load(pair[1]);
                ASSERT_EQ(wholeSheet.size(), QSize(frameWidth * frameCount, frameHeight)) << pair[0].toStdString();
                ASSERT_EQ(rangeSheet.size(), QSize(frameWidth * 3, frameHeight)) << pair[1].toStdString();
                for (int32_t k = 0; k < 3; ++k)
                    EXPECT_EQ(cell(rangeSheet, k), cell(wholeSheet, 4 + k)) << "cell " << k;
                // Neighbouring frames differ, so a sheet shifted by a frame would be caught.
                EXPECT_NE(cell(rangeSheet, 0), cell(wholeSheet, 3));
            }
            const QJsonObject json = layout(range);
            EXPECT_EQ(json.value(QStringLiteral("columns")).toInt(), 3);
            EXPECT_EQ(json.value(QStringLiteral("rows")).toInt(), 1);
            const QJsonArray frames = json.value(QStringLiteral("frames")).toArray();
            ASSERT_EQ(frames.size(), 3);
            for (int32_t k = 0; k < 3; ++k)
                EXPECT_EQ(frames[k].toObject().value(QStringLiteral("duration")).toInt(), 105 + k) << k;
        }
    }
}

// The true-colour writer of frame planes: each pixel is its index's colour, with the alpha
// plane's value where the format keeps alpha, or the transparent colour cut out where the
// frames have no alpha plane.
TEST_F(SpriteSheetWritersTest, TrueColorPlanesGiveTheColoursOfTheIndices)
{
    // The expected alpha follows from the last four fields. A transparentColor of -1 matches no
    // index, so nothing is cut out.
    struct TCase {
        const char *name;
        bool alphaPlane;
        int32_t transparentColor;
        bool png;
        bool keepsAlpha;
    };
    // Index 60 is the body of frame 6, the middle cell of the exported range, so the keyed cases
    // have an opaque neighbour on either side. The BMP case expects that cell to stay opaque and
    // keep its colour.
    const TCase cases[] = {
        {"alpha.png", true, -1, true, true},
        {"keyed.png", false, 60, true, true},
        {"plain.png", false, -1, true, true},
        {"keyed.bmp", false, 60, false, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TFramePlanes planes(false);
        ASSERT_TRUE(planes.setDimensions(c.alphaPlane ? TPlaneTypeSet{fctIndexedColor, fctAlpha}
                                                      : TPlaneTypeSet{fctIndexedColor},
                                         frameWidth, frameHeight, frameCount));
        paint(planes);
        std::unique_ptr<TAnimationFileAccessorSpriteSheet> accessor;
        if (c.png)
            accessor = std::make_unique<TAnimationFileAccessorPng24>();
        else
            accessor = std::make_unique<TAnimationFileAccessorBmp24>();
        accessor->setProject(&FProject);
        const QString name = FHome.filePath(QLatin1String(c.name));
        accessor->setFilename(name);
        accessor->setTransparentColor(c.transparentColor);
        accessor->setFirstFrame(4);
        accessor->setFramesToProcess(3);
        ASSERT_EQ(accessor->writeAnimationTrueColor(planes, QString()), QString());
        accessor->setProject(nullptr);
        const QImage sheet = QImage(name).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(sheet.size(), QSize(frameWidth * 3, frameHeight));
        for (int32_t k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            const int32_t frame = 5 + k;
            const int body = 10 * frame;
            const int mark = 200 + frame;
            // Column 1, row 1 of the cell lies clear of the mark at its top-left corner.
            const QRgb bodyPixel = sheet.pixel(k * frameWidth + 1, 1);
            const QRgb markPixel = sheet.pixel(k * frameWidth, 0);
            EXPECT_EQ(qRed(markPixel), mark);
            EXPECT_EQ(qGreen(markPixel), mark / 2);
            EXPECT_EQ(qBlue(markPixel), 255 - mark);
            EXPECT_EQ(qAlpha(markPixel), 255);
            // With an alpha plane the bodies of frames 5 to 7 give 100, 120 and 140. In keyed.png
            // only frame 6 gives 0.
            int expectedAlpha = 255;
            if (c.keepsAlpha && c.alphaPlane)
                expectedAlpha = 20 * frame;
            else if (c.keepsAlpha && body == c.transparentColor)
                expectedAlpha = 0;
            EXPECT_EQ(qAlpha(bodyPixel), expectedAlpha);
            // The colour of a pixel cut out by the transparent index is left unchecked, as it
            // can't be seen. Partly transparent pixels from an alpha plane still have to keep
            // their colour.
            if (expectedAlpha == 255 || c.alphaPlane) {
                EXPECT_EQ(qRed(bodyPixel), body);
                EXPECT_EQ(qGreen(bodyPixel), body / 2);
                EXPECT_EQ(qBlue(bodyPixel), 255 - body);
            }
        }
    }
}

// The flattened project goes out scaled by the export zoom, while the layout keeps the grid of
// the unscaled frames.
TEST_F(SpriteSheetWritersTest, FlattenedSheetIsScaledButItsLayoutIsNot)
{
    FProject.frameExportSettings.zoomValue = 2;
    TAnimationFileAccessorPng24 accessor;
    accessor.setProject(&FProject);
    const QString name = FHome.filePath(QStringLiteral("zoomed.png"));
    accessor.setFilename(name);
    accessor.setFirstFrame(4);
    accessor.setFramesToProcess(2);
    ASSERT_EQ(accessor.writeFlattenedAnimationTrueColor(), QString());
    accessor.setProject(nullptr);
    const QImage sheet = QImage(name).convertToFormat(QImage::Format_ARGB32);
    // Two frames of 3 by 2 at zoom 2 make a sheet of 12 by 4 pixels.
    ASSERT_EQ(sheet.size(), QSize(2 * frameWidth * 2, 2 * frameHeight));
    // Frame 5's mark covers two by two pixels; its body follows.
    for (const QPoint p : {QPoint(0, 0), QPoint(1, 1)})
        EXPECT_EQ(qRed(sheet.pixel(p)), 205);
    // Pixel (2, 2) comes from (1, 1) of the unscaled frame, a body pixel with index 5 * 10.
    EXPECT_EQ(qRed(sheet.pixel(2, 2)), 50);
    // The second cell starts at x = 6, one scaled frame width along, and opens with frame 6's
    // mark.
    EXPECT_EQ(qRed(sheet.pixel(2 * frameWidth, 0)), 206);
    const QJsonObject json = layout(name);
    // Here the 2 counts frames, not zoom: two unscaled frames side by side are 6 wide and 2 high,
    // half the image's size in both directions.
    EXPECT_EQ(json.value(QStringLiteral("width")).toInt(), 2 * frameWidth);
    EXPECT_EQ(json.value(QStringLiteral("height")).toInt(), frameHeight);
    EXPECT_EQ(json.value(QStringLiteral("columns")).toInt(), 2);
}

} // namespace
