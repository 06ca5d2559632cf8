// Menu items whose commands live with other windows: which of them can be used in each state the
// program can be in, and that each runs its command through its action; the project tab menu with
// its rows of the menu table; the lists of open projects; the windows that need a project.

#include "FrameColorCommandsFixture.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPalette>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QTabBar>

#include <map>
#include <set>
#include <string>

#include "canvas/ui/FrameTimeLine.h"
#include "commands/LayerCommands.h"
#include "commands/ui/DlgCreateProject.h"
#include "commands/ui/DlgLayers.h"
#include "commands/ui/DlgSaveAnimationAsSingleImages.h"
#include "core/ui/ToolingForm.h"
#include "core/ui/UiUtils.h"
#include "fileio/ui/ProjectLists.h"
#include "mainwindow/ui/MainMenuDefinition.h"
#include "project/ProjectSettings.h"
#include "project/ui/DlgFrameExportSettings.h"
#include "project/ui/FrameFrameExportSettings.h"
#include "project/ui/FrameRangeAndLayerSelection.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/ui/DlgTileMapEngineSettings.h"
#include "tilemap/ui/DlgTilePalette.h"
#include "tools/ui/DlgBrushContainer.h"
#include "tools/ui/DlgToolOptions.h"
#include "tools/ui/MouseWheelForms.h"

namespace {

// Tests here start with a tile palette window installed and with miPrint replaced by a counter,
// then drive the form's menu items by their object names. Helpers bring the current project into
// the layer and tile map states that the items depend on.
class MenuStatesTest : public FrameColorCommandsTest {
protected:
    // The base set-up goes first because the lines after it work on FForm, which comes from the
    // base fixture. The tile palette window is checked here since turning a project into a tile
    // map and the display settings test build on it.
    void SetUp() override
    {
        FrameColorCommandsTest::SetUp();
        installTilePaletteWindow(*FForm);
        ASSERT_NE(tilePaletteWindow(), nullptr);
        // The print dialog's own command, as the program registers it.
        FForm->unregisterCommand("miPrint");
        // With the name unregistered just before, this lambda is what answers miPrint. Running the
        // item then adds one to FPrints and no print dialog has to be handled. The lambda holds
        // the fixture's address, so the command must not be run after the fixture is gone.
        FForm->registerCommand("miPrint", [this] { ++FPrints; });
    }

    // An unknown name counts as a failure as well as answering false. Without that, a misspelt
    // item inside EXPECT_FALSE(enabled(...)) would pass unnoticed.
    bool enabled(const char *item) const
    {
        QAction *action = FForm->menuItem(QString::fromLatin1(item));
        EXPECT_NE(action, nullptr) << item;
        // EXPECT_NE lets the function go on, so the pointer is tested again before it is used.
        return action && action->isEnabled();
    }

    // An animation whose active layer is an image layer above the animation layer.
    TProject *animationWithImageLayerOnTop()
    {
        TProject *project = newProject(3, 32, 16);
        EXPECT_TRUE(TLayerUtils::addLayer(*project, TProjectLayer::ltSingleFrame));
        TProjectLayerStack &stack = project->getLayerStack();
        EXPECT_EQ(stack.layers().size(), 2u);
        EXPECT_EQ(stack.getActiveLayer()->layerType(), TProjectLayer::ltSingleFrame);
        // Layers are walked from the top down here: a next layer after the active one means there
        // is one below it, which is what miMergeWithLayerBelow needs.
        EXPECT_NE(stack.getNextLayer(stack.getActiveLayer()), nullptr) << "the new layer is on top";
        // The layer was added straight through TLayerUtils and not by a menu command, so the form
        // is told by hand that the layer selection changed before anyone looks at the items.
        FForm->handleUiUpdate(TUiUpdateElementsSet{ueLayerSelection});
        return project;
    }

    // Works on the current project, so callers must switch to the one they mean first. Being void
    // matters: the ASSERT macros return from the function they stand in and cannot be used in one
    // that returns a value.
    void turnIntoTileMap()
    {
        // What to do with the dialog is set before the command that opens it; FShown is checked
        // afterwards so that a dialog that never came up is not taken for success.
        whenShown<TDlgTileMapEngineSettings>([](TDlgTileMapEngineSettings &dialog) {
            // Callers use projects of 32 by 16 pixels, so tiles of 8 by 8 divide them evenly: 32 /
            // 8 = 4 columns and 16 / 8 = 2 rows.
            dialog.spinTileWidth->setValue(8);
            dialog.spinTileHeight->setValue(8);
            dialog.btnOk->click();
        });
        run("miTurnProjectIntoTileMaps", viaMenu);
        ASSERT_TRUE(FShown);
        ASSERT_TRUE(currentProject->isTileMappingEnabled());
    }

