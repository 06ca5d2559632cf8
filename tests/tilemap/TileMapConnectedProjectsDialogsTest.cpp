/*
 * Drives two dialogs through their widgets: one creates a tile-map project next to an open base
 * project, the other edits the list of projects connected to a base. The tests open projects,
 * store connection lists straight in the engines, then show a dialog and read its list lines,
 * combo box and settings back. The list dialog edits a list of its own, and the engine's list
 * changes when OK is accepted. Answers to questions have to be queued before the click that raises
 * them, and shown messages are collected afterwards with takeMessages.
 */
#include "TileDialogTestSupport.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>

#include "tilemap/ConnectedMapProjects.h"
#include "tilemap/ui/DlgCreateNewConnectedTileMapProject.h"
#include "tilemap/ui/DlgTileMapConnectedProjects.h"

namespace {

class TileMapConnectedProjectsDialogsTest : public TileDialogTest {
protected:
    // The project is set before show, because the tests read the filled list and combo box as soon
    // as this returns. The dialog gets a bare pointer, so the project has to stay open while the
    // dialog uses it.
    std::unique_ptr<TDlgTileMapConnectedProjects> openList(TProject &project)
    {
        auto dialog = std::make_unique<TDlgTileMapConnectedProjects>();
        dialog->project = &project;
        dialog->show();
        return dialog;
    }
    // Set before show for the same reason as in openList: the proposed name depends on the base
    // and is read right after this returns.
    std::unique_ptr<TDlgCreateNewConnectedTileMapProject> openNew(TProject &base)
    {
        auto dialog = std::make_unique<TDlgCreateNewConnectedTileMapProject>();
        dialog->baseProject = &base;
        dialog->show();
        return dialog;
    }
    // Writes the list into the host's engine only. The members' own lists stay as they were, and
    // the host gets a line of its own only if the caller names it among the members. The order of
    // the members is the order of the lines.
    static void connectProjects(TProject &host, const std::vector<TProject *> &members)
    {
        TConnectedMapProjects list;
        for (TProject *member : members)
            list.add(member->uid(), member->fileName());
        engine(host).setConnectedProjects(list, false);
    }
    // Names come from the project pointers kept as item data, not from the texts shown, so each
    // offered project still has to be open when this is called.
    static QStringList candidates(const TDlgTileMapConnectedProjects &dialog)
    {
        QStringList names;
        for (int i = 0; i < dialog.ComboBoxProjectsToAdd->count(); ++i)
            names << static_cast<TProject *>(dialog.ComboBoxProjectsToAdd->itemData(i).value<void *>())->fileName();
        return names;
    }
    // Reads the dialog's list, not the engine's, and so shows edits that OK has not applied yet.
    // Folder and last suffix are dropped: a path ending in "/castle.klp" gives "castle".
    static QStringList entries(const TDlgTileMapConnectedProjects &dialog)
    {
        QStringList names;
        const TConnectedMapProjects &list = dialog.connectedMapProjectSettings();
        for (int32_t i = 0; i < list.count(); ++i)
            names << QFileInfo(list.entry(i)->projectFilename).completeBaseName();
        return names;
    }
    // Presses the mouse on a line of the list, as a drag begins.
    static void pressOnLine(TDlgTileMapConnectedProjects &dialog, int row)
    {
        // A list widget gets its mouse events through the viewport, and visualItemRect answers in
        // viewport coordinates, so both the point and the receiver have to be the viewport's.
        // sendEvent delivers at once, and a drop may follow directly.
        QWidget *viewport = dialog.ListBoxConnectedProjects->viewport();
        const QPoint at = dialog.ListBoxConnectedProjects->visualItemRect(dialog.ListBoxConnectedProjects->item(row)).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &press);
    }
};

