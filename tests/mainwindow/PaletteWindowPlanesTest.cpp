// The palette window over a project with an alpha plane, in the main window with the layers
// window: which palette it shows and edits when the layer stack edits alpha only, and what its
// stores, the hide and undo and redo from the main menu do to the two palettes.

#include "FrameColorCommandsFixture.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTabBar>
#include <QTest>

#include "commands/PaletteEditDisplay.h"
#include "commands/ui/DlgFloatingPalette.h"
#include "commands/ui/DlgLayers.h"
#include "image/ColorTable.h"

namespace {

// Both tables of the colour and the alpha frame of frame 1 of the first layer.
struct TFramePalettes {
    TRGBTable8 color{};
    TRGBTable8 colorBackup{};
    TRGBTable8 alpha{};
    TRGBTable8 alphaBackup{};

    static TFramePalettes of(TProject &project)
    {
        const TFramePlanes &planes = *project.getLayerStack().layerAt(0)->framePlanes();
        const TFrame &color = *planes.getFrame(fctIndexedColor, 1);
        const TFrame &alpha = *planes.getFrame(fctAlpha, 1);
        return {*color.getRgbTablePtr(), *color.getBackupRgbTablePtr(), *alpha.getRgbTablePtr(),
                *alpha.getBackupRgbTablePtr()};
    }
};

::testing::AssertionResult samePalettes(const TFramePalettes &a, const TFramePalettes &b)
{
    const std::pair<const char *, std::pair<const TRGBTable8 *, const TRGBTable8 *>> tables[] = {
        {"colour", {&a.color, &b.color}},
        {"colour backup", {&a.colorBackup, &b.colorBackup}},
        {"alpha", {&a.alpha, &b.alpha}},
        {"alpha backup", {&a.alphaBackup, &b.alphaBackup}}};
    for (const auto &[name, pair] : tables)
        if (!rgbTablesEqual(*pair.first, *pair.second))
            return ::testing::AssertionFailure() << "the " << name << " palette differs";
    return ::testing::AssertionSuccess();
}

class PaletteWindowPlanesTest : public FrameColorCommandsTest {
protected:
    void SetUp() override
    {
        FrameColorCommandsTest::SetUp();
        FPalette = new TDlgFloatingPalette(FForm.get()); // owned by the form
        FLayers = new TDlgLayers(FForm.get());           // owned by the form
    }

    // A left click on a slot of the palette grid.
    void clickSlot(int32_t slot)
    {
        const QPoint at = FPalette->editArea().grid().getColorSlotRect(slot).center();
        QTest::mouseClick(FPalette->PaintboxPalette, Qt::LeftButton, Qt::NoModifier, at);
    }

    // The page control, the colour field and the switch between picking and editing: all hidden
    // while the alpha palette is shown.
    bool editingControlsShown() const
    {
        return FPalette->tabControlOverallEditSwitch->isVisible() || FPalette->editWebColor->isVisible()
               || FPalette->PageControlModes->isVisible();
    }

    // The layers window's plane choice, picked from its list with the mouse as the user would.
    void editAlphaOnly(bool alphaOnly)
    {
        QComboBox *planes = FLayers->ComboBoxLayerEditSelect;
        ASSERT_TRUE(planes->isVisible() && planes->isEnabled());
        planes->showPopup();
        QAbstractItemView *list = planes->view();
        const QRect item = list->visualRect(list->model()->index(alphaOnly ? 2 : 1, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
    }

    TDlgFloatingPalette *FPalette = nullptr;
    TDlgLayers *FLayers = nullptr;
};

TEST_F(PaletteWindowPlanesTest, InAlphaOnlyModeTheAlphaPaletteIsEditedAndTheColourPaletteKept)
{
    TProject *project = newProject(1, 16, 12, true);
    ASSERT_TRUE(project->isAlphaEnabled());
    run("miShowLayerWindow", viaMenu);
    run("miShowPaletteWindow", viaMenu);
    ASSERT_TRUE(FPalette->isVisible());
    ASSERT_TRUE(editingControlsShown());
    // Pick mode, so that a click on the grid picks the drawing colour.
    FPalette->tabControlOverallEditSwitch->setCurrentIndex(0);

    editAlphaOnly(true);
    ASSERT_EQ(project->getLayerStack().getMainEditPlane(), fctAlpha);
    EXPECT_FALSE(editingControlsShown());
    const TFramePalettes before = TFramePalettes::of(*project);
    ASSERT_FALSE(rgbTablesEqual(before.alpha, before.color));
    ASSERT_FALSE(before.alpha[3] == before.alpha[9]);
    EXPECT_EQ(FPalette->editArea().grid().palette().getColorEntry(9), before.alpha[9]);
    const int32_t steps = history(*project).getCount();

    // Picking a colour stores nothing.
    clickSlot(3);
    EXPECT_EQ(sharedGlobalUIValues->getForegroundDrawingColor(), 3);
    EXPECT_TRUE(samePalettes(TFramePalettes::of(*project), before));
    EXPECT_EQ(history(*project).getCount(), steps);

    // The quick copy of the drawing colour's entry onto another one is one step on the alpha
    // palette.
    FPalette->ActionQuickColorCopy->trigger();
    clickSlot(9);
    TFramePalettes edited = before;
    edited.alpha[9] = before.alpha[3];
    edited.alphaBackup = before.alpha;
    EXPECT_TRUE(samePalettes(TFramePalettes::of(*project), edited));
    EXPECT_EQ(history(*project).getCount(), steps + 1);

    // Hiding the window stores nothing more.
    run("miShowPaletteWindow", viaMenu);
    ASSERT_FALSE(FPalette->isVisible());
    EXPECT_TRUE(samePalettes(TFramePalettes::of(*project), edited));
    EXPECT_EQ(history(*project).getCount(), steps + 1);

    run("miUndo", viaMenu);
    EXPECT_TRUE(samePalettes(TFramePalettes::of(*project), before));
    run("miRedo", viaMenu);
    EXPECT_TRUE(samePalettes(TFramePalettes::of(*project), edited));

    // Back in the colour plane the window shows and offers the colour palette again.
    run("miShowPaletteWindow", viaMenu);
    editAlphaOnly(false);
    EXPECT_TRUE(editingControlsShown());
    EXPECT_EQ(FPalette->editArea().grid().palette().getColorEntry(9), before.color[9]);
    EXPECT_TRUE(samePalettes(TFramePalettes::of(*project), edited));
    EXPECT_EQ(history(*project).getCount(), steps + 1);
}

} // namespace