    // GoogleTest builds a new fixture object for each test, so the count starts at 0 every time.
    int FPrints = 0;
};

// Each item's enabled state in each state of the program, after getting there the way a user does.
TEST_F(MenuStatesTest, ItemsAreUsableExactlyWhereTheirCommandsCanRun)
{
    // The states stand in the order the test visits them. A failure names the state by its number,
    // counted from 0, so 3 in the trace is tileMap.
    enum TState { noProject, picture, animationWithImageLayer, tileMap, noProjectAfterClosing };
    // An item listed here but missing from a state's set below is required to be disabled in that
    // state, so a new item has to be added to the sets of the states where it can be used.
    const std::vector<std::string> items = {
        "miSaveAnimationAsSingleImages", "miImportExportAnimation", "miTurnIntoAnimation", "miMergeWithLayerBelow",
        "miLimitNavigation",             "miAutoRewind",            "miCenterOnPlayback",  "miDisplaySettings",
        "miPrint",
    };
    // Per state, the items of the list above that are enabled.
    const std::map<TState, std::set<std::string>> expected = {
        {noProject, {"miCenterOnPlayback"}},
        {picture,
         {"miSaveAnimationAsSingleImages", "miImportExportAnimation", "miLimitNavigation", "miAutoRewind",
          "miCenterOnPlayback", "miPrint"}},
        {animationWithImageLayer,
         {"miSaveAnimationAsSingleImages", "miImportExportAnimation", "miTurnIntoAnimation", "miMergeWithLayerBelow",
          "miLimitNavigation", "miAutoRewind", "miCenterOnPlayback", "miPrint"}},
        {tileMap,
         {"miSaveAnimationAsSingleImages", "miImportExportAnimation", "miLimitNavigation", "miAutoRewind",
          "miCenterOnPlayback", "miDisplaySettings", "miPrint"}},
        {noProjectAfterClosing, {"miCenterOnPlayback"}},
    };
    // Compares both ways: miDisplaySettings, for instance, is in the tileMap set alone, so it must
    // be enabled there and disabled in the four other states. Each state needs an entry in the
    // map, since at() throws for a missing key.
    auto check = [&](TState state) {
        SCOPED_TRACE(int(state));
        for (const std::string &item : items)
            EXPECT_EQ(enabled(item.c_str()), expected.at(state).count(item) == 1) << item;
    };

    check(noProject);
    TProject *first = newProject(1, 32, 16);
    check(picture);
    animationWithImageLayerOnTop();
    check(animationWithImageLayer);
    // The animation made last is current at this point. Going back to the one-frame project makes
    // that one the tile map, while the animation stays open beside it.
    FForm->switchProject(first, false);
    turnIntoTileMap();
    check(tileMap);
    // Two projects are open by now, so the loop runs until no current project is left. Each No is
    // queued before its close, because the command asks its question while it runs.
    while (currentProject) {
        FDialogs.queueMessageResult(mrNo);
        run("miCloseProject", viaMenu);
    }
    check(noProjectAfterClosing);
}

// Without a printer the print dialog prints into a PDF file: printing needs only a project.
TEST_F(MenuStatesTest, PrintNeedsAProject)
{
    newProject(1);
    // Both looks at the item come after miFileClick, so they read the state that the File menu's
    // own handler leaves behind.
    FForm->miFileClick();
    EXPECT_TRUE(enabled("miPrint"));
    run("miPrint", viaMenu);
    // Exactly one: the menu action reached the registered command, and did so once.
    EXPECT_EQ(FPrints, 1);
    FDialogs.queueMessageResult(mrNo);
    run("miCloseProject", viaMenu);
    FForm->miFileClick();
    EXPECT_FALSE(enabled("miPrint"));
}

TEST_F(MenuStatesTest, SaveFramesAsSingleImagesWritesTheChosenRange)
{
    TProject *project = newProject(4, 8, 6);
    numberFrames(*project);
    const QString target = FHome.filePath(QStringLiteral("series"));
    ASSERT_TRUE(QDir().mkpath(target));
    // The folder is set both in the project's settings and in the program's presets, so the test
    // does not rest on which of the two the dialog starts from.
    project->frameExportSettings.imageSeriesExportFolder = target;
    project->frameExportSettings.imageSeriesExportFileType = QStringLiteral("png");
    appPresets.animationSaveAsSingleImagesFolder = target;
    // Cleared so that the mark checked at the end can only come from the export.
    project->setUnsavedChanges(false);

    whenShown<TDlgSaveAnimationAsSingleImages>([](TDlgSaveAnimationAsSingleImages &dialog) {
        dialog.editFileNamePrefix->setText(QStringLiteral("walk"));
        // The start index sets the numbers in the file names, and its leading zero sets their
        // width. Frames 2 and 3 therefore become walk07 and walk08, not walk02 and walk03.
        dialog.EditStartIndex->setText(QStringLiteral("07"));
        dialog.frameExportSettings->frameRangeAndLayerSelection->FirstFrameSpin->setValue(2);
        dialog.frameExportSettings->frameRangeAndLayerSelection->LastFrameSpin->setValue(3);
        dialog.OKBtn->click();
    });
    run("miSaveAnimationAsSingleImages", viaMenu);
    ASSERT_TRUE(FShown);
    // The whole folder is compared, sorted by name, which also proves that frames 1 and 4 were not
    // written.
    EXPECT_EQ(QDir(target).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("walk07.png"), QStringLiteral("walk08.png")}));
    EXPECT_TRUE(project->unsavedChanges()) << "the export settings changed with the dialog";
    // An exported frame remembers its file: frame 2 is the first of the range and so holds the
    // path of walk07.png.
    EXPECT_EQ(project->timeLine()->getFrameSettings(2)->imageFileName, QDir(target).filePath(QStringLiteral("walk07.png")));
}

