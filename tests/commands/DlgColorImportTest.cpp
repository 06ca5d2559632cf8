/*
 * Drives the colour import dialog through its widgets and compares the outcome with palettes built
 * by hand. A test first builds a project with a known palette, known used slots and a transparent
 * index, then a source palette with its statistics, and last shows the dialog, which pairs source
 * indices with project slots. Simulated clicks, drags and buttons change that pairing, and the
 * tests read it back from two maps that must stay inverse to one another. The fixture owns both
 * project and dialog, and the dialog works on a raw pointer to the project.
 */
#include "commands/ui/DlgColorImport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <vector>

#include "ProjectTestHome.h"
#include "core/AppEventQueue.h"
#include "core/TextTable.h"
#include "core/WidgetTestApplication.h"
#include "core/ui/ReadableColors.h"
#include "history/OperationUtil.h"
#include "image/BitmapStatistics.h"
#include "image/Frame.h"
#include "project/Project.h"

namespace {

const QColor orange(255, 128, 39);

TRGBTableEntry rgb(uint8_t r, uint8_t g, uint8_t b)
{
    return TRGBTableEntry{r, g, b};
}

// Compares the three colour channels and leaves out whatever else an entry holds.
bool sameColor(const TRGBTableEntry &a, const TRGBTableEntry &b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// A palette of distinct greys (entry i: i, i, i) with the given entries replaced.
TRGBTable8 greyPalette(const std::map<int32_t, TRGBTableEntry> &entries = {})
{
    TRGBTable8 table{};
    for (int32_t i = 0; i < 256; ++i)
        table[size_t(i)] = rgb(uint8_t(i), uint8_t(i), uint8_t(i));
    // Runs after the grey fill so that the replacements win. A replaced grey is then gone from the
    // table unless another entry brings it back: with entry 3 set to (1, 2, 3), nothing holds (3,
    // 3, 3).
    for (const auto &[index, color] : entries)
        table[size_t(index)] = color;
    return table;
}

class DlgColorImportTest : public WidgetTestFixture {
protected:
    void SetUp() override
    {
        WidgetTestFixture::SetUp();
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // without its home directory.
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        qputenv("XDG_CONFIG_HOME", FConfig.path().toLocal8Bit());
    }
    // Takes things down in reverse: the dialog was given a raw pointer to the project and so goes
    // before it, and the base fixture is torn down last, after the event queue and the text table.
    void TearDown() override
    {
        FDialog.reset();
        FProject.reset();
        finalizeAppEventQueue();
        finalizeTextTable();
        WidgetTestFixture::TearDown();
    }

    // A 16 x 16 project with this palette whose pixels use exactly the used indices.
    void makeProject(const TRGBTable8 &palette, const std::vector<int32_t> &used, int32_t transparent)
    {
        FProject = std::make_unique<TProject>();
        ASSERT_TRUE(FProject->setSize(16, 16, 1));
        TFrame *frame = FProject->getFramePlane(1, fctIndexedColor);
        frame->setPalette(&palette, fpsOverrideBackup);
        // Walks the 256 pixels row by row and repeats the list cyclically: with {0, 30}, even
        // pixels get 0 and odd ones get 30. The list must not be empty, because of the modulo, and
        // may hold at most 256 indices, or its tail would not reach the frame.
        for (int32_t i = 0; i < 256; ++i)
            frame->setPixel(i % 16, i / 16, uint8_t(used[size_t(i) % used.size()]));
        FProject->setTransparentColorIndex(transparent);
        // Kept as the untouched reference that tests compare with after an import, a freed slot or
        // an undo.
        FProjectPalette = palette;
    }
    // The source: its palette and a frame using exactly these indices.
    void prepareSource(const TRGBTable8 &palette, const std::vector<int32_t> &used, int32_t transparent)
    {
        FSourcePalette = palette;
        TFrame source;
        // One row with a pixel for each listed index is enough for the statistics to see these
        // indices as used.
        ASSERT_TRUE(source.resize(int32_t(used.size()), 1));
        for (size_t i = 0; i < used.size(); ++i)
            source.setPixel(int32_t(i), 0, uint8_t(used[i]));
        // Starting from a new object keeps the counts of an earlier source out of this one.
        FSourceStatistics = TBitmapStatistics();
        FSourceStatistics.update(&source);
        FSourceStatistics.setTransparentColor(transparent);
    }
    // Needs makeProject and prepareSource to have run. prepare comes before show, because the
    // tests read the matching as soon as the dialog is visible. A second call destroys the
    // previous dialog, so a reference returned earlier must not be used after it.
    TDlgColorImport &showDialog()
    {
        FDialog = std::make_unique<TDlgColorImport>(nullptr, FProject.get());
        FDialog->prepare(FSourcePalette, FSourceStatistics);
        FDialog->show();
        return *FDialog;
    }

    QPoint slotCenter(int32_t slot) const
    {
        // The integer division picks the row before the half cell is added: slot 50 is column 2,
        // row 3, so its centre lies at 2.5 cell widths and 3.5 cell heights. The cell size is read
        // from the dialog, which must therefore exist.
        return QPoint(int((slot % 16 + 0.5f) * FDialog->paletteEntryWidth),
                      int((slot / 16 + 0.5f) * FDialog->paletteEntryHeight));
    }
    void press(int32_t slot, Qt::MouseButton button)
    {
        const QPoint p = slotCenter(slot);
        QMouseEvent down(QEvent::MouseButtonPress, p, FDialog->PaintboxPalette->mapToGlobal(p), button, button,
                         Qt::NoModifier);
        QApplication::sendEvent(FDialog->PaintboxPalette, &down);
        // On release the button is named as the cause but no longer listed as held, which is how
        // Qt reports a real release.
        QMouseEvent up(QEvent::MouseButtonRelease, p, FDialog->PaintboxPalette->mapToGlobal(p), button, Qt::NoButton,
                       Qt::NoModifier);
        QApplication::sendEvent(FDialog->PaintboxPalette, &up);
    }
    // Sends moves without a press before them. A move names no causing button, so the handler can
    // learn of the drag from the held buttons alone.
    void drag(const std::vector<int32_t> &cells, Qt::MouseButton button)
    {
        for (int32_t slot : cells) {
            const QPoint p = slotCenter(slot);
            QMouseEvent move(QEvent::MouseMove, p, FDialog->PaintboxPalette->mapToGlobal(p), Qt::NoButton, button,
                             Qt::NoModifier);
            QApplication::sendEvent(FDialog->PaintboxPalette, &move);
        }
    }

    // Every placed pair is recorded in both maps, and no source colour sits on two slots.
    void expectInverseMaps() const
    {
        const TIntArray8 &toProject = FDialog->importToProjectColorMap();
        const TIntArray8 &toImport = FDialog->projectToImportColorMap();
        for (int32_t p = 0; p < 256; ++p)
            if (toImport[size_t(p)] != -1) {
                EXPECT_EQ(toProject[size_t(toImport[size_t(p)])], p) << "slot " << p;
            }
        // The walk from the other side is needed too: if sources 1 and 2 both pointed to slot 3,
        // the slot could name just one of them, and the first loop would not notice the other.
        for (int32_t i = 0; i < 256; ++i)
            if (toProject[size_t(i)] != -1) {
                EXPECT_EQ(toImport[size_t(toProject[size_t(i)])], i) << "source " << i;
            }
    }
    // Reads the table of the frame itself, so it shows what an import or an undo has really
    // written, unlike the copy in FProjectPalette.
    const TRGBTable8 &projectPalette() const { return *FProject->getFramePlane(1, fctIndexedColor)->getRgbTablePtr(); }
    QColor lostColor() const { return FDialog->labelColorsLost->palette().color(QPalette::WindowText); }
    // The colour the counter shows for the signal, in the style the dialog runs in.
    QColor signalColor(TTextSignal signal) const { return signalTextColor(signal, FDialog->palette()); }

    QTemporaryDir FHome;
    std::unique_ptr<TProject> FProject;
    // Declared after FProject, so it is destroyed first even when TearDown has not reset it.
    std::unique_ptr<TDlgColorImport> FDialog;
    TRGBTable8 FProjectPalette{};
    TRGBTable8 FSourcePalette{};
    TBitmapStatistics FSourceStatistics;
};

TEST_F(DlgColorImportTest, ColoursThePaletteHoldsAreMatchedOnShow)
{
    // Project entry 40 and 41 are both (1, 2, 3): the source's (1, 2, 3) goes to the first.
    makeProject(greyPalette({{40, rgb(1, 2, 3)}, {41, rgb(1, 2, 3)}}), {10, 40, 41, 90}, -1);
    prepareSource(greyPalette({{3, rgb(1, 2, 3)}, {4, rgb(90, 90, 90)}, {5, rgb(10, 10, 10)}}), {3, 4, 5}, -1);
    // Expected pairs: source 3 holds (1, 2, 3) and finds slot 40, source 4 holds grey 90 and
    // source 5 holds grey 10, both of which sit at the slot of the same number.
    TDlgColorImport &dialog = showDialog();

    EXPECT_TRUE(dialog.missingColors().empty());
    EXPECT_EQ(dialog.importToProjectColorMap()[3], 40);
    EXPECT_EQ(dialog.importToProjectColorMap()[4], 90);
    EXPECT_EQ(dialog.importToProjectColorMap()[5], 10);
    // The duplicate at 41 stays unpaired, since a source colour may occupy one slot at most.
    EXPECT_EQ(dialog.projectToImportColorMap()[41], -1);
    expectInverseMaps();
    EXPECT_EQ(dialog.labelColorsToImport->text(), QStringLiteral("3"));
    EXPECT_EQ(dialog.labelColorsPresent->text(), QStringLiteral("3"));
    EXPECT_EQ(dialog.labelColorsToAdd->text(), QStringLiteral("0"));
    EXPECT_EQ(dialog.labelColorsLost->text(), QStringLiteral("0"));
    EXPECT_TRUE(dialog.labelAllColorsPresent->isVisible());
    EXPECT_FALSE(dialog.bevelMissingColors->isVisible());
    EXPECT_EQ(lostColor(), signalColor(tsGood));

    // Importing changes nothing but still records one undo step.
    dialog.btnImport->click();
    EXPECT_EQ(dialog.result(), mrOk);
    EXPECT_TRUE(rgbTablesEqual(projectPalette(), FProjectPalette));
}

TEST_F(DlgColorImportTest, AutoFillsTheLargestUnusedBlockTransparentColourLast)
{
    // The project uses everything but 20..21 and 200..204 (the largest block).
    std::vector<int32_t> used;
    // Leaves out 2 + 5 slots, so 249 indices are listed, and they all fit into the 256 pixels of
    // the project frame.
    for (int32_t i = 0; i < 256; ++i)
        if (!(i >= 20 && i <= 21) && !(i >= 200 && i <= 204))
            used.push_back(i);
    makeProject(greyPalette(), used, -1);
    const TRGBTable8 source =
        greyPalette({{5, rgb(250, 0, 0)}, {7, rgb(0, 250, 0)}, {9, rgb(0, 0, 250)}, {11, rgb(100, 100, 100)}});
    prepareSource(source, {5, 7, 9, 11}, 5);
    TDlgColorImport &dialog = showDialog();
    // Index 11 is grey 100 and therefore already matched. Index 5 is the lowest of the rest but
    // comes last because it is the transparent one, and later placing follows this order.
    ASSERT_EQ(dialog.missingColors(), (std::vector<int32_t>{7, 9, 5}));
    EXPECT_EQ(dialog.importToProjectColorMap()[11], 100);
    EXPECT_EQ(lostColor(), signalColor(tsBad));

    // The strip: one band per missing colour, the transparent one marked at its bottom.
    const QImage strip = dialog.missingColorsImage();
    ASSERT_FALSE(strip.isNull());
    const int w = strip.width();
    const int h = strip.height();
    struct Band {
        int x;
        QColor color;
    };
    // Samples the first and the last column of each third, so that a band shifted by a pixel is
    // noticed. With a width of 90 the bands are 0 to 29, 30 to 59 and 60 to 89.
    for (const Band &band : {Band{0, QColor(0, 250, 0)}, Band{w / 3 - 1, QColor(0, 250, 0)},
                             Band{w / 3, QColor(0, 0, 250)}, Band{2 * w / 3 - 1, QColor(0, 0, 250)},
                             Band{2 * w / 3, QColor(250, 0, 0)}, Band{w - 1, QColor(250, 0, 0)}})
        EXPECT_EQ(QColor(strip.pixel(band.x, 0)), band.color) << band.x;
    // The mark takes the bottom three rows of the last band: row h - 3 is orange while h - 4 still
    // has the band's own colour.
    EXPECT_EQ(QColor(strip.pixel(w - 1, h - 3)), orange);
    EXPECT_EQ(QColor(strip.pixel(w - 1, h - 4)), QColor(250, 0, 0));
    EXPECT_EQ(QColor(strip.pixel(0, h - 1)), QColor(0, 250, 0));

    dialog.btnAuto->click();
    EXPECT_TRUE(dialog.missingColors().empty());
    // The block 200..204 is filled from its start in the order of the missing list, 7, 9, 5. Slots
    // 203 and 204 remain free, and the smaller block at 20 is not touched.
    EXPECT_EQ(dialog.importToProjectColorMap()[7], 200);
    EXPECT_EQ(dialog.importToProjectColorMap()[9], 201);
    EXPECT_EQ(dialog.importToProjectColorMap()[5], 202);
    EXPECT_EQ(dialog.labelColorsToAdd->text(), QStringLiteral("3"));
    EXPECT_TRUE(sameColor(dialog.finalRgbTable()[200], rgb(0, 250, 0)));
    EXPECT_TRUE(dialog.missingColorsImage().isNull());
    expectInverseMaps();

    // One undo step puts the palette back.
    const int32_t before = FProject->operationHistory()->getCount();
    dialog.btnImport->click();
    // Comparing with the count taken just before the click shows that three added colours make one
    // step, not three.
    EXPECT_EQ(FProject->operationHistory()->getCount(), before + 1);
    EXPECT_TRUE(sameColor(projectPalette()[201], rgb(0, 0, 250)));
    TOperationUtil::executeStandardUndo(FProject.get());
    EXPECT_TRUE(rgbTablesEqual(projectPalette(), FProjectPalette));
}

TEST_F(DlgColorImportTest, ClicksReplaceUsedSlotsAndRightClicksFreeThem)
{
    makeProject(greyPalette(), {0, 3, 4}, -1);
    prepareSource(greyPalette({{1, rgb(250, 10, 10)}, {2, rgb(10, 250, 10)}}), {1, 2}, -1);
    TDlgColorImport &dialog = showDialog();
    // Neither source colour is a grey, so nothing matches on show and both wait in index order.
    ASSERT_EQ(dialog.missingColors(), (std::vector<int32_t>{1, 2}));

    // Automatic placing never gives a used slot another colour.
    dialog.placeColor(3, false);
    // Slot 3 is used by the project, so the call with false as its second argument must leave it
    // alone.
    EXPECT_EQ(dialog.projectToImportColorMap()[3], -1);
    // A click does: the first missing colour replaces it as an added colour.
    press(3, Qt::LeftButton);
    EXPECT_EQ(dialog.importToProjectColorMap()[1], 3);
    EXPECT_TRUE(sameColor(dialog.finalRgbTable()[3], rgb(250, 10, 10)));
    EXPECT_EQ(dialog.labelColorsToAdd->text(), QStringLiteral("1"));
    // One colour is lost because the project's pixels use slot 3, whose grey has just been
    // replaced.
    EXPECT_EQ(dialog.labelColorsLost->text(), QStringLiteral("1"));
    // A taken slot takes nothing more; dragging places the rest.
    press(3, Qt::LeftButton);
    EXPECT_EQ(dialog.importToProjectColorMap()[2], -1);
    // The drag crosses slot 3 first, which is taken and gets skipped, so the waiting colour 2
    // lands on slot 50.
    drag({3, 50}, Qt::LeftButton);
    EXPECT_EQ(dialog.importToProjectColorMap()[2], 50);
    EXPECT_TRUE(dialog.missingColors().empty());
    // The details of the slot under the mouse.
    EXPECT_EQ(dialog.lblColorDetails->text(), QStringLiteral("50/$32=10,250,10 #0AFA0A"));
    expectInverseMaps();

    // Freeing brings the project's colour back.
    press(3, Qt::RightButton);
    EXPECT_EQ(dialog.importToProjectColorMap()[1], -1);
    EXPECT_EQ(dialog.projectToImportColorMap()[3], -1);
    EXPECT_TRUE(sameColor(dialog.finalRgbTable()[3], FProjectPalette[3]));
    EXPECT_EQ(dialog.missingColors(), (std::vector<int32_t>{1}));
    // Colour 2 still sits on slot 50, so one added colour remains after slot 3 is freed.
    EXPECT_EQ(dialog.labelColorsToAdd->text(), QStringLiteral("1"));
    expectInverseMaps();

    // Reset starts over from the automatic matching.
    dialog.btnReset->click();
    EXPECT_EQ(dialog.missingColors(), (std::vector<int32_t>{1, 2}));
    EXPECT_TRUE(rgbTablesEqual(dialog.finalRgbTable(), FProjectPalette));
}

TEST_F(DlgColorImportTest, RemapSendsColoursWithoutPlaceToTheNearest)
{
    makeProject(greyPalette({{60, rgb(240, 0, 0)}, {61, rgb(0, 0, 240)}}), {0, 60, 61}, -1);
    prepareSource(greyPalette({{1, rgb(250, 5, 5)}, {2, rgb(5, 5, 250)}, {3, rgb(0, 0, 0)}}), {1, 2, 3}, -1);
    for (bool remap : {true, false}) {
        SCOPED_TRACE(remap);
        TDlgColorImport &dialog = showDialog();
        // Holds in the second pass as well, although the first one has imported: sending the
        // colours to slots 60 and 61 adds nothing to the project palette that could match them
        // now.
        ASSERT_EQ(dialog.missingColors(), (std::vector<int32_t>{1, 2}));
        dialog.checkBoxRemapSource->setChecked(remap);
        EXPECT_EQ(dialog.getRemapFlag(), remap);
        dialog.btnImport->click();
        // The map is read after the import, because that is where the nearest slot is filled in.
        // (250, 5, 5) differs from the red (240, 0, 0) by 10, 5 and 5, far less than from black or
        // blue. Without remapping the entry stays -1.
        EXPECT_EQ(dialog.importToProjectColorMap()[1], remap ? 60 : -1);
        EXPECT_EQ(dialog.importToProjectColorMap()[2], remap ? 61 : -1);
        // Black is held exactly by slot 0, so its pairing does not depend on the option.
        EXPECT_EQ(dialog.importToProjectColorMap()[3], 0);
    }
    // The option can be hidden from the user.
    FDialog = std::make_unique<TDlgColorImport>(nullptr, FProject.get());
    // Built by hand instead of through showDialog, since hideRemapOption has to be set before the
    // dialog is shown.
    FDialog->prepare(FSourcePalette, FSourceStatistics);
    FDialog->hideRemapOption = true;
    FDialog->show();
    EXPECT_FALSE(FDialog->checkBoxRemapSource->isVisible());
}

TEST_F(DlgColorImportTest, TransparentColoursArePairedOnceOnly)
{
    // Project transparent index 0 (grey 0), source transparent index 5 of another colour.
    makeProject(greyPalette(), {0, 1, 2}, 0);
    prepareSource(greyPalette({{5, rgb(255, 0, 255)}, {7, rgb(9, 200, 9)}}), {5, 7}, 5);
    TDlgColorImport &dialog = showDialog();
    // Paired on show and counted as present; the project's colour stays at its transparent index.
    EXPECT_EQ(dialog.importToProjectColorMap()[5], 0);
    // Pairing by transparency joins two different colours, magenta and black, and the project's
    // black wins at slot 0.
    EXPECT_TRUE(sameColor(dialog.finalRgbTable()[0], FProjectPalette[0]));
    EXPECT_EQ(dialog.labelColorsPresent->text(), QStringLiteral("1"));
    EXPECT_EQ(dialog.missingColors(), (std::vector<int32_t>{7}));

    // Free the transparent slot, place both colours elsewhere, free one of them and click the
    // transparent slot: the transparent colour must not be paired a second time.
    press(0, Qt::RightButton);
    // The freed transparent colour returns to the end of the list, behind index 7, so the next
    // click places 7 first.
    EXPECT_EQ(dialog.missingColors(), (std::vector<int32_t>{7, 5}));
    EXPECT_EQ(lostColor(), signalColor(tsBad));
    press(20, Qt::LeftButton);
    EXPECT_EQ(dialog.missingColors(), (std::vector<int32_t>{5}));
    // The signal drops from bad to warning once the transparent colour is the last one without a
    // place.
    EXPECT_EQ(lostColor(), signalColor(tsWarning));
    press(21, Qt::LeftButton);
    EXPECT_EQ(dialog.importToProjectColorMap()[5], 21);
    press(20, Qt::RightButton);
    // Colour 7 is the one missing here, as 5 already sits on slot 21. The click on the transparent
    // slot must therefore place 7 and not pull 5 over, which would leave it on two slots.
    press(0, Qt::LeftButton);
    expectInverseMaps();
    EXPECT_EQ(dialog.importToProjectColorMap()[5], 21);
    EXPECT_EQ(dialog.importToProjectColorMap()[7], 0);
    press(21, Qt::RightButton);
    expectInverseMaps();
    EXPECT_EQ(dialog.missingColors(), (std::vector<int32_t>{5}));
    // The lost colour is the grey of slot 0, which the project uses and colour 7 now covers. Slots
    // 20 and 21 are unused, so passing through them cost nothing.
    EXPECT_EQ(dialog.labelColorsLost->text(), QStringLiteral("1"));
}

TEST_F(DlgColorImportTest, PaletteMarksShowUseMatchesAndTransparency)
{
    makeProject(greyPalette({{30, rgb(1, 2, 3)}}), {0, 30}, 0);
    prepareSource(greyPalette({{4, rgb(1, 2, 3)}}), {4}, -1);
    TDlgColorImport &dialog = showDialog();
    const QImage image = dialog.paletteImage();
    ASSERT_FALSE(image.isNull());
    // Returns an inner pixel and the top left corner of a 4 pixel mark centred in the cell. If
    // cells were 24 pixels wide and high, slot 30 (column 14, row 1) would give left 14 * 24 + 10
    // = 346 and top 24 + 10 = 34.
    const auto centre = [&](int32_t slot) {
        const int left = int((slot % 16) * dialog.paletteEntryWidth) + int((dialog.paletteEntryWidth - 4) / 2);
        const int top = int((slot / 16) * dialog.paletteEntryHeight) + int((dialog.paletteEntryHeight - 4) / 2);
        return std::pair<QColor, QColor>(QColor(image.pixel(left + 1, top + 1)), QColor(image.pixel(left, top)));
    };
    // Slot 30: used, then marked as matching (drawn over it); slot 0: transparent; slot 2: none.
    EXPECT_EQ(centre(30).first, QColor(0, 255, 0));
    EXPECT_EQ(centre(30).second, QColor(0, 128, 0));
    EXPECT_EQ(centre(0).first, orange);
    EXPECT_EQ(centre(0).second, QColor(191, 90, 22));
    // Without a mark the centre shows the slot's own grey.
    EXPECT_EQ(centre(2).first, QColor(2, 2, 2));
}

} // namespace
