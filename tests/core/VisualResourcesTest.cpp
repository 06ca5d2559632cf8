/*
 * Checks the icon handlers and cursors of TDlgVisualResources, first against the sheets shipped in
 * the source tree and then against folders where sheets are absent or broken. The tests build
 * resources from a folder, a scaling factor, a double-size flag and sometimes a pixel ratio. They
 * then compare what a control or cursor shows with the picture or masks taken straight from the
 * same resources. Images are brought to one pixel format before they are compared. Only the last
 * test installs a shared object through setVisualResources, and the fixture clears it after every
 * test.
 */
#include <gtest/gtest.h>

#include "core/WidgetTestApplication.h"

#include "core/ui/VisualResources.h"

#include <QAction>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>
#include <vector>

namespace {

// The shipped sheets live in the source tree's data folder.
QString shippedProgramFolder()
{
    // The macro must expand to a string literal, because it is joined with the suffix at compile
    // time.
    return QDir(QStringLiteral(KARVELLO_TEST_DATA_DIR "/../../data")).absolutePath();
}

// QImage equality also compares the format, so equal pictures in different formats would count as
// different. Premultiplying also turns every fully transparent pixel into zero, so a colour hidden
// under zero alpha cannot make two pictures differ.
QImage normalised(const QImage &image)
{
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage normalised(const QPixmap &pixmap)
{
    return normalised(pixmap.toImage());
}

// Counts pixels that are not fully transparent, up to limit.
int opaquePixels(const QImage &image, int limit = 1 << 30)
{
    // With 32 bits per pixel a scan line can be read as an array of QRgb.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    // The limit is tested between rows only, so the result can pass it by up to one row less a
    // pixel. With limit 20 and rows of 20, a count of 19 can still become 39.
    for (int y = 0; y < argb.height() && count < limit; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            count += qAlpha(line[x]) > 0;
    }
    return count;
}

// Every icon number the windows ask for, by sheet. Multi sheets list base numbers; their four
// cells are checked.
struct TNamedIcons {
    const char *sheet;
    bool multi;
    std::vector<int32_t> indices;
};

std::vector<TNamedIcons> namedIcons()
{
    std::vector<int32_t> toolbox;
    // Steps through the first cell of each group of four, so the last group covers cells 156 to
    // 159.
    for (int32_t i = 0; i <= 156; i += 4)
        toolbox.push_back(i);
    std::vector<int32_t> twenty;
    for (int32_t i = 0; i <= 156; i += 4)
        twenty.push_back(i);
    // Number 8 is left out of the "single 13" list, so that cell is not checked.
    return {
        {"multi 32", true, toolbox},
        {"multi 20", true, twenty},
        {"multi 16", true, {0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60, 64, 68, 72, 76, 80}},
        {"single 16", false, {0, 1, 2, 3, 4}},
        {"single 13", false, {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12}},
    };
}

// The pointer is borrowed and valid only as long as the resources object lives. A name that
// matches none of the four comparisons yields the 13x13 handler, so a new sheet name needs its own
// branch here.
TIconHandler *handlerOf(const TDlgVisualResources &resources, const char *sheet)
{
    const QString name = QString::fromLatin1(sheet);
    if (name == QLatin1String("multi 32"))
        return resources.iconHandler32x32.get();
    if (name == QLatin1String("multi 20"))
        return resources.iconHandlerMulti20x20.get();
    if (name == QLatin1String("multi 16"))
        return resources.iconHandlerMulti16x16.get();
    if (name == QLatin1String("single 16"))
        return resources.iconHandlerSingle16x16.get();
    return resources.iconHandlerSingle13x13.get();
}

class VisualResourcesTest : public WidgetTestFixture {
protected:
    void TearDown() override
    {
        // TearDown runs even when an ASSERT leaves the test early, so an installed object never
        // carries over into the next test. It is dropped before the base fixture tears down.
        setVisualResources(nullptr);
        WidgetTestFixture::TearDown();
    }
};

} // namespace

TEST_F(VisualResourcesTest, CellSizeStaysWithinATenthOfOneElseScalesTruncated)
{
    struct Case {
        int32_t cell;
        double scaling;
        int32_t expected;
    };
    // Both ends of the band count as inside it: 20 at 1.1 stays 20 rather than 22. Outside it the
    // product is cut, not rounded: 13 x 1.75 = 22.75 gives 22, and 32 x 0.89 = 28.48 gives 28.
    const Case cases[] = {
        {20, 1.0, 20},  {20, 1.09, 20}, {20, 0.9, 20},  {20, 1.1, 20}, {13, 1.09, 13},
        {20, 1.25, 25}, {13, 1.25, 16}, {16, 1.5, 24},  {32, 0.89, 28}, {20, 2.0, 40},
        {13, 1.75, 22},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.cell << " x " << c.scaling);
        EXPECT_EQ(TIconHandler::scaledCellSize(c.cell, c.scaling), c.expected);
    }
}