TEST_F(MenuStatesTest, ImportExportAnimationEditsTheProjectsExportSettings)
{
    TProject *project = newProject(3);
    ASSERT_TRUE(TLayerUtils::addLayer(*project, TProjectLayer::ltMultiFrame));
    // Flattening has to be on at the start. Otherwise neither the cancelled round, which must
    // leave it on, nor the accepted one, which must turn it off, would show anything.
    ASSERT_TRUE(project->frameExportSettings.flattenLayers);
    project->setUnsavedChanges(false);

    // Cancelled: nothing changes.
    whenShown<TDlgFrameExportSettings>([](TDlgFrameExportSettings &dialog) {
        dialog.comboBoxLayerMerging->setCurrentIndex(1);
        dialog.BitBtn2->click();
    });
    run("miImportExportAnimation", viaMenu);
    ASSERT_TRUE(FShown);
    EXPECT_TRUE(project->frameExportSettings.flattenLayers);
    EXPECT_FALSE(project->unsavedChanges());

    // The choice is the same as in the cancelled round, so the button pressed is the only
    // difference between the two results.
    whenShown<TDlgFrameExportSettings>([](TDlgFrameExportSettings &dialog) {
        dialog.comboBoxLayerMerging->setCurrentIndex(1);
        dialog.OKBtn->click();
    });
    run("miImportExportAnimation", viaMenu);
    ASSERT_TRUE(FShown);
    EXPECT_FALSE(project->frameExportSettings.flattenLayers) << "one file per layer";
    EXPECT_TRUE(project->frameExportSettings.defined);
    EXPECT_TRUE(project->unsavedChanges());
}

TEST_F(MenuStatesTest, LayerItemsTurnAndMergeTheActiveLayerAsOneUndoStep)
{
    TProject *project = animationWithImageLayerOnTop();
    TProjectLayerStack &stack = project->getLayerStack();
    TProjectLayer *image = stack.getActiveLayer();

    run("miTurnIntoAnimation", viaMenu);
    EXPECT_EQ(image->layerType(), TProjectLayer::ltMultiFrame);
    EXPECT_FALSE(enabled("miTurnIntoAnimation")) << "nothing left to turn";
    // A single undo has to bring the old layer type back, which shows that the command recorded
    // one step.
    undo(*project);
    // The active layer is asked for again and not read through image, so the check does not
    // require the same layer object to survive the undo.
    EXPECT_EQ(stack.getActiveLayer()->layerType(), TProjectLayer::ltSingleFrame);

    // The undo changed the layer under the menu, so the form is told again before the merge item's
    // state is read.
    FForm->handleUiUpdate(TUiUpdateElementsSet{ueLayerSelection});
    ASSERT_TRUE(enabled("miMergeWithLayerBelow"));
    run("miMergeWithLayerBelow", viaMenu);
    // Merging takes the stack from two layers to one, and the single undo below takes it back to
    // two.
    EXPECT_EQ(stack.layers().size(), 1u);
    EXPECT_FALSE(enabled("miMergeWithLayerBelow")) << "no layer below any more";
    undo(*project);
    EXPECT_EQ(stack.layers().size(), 2u);
}