// The map size counts tiles: with 16-pixel tiles 2048 is the widest map, 9999 the most maps.
TEST_F(TileMapConnectedProjectsDialogsTest, NewProjectSizeLimits)
{
    TProject &base = *tileMapProject(QStringLiteral("base"), 4, 4, 16);
    auto dialog = openNew(base);
    struct TCase {
        int width, height, frames;
        bool valid;
    };
    // At 16 pixels a tile, 2048 tiles make 32768 pixels and 2049 make 32784. Width and height are
    // each pushed over the limit alone, so that neither check can hide behind the other.
    for (const TCase &c : {TCase{2048, 2048, 1, true}, TCase{2049, 10, 1, false}, TCase{10, 2049, 1, false},
                           TCase{1, 1, 9999, true}}) {
        dialog->spinEditMapWidth->setValue(c.width);
        dialog->spinEditMapHeight->setValue(c.height);
        dialog->spinEditFrameCount->setValue(c.frames);
        EXPECT_EQ(dialog->btnOk->isEnabled(), c.valid) << c.width << " x " << c.height;
    }
    // The spin box clamps the value itself, so a frame count above the limit never reaches the OK
    // button's check.
    dialog->spinEditFrameCount->setValue(10000);
    EXPECT_EQ(dialog->spinEditFrameCount->value(), 9999);
    EXPECT_EQ(dialog->editProjectName->placeholderText(), QStringLiteral("Project Name"));
}

// castle.klp with the untitled number 3 proposes "castle - Untitled 3"; the new project lies in
// castle's folder, is compatible with it, and the next proposal counts 4.
TEST_F(TileMapConnectedProjectsDialogsTest, NewProjectTakesTheProposedNameAndCounts)
{
    TProject &base = *tileMapProject(QStringLiteral("castle"), 4, 4, 8);
    // Set before the dialog creates anything, so that the new project's library can be checked for
    // the same permission below.
    library(base).setAllowMirrorY(true);
    // The counter is shared by all projects of the process; a fixed start keeps the expected names
    // independent of tests that ran earlier.
    TProject::setUntitledProjectCounter(3);
    const QString untitled = text("STRING_CONST.UNTITLED");
    auto dialog = openNew(base);
    EXPECT_EQ(dialog->editProjectName->text(), QStringLiteral("castle - ") + untitled + QStringLiteral(" 3"));
    dialog->spinEditMapWidth->setValue(5);
    dialog->spinEditMapHeight->setValue(2);
    dialog->spinEditFrameCount->setValue(3);
    const int32_t open = projectManager()->getCount();
    dialog->btnOk->click();
    ASSERT_EQ(dialog->modalResult(), mrOk);
    TProject *created = dialog->newProject;
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(projectManager()->getCount(), open + 1);
    // Given castle's folder and the title; a project keeps only the name until it is saved.
    EXPECT_EQ(created->fileName(), QStringLiteral("castle - ") + untitled + QStringLiteral(" 3"));
    EXPECT_EQ(created->projectType, ptTileMap);
    // Sizes are entered in tiles and stored in pixels, using the base's tile size: 5 x 8 = 40 and
    // 2 x 8 = 16.
    EXPECT_EQ(created->getWidth(), 40);
    EXPECT_EQ(created->getHeight(), 16);
    EXPECT_EQ(created->getFrameCount(), 3);
    EXPECT_EQ(engine(*created).tileWidth(), 8);
    EXPECT_TRUE(library(*created).getAllowMirrorY());
    EXPECT_EQ(TProject::untitledProjectCounter(), 4);
    dialog->close();

    auto next = openNew(base);
    EXPECT_EQ(next->editProjectName->text(), QStringLiteral("castle - ") + untitled + QStringLiteral(" 4"));
}

