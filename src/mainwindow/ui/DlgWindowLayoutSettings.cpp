/*
 * Keeps a list, a name field and three combo boxes in step with a private layout manager and a
 * pending project layout name. Each edit changes that pending state first and then refills the
 * controls from it through fillControls or fillComboBox, where a signal blocker holds back change
 * handlers until the contents are complete. fillComboBox then fires its handler once, so a
 * fallback choice is written back as well. Reordering by mouse arrives through the event filter on
 * the list's viewport, and btnOKClick is the one place that passes the result on.
 */
#include "mainwindow/ui/DlgWindowLayoutSettings.h"

#include <QApplication>
#include <QComboBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/DialogService.h"
#include "core/TextTable.h"
#include "project/Project.h"
#include "shell/WindowLayout.h"

namespace {

// The format alone marks a drag as a layout move. The payload stays empty because the dragged row
// is found again from FDragStartPoint.
const QString dragMimeType = QStringLiteral("application/x-karvello-window-layout");

} // namespace

TDlgWindowLayoutSettings::TDlgWindowLayoutSettings(TProject *project, QWidget *parent)
    : TBaseForm(parent), FProject(project), FWindowLayoutManager(std::make_unique<TWindowLayoutManager>())
{
    setObjectName(QStringLiteral("DlgWindowLayoutSettings"));
    setBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("Window layouts"));
    // Without a project the pending name stays empty, and btnOKClick skips the project part.
    if (project)
        FProjectWindowLayout = project->windowLayoutName;
    // Copied before any control is filled, since fillControls reads only the working copy. Without
    // a program-wide manager the dialog works on the newly created one.
    if (const TWindowLayoutManager *manager = windowLayoutManager())
        FWindowLayoutManager->assign(*manager);

    listBoxLayouts = new QListWidget(this);
    listBoxLayouts->setObjectName(QStringLiteral("listBoxLayouts"));
    listBoxLayouts->setSelectionMode(QAbstractItemView::SingleSelection);
    listBoxLayouts->setAcceptDrops(true);
    // Mouse and drag events of an item view arrive at its viewport, so both the drop flag and the
    // filter have to be set there.
    listBoxLayouts->viewport()->setAcceptDrops(true);
    listBoxLayouts->viewport()->installEventFilter(this);
    editName = new QLineEdit(this);
    editName->setObjectName(QStringLiteral("editName"));
    btnRename = new QPushButton(QStringLiteral("Rename"), this);
    btnRename->setObjectName(QStringLiteral("btnRename"));
    btnDelete = new QPushButton(QStringLiteral("Delete"), this);
    btnDelete->setObjectName(QStringLiteral("btnDelete"));
    labelCurrentProject = new QLabel(QStringLiteral("Layout of the current project:"), this);
    labelCurrentProject->setObjectName(QStringLiteral("labelCurrentProject"));
    comboBoxLayoutOfCurrentProject = new QComboBox(this);
    comboBoxLayoutOfCurrentProject->setObjectName(QStringLiteral("comboBoxLayoutOfCurrentProject"));
    comboBoxLayoutForTileMapProjects = new QComboBox(this);
    comboBoxLayoutForTileMapProjects->setObjectName(QStringLiteral("comboBoxLayoutForTileMapProjects"));
    comboBoxLayoutForFontProjects = new QComboBox(this);
    comboBoxLayoutForFontProjects->setObjectName(QStringLiteral("comboBoxLayoutForFontProjects"));
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    connect(listBoxLayouts, &QListWidget::itemSelectionChanged, this, [this] { listBoxLayoutsClick(); });
    connect(editName, &QLineEdit::textChanged, this, [this] { editNameChange(); });
    connect(btnRename, &QPushButton::clicked, this, [this] { btnRenameClick(); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { btnDeleteClick(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    // Nothing has to be undone here: the edits live only in members of this dialog.
    connect(btnCancel, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });
    // The empty first entry clears a name, any other entry sets it.
    connect(comboBoxLayoutOfCurrentProject, &QComboBox::currentIndexChanged, this,
            [this] { FProjectWindowLayout = comboBoxLayoutOfCurrentProject->currentText(); });
    // These handlers write into the working copy, not into the program-wide manager. They must be
    // connected before the first fillControls, which relies on them to store fallback names.
    connect(comboBoxLayoutForTileMapProjects, &QComboBox::currentIndexChanged, this, [this] {
        FWindowLayoutManager->setTileMapProjectLayoutName(comboBoxLayoutForTileMapProjects->currentText());
    });
    connect(comboBoxLayoutForFontProjects, &QComboBox::currentIndexChanged, this, [this] {
        FWindowLayoutManager->setFontProjectLayoutName(comboBoxLayoutForFontProjects->currentText());
    });

    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(editName, 1);
    nameRow->addWidget(btnRename);
    nameRow->addWidget(btnDelete);
    auto *assignments = new QGridLayout;
    assignments->addWidget(labelCurrentProject, 0, 0);
    assignments->addWidget(comboBoxLayoutOfCurrentProject, 0, 1);
    assignments->addWidget(new QLabel(QStringLiteral("Layout for tile-map projects:"), this), 1, 0);
    assignments->addWidget(comboBoxLayoutForTileMapProjects, 1, 1);
    assignments->addWidget(new QLabel(QStringLiteral("Layout for bitmap-font projects:"), this), 2, 0);
    assignments->addWidget(comboBoxLayoutForFontProjects, 2, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(listBoxLayouts, 1);
    layout->addLayout(nameRow);
    layout->addLayout(assignments);
    layout->addLayout(buttons);
    resize(420, 360);
    // Comes last because it touches every control and runs the handlers connected above.
    fillControls();
}

// Defined here, where TWindowLayoutManager is a complete type; the header only declares it, and
// the unique_ptr member needs the full type to delete it.
TDlgWindowLayoutSettings::~TDlgWindowLayoutSettings() = default;

bool TDlgWindowLayoutSettings::start(TProject *project)
{
    TDlgWindowLayoutSettings dialog(project);
    return dialog.exec() == mrOk;
}

// Filling again on each show brings the controls in line with the working copy and moves the
// selection back to the layout in use.
void TDlgWindowLayoutSettings::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    fillControls();
}

void TDlgWindowLayoutSettings::fillControls()
{
    {
        // Clearing and refilling would otherwise report selection changes from a half-built list.
        // The single listBoxLayoutsClick call after this block does that work once.
        const QSignalBlocker blocker(listBoxLayouts);
        listBoxLayouts->clear();
        for (const TWindowLayout &layout : FWindowLayoutManager->layouts())
            listBoxLayouts->addItem(layout.name);
        // The layout in use is preselected, or the default one if that name is not among the
        // layouts. If neither is listed, no row is chosen and the edit controls end up disabled.
        const QString selected = FWindowLayoutManager->exists(FWindowLayoutManager->selectedLayoutName())
                                     ? FWindowLayoutManager->selectedLayoutName()
                                     : TWindowLayoutManager::getDefaultLayoutName();
        for (int i = 0; i < listBoxLayouts->count(); ++i)
            if (listBoxLayouts->item(i)->text() == selected) {
                listBoxLayouts->setCurrentRow(i);
                break;
            }
    }
    listBoxLayoutsClick();
    fillComboBox(comboBoxLayoutOfCurrentProject, FProjectWindowLayout);
    fillComboBox(comboBoxLayoutForTileMapProjects, FWindowLayoutManager->tileMapProjectLayoutName());
    fillComboBox(comboBoxLayoutForFontProjects, FWindowLayoutManager->fontProjectLayoutName());
    // The combo box handler still runs without a project, but it only changes
    // FProjectWindowLayout, which is then ignored on OK.
    labelCurrentProject->setEnabled(FProject != nullptr);
    comboBoxLayoutOfCurrentProject->setEnabled(FProject != nullptr);
}

// Rebuilds one combo box and selects name in it. A name that is not listed falls back to the
// default layout, and an empty name, or a missing default, to the empty entry at index 0. With
// layouts A and B, the name B gives index 2.
void TDlgWindowLayoutSettings::fillComboBox(QComboBox *comboBox, const QString &name)
{
    {
        // Without the blocker, clear would run the change handler and empty the stored name. For
        // the project's combo box, name refers to that very member, so the lookup below would
        // search for an empty string.
        const QSignalBlocker blocker(comboBox);
        comboBox->clear();
        comboBox->addItem(QString());
        for (const TWindowLayout &layout : FWindowLayoutManager->layouts())
            comboBox->addItem(layout.name);
        int index = comboBox->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index < 0 && !name.isEmpty())
            index = comboBox->findText(TWindowLayoutManager::getDefaultLayoutName(),
                                       Qt::MatchExactly | Qt::MatchCaseSensitive);
        comboBox->setCurrentIndex(std::max(index, 0));
    }
    // The change handler runs for the entry now shown.
    Q_EMIT comboBox->currentIndexChanged(comboBox->currentIndex());
}

// Returns an empty string when nothing is selected, which callers take as nothing to do. A list
// can have a current item that is not selected, so both are checked.
QString TDlgWindowLayoutSettings::selectedName() const
{
    const QListWidgetItem *item = listBoxLayouts->currentItem();
    return item && item->isSelected() ? item->text() : QString();
}

void TDlgWindowLayoutSettings::listBoxLayoutsClick()
{
    const QListWidgetItem *item = listBoxLayouts->currentItem();
    const bool selected = item && item->isSelected();
    btnDelete->setEnabled(selected);
    {
        // Filling in the name is not an edit by the user, so editNameChange must not run; the
        // rename button is switched off explicitly below.
        const QSignalBlocker blocker(editName);
        editName->setText(selected ? item->text() : QString());
    }
    btnRename->setEnabled(false);
    // The default layout's name cannot be edited, which also keeps its rename button disabled. Its
    // delete button stays enabled, and btnDeleteClick answers with a message.
    editName->setEnabled(selected && item->text() != TWindowLayoutManager::getDefaultLayoutName());
}

void TDlgWindowLayoutSettings::editNameChange()
{
    const QString name = selectedName();
    // A layout without a name could never be recalled.
    btnRename->setEnabled(!name.isEmpty() && !editName->text().trimmed().isEmpty() && editName->text() != name);
}

// Trimming serves only the test for a blank name; the new name is stored exactly as typed.
void TDlgWindowLayoutSettings::btnRenameClick()
{
    const QString oldName = selectedName();
    const QString newName = editName->text();
    if (oldName.isEmpty() || newName.trimmed().isEmpty())
        return;
    if (FWindowLayoutManager->exists(newName)) {
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.dlgWindowLayoutSettings.error.rename.alreadyExists")),
                   mtError, {mbOK});
        return;
    }
    FWindowLayoutManager->update(oldName, newName);
    // Must happen before fillControls: the old name is gone from the list by then, and
    // fillComboBox would replace it with the default layout.
    if (FProjectWindowLayout == oldName)
        FProjectWindowLayout = newName;
    fillControls();
    // The renamed entry stays the one shown in the list (the layout in use does not change).
    const QList<QListWidgetItem *> found = listBoxLayouts->findItems(newName, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // fillControls has selected the layout in use, so the selection is moved here. If that changes
    // it, the selection signal also updates the name field.
    if (!found.isEmpty())
        listBoxLayouts->setCurrentItem(found.first());
}

void TDlgWindowLayoutSettings::btnDeleteClick()
{
    const QString name = selectedName();
    if (name.isEmpty())
        return;
    if (name == TWindowLayoutManager::getDefaultLayoutName()) {
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.dlgWindowLayoutSettings.error.delete.default")), mtError,
                   {mbOK});
        return;
    }
    FWindowLayoutManager->remove(name);
    // If the project's pending layout was the one removed, refilling its combo box moves it to the
    // default layout.
    fillControls();
}