// The main menu's items and the timeline's and the animation window's own items switch the same
// presets, and each shows what the other set.
TEST_F(MenuStatesTest, PlaybackOptionItemsSwitchThePresetsTheOtherWindowsShow)
{
    // The items toggle these shared presets, so they need a known start: from false, each first
    // run must give true.
    appPresets.limitFrameNavigation = false;
    appPresets.autoRewindAfterPlaybackStop = false;
    appPresets.centerPreviewOnPlayback = false;
    newProject(3);

    run("miLimitNavigation", viaMenu);
    EXPECT_TRUE(appPresets.limitFrameNavigation);
    run("miAutoRewind", viaMenu);
    EXPECT_TRUE(appPresets.autoRewindAfterPlaybackStop);
    run("miCenterOnPlayback", viaMenu);
    EXPECT_TRUE(appPresets.centerPreviewOnPlayback);
    EXPECT_TRUE(FPreview->miCenterOnPlayback->isChecked());

    // Switched back in the other windows: the main menu follows when it opens.
    FForm->FFrameTimeLine->popupMenuPopup(); // the timeline's menu opens
    FForm->FFrameTimeLine->miLimitNavigation->trigger();
    EXPECT_FALSE(appPresets.limitFrameNavigation);
    FPreview->miCenterOnPlayback->trigger();
    EXPECT_FALSE(appPresets.centerPreviewOnPlayback);
    QAction *animationMenu = FForm->menuItem(QStringLiteral("miAnimation"));
    ASSERT_TRUE(animationMenu && animationMenu->menu());
    // QMenu sends this signal just before it opens. Sending it by hand refreshes the check marks
    // without putting a menu on the screen.
    emit animationMenu->menu()->aboutToShow();
    EXPECT_FALSE(FForm->menuItem(QStringLiteral("miLimitNavigation"))->isChecked());
    // Nothing switched this preset back, so it must still be checked while the items on either
    // side of it are not.
    EXPECT_TRUE(FForm->menuItem(QStringLiteral("miAutoRewind"))->isChecked());
    EXPECT_FALSE(FForm->menuItem(QStringLiteral("miCenterOnPlayback"))->isChecked());
}

TEST_F(MenuStatesTest, DisplaySettingsOpenTheTilePalettesSettingsOfTheCurrentTileMap)
{
    newProject(1, 32, 16);
    turnIntoTileMap();
    TProject *edited = nullptr;
    // Stands in for the settings dialog and only records which project it was handed. It refers to
    // a local variable, so it must not be called once the test has ended.
    tilePaletteWindow()->displaySettingsEditor = [&edited](TProject &project, QWidget *) {
        edited = &project;
        return false;
    };
    run("miDisplaySettings", viaMenu);
    EXPECT_EQ(edited, currentProject);
}

// --- the project tab menu ----------------------------------------------------------------------