// A project that cannot be configured is closed again: nothing half-made stays open.
TEST_F(TileMapConnectedProjectsDialogsTest, NewProjectThatCannotBeConfiguredIsClosedAgain)
{
    TProject &base = *tileMapProject(QStringLiteral("base"), 4, 4, 16);
    auto dialog = openNew(base);
    const int32_t open = projectManager()->getCount();
    // Leaves no memory for the project that OK creates. It comes after the base and the dialog are
    // set up, so only the creation meets the limit.
    TProjectManager::setAvailableMemoryOverride(0);
    dialog->btnOk->click();
    EXPECT_EQ(takeMessages(), QStringList{text("STRING_CONST.000D")});
    // The failed OK ends like a cancel, with no project handed over, so a caller may look at
    // either the result or the pointer.
    EXPECT_EQ(dialog->modalResult(), mrCancel);
    EXPECT_EQ(dialog->newProject, nullptr);
    EXPECT_EQ(projectManager()->getCount(), open);
}

// Offered for adding: open tile-map projects of the same tile size and alpha setting that are
// neither listed nor connected to two or more projects already.
TEST_F(TileMapConnectedProjectsDialogsTest, OffersOnlyCompatibleProjects)
{
    TProject &base = *tileMapProject(QStringLiteral("base"), 4, 4, 16);
    TProject &fits = *tileMapProject(QStringLiteral("fits"), 2, 2, 16);
    // Apart from partner, each project from here on breaks one condition: tile size 8, alpha, a
    // group of two, a place in base's list, or not being a tile map.
    tileMapProject(QStringLiteral("small-tiles"), 4, 4, 8);
    tileMapProject(QStringLiteral("alpha"), 4, 4, 16, true);
    TProject &grouped = *tileMapProject(QStringLiteral("grouped"), 4, 4, 16);
    TProject &partner = *tileMapProject(QStringLiteral("partner"), 4, 4, 16);
    TProject &listed = *tileMapProject(QStringLiteral("listed"), 4, 4, 16);
    plainProject(32, 32)->setFileName(homePath(QStringLiteral("plain.klp")));
    // The list of two is stored in grouped alone, which rules out grouped but leaves partner free
    // to be offered.
    connectProjects(grouped, {&grouped, &partner});
    connectProjects(base, {&base, &listed});

    auto dialog = openList(base);
    EXPECT_EQ(entries(*dialog), (QStringList{QStringLiteral("base"), QStringLiteral("listed")}));
    EXPECT_EQ(candidates(*dialog), (QStringList{fits.fileName(), partner.fileName()}))
        << "partner's own list is empty";
    EXPECT_TRUE(dialog->BtnAddProject->isEnabled());
}

// Adding a project with tiles of its own asks first; with only the empty tile it does not.
TEST_F(TileMapConnectedProjectsDialogsTest, AsksBeforeAddingAProjectWithTiles)
{
    struct TCase {
        int32_t extraTiles;
        int32_t answer; // 0: no question expected
        bool added;
    };
    for (const TCase &c : {TCase{0, 0, true}, TCase{1, mrNo, false}, TCase{1, mrYes, true}}) {
        SCOPED_TRACE(testing::Message() << c.extraTiles << " " << c.answer);
        // Closes the projects of the previous round; a second "other" still open would be offered
        // as well and upset the candidate list.
        projectManager()->clear();
        TProject &base = *tileMapProject(QStringLiteral("base"), 4, 4, 16);
        TProject &other = *tileMapProject(QStringLiteral("other"), 4, 4, 16);
        addSolidTiles(other, c.extraTiles);
        auto dialog = openList(base);
        ASSERT_EQ(candidates(*dialog), QStringList{other.fileName()});
        // The question is answered while click runs, so the answer must already be waiting.
        // Without a question nothing is queued.
        if (c.answer != 0)
            dialogs().queueMessageResult(c.answer);
        dialog->BtnAddProject->click();
        const QStringList messages = takeMessages();
        EXPECT_EQ(messages.size(), c.answer != 0 ? 1 : 0);
        if (c.answer != 0) {
            EXPECT_EQ(messages.front(), text("STRING_CONST.tileMapping.confirm.addConnectedProjectThatHasTiles"));
        }
        EXPECT_EQ(entries(*dialog).contains(QStringLiteral("other")), c.added);
        // The other project is the sole candidate: once added, the combo box is empty and the
        // button has nothing left to add. After a No both stay as they were.
        EXPECT_EQ(candidates(*dialog).isEmpty(), c.added);
        EXPECT_EQ(dialog->BtnAddProject->isEnabled(), !c.added);
    }
}