void TDlgWindowLayoutSettings::listBoxLayoutsDragDrop(const QPoint &startPoint, const QPoint &dropPoint)
{
    const int count = listBoxLayouts->count();
    if (count == 0)
        return;
    const QListWidgetItem *startItem = listBoxLayouts->itemAt(startPoint);
    if (!startItem)
        return;
    const int from = listBoxLayouts->row(startItem);
    const QListWidgetItem *targetItem = listBoxLayouts->itemAt(dropPoint);
    // A drop on the empty area below the rows means the last position.
    const int to = targetItem ? listBoxLayouts->row(targetItem) : count - 1;
    if (from == to)
        return;
    std::vector<TWindowLayout> &layouts = FWindowLayoutManager->layoutList();
    // Rows of the list and entries of the vector share the same index, so both must be in range
    // before either is changed.
    if (from >= int(layouts.size()) || to >= int(layouts.size()))
        return;
    const TWindowLayout moved = layouts[size_t(from)];
    layouts.erase(layouts.begin() + from);
    // The target is the final index, valid in both directions after the erase. With A, B, C, D,
    // moving 0 to 2 gives B, C, A, D, and moving 3 to 1 gives A, D, B, C.
    layouts.insert(layouts.begin() + to, moved);
    {
        const QSignalBlocker blocker(listBoxLayouts);
        QListWidgetItem *item = listBoxLayouts->takeItem(from);
        // takeItem hands the item's ownership to this method, and insertItem gives it back to the
        // list.
        listBoxLayouts->insertItem(to, item);
        listBoxLayouts->setCurrentRow(to);
    }
    listBoxLayoutsClick();
    // The combo boxes list the layouts in the same order, so they are rebuilt too; their choices
    // survive because they are looked up by name.
    fillComboBox(comboBoxLayoutOfCurrentProject, FProjectWindowLayout);
    fillComboBox(comboBoxLayoutForTileMapProjects, FWindowLayoutManager->tileMapProjectLayoutName());
    fillComboBox(comboBoxLayoutForFontProjects, FWindowLayoutManager->fontProjectLayoutName());
}