TEST_F(VisualResourcesTest, EveryNamedIconHasAPictureOfItsCellSizeAtEachRatioAndFactor)
{
    struct Factor {
        double scaling;
        int32_t side20, side13, side16, side32;
    };
    // Factor 1.09 lies within the tenth and must give the same sides as 1.0. At 1.25 the 13-pixel
    // cell becomes 16, cut from 16.25.
    for (const Factor factor : {Factor{1.0, 20, 13, 16, 32}, Factor{1.09, 20, 13, 16, 32}, Factor{1.25, 25, 16, 20, 40}}) {
        const TDlgVisualResources resources(shippedProgramFolder(), factor.scaling, false);
        for (const TNamedIcons &named : namedIcons()) {
            TIconHandler *handler = handlerOf(resources, named.sheet);
            ASSERT_NE(handler, nullptr);
            const QString sheet = QString::fromLatin1(named.sheet);
            // The side is picked by the digits ending the sheet name; both 16-pixel sheets reach
            // the last branch.
            const int32_t side = sheet.endsWith(QLatin1String("32"))   ? factor.side32
                                 : sheet.endsWith(QLatin1String("20")) ? factor.side20
                                 : sheet.endsWith(QLatin1String("13")) ? factor.side13
                                                                        : factor.side16;
            EXPECT_EQ(handler->cellSize(), side) << named.sheet;
            for (int32_t base : named.indices)
                for (int32_t state = 0; state < (named.multi ? 4 : 1); ++state)
                    for (qreal ratio : {1.0, 2.0}) {
                        SCOPED_TRACE(testing::Message() << named.sheet << " icon " << base + state << " factor "
                                                        << factor.scaling << " ratio " << ratio);
                        // The pixmap is measured in device pixels while cellSize is logical: side
                        // 25 at ratio 2 must give 50 x 50 pixels.
                        const QPixmap pixmap = handler->pixmap(base + state, ratio);
                        ASSERT_FALSE(pixmap.isNull());
                        EXPECT_EQ(pixmap.width(), qRound(side * ratio));
                        EXPECT_EQ(pixmap.height(), qRound(side * ratio));
                        EXPECT_EQ(pixmap.devicePixelRatio(), ratio);
                        // Passing side as the limit stops the count early, as more than half a
                        // side of visible pixels is enough to tell a picture from an empty cell.
                        EXPECT_GT(opaquePixels(pixmap.toImage(), side), side / 2);
                    }
        }
    }
}