TEST_F(MenuStatesTest, TabMenuHoldsTheRowsOfTheMenuTableAndFollowsTheSelectedTab)
{
    QStringList expectedRows;
    // The expected rows come from the menu table itself, in its order and with "-" for a
    // separator, so adding a row to the table needs no change here.
    for (const TMainMenuItemDefinition &row : mainMenuDefinition())
        if (QLatin1String(row.parentName) == QLatin1String("PopupMenuProjectTab"))
            expectedRows << (row.flags & mifSeparator ? QStringLiteral("-") : QString::fromLatin1(row.name));
    // Pins one row by name, so the comparison does not rest on the table alone.
    ASSERT_EQ(expectedRows.first(), QStringLiteral("miTabsCreateNewProject"));
    QStringList rows;
    for (QAction *action : FForm->PopupMenuProjectTab->actions())
        rows << (action->isSeparator() ? QStringLiteral("-") : action->objectName());
    EXPECT_EQ(rows, expectedRows);

    // The home tab selected: only the rows that need no project.
    homeScreenVisible = true;
    TProject *first = newProject(1);
    newProject(1);
    QTabBar *tabs = FForm->projectTabs();
    // The home tab comes first, at index 0, followed by the two projects.
    ASSERT_EQ(tabs->count(), 3);
    tabs->setCurrentIndex(0);
    emit FForm->PopupMenuProjectTab->aboutToShow();
    EXPECT_TRUE(enabled("miTabsCreateNewProject"));
    for (const char *item : {"ptmiSaveProject", "ptmiSaveProjectAs", "ptmiCloseProject"})
        EXPECT_FALSE(enabled(item)) << item;

    // Project tabs are found by their project, because the home tab shifts their indexes.
    // Selecting the tab must also make its project the current one, since the menu's commands act
    // on that.
    tabs->setCurrentIndex(FForm->getProjectTabIndex(first));
    ASSERT_EQ(currentProject, first);
    emit FForm->PopupMenuProjectTab->aboutToShow();
    for (const char *item : {"ptmiSaveProject", "ptmiSaveProjectAs", "ptmiCloseProject", "ptmiCloseAllOthers",
                             "ptmiCloseallProjects"})
        EXPECT_TRUE(enabled(item)) << item;

    FDialogs.queueMessageResult(mrNo);
    run("ptmiCloseAllOthers", viaMenu);
    EXPECT_EQ(projectManager()->getCount(), 1);
    EXPECT_EQ(currentProject, first);
    EXPECT_FALSE(enabled("ptmiCloseAllOthers")) << "no other project left";
    run("ptmiCloseProject", viaMenu);
    EXPECT_EQ(projectManager()->getCount(), 0);
}

TEST_F(MenuStatesTest, TabMenuNewProjectRowCreatesAndShowsAProject)
{
    newProject(1);
    whenShown<TDlgCreateProject>([](TDlgCreateProject &dialog) { dialog.OKBtn->click(); });
    run("miTabsCreateNewProject", viaMenu);
    ASSERT_TRUE(FShown);
    EXPECT_EQ(projectManager()->getCount(), 2);
    // The new project must be current and its tab selected; the count alone would also pass for a
    // project made in the background.
    EXPECT_EQ(FForm->getProjectTabIndex(currentProject), FForm->projectTabs()->currentIndex());
}

// The tabs are painted in the style's colours: the selected tab highlighted, the others as buttons.
TEST_F(MenuStatesTest, ProjectTabsTakeTheStylesColours)
{
    newProject(1);
    TProject *second = newProject(1);
    QTabBar *tabs = FForm->projectTabs();
    ASSERT_EQ(tabs->currentIndex(), FForm->getProjectTabIndex(second));
    const QImage picture = tabs->grab().toImage();
    const QPalette palette = tabs->palette();
    // A point inside each tab, clear of its border and its caption.
    auto insideTab = [&](int index) {
        // tabRect counts in logical pixels but the grabbed picture in device pixels. At a ratio of
        // 2, a tab starting at 0 is read at (0 + 3) * 2 = 6.
        const QRect rect = tabs->tabRect(index);
        const qreal ratio = picture.devicePixelRatio();
        return picture.pixelColor(int((rect.left() + 3) * ratio), int((rect.top() + 3) * ratio));
    };
    // The Active group is named so that the expected colour does not depend on whether the test's
    // window has the focus.
    EXPECT_EQ(insideTab(tabs->currentIndex()), palette.color(QPalette::Active, QPalette::Highlight));
    // One minus the current index is the other tab only while the bar holds exactly two tabs, 0
    // and 1.
    EXPECT_EQ(insideTab(1 - tabs->currentIndex()), palette.color(QPalette::Active, QPalette::Button));
}

// --- lists of the open projects -------------------------------------------------------------------

TEST_F(MenuStatesTest, AllProjectsMenuListsEachProjectAndSwitchesToIt)
{
    TProject *first = newProject(1);
    TProject *second = newProject(1);
    FForm->btnAllProjectsClick();
    // The actions are collected before the popup closes and triggered after it, so the menu has to
    // keep them past its closing.
    const QList<QAction *> items = FForm->PopupMenuAllProjects->actions();
    FForm->PopupMenuAllProjects->close();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), first->getFilenameShortLabel(fnlmImageAnimIfNoProject));
    EXPECT_EQ(items[0]->data().toInt(), first->integerId);
    EXPECT_EQ(items[1]->data().toInt(), second->integerId);
    // The project made last is current, so triggering the first entry is a real switch and not a
    // repeat of the present state.
    ASSERT_EQ(currentProject, second);
    items[0]->trigger();
    EXPECT_EQ(currentProject, first);
}