bool TDlgWindowLayoutSettings::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != listBoxLayouts->viewport())
        return TBaseForm::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton)
            FDragStartPoint = mouse->position().toPoint();
        // The press goes on to the list, which still needs it to select the row.
        break;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // A drag starts only from an item and after enough movement. With a start distance of 10,
        // going from (20, 20) to (26, 25) counts 6 + 5 = 11 and starts it.
        if ((mouse->buttons() & Qt::LeftButton) &&
            (mouse->position().toPoint() - FDragStartPoint).manhattanLength() >= QApplication::startDragDistance() &&
            listBoxLayouts->itemAt(FDragStartPoint)) {
            auto *drag = new QDrag(listBoxLayouts); // owned by the list while it runs
            auto *data = new QMimeData;               // owned by the drag
            data->setData(dragMimeType, QByteArray());
            drag->setMimeData(data);
            // Blocks until the drag ends, so the drop below is handled during this call, while
            // FDragStartPoint still holds the press position.
            drag->exec(Qt::MoveAction);
            return true;
        }
        break;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // Only a drag from the list itself.
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if (drag->source() == listBoxLayouts && drag->mimeData()->hasFormat(dragMimeType))
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        if (drop->source() == listBoxLayouts && drop->mimeData()->hasFormat(dragMimeType)) {
            drop->acceptProposedAction();
            listBoxLayoutsDragDrop(FDragStartPoint, drop->position().toPoint());
        }
        // Reported as handled even when refused, so the list's own drop code cannot move or insert
        // items behind the layout vector.
        return true;
    }
    default:
        break;
    }
    return TBaseForm::eventFilter(watched, event);
}

void TDlgWindowLayoutSettings::btnOKClick()
{
    if (TWindowLayoutManager *manager = windowLayoutManager()) {
        manager->assign(*FWindowLayoutManager);
        manager->saveAll();
    }
    // Marked unsaved only when its layout really changed.
    if (FProject && FProject->windowLayoutName != FProjectWindowLayout) {
        // A project whose layout name was not listed has already received the fallback name while
        // the combo box was filled, so that counts as a change here too.
        FProject->setWindowLayoutName(FProjectWindowLayout);
        FProject->setUnsavedChanges(true);
    }
    setModalResult(mrOk);
}