TEST_F(VisualResourcesTest, HighRatioPicturesAreRenderedNotEnlarged)
{
    const TDlgVisualResources resources(shippedProgramFolder(), 1.0, false);
    // The line tool: a diagonal whose edge pixels differ once rendered at twice the pixels.
    const QImage small = normalised(resources.iconHandler32x32->image(8, 1.0));
    const QImage large = normalised(resources.iconHandler32x32->image(8, 2.0));
    ASSERT_EQ(large.size(), QSize(64, 64));
    // FastTransformation repeats each pixel as a 2 x 2 block, which is what a merely enlarged icon
    // would look like. Size and format match the large image, so the comparison comes down to the
    // pixels.
    QImage enlarged = normalised(small.scaled(64, 64, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    enlarged.setDevicePixelRatio(2.0);
    EXPECT_NE(large, enlarged);
}

TEST_F(VisualResourcesTest, SpeedButtonTakesFourConsecutiveCellsAsItsStates)
{
    const TDlgVisualResources resources(shippedProgramFolder(), 1.0, false);
    const TIconHandler &handler = *resources.iconHandlerMulti16x16;
    QToolButton button;
    handler.assignIcon(&button, 8);
    EXPECT_EQ(button.iconSize(), QSize(16, 16));
    struct Case {
        QIcon::Mode mode;
        QIcon::State state;
        int32_t cell;
    };
    // With base 8, the unchecked button uses 8, 9, 10 and 11 for normal, active, disabled and
    // selected. Once checked, normal and active both show the fourth cell, 11, while disabled
    // keeps 10.
    const Case cases[] = {
        {QIcon::Normal, QIcon::Off, 8},    {QIcon::Active, QIcon::Off, 9},    {QIcon::Disabled, QIcon::Off, 10},
        {QIcon::Selected, QIcon::Off, 11}, {QIcon::Normal, QIcon::On, 11},    {QIcon::Active, QIcon::On, 11},
        {QIcon::Disabled, QIcon::On, 10},
    };
    // The four cells really differ, so a wrong mapping shows.
    for (int32_t a = 8; a < 12; ++a)
        for (int32_t b = a + 1; b < 12; ++b)
            ASSERT_NE(normalised(handler.image(a)), normalised(handler.image(b))) << a << " " << b;
    for (const Case &c : cases)
        for (qreal ratio : {1.0, 2.0}) {
            SCOPED_TRACE(testing::Message() << "mode " << c.mode << " state " << c.state << " ratio " << ratio);
            // The size is logical, so ratio 2 asks for 32 x 32 device pixels and is compared with
            // the handler's image at the same ratio.
            const QPixmap shown = button.icon().pixmap(QSize(16, 16), ratio, c.mode, c.state);
            EXPECT_EQ(normalised(shown), normalised(handler.image(c.cell, ratio)));
        }
}

TEST_F(VisualResourcesTest, OtherControlsShowTheOneCell)
{
    const TDlgVisualResources resources(shippedProgramFolder(), 1.0, false);
    const TIconHandler &single = *resources.iconHandlerSingle13x13;
    const QImage warning = normalised(single.image(9));

    QLabel picture;
    single.assignIcon(&picture, 9);
    EXPECT_EQ(normalised(picture.pixmap()), warning);

    // Starts with the wrong size and a solid colour, so the checks show that assignIcon replaces
    // both the dimensions and the old contents.
    QImage surface(5, 7, QImage::Format_ARGB32);
    surface.fill(Qt::red);
    single.assignIcon(surface, 9);
    EXPECT_EQ(surface.size(), QSize(13, 13));
    EXPECT_EQ(normalised(surface), warning);

    QPushButton bitButton;
    single.assignIcon(&bitButton, 9);
    // QIcon normally derives a greyed picture for the disabled mode when none was supplied.
    // Equality in all four modes therefore needs the same picture to be set for each of them.
    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Active, QIcon::Disabled, QIcon::Selected})
        EXPECT_EQ(normalised(bitButton.icon().pixmap(QSize(13, 13), 1.0, mode, QIcon::Off)), warning);

    QTabWidget tabs;
    tabs.addTab(new QWidget, QStringLiteral("a"));
    tabs.addTab(new QWidget, QStringLiteral("b"));
    const TIconHandler &pages = *resources.iconHandlerSingle16x16;
    pages.assignIcon(&tabs, 1, 3);
    pages.assignIcon(&tabs, 5, 3); // no such tab: ignored
    EXPECT_TRUE(tabs.tabIcon(0).isNull());
    EXPECT_EQ(normalised(tabs.tabIcon(1).pixmap(QSize(16, 16), 1.0)), normalised(pages.image(3)));
    EXPECT_EQ(tabs.iconSize(), QSize(16, 16));

    // The action is given a number from a multi sheet, and its normal picture must be exactly that
    // cell.
    QAction item(QStringLiteral("item"));
    resources.iconHandlerMulti20x20->assignIcon(&item, 124);
    EXPECT_EQ(normalised(item.icon().pixmap(QSize(20, 20), 1.0)), normalised(resources.iconHandlerMulti20x20->image(124)));
}