// The own line cannot be removed; another can, and only OK applies the removal.
TEST_F(TileMapConnectedProjectsDialogsTest, KeepsTheOwnLine)
{
    TProject &base = *tileMapProject(QStringLiteral("base"), 4, 4, 16);
    TProject &other = *tileMapProject(QStringLiteral("other"), 4, 4, 16);
    connectProjects(base, {&base, &other});
    auto dialog = openList(base);
    ASSERT_EQ(dialog->ListBoxConnectedProjects->count(), 2);
    EXPECT_FALSE(dialog->ListBoxConnectedProjects->item(0)->text().contains(text("STRING_CONST.tileMapping.projectNotLoaded")));
    EXPECT_FALSE(dialog->btnDeleteProject->isEnabled());

    dialog->ListBoxConnectedProjects->setCurrentRow(0);
    // The own line enables the button like any other; the refusal comes as a message on the click.
    EXPECT_TRUE(dialog->btnDeleteProject->isEnabled());
    dialog->btnDeleteProject->click();
    EXPECT_EQ(takeMessages(),
              QStringList{text("STRING_CONST.tileMapping.error.cantRemoveCurrentProjectFromConnectedOnes")});
    EXPECT_EQ(entries(*dialog), (QStringList{QStringLiteral("base"), QStringLiteral("other")}));

    dialog->ListBoxConnectedProjects->setCurrentRow(1);
    dialog->btnDeleteProject->click();
    // The earlier error was already taken out by takeMessages, so an empty answer means that this
    // removal raised no message.
    EXPECT_TRUE(takeMessages().isEmpty());
    EXPECT_EQ(entries(*dialog), QStringList{QStringLiteral("base")});
    EXPECT_EQ(candidates(*dialog), QStringList{other.fileName()}) << "offered again";
    EXPECT_EQ(engine(base).connectedMapProjects().count(), 2) << "only OK applies";
    dialog->OkBtn->click();
    EXPECT_EQ(dialog->modalResult(), mrOk);
    EXPECT_EQ(engine(base).connectedMapProjects().count(), 1);
}

