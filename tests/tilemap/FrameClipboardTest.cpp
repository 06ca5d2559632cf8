/*
 * Checks how TFrameClipboard divides its work between data it holds itself and pictures on the
 * system clipboard. A copy fills the clipboard's own frame data and puts a flattened picture with
 * a mark on the system clipboard; a later query or paste uses the own data while the mark matches
 * it, and an unmarked picture is converted instead. The cases share one test system clipboard, so
 * whatever was put there last decides what the next getDetails or pasteTo sees. Project, brush and
 * frame targets are each tried, along with refusals, which must leave the target as it was. The
 * last cases cover cutting, merged copies and copying while a block is floating.
 */
#include "ClipboardTestSupport.h"

#include "core/SharedGlobalUIValues.h"
#include "history/OperationHistory.h"
#include "image/ColorTable.h"
#include "project/ItemSelection.h"
#include "project/TimeLine.h"
#include "painting/BitmapBrush.h"
#include "tilemap/FloatingPixelDefinition.h"
#include "tilemap/PasteOperations.h"

#include <QBuffer>

#include <functional>
#include <set>

namespace {

// Helpers that compare colours rather than indices, because a converted picture may number its
// palette differently from the source. They dereference what they look up, so the layer, plane and
// frame asked for must exist.
class FrameClipboardTest : public ClipboardTestBase {
protected:
    // The colour a project pixel shows, as a clipboard image carries it (opaque).
    static QRgb shownColor(const TFrame &frame, int32_t x, int32_t y)
    {
        // The pixel is only an index; the frame's own palette turns it into a colour. Alpha is
        // forced to 255 so that the result compares equal to qRgb(), which also yields 255.
        const TRGBTableEntry entry = frame.getRgbTableEntry(frame.getPixel(x, y));
        return qRgba(entry.red, entry.green, entry.blue, 255);
    }
    // Reads frame 1 of the block's colour plane, which is enough for the single-frame blocks
    // compared with it.
    static QRgb shownColor(const TFloatingPixelLayer &layer, int32_t x, int32_t y)
    {
        return shownColor(*layer.frameProvider()->getSourceFramePlanes()->getFrame(fctIndexedColor, 1), x, y);
    }
    // Layers count from 0 and frames from 1. Ask for fctAlpha only where getDetails has reported
    // that plane, since a missing frame would be dereferenced.
    static TFrame &blockFrame(const TFloatingPixelDefinition &definition, TFrameContainerType plane = fctIndexedColor,
                              int32_t layer = 0, int32_t frame = 1)
    {
        return *definition.pixelData()->layers()[size_t(layer)]->frameProvider()->getSourceFramePlanes()->getFrame(
            plane, frame);
    }
    // Each pixel's colour tells its position: (4, 2) gives red 40, green 40, blue 200. Keep x up
    // to 25 and y up to 12, as qRgb() cuts each component to a byte and larger values would
    // repeat.
    static QImage rgbImage(int32_t width, int32_t height)
    {
        QImage image(width, height, QImage::Format_RGB32);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                image.setPixel(x, y, qRgb(10 * x, 20 * y, 200));
        return image;
    }
};

TEST_F(FrameClipboardTest, OwnCopyIsMarkedOnTheSystemClipboardAndPastesBack)
{
    TProject &project = makeProject(8, 6, 2, 2);
    // The rectangle is x, y, width, height: columns 2 to 5 and rows 1 to 3. Picture pixel (0, 0)
    // is therefore project pixel (2, 1), and (3, 2) is (5, 3).
    selectRectangle(project, TRectangle::fromValues(2, 1, 4, 3));
    TFrameClipboard clipboard;
    ASSERT_TRUE(clipboard.copySelectedPixels(project, false, false));

    // Other programs see the flattened block; our mark names this instance.
    const QMimeData *mime = testSystemClipboard().mimeData();
    ASSERT_TRUE(mime->hasImage());
    ASSERT_TRUE(mime->hasFormat(TFrameClipboard::mimeType));
    // Only the start of the mark is compared, because the instance id is not all of it: a mark
    // from an older copy by the same instance must be told apart too.
    EXPECT_TRUE(mime->data(TFrameClipboard::mimeType).startsWith(clipboard.instanceId().toLatin1()));
    const QImage image = qvariant_cast<QImage>(mime->imageData()).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(4, 3));
    // The first block layer is the one seen in the flattened picture. Its project layer is looked
    // up by id, so the check does not depend on both lists having the same order.
    const TFloatingPixelLayer &top = *clipboard.frameData()->pixelData()->layers().front();
    const TProjectLayer &topLayer = *project.getLayerStack().getLayers(QStringList{top.layerId()}).front();
    EXPECT_EQ(image.pixel(0, 0), shownColor(colorFrame(topLayer, 1), 2, 1));
    EXPECT_EQ(image.pixel(3, 2), shownColor(colorFrame(topLayer, 1), 5, 3));