TEST_F(VisualResourcesTest, ButtonsAndItemsFollowTheirIconNumberProperty)
{
    const TDlgVisualResources resources(shippedProgramFolder(), 1.0, false);
    const TIconHandler &handler = *resources.iconHandler32x32;
    QWidget panel;
    auto *button = new QToolButton(&panel);
    // Starts as text only, so that the later check for icon only proves the handler changed the
    // style.
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setProperty("iconIndex", 136);
    auto *plain = new QToolButton(&panel);
    auto *menu = new QMenu(&panel);
    QAction *member = menu->addAction(QStringLiteral("oval"));
    member->setProperty("iconIndex", 140);
    auto *detachedMenu = new QMenu; // not a child: reached through the button's menu
    // QToolButton::setMenu does not take ownership, so this pointer has to free the menu.
    std::unique_ptr<QMenu> detachedOwner(detachedMenu);
    QAction *detached = detachedMenu->addAction(QStringLiteral("polygon"));
    detached->setProperty("iconIndex", 148);
    button->setMenu(detachedMenu);

    // Called once, after the numbers are set and the menu is attached. It has to apply the present
    // values and also react to later property changes, since it is not called again below.
    handler.followIconIndexProperties(&panel);
    auto shown = [](const QIcon &icon) { return normalised(icon.pixmap(QSize(32, 32), 1.0)); };
    EXPECT_EQ(shown(button->icon()), normalised(handler.image(136)));
    EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
    // A button without the property keeps its empty icon.
    EXPECT_TRUE(plain->icon().isNull());
    EXPECT_EQ(shown(member->icon()), normalised(handler.image(140)));
    EXPECT_EQ(shown(detached->icon()), normalised(handler.image(148)));

    // A tool group switching its member changes the number: the icon follows.
    button->setProperty("iconIndex", 4);
    EXPECT_EQ(shown(button->icon()), normalised(handler.image(4)));
    member->setProperty("iconIndex", 36);
    EXPECT_EQ(shown(member->icon()), normalised(handler.image(36)));
}