// A line whose project is not open says so.
TEST_F(TileMapConnectedProjectsDialogsTest, MarksProjectsThatAreNotOpen)
{
    TProject &base = *tileMapProject(QStringLiteral("base"), 4, 4, 16);
    TProject &other = *tileMapProject(QStringLiteral("other"), 4, 4, 16);
    connectProjects(base, {&base, &other});
    TDlgTileMapConnectedProjects dialog;
    dialog.project = &base;
    dialog.show();
    ASSERT_EQ(dialog.ListBoxConnectedProjects->count(), 2);
    // Closed behind the dialog's back: the next refill shows it.
    projectManager()->deleteProject(&other);
    dialog.moveConnectedProject(0, 1);
    const QString note = QStringLiteral(" (") + text("STRING_CONST.tileMapping.projectNotLoaded") + QLatin1Char(')');
    EXPECT_TRUE(dialog.ListBoxConnectedProjects->item(0)->text().endsWith(note));
    EXPECT_FALSE(dialog.ListBoxConnectedProjects->item(1)->text().endsWith(note));
    // OK is refused while a project of the group is not loaded (its file is still there).
    {
        // QFile closes the file at the end of the block, before OK is clicked. Its content stays
        // empty.
        QFile file(homePath(QStringLiteral("other.klp")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    dialog.OkBtn->click();
    EXPECT_EQ(takeMessages(), QStringList{text("STRING_CONST.tileMapping.error.connectedProjectsNotLoaded")});
    // Still mrNone, so the refused OK has not ended the dialog.
    EXPECT_EQ(dialog.modalResult(), mrNone);
}

// Lines move by dragging within the list: below the last line means the end; onto itself, or from
// no line, nothing moves.
TEST_F(TileMapConnectedProjectsDialogsTest, DragsLinesIntoPlace)
{
    TProject &a = *tileMapProject(QStringLiteral("a"), 4, 4, 16);
    TProject &b = *tileMapProject(QStringLiteral("b"), 4, 4, 16);
    TProject &c = *tileMapProject(QStringLiteral("c"), 4, 4, 16);
    connectProjects(a, {&a, &b, &c});
    auto dialog = openList(a);
    QListWidget &list = *dialog->ListBoxConnectedProjects;
    // A point 30 pixels under the third line; the assertion makes sure that it really hits no
    // item.
    const QPoint belowLast = list.visualItemRect(list.item(2)).bottomLeft() + QPoint(4, 30);
    ASSERT_EQ(list.itemAt(belowLast), nullptr);

    pressOnLine(*dialog, 0);
    // The drop handler is called directly with the target point; the line to move is the one
    // pressed before.
    dialog->ListBoxConnectedProjectsDragDrop(list.visualItemRect(list.item(0)).center());
    EXPECT_EQ(entries(*dialog), (QStringList{"a", "b", "c"}));

    pressOnLine(*dialog, 0);
    dialog->ListBoxConnectedProjectsDragDrop(belowLast);
    EXPECT_EQ(entries(*dialog), (QStringList{"b", "c", "a"}));

    pressOnLine(*dialog, 2);
    dialog->ListBoxConnectedProjectsDragDrop(list.visualItemRect(list.item(1)).center());
    EXPECT_EQ(entries(*dialog), (QStringList{"b", "a", "c"}));

    // A press below the lines starts no move.
    QMouseEvent press(QEvent::MouseButtonPress, belowLast, list.viewport()->mapToGlobal(belowLast), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list.viewport(), &press);
    dialog->ListBoxConnectedProjectsDragDrop(list.visualItemRect(list.item(0)).center());
    EXPECT_EQ(entries(*dialog), (QStringList{"b", "a", "c"}));

    dialog->OkBtn->click();
    EXPECT_EQ(dialog->modalResult(), mrOk);
    const TConnectedMapProjects &applied = engine(a).connectedMapProjects();
    ASSERT_EQ(applied.count(), 3);
    // The new order reaches the engine as it stands; the project's own entry need not be the first
    // one.
    EXPECT_EQ(applied.entry(0)->projectId, b.uid());
    EXPECT_EQ(applied.entry(1)->projectId, a.uid());
    EXPECT_TRUE(a.unsavedChanges());
}

// Long names are shortened in the middle, so that the file name itself stays readable.
TEST_F(TileMapConnectedProjectsDialogsTest, ShortensLongNamesInTheMiddle)
{
    TProject &base = *tileMapProject(QStringLiteral("base"), 4, 4, 16);
    TProject &deep = *tileMapProject(QStringLiteral("deep"), 4, 4, 16);
    // The path has 1 + 20 x 22 + 15 = 456 characters. It is set before connectProjects, which
    // copies the file name into the list at that moment.
    deep.setFileName(QStringLiteral("/") + QStringLiteral("very-long-folder-name/").repeated(20) +
                     QStringLiteral("final-level.klp"));
    connectProjects(base, {&base, &deep});
    auto dialog = openList(base);
    const QString line = dialog->ListBoxConnectedProjects->item(1)->text();
    EXPECT_TRUE(line.startsWith(QStringLiteral("/very-long"))) << line.toStdString();
    EXPECT_TRUE(line.endsWith(QStringLiteral("final-level.klp"))) << line.toStdString();
    // U+2026 is the single ellipsis character, not three dots.
    EXPECT_TRUE(line.contains(QChar(0x2026))) << line.toStdString();
}

} // namespace