TEST_F(MenuStatesTest, ProjectComboBoxListsOpenProjectsAndSelectsTheCurrentOne)
{
    TProject *saved = newProject(1);
    const QString file = FHome.filePath(QStringLiteral("saved.klp"));
    ASSERT_EQ(projectManager()->save(saved, file, true), QString());
    TProject *untitled = newProject(1);
    QComboBox box;
    box.resize(400, 24);

    fillProjectComboBox(&box, false);
    ASSERT_EQ(box.count(), 2);
    EXPECT_EQ(box.itemData(0).toInt(), saved->integerId);
    EXPECT_EQ(box.itemData(1).toInt(), untitled->integerId);
    EXPECT_EQ(box.itemData(0, Qt::ToolTipRole).toString(), file);
    // The untitled project was made last and is current, and it stands second in the list.
    EXPECT_EQ(box.currentIndex(), 1);

    // Only projects with a file: the current one is not listed, so nothing is selected.
    fillProjectComboBox(&box, true);
    // One entry and not three: filling the box again replaces what it held.
    ASSERT_EQ(box.count(), 1);
    EXPECT_EQ(box.itemData(0).toInt(), saved->integerId);
    EXPECT_EQ(box.currentIndex(), -1);
}

TEST(MouseWheelHandlerTest, FormsMarkedInTheWheelRegistryHandleTheWheel)
{
    // Qt allows no widget without an application object, and this test has no fixture to provide
    // one.
    ASSERT_NE(widgetTestApplication(), nullptr);
    QWidget form;
    QWidget child(&form);
    EXPECT_FALSE(hasMouseWheelHandler(&form));
    // A null widget is a valid question and is answered with no.
    EXPECT_FALSE(hasMouseWheelHandler(nullptr));
    setOwnWheelHandling(&form, true);
    EXPECT_TRUE(hasMouseWheelHandler(&form));
    EXPECT_TRUE(hasMouseWheelHandler(&child)) << "a control answers for its window";
    setOwnWheelHandling(&form, false);
    EXPECT_FALSE(hasMouseWheelHandler(&form));
}

// --- windows that need a project ---------------------------------------------------------------

TEST_F(MenuStatesTest, ProjectToolWindowsAreDisabledWithoutAProject)
{
    // The brush container window comes from its installer and is fetched through
    // brushContainerWindow(), while the other two are made here, so only the fetched one is
    // checked for null.
    installBrushContainerWindow(*FForm);
    auto *layers = new TDlgLayers(FForm.get()); // owned by the form
    auto *toolOptions = new TDlgToolOptions(FForm.get()); // owned by the form
    const std::vector<TToolingForm *> windows = {layers, toolOptions, brushContainerWindow()};
    ASSERT_NE(windows.back(), nullptr);
    // What the program does once its windows exist: the window is shown.
    FForm->FormShow();
    // The contents are disabled; the title bar still closes the window.
    auto expectUsable = [&windows](bool usable, const char *stage) {
        for (TToolingForm *window : windows) {
            // Only the client area may be switched off. Qt reports a widget as disabled when a
            // parent is, so the close button checked below would fail too if the whole window were
            // disabled.
            EXPECT_EQ(window->clientArea()->isEnabled(), usable) << stage << ' ' << window->metaObject()->className();
            auto *close = window->findChild<QToolButton *>(QStringLiteral("btnCloseWindow"));
            // Inside the lambda this ends only the lambda, so later stages of the test are still
            // checked.
            ASSERT_NE(close, nullptr);
            EXPECT_TRUE(close->isEnabled()) << stage << ' ' << window->metaObject()->className();
        }
    };
    expectUsable(false, "start");
    newProject(1);
    expectUsable(true, "project");
    FDialogs.queueMessageResult(mrNo);
    run("miCloseProject", viaMenu);
    // Closing the last project must disable the contents again, not just leave them as the open
    // project had them.
    expectUsable(false, "closed");
}

} // namespace