TEST_F(VisualResourcesTest, EveryCursorHasAPictureAndAHotSpotOnIt)
{
    struct Case {
        bool doubleSize;
        qreal ratio;
        int32_t logicalSize;
    };
    for (const Case c : {Case{false, 1.0, 32}, Case{false, 2.0, 32}, Case{true, 1.0, 64}, Case{true, 2.0, 64}}) {
        // The factor 1.25 is there to show that it has no effect on cursors: a 32-pixel icon cell
        // would grow to 40, but the cursor cell must stay 32.
        const TDlgVisualResources resources(shippedProgramFolder(), 1.25, c.doubleSize, c.ratio);
        EXPECT_EQ(resources.cursorSize(), c.logicalSize);
        // Icons scale with the monitor; cursors never do.
        EXPECT_EQ(resources.iconHandlerCursors32x32->cellSize(), 32);
        // Doubling and ratio multiply: a doubled cursor at ratio 2 has masks 128 pixels wide for a
        // logical size of 64.
        const int32_t device = qRound(c.logicalSize * c.ratio);
        for (int32_t number = 1; number <= TDlgVisualResources::cursorCount; ++number) {
            SCOPED_TRACE(testing::Message() << "cursor " << number << " double " << c.doubleSize << " ratio " << c.ratio);
            const TCursorMasks &masks = resources.cursorMasks(number);
            ASSERT_EQ(masks.width, device);
            ASSERT_EQ(masks.height, device);
            bool visible = false;
            // An AND bit of 1 with an XOR bit of 0 leaves the screen as it is. A byte pair of 0xFF
            // and 0 is thus eight transparent pixels, and any other pair makes the cursor visible.
            for (std::size_t i = 0; i < masks.andMask.size(); ++i)
                visible |= masks.andMask[i] != 0xFF || masks.xorMask[i] != 0;
            EXPECT_TRUE(visible);
            const QCursor cursor = resources.cursor(number);
            const QPixmap pixmap = cursor.pixmap();
            ASSERT_FALSE(pixmap.isNull());
            EXPECT_EQ(pixmap.size(), QSize(device, device));
            EXPECT_EQ(pixmap.devicePixelRatio(), qreal(qRound(c.ratio)));
            // The masks hold the hot spot in device pixels, while QCursor wants it in logical
            // ones. The division drops the remainder, so 17 at ratio 2 becomes 8.
            EXPECT_EQ(cursor.hotSpot(), QPoint(masks.hotSpotX / qRound(c.ratio), masks.hotSpotY / qRound(c.ratio)));
            EXPECT_GE(cursor.hotSpot().x(), 0);
            EXPECT_LT(cursor.hotSpot().x(), c.logicalSize);
        }
        // Cursor numbers start at 1. Both 0 and 60 lie outside the set and give the plain arrow,
        // and 60 has no masks at all.
        EXPECT_EQ(resources.cursor(0).shape(), Qt::ArrowCursor);
        EXPECT_EQ(resources.cursor(60).shape(), Qt::ArrowCursor);
        EXPECT_TRUE(resources.cursorMasks(60).andMask.empty());
    }
}

TEST_F(VisualResourcesTest, CursorHotSpotsSitWhereTheToolActs)
{
    struct Case {
        int32_t number;
        QPoint hotSpot;
    };
    // The crosshair tools act at the crosshair's centre, the colour picker at its tip, the
    // arrows at the arrow's point, the resize and move cursors at their centre.
    const Case cases[] = {{1, {8, 8}}, {37, {8, 8}}, {44, {8, 8}}, {28, {1, 31}}, {25, {0, 0}},
                          {58, {0, 0}}, {49, {15, 15}}, {52, {15, 15}}, {53, {15, 15}}};
    const TDlgVisualResources resources(shippedProgramFolder(), 1.0, false);
    const TDlgVisualResources doubled(shippedProgramFolder(), 1.0, true);
    // Worked through for cursor 28: (1, 31) becomes (2, 62) when doubled, and the last of the four
    // copies is at (3, 63).
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "cursor " << c.number);
        EXPECT_EQ(resources.cursor(c.number).hotSpot(), c.hotSpot);
        // Doubling repeats the marker pixel; the last of its four copies is the hot spot.
        EXPECT_EQ(doubled.cursor(c.number).hotSpot(), c.hotSpot * 2 + QPoint(1, 1));
    }
}

TEST_F(VisualResourcesTest, InvertingPixelsOfTheCrosshairShowBlackOnWhite)
{
    const TDlgVisualResources resources(shippedProgramFolder(), 1.0, false);
    // A colour pixmap cannot invert what lies under it, so inverting mask pixels need fixed
    // colours that remain visible on both light and dark backgrounds.
    const QImage shown = resources.cursor(1).pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    // The crosshair's arm (8, 3) inverts the screen: it shows black with white beside it.
    EXPECT_EQ(shown.pixel(8, 3), 0xFF000000u);
    EXPECT_EQ(shown.pixel(7, 3), 0xFFFFFFFFu);
    EXPECT_EQ(shown.pixel(9, 3), 0xFFFFFFFFu);
    // The hot spot itself stays clear.
    EXPECT_EQ(qAlpha(shown.pixel(8, 8)), 0);
}