    TFrameClipboard::TDetails details;
    ASSERT_TRUE(clipboard.getDetails(details));
    EXPECT_EQ(details.width, 4);
    EXPECT_EQ(details.height, 3);
    // The project has two frames, but only one went into the block.
    EXPECT_EQ(details.frameCount, 1);
    EXPECT_EQ(details.numberOfLayers, 2);
    EXPECT_TRUE(details.maskAvailable);
    EXPECT_FALSE(clipboard.isEmpty());

    // The braces matter: with parentheses this line would declare a function instead of an object.
    TFloatingPixelDefinition pasted{QString()};
    ASSERT_TRUE(clipboard.pasteTo(pasted));
    ASSERT_EQ(pasted.pixelData()->layers().size(), 2u);
    // The block remembers the corner of the rectangle it was copied from.
    EXPECT_EQ(pasted.offset(), TPoint(2, 1));
    for (size_t k = 0; k < 2; ++k) {
        const TFloatingPixelLayer &layer = *pasted.pixelData()->layers()[k];
        const TProjectLayer &source = *project.getLayerStack().getLayers(QStringList{layer.layerId()}).front();
        // Block pixel (1, 2) plus the offset (2, 1) is project pixel (3, 3).
        EXPECT_EQ(blockFrame(pasted, fctIndexedColor, int32_t(k)).getPixel(1, 2), colorFrame(source, 1).getPixel(3, 3));
    }
}

TEST_F(FrameClipboardTest, ForeignImageWinsUntilTheNextCopy)
{
    TProject &project = makeProject(8, 6, 1, 1);
    selectRectangle(project, TRectangle::fromValues(0, 0, 2, 2));
    TFrameClipboard clipboard;
    ASSERT_TRUE(clipboard.copySelectedPixels(project, false, false));

    // This replaces the marked picture. The clipboard object still holds its 2 x 2 block, but
    // without the mark that block must no longer be offered.
    putOnSystemClipboard(rgbImage(5, 3));
    TFrameClipboard::TDetails details;
    ASSERT_TRUE(clipboard.getDetails(details));
    EXPECT_EQ(details.width, 5);
    EXPECT_EQ(details.numberOfLayers, 1);
    // -1 stands for no transparent colour. An RGB32 picture has no alpha, hence also no mask and
    // no alpha plane.
    EXPECT_EQ(details.transparentColorIndex, -1);
    EXPECT_FALSE(details.maskAvailable);
    EXPECT_EQ(details.planes, TPlaneTypeSet{fctIndexedColor});
    TFloatingPixelDefinition pasted{QString()};
    ASSERT_TRUE(clipboard.pasteTo(pasted));
    EXPECT_EQ(pasted.size(), TPoint(5, 3));
    // A picture from elsewhere has no place in a project, so the position stays undefined, unlike
    // the (2, 1) of an own copy.
    EXPECT_EQ(pasted.offset(), undefinedPoint);
    // 10 * 4 and 20 * 2 both give 40.
    EXPECT_EQ(shownColor(*pasted.pixelData()->layers().front(), 4, 2), qRgb(40, 40, 200));

    // A new copy in the program takes over again.
    ASSERT_TRUE(clipboard.copySelectedPixels(project, false, false));
    // The width drops from 5 back to 2 and the mask returns, which shows that the own data is in
    // use again.
    ASSERT_TRUE(clipboard.getDetails(details));
    EXPECT_EQ(details.width, 2);
    EXPECT_TRUE(details.maskAvailable);
}