TEST_F(VisualResourcesTest, MissingSheetsGiveEmptyIconsAndTransparentCursors)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    const TDlgVisualResources resources(empty.path(), 1.25, false);
    EXPECT_EQ(resources.iconHandlerMulti20x20->count(), 0);
    // The cell size comes from the factor alone, 20 x 1.25 = 25, so it is right even with no
    // pictures loaded.
    EXPECT_EQ(resources.iconHandlerMulti20x20->cellSize(), 25);
    EXPECT_TRUE(resources.iconHandlerMulti20x20->pixmap(0).isNull());
    QToolButton button;
    resources.iconHandlerMulti20x20->assignIcon(&button, 0);
    EXPECT_TRUE(button.icon().isNull());
    QImage surface;
    resources.iconHandlerSingle13x13->assignIcon(surface, 9);
    // A null image still receives a surface of the scaled cell size, 13 x 1.25 = 16.25 cut to 16,
    // filled with transparent pixels.
    EXPECT_EQ(surface.size(), QSize(16, 16));
    EXPECT_EQ(opaquePixels(surface), 0);
    for (int32_t number = 1; number <= TDlgVisualResources::cursorCount; ++number) {
        const TCursorMasks &masks = resources.cursorMasks(number);
        ASSERT_EQ(masks.width, 32);
        // One bit per pixel makes 32 / 8 = 4 bytes a row over 32 rows. All ones in the AND mask
        // and zeros in the XOR mask leave the screen untouched.
        EXPECT_EQ(masks.andMask, std::vector<uint8_t>(4 * 32, 0xFF));
        EXPECT_EQ(masks.xorMask, std::vector<uint8_t>(4 * 32, 0x00));
        EXPECT_EQ(resources.cursor(number).hotSpot(), QPoint(0, 0));
    }
}

TEST_F(VisualResourcesTest, AnUnreadableSheetIsLikeAMissingOne)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("icons")));
    QFile broken(folder.path() + QStringLiteral("/icons/") + TDlgVisualResources::sheetFileName(0));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("<svg this is not");
    // Closing flushes the buffered bytes, so the resources built next read the broken text and not
    // an empty file.
    broken.close();
    const TDlgVisualResources resources(folder.path(), 1.0, false);
    EXPECT_EQ(resources.iconHandler32x32->count(), 0);
    EXPECT_TRUE(resources.iconHandler32x32->pixmap(4).isNull());
}

TEST_F(VisualResourcesTest, ProgramCursorFallsBackToTheArrowWithoutResources)
{
    // Relies on no shared object being installed at this point, which the fixture's TearDown
    // ensures between tests.
    EXPECT_EQ(programCursor(28).shape(), Qt::ArrowCursor);
    // Ownership moves to the shared slot, so the object lives until setVisualResources replaces
    // it.
    setVisualResources(std::make_unique<TDlgVisualResources>(shippedProgramFolder(), 1.0, false));
    ASSERT_NE(visualResources(), nullptr);
    // BitmapCursor is the shape Qt reports for a cursor built from a picture, which tells it apart
    // from the arrow fallback.
    EXPECT_EQ(programCursor(28).shape(), Qt::BitmapCursor);
    EXPECT_EQ(programCursor(28).hotSpot(), QPoint(1, 31));
    EXPECT_EQ(programCursor(0).shape(), Qt::ArrowCursor);
    setVisualResources(nullptr);
    EXPECT_EQ(programCursor(28).shape(), Qt::ArrowCursor);
}