TEST_F(FrameClipboardTest, MarkWithoutMatchingOwnDataPastesNothing)
{
    // Each case starts with a new project and a new clipboard object. A failed ASSERT inside
    // arrange leaves only that lambda, not the test, so the loop checks for the mark again
    // afterwards.
    struct Case {
        const char *name;
        // Leaves `mine` facing a marked system clipboard.
        std::function<void(TFrameClipboard &mine, TProject &project)> arrange;
    };
    const Case cases[] = {
        {"restarted program: the mark of an earlier run, no own data",
         [](TFrameClipboard &mine, TProject &project) {
             // The object is gone when the lambda ends, but its mark stays on the system
             // clipboard.
             TFrameClipboard earlierRun;
             ASSERT_TRUE(earlierRun.copySelectedPixels(project, false, false));
             EXPECT_EQ(mine.frameData(), nullptr);
         }},
        {"another instance copied after our own copy",
         [](TFrameClipboard &mine, TProject &project) {
             // Here both sides have data, yet the mark names the other instance. Pasting the own
             // block would give the user something other than the last copy.
             ASSERT_TRUE(mine.copySelectedPixels(project, false, false));
             TFrameClipboard otherInstance;
             ASSERT_TRUE(otherInstance.copySelectedPixels(project, true, false));
             EXPECT_NE(mine.frameData(), nullptr);
         }},
        {"our own mark of an older copy",
         [](TFrameClipboard &mine, TProject &project) {
             ASSERT_TRUE(mine.copySelectedPixels(project, false, false));
             // The mark has to be read before the second copy, which replaces it. Put back
             // afterwards, it carries the right instance id but belongs to data that has been
             // overwritten.
             const QByteArray olderMark = testSystemClipboard().mimeData()->data(TFrameClipboard::mimeType);
             ASSERT_TRUE(mine.copySelectedPixels(project, false, false));
             putOnSystemClipboard(QImage(2, 2, QImage::Format_ARGB32), olderMark);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TProject &project = makeProject(6, 4, 1, 1);
        TFrameClipboard mine;
        c.arrange(mine, project);
        ASSERT_TRUE(testSystemClipboard().mimeData()->hasFormat(TFrameClipboard::mimeType));
        TFrameClipboard::TDetails details;
        // An arbitrary value that must survive: a refused getDetails leaves the caller's structure
        // alone.
        details.width = 77;
        EXPECT_FALSE(mine.getDetails(details));
        EXPECT_EQ(details.width, 77);
        EXPECT_FALSE(mine.isEmpty()); // the picture is there, it just is not ours to paste
        TFloatingPixelDefinition pasted{QString()};
        EXPECT_FALSE(mine.pasteTo(pasted));
        EXPECT_FALSE(pasted.isActive());
        TBitmapBrush brush;
        EXPECT_FALSE(mine.pasteTo(brush));
    }
}

TEST_F(FrameClipboardTest, EmptyAndOversizedImagesAreRefusedWithAnError)
{
    struct Case {
        const char *name;
        QImage image;
        bool accepted;
    };
    // One pixel beyond the limit is refused in either direction, while exactly the limit is
    // accepted.
    const int32_t limit = TFrameClipboard::maxForeignImageSize;
    const Case cases[] = {
        {"null image", QImage(), false},
        {"too wide", QImage(limit + 1, 1, QImage::Format_RGB32), false},
        {"too high", QImage(1, limit + 1, QImage::Format_RGB32), false},
        {"at the limit", QImage(limit, 1, QImage::Format_RGB32), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QImage image = c.image;
        if (!image.isNull())
            image.fill(qRgb(1, 2, 3));
        putOnSystemClipboard(image);
        TFrameClipboard clipboard;
        // Errors are counted as a difference, because the count carries on from one case to the
        // next. Only the getDetails call lies between the two readings, so a refusal must report
        // exactly one error by itself.
        const int errorsBefore = errors();
        TFrameClipboard::TDetails details;
        EXPECT_EQ(clipboard.getDetails(details), c.accepted);
        EXPECT_EQ(errors() - errorsBefore, c.accepted ? 0 : 1);
        // The frame starts with a size and value of its own, so a refused import that resized or
        // overwrote it would show.
        TFrame frame;
        ASSERT_TRUE(frame.resize(3, 3));
        frame.fill(9);
        EXPECT_EQ(clipboard.getImageDataFromWindowsClipboard(frame, nullptr, 0, 0, cimReplace, -1), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(frame.width(), 3);
            EXPECT_EQ(frame.getPixel(2, 2), 9);
        }
    }
}

TEST_F(FrameClipboardTest, IndexedImageKeepsPaletteAndFirstTransparentEntry)
{
    QImage image(5, 2, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (int i = 0; i < 10; ++i)
        table.append(qRgba(20 * i, 255 - 20 * i, 7 * i, 255));
    // Two entries are fully transparent. The first, 7, has to become the transparent colour; 9
    // remains an ordinary index.
    table[7] = qRgba(1, 2, 3, 0);
    table[9] = qRgba(4, 5, 6, 0);
    // The table must be set before the pixels: setPixel on an indexed image rejects an index that
    // has no table entry.
    image.setColorTable(table);
    // The ten pixels use the indices 0 to 9 once each, so any renumbering is noticed.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x)
            image.setPixel(x, y, uint(x + 5 * y));
    putOnSystemClipboard(image);

    TFrameClipboard clipboard;
    TFrameClipboard::TDetails details;
    ASSERT_TRUE(clipboard.getDetails(details));
    EXPECT_EQ(details.transparentColorIndex, 7);
    EXPECT_EQ(details.planes, TPlaneTypeSet{fctIndexedColor});

    TFloatingPixelDefinition pasted{QString()};
    ASSERT_TRUE(clipboard.pasteTo(pasted));
    const TFrame &frame = blockFrame(pasted);
    EXPECT_EQ(pasted.pixelData()->layers().front()->frameProvider()->getTransparentColorIndex(), 7);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(frame.getPixel(x, y), x + 5 * y);
    // Entry 3 was built as 20 * 3 = 60, 255 - 60 = 195 and 7 * 3 = 21.
    const TRGBTableEntry entry3 = frame.getRgbTableEntry(3);
    EXPECT_EQ(qRgb(entry3.red, entry3.green, entry3.blue), qRgb(60, 195, 21));
}

TEST_F(FrameClipboardTest, AlphaImagesFollowTheirAlphaValues)
{
    // An alpha plane is expected only where a pixel is partly transparent. Alpha values of just 0
    // and 255 can be expressed by the transparent index alone.
    struct Case {
        const char *name;
        int alphaLeft, alphaRight;
        int32_t transparentIndex;
        bool alphaPlane;
    };
    const Case cases[] = {
        {"transparent and half transparent", 0, 128, 0, true},
        {"transparent and opaque", 0, 255, 0, false},
        // Index 0 is an ordinary colour of a fully opaque image.
        {"opaque", 255, 255, -1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QImage image(2, 1, QImage::Format_ARGB32);
        image.setPixel(0, 0, qRgba(200, 10, 10, c.alphaLeft));
        image.setPixel(1, 0, qRgba(10, 10, 200, c.alphaRight));
        putOnSystemClipboard(image);
        TFrameClipboard clipboard;
        TFrameClipboard::TDetails details;
        ASSERT_TRUE(clipboard.getDetails(details));
        EXPECT_EQ(details.transparentColorIndex, c.transparentIndex);
        EXPECT_EQ(details.planes.contains(fctAlpha), c.alphaPlane);

        TFloatingPixelDefinition pasted{QString()};
        ASSERT_TRUE(clipboard.pasteTo(pasted));
        const TFrame &color = blockFrame(pasted);
        // In the opaque case the left pixel may have any index, so it is checked only when it is
        // transparent.
        if (c.alphaLeft == 0) {
            EXPECT_EQ(color.getPixel(0, 0), 0);
        }
        // Holds in all three cases: where index 0 means transparent, a visible pixel using it
        // would vanish.
        EXPECT_NE(color.getPixel(1, 0), 0);
        const TRGBTableEntry right = color.getRgbTableEntry(color.getPixel(1, 0));
        EXPECT_EQ(qRgb(right.red, right.green, right.blue), qRgb(10, 10, 200));
        if (c.alphaPlane) {
            const TFrame &alpha = blockFrame(pasted, fctAlpha);
            // The alpha plane is indexed as well. Its palette turns the index into the alpha
            // value, read here from the red component.
            EXPECT_EQ(alpha.getRgbTableEntry(alpha.getPixel(0, 0)).red, 0);
            EXPECT_EQ(alpha.getRgbTableEntry(alpha.getPixel(1, 0)).red, 128);
        }
    }
}

TEST_F(FrameClipboardTest, TrueColourImageIsReducedTo255Colours)
{
    // All 400 pixels differ, since 12 * x and 12 * y stay below 256 (at most 228) and identify the
    // position. An 8-bit frame cannot hold that many colours, so a reduction is forced.
    QImage image(20, 20, QImage::Format_RGB32);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            image.setPixel(x, y, qRgb(12 * x, 12 * y, (x * y) % 256));
    putOnSystemClipboard(image);
    TFrameClipboard clipboard;
    TFloatingPixelDefinition pasted{QString()};
    ASSERT_TRUE(clipboard.pasteTo(pasted));
    TFrame &frame = blockFrame(pasted);
    std::set<int> used;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            used.insert(frame.getPixel(x, y));
    // The upper bound is one less than the 256 values of an 8-bit index. The lower bound catches a
    // reduction that merges far too many colours.
    EXPECT_LE(used.size(), 255u);
    EXPECT_GT(used.size(), 100u);
}

TEST_F(FrameClipboardTest, ImageIsRemappedToTheTargetPalette)
{
    QImage image(2, 1, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(250, 5, 5));
    image.setPixel(1, 0, qRgb(5, 5, 240));
    putOnSystemClipboard(image);
    TFrame frame;
    ASSERT_TRUE(frame.resize(2, 1));
    // Entries not set below are black. They do not compete: (250, 5, 5) is a squared distance of
    // 75 from red in entry 2, and (5, 5, 240) is 275 from blue in entry 3, while black is tens of
    // thousands away from both.
    TRGBTable8 palette{};
    palette[1] = TRGBTableEntry{255, 255, 255, 0};
    palette[2] = TRGBTableEntry{255, 0, 0, 0};
    palette[3] = TRGBTableEntry{0, 0, 255, 0};
    frame.setPalette(&palette, fpsOverrideBackup);
    // Neither picture pixel should map to white, so a pixel still holding 1 was not written.
    frame.fill(1);
    TFrameClipboard clipboard;

    // An origin beyond the frame reads nothing and is not an error.
    EXPECT_TRUE(clipboard.getImageDataFromWindowsClipboard(frame, nullptr, 2, 0, cimRemap, -1));
    EXPECT_EQ(frame.getPixel(0, 0), 1);

    ASSERT_TRUE(clipboard.getImageDataFromWindowsClipboard(frame, nullptr, 0, 0, cimRemap, -1));
    EXPECT_EQ(frame.getPixel(0, 0), 2);
    EXPECT_EQ(frame.getPixel(1, 0), 3);
    // Remapping changes the pixels, not the palette: red stays 255 and does not become the
    // picture's 250.
    EXPECT_EQ(frame.getRgbTableEntry(2).red, 255);
}

TEST_F(FrameClipboardTest, OwnDataOfThreeLayersFillsANewProjectOfOne)
{
    TProject &source = makeProject(4, 3, 2, 3);
    // Caption and opacity set the middle layer apart, so lost properties or a wrong layer order
    // would be seen.
    source.getLayerStack().layerAt(1)->setCaption(QStringLiteral("middle"));
    source.getLayerStack().layerAt(1)->opacity = 40;
    // Both frames are selected so that both are copied; the comparison below reads frame 2.
    source.timeLine()->selection().selectSingle(1);
    source.timeLine()->selection().select(2, true);
    TFrameClipboard clipboard;
    ASSERT_TRUE(clipboard.copySelectedPixels(source, false, false));
    TFrameClipboard::TDetails details;
    ASSERT_TRUE(clipboard.getDetails(details));

    auto target = std::make_unique<TProject>();
    // The paste does not size the project. The caller does so first, from getDetails.
    ASSERT_TRUE(target->setSize(details.width, details.height, details.frameCount));
    ASSERT_TRUE(clipboard.pasteDataToNewProject(*target));
    const TProjectLayerStack &stack = target->getLayerStack();
    // A new project starts with one layer, so the paste has to add two.
    ASSERT_EQ(stack.count(), 3);
    const auto &data = clipboard.frameData()->pixelData()->layers();
    for (int32_t k = 0; k < 3; ++k) {
        const TFramePlanes &copied = *data[size_t(k)]->frameProvider()->getSourceFramePlanes();
        // (3, 2) in frame 2 is the last pixel of the last frame, which a paste that stops early
        // would miss.
        EXPECT_EQ(stack.layerAt(k)->framePlanes()->getFrame(fctIndexedColor, 2)->getPixel(3, 2),
                  copied.getFrame(fctIndexedColor, 2)->getPixel(3, 2));
        EXPECT_EQ(stack.layerAt(k)->caption(), data[size_t(k)]->caption());
    }
    EXPECT_EQ(stack.layerAt(1)->opacity, 40);

    // A project of another size is left alone.
    auto wrongSize = std::make_unique<TProject>();
    ASSERT_TRUE(wrongSize->setSize(5, 3, 2));
    EXPECT_FALSE(clipboard.pasteDataToNewProject(*wrongSize));
    EXPECT_EQ(wrongSize->getLayerStack().count(), 1);
}

TEST_F(FrameClipboardTest, ForeignImageFillsANewProjectAndABrush)
{
    putOnSystemClipboard(rgbImage(3, 2));
    TFrameClipboard clipboard;
    auto project = std::make_unique<TProject>();
    // The size has to equal the picture's, as with own data.
    ASSERT_TRUE(project->setSize(3, 2, 1));
    ASSERT_TRUE(clipboard.pasteDataToNewProject(*project));
    const TFrame &frame = colorFrame(*project->getLayerStack().getActiveLayer(), 1);
    // Pixel (2, 1) of the gradient: 10 * 2 and 20 * 1.
    EXPECT_EQ(shownColor(frame, 2, 1), qRgb(20, 20, 200));

    TBitmapBrush brush;
    ASSERT_TRUE(clipboard.pasteTo(brush));
    EXPECT_EQ(brush.width(), 3);
    EXPECT_EQ(brush.height(), 2);
    const TFrame &brushFrame = *brush.getFrame(fctIndexedColor, 1);
    EXPECT_EQ(shownColor(brushFrame, 0, 1), qRgb(0, 20, 200));
    // No transparent colour in the image: the brush takes one no pixel uses.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_NE(brushFrame.getPixel(x, y), brush.transparentColor());
}

TEST_F(FrameClipboardTest, BitmapLeftByAPlugInIsPastedAndImportedOnlyAtItsSize)
{
    // An 8-bit picture as plug-in programs leave it: a packed bitmap, no file header.
    QImage image(4, 3, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (int i = 0; i < 16; ++i)
        table.append(qRgb(16 * i, 100, 255 - 16 * i));
    image.setColorTable(table);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            image.setPixel(x, y, uint(x + 4 * y));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(image.save(&buffer, "BMP"));
    auto mime = std::make_unique<QMimeData>();
    // The first 14 bytes of a BMP file are its file header. Dropping them leaves the info header,
    // palette and pixels.
    mime->setData(QStringLiteral("image/bmp"), bytes.mid(14));
    // release() gives the object away, so mime is null from here on.
    testSystemClipboard().setMimeData(mime.release());

    TFrameClipboard clipboard;
    EXPECT_FALSE(clipboard.isEmpty());
    TFrameClipboard::TDetails details;
    ASSERT_TRUE(clipboard.getDetails(details));
    EXPECT_EQ(details.width, 4);
    EXPECT_EQ(details.height, 3);

    TBitmapBrush brush;
    ASSERT_TRUE(clipboard.pasteTo(brush));
    const TFrame &brushFrame = *brush.getFrame(fctIndexedColor, 1);
    // The last pixel is 3 + 4 * 2 = 11, and entry 11 is 16 * 11 = 176, 100, 255 - 176 = 79.
    EXPECT_EQ(brushFrame.getPixel(3, 2), 11);
    EXPECT_EQ(shownColor(brushFrame, 3, 2), qRgb(176, 100, 79));

    // Planes of another size are left as they were.
    struct TCase {
        const char *name;
        int32_t width, height;
        bool imported;
    };
    for (const TCase &c : {TCase{"same size", 4, 3, true}, TCase{"other size", 5, 5, false}}) {
        SCOPED_TRACE(c.name);
        TFramePlanes planes(false);
        ASSERT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, c.width, c.height, 1));
        TFrame &frame = *planes.getFrame(fctIndexedColor, 1);
        // 200 lies outside the picture's indices 0 to 11, so it proves that nothing was written.
        frame.fill(200);
        EXPECT_EQ(clipboard.importSystemImage(planes, 1, 0, 0, cimReplace, -1), c.imported);
        EXPECT_EQ(frame.width(), c.width);
        EXPECT_EQ(frame.height(), c.height);
        // When imported, pixel (1, 1) holds 1 + 4 * 1 = 5.
        EXPECT_EQ(frame.getPixel(1, 1), c.imported ? 5 : 200);
    }
}

TEST_F(FrameClipboardTest, BrushFramesRoundTripThroughTheClipboard)
{
    TBitmapBrush source;
    ASSERT_TRUE(source.resize(3, 2, 3, TPlaneTypeSet{fctIndexedColor}));
    source.setTransparentColor(0);
    // The frames hold 10, 20 and 30, so a frame that is lost or swapped can be recognised.
    for (int32_t f = 1; f <= 3; ++f)
        source.getFrame(fctIndexedColor, f)->fill(uint8_t(10 * f));
    TFrameClipboard clipboard;
    ASSERT_TRUE(clipboard.copyFrames(source));
    TFrameClipboard::TDetails details;
    ASSERT_TRUE(clipboard.getDetails(details));
    EXPECT_EQ(details.frameCount, 3);
    EXPECT_EQ(details.transparentColorIndex, 0);

    TBitmapBrush target;
    ASSERT_TRUE(clipboard.pasteTo(target));
    EXPECT_EQ(target.getFrameCount(), 3);
    EXPECT_EQ(target.transparentColor(), 0);
    EXPECT_EQ(target.getFrame(fctIndexedColor, 3)->getPixel(2, 1), 30);

    // Stored brushes are copies and outlive a clear of the frame data.
    ASSERT_TRUE(clipboard.storeBrushes({&source, &target}));
    // Changed after storing: the stored brush must still give 10 below, not 99.
    source.getFrame(fctIndexedColor, 1)->fill(99);
    clipboard.clear();
    ASSERT_TRUE(clipboard.hasBrushes());
    ASSERT_EQ(clipboard.getStoredBrushes().size(), 2u);
    EXPECT_EQ(clipboard.getStoredBrushes()[0]->getFrame(fctIndexedColor, 1)->getPixel(0, 0), 10);
    // isEmpty speaks of picture data, not of brushes: it is true here while two brushes are still
    // stored.
    EXPECT_TRUE(clipboard.isEmpty());
    clipboard.clearBrushes();
    EXPECT_FALSE(clipboard.hasBrushes());
}

TEST_F(FrameClipboardTest, CutLeavesLockedLayersUntouched)
{
    TProject &project = makeProject(6, 4, 1, 2);
    TProjectLayerStack &stack = project.getLayerStack();
    TProjectLayer &locked = *stack.layerAt(0);
    TProjectLayer &open = *stack.layerAt(1);
    locked.setLocked(true);
    // (2, 2) lies inside the rectangle, which covers columns 1 to 3 and rows 1 to 2. The cut would
    // clear it if the lock were ignored.
    const uint8_t lockedBefore = colorFrame(locked, 1).getPixel(2, 2);
    selectRectangle(project, TRectangle::fromValues(1, 1, 3, 2));
    TFrameClipboard clipboard;
    // The second argument asks for a merged copy, the third for a cut.
    ASSERT_TRUE(clipboard.copySelectedPixels(project, false, true));

    // The locked layer is left out of the block as well, not just spared from clearing.
    ASSERT_EQ(clipboard.frameData()->pixelData()->layers().size(), 1u);
    EXPECT_EQ(clipboard.frameData()->pixelData()->layers().front()->layerId(), open.id());
    EXPECT_EQ(colorFrame(locked, 1).getPixel(2, 2), lockedBefore);
    // Without a transparent colour the layer is cleared to the background drawing colour.
    const int32_t background = sharedGlobalUIValues ? sharedGlobalUIValues->getBackgroundDrawingColor() : 0;
    const int32_t fill = open.transparentColor() == -1 ? background : open.transparentColor();
    EXPECT_EQ(colorFrame(open, 1).getPixel(2, 2), uint8_t(fill));
    // (0, 0) is outside the rectangle and must keep its first value, 1 + 68 = 69.
    EXPECT_EQ(colorFrame(open, 1).getPixel(0, 0), uint8_t(1 + (0 + 0 + 17 + 51) % 250));
    EXPECT_TRUE(project.unsavedChanges());
    // The cut has to be recorded in the history, as it changes the project.
    EXPECT_GT(project.operationHistory()->getCount(), 0);
}

TEST_F(FrameClipboardTest, MergedCopyOfOneSelectedLayerTakesWhatIsSeen)
{
    TProject &project = makeProject(4, 4, 1, 2);
    TProjectLayerStack &stack = project.getLayerStack();
    // Selects the lower layer alone.
    stack.setActiveLayer(stack.layerAt(1), true);
    // Makes sure the set-up really leaves one selected layer; otherwise the case would not test
    // what its name says.
    ASSERT_EQ(stack.getLayerCount(flsSelected, {TProjectLayer::ltMultiFrame}, {}), 1);
    TFrameClipboard clipboard;
    ASSERT_TRUE(clipboard.copySelectedPixels(project, true, false));
    const auto &layers = clipboard.frameData()->pixelData()->layers();
    ASSERT_EQ(layers.size(), 1u);
    // A merged layer comes from no single project layer, so it carries no id.
    EXPECT_TRUE(layers.front()->layerId().isEmpty());
    // The top layer covers the one that was selected.
    EXPECT_EQ(shownColor(*layers.front(), 1, 1), shownColor(colorFrame(*stack.layerAt(0), 1), 1, 1));
}

TEST_F(FrameClipboardTest, CopyOfAFloatingBlockTakesTheBlockAndCutDropsIt)
{
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut" : "copy");
        TProject &project = makeProject(10, 10, 1, 2);
        putOnSystemClipboard(rgbImage(3, 2));
        TFrameClipboard clipboard;
        // Pasting through the real operation makes the block float in the project. The result may
        // be null and must be checked before it is moved into the history.
        std::unique_ptr<TPasteToFloatingSelectionOperation> paste =
            TPasteToFloatingSelectionOperation::execute(project, clipboard, project.getSizeAsRectangle(), false);
        ASSERT_NE(paste, nullptr);
        project.operationHistory()->append(std::move(paste));
        project.operationHistory()->closeCombinedOperation();
        ASSERT_TRUE(project.floatingPixelDefinition()->isActive());
        // Taken while the block floats, so the later comparison shows whether copy or cut changed
        // the layer beneath it.
        const TFrame before(colorFrame(*project.getLayerStack().getActiveLayer(), 1));
        // Read beforehand, because a cut removes the floating block.
        const QRgb blockColor = shownColor(*project.floatingPixelDefinition()->pixelData()->layers().front(), 2, 1);

        ASSERT_TRUE(clipboard.copySelectedPixels(project, false, cut));
        EXPECT_EQ(clipboard.frameData()->size(), TPoint(3, 2));
        // The paste centred the 3 x 2 block in the 10 x 10 project: (10 - 3) / 2 = 3 and (10 - 2)
        // / 2 = 4. The copy keeps that position.
        EXPECT_EQ(clipboard.frameData()->offset(), TPoint(3, 4));
        EXPECT_EQ(shownColor(*clipboard.frameData()->pixelData()->layers().front(), 2, 1), blockColor);
        EXPECT_EQ(project.floatingPixelDefinition()->isActive(), !cut);
        // Neither copy nor cut writes the block into the layers.
        EXPECT_TRUE(colorFrame(*project.getLayerStack().getActiveLayer(), 1).equals(before));
        TFrameClipboard::TDetails details;
        ASSERT_TRUE(clipboard.getDetails(details));
        // The picture itself had no mask; the copy made from the floating block has one.
        EXPECT_TRUE(details.maskAvailable);
    }
}

} // namespace
