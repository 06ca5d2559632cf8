/*
 * Edits which open projects share a tile library with this one, and in what order. Showing the
 * dialog copies the engine's list into a working list; adding, removing and dragging change only
 * that copy, after which the widgets are rebuilt from it. OK hands the copy to the engine, while
 * Cancel drops it. Drops are caught in an event filter and turned into moves in the working list,
 * so the list widget never reorders itself. A project created from here exists at once, but joins
 * the group only with OK.
 */
#include "tilemap/ui/DlgTileMapConnectedProjects.h"

#include <QComboBox>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "core/DialogService.h"
#include "core/TextTable.h"
#include "fileio/ProjectManager.h"
#include "project/Project.h"
#include "tilemap/ConnectedMapProjects.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/ui/DlgCreateNewConnectedTileMapProject.h"

TDlgTileMapConnectedProjects::TDlgTileMapConnectedProjects(QWidget *parent)
    : TBaseForm(parent), FConnectedMapProjectSettings(std::make_unique<TConnectedMapProjects>()),
      FInitialConnectedMapProjectSettings(std::make_unique<TConnectedMapProjects>())
{
    setObjectName(QStringLiteral("DlgTileMapConnectedProjects"));
    setBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("Connected projects"));

    panelConnectedProjects = new QWidget(this);
    panelConnectedProjects->setObjectName(QStringLiteral("panelConnectedProjects"));
    label1 = new QLabel(QStringLiteral("Connected projects share one tile library. Drag the entries to change "
                                       "their order."),
                        panelConnectedProjects);
    label1->setObjectName(QStringLiteral("label1"));
    label1->setWordWrap(true);
    ListBoxConnectedProjects = new QListWidget(panelConnectedProjects);
    ListBoxConnectedProjects->setObjectName(QStringLiteral("ListBoxConnectedProjects"));
    ListBoxConnectedProjects->setMinimumSize(360, 160);
    ListBoxConnectedProjects->setSelectionMode(QAbstractItemView::SingleSelection);
    // The list is reordered by its own drags only; the drop itself is handled here so that the
    // edited list, not the widget, decides the order.
    ListBoxConnectedProjects->setDragEnabled(true);
    ListBoxConnectedProjects->setAcceptDrops(true);
    ListBoxConnectedProjects->setDragDropMode(QAbstractItemView::InternalMove);
    // Mouse and drop events of an item view arrive at its viewport and not at the list widget, so
    // the filter has to be installed there.
    ListBoxConnectedProjects->viewport()->installEventFilter(this);
    connect(ListBoxConnectedProjects, &QListWidget::itemSelectionChanged, this,
            &TDlgTileMapConnectedProjects::ListBoxConnectedProjectsClick);
    btnDeleteProject = new QPushButton(QStringLiteral("Remove"), panelConnectedProjects);
    btnDeleteProject->setObjectName(QStringLiteral("btnDeleteProject"));
    // Nothing is selected yet; ListBoxConnectedProjectsClick enables the button once a line is.
    btnDeleteProject->setEnabled(false);
    connect(btnDeleteProject, &QPushButton::clicked, this, &TDlgTileMapConnectedProjects::btnDeleteProjectClick);
    ComboBoxProjectsToAdd = new QComboBox(panelConnectedProjects);
    ComboBoxProjectsToAdd->setObjectName(QStringLiteral("ComboBoxProjectsToAdd"));
    ComboBoxProjectsToAdd->setMinimumWidth(240);
    BtnAddProject = new QPushButton(QStringLiteral("Add"), panelConnectedProjects);
    BtnAddProject->setObjectName(QStringLiteral("BtnAddProject"));
    connect(BtnAddProject, &QPushButton::clicked, this, &TDlgTileMapConnectedProjects::BtnAddProjectClick);
    btnAddNewProject = new QPushButton(QStringLiteral("New project..."), panelConnectedProjects);
    btnAddNewProject->setObjectName(QStringLiteral("btnAddNewProject"));
    connect(btnAddNewProject, &QPushButton::clicked, this, &TDlgTileMapConnectedProjects::btnAddNewProjectClick);

    panelBottom = new QWidget(this);
    panelBottom->setObjectName(QStringLiteral("panelBottom"));
    Bevel1 = new QFrame(panelBottom);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    OkBtn = new QPushButton(QStringLiteral("OK"), panelBottom);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setDefault(true);
    connect(OkBtn, &QPushButton::clicked, this, &TDlgTileMapConnectedProjects::OkBtnClick);
    Button2 = new QPushButton(QStringLiteral("Cancel"), panelBottom);
    Button2->setObjectName(QStringLiteral("Button2"));
    connect(Button2, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });

    auto *top = new QGridLayout(panelConnectedProjects);
    top->addWidget(label1, 0, 0, 1, 3);
    top->addWidget(ListBoxConnectedProjects, 1, 0, 1, 2);
    top->addWidget(btnDeleteProject, 1, 2, Qt::AlignTop);
    top->addWidget(ComboBoxProjectsToAdd, 2, 0);
    top->addWidget(BtnAddProject, 2, 1);
    top->addWidget(btnAddNewProject, 2, 2);
    top->setColumnStretch(0, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OkBtn);
    buttons->addWidget(Button2);
    auto *bottom = new QVBoxLayout(panelBottom);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->addWidget(Bevel1);
    bottom->addLayout(buttons);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(panelConnectedProjects, 1);
    layout->addWidget(panelBottom);
}

TDlgTileMapConnectedProjects::~TDlgTileMapConnectedProjects() = default;

void TDlgTileMapConnectedProjects::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // FormShow overwrites the working list. Running it again when the window system merely
    // restores the window would lose the user's pending edits.
    if (!event->spontaneous())
        FormShow();
}

void TDlgTileMapConnectedProjects::FormShow()
{
    TTileMapEngine *engine = project ? project->tileMapEngine() : nullptr;
    if (engine) {
        // The engine loads its connected projects before the list is copied and shown, so that the
        // lines can tell loaded projects from those that are not.
        engine->loadConnectedProjects();
        FConnectedMapProjectSettings->apply(engine->connectedMapProjects());
        FInitialConnectedMapProjectSettings->apply(engine->connectedMapProjects());
    }
    // Both fill methods read the working list, so they must follow the copying above.
    fillProjectsToAdd();
    fillConnectedProjectList();
}

void TDlgTileMapConnectedProjects::fillConnectedProjectList()
{
    ListBoxConnectedProjects->clear();
    const QFontMetrics metrics(ListBoxConnectedProjects->font());
    // Leaves 32 pixels beside the text and never goes below 32: a list 360 wide elides at 328, one
    // only 40 wide at 32.
    const int width = std::max(ListBoxConnectedProjects->width() - 32, 32);
    for (int32_t i = 0; i < FConnectedMapProjectSettings->count(); ++i) {
        const TConnectedMapProjectEntry *entry = FConnectedMapProjectSettings->entry(i);
        QString text = metrics.elidedText(entry->projectFilename, Qt::ElideMiddle, width);
        // The note is added after shortening, so the elision cannot swallow it. An entry counts as
        // not loaded when no open project has its id.
        if (!projectManager() || !projectManager()->findByUid(entry->projectId))
            text += QStringLiteral(" (") + getTextValue(QStringLiteral("STRING_CONST.tileMapping.projectNotLoaded")) +
                    QLatin1Char(')');
        auto *item = new QListWidgetItem(text, ListBoxConnectedProjects);
        // Each line carries its index in the working list, which btnDeleteProjectClick reads back.
        // Indexes shift with every add, remove or move, so the whole list has to be rebuilt after
        // each of them.
        item->setData(Qt::UserRole, i);
        item->setToolTip(entry->projectFilename);
    }
    // Rebuilding drops the selection, so the state of the Remove button is worked out again.
    ListBoxConnectedProjectsClick();
}

void TDlgTileMapConnectedProjects::fillProjectsToAdd()
{
    ComboBoxProjectsToAdd->clear();
    TTileMapEngine *engine = project ? project->tileMapEngine() : nullptr;
    if (engine && projectManager()) {
        const QFontMetrics metrics(ComboBoxProjectsToAdd->font());
        const int width = std::max(ComboBoxProjectsToAdd->contentsRect().width(), 32);
        // Offers open projects that could share the library: not yet in the working list, with
        // tile mapping enabled, and with the same tile width, tile height and alpha mode as this
        // project. A candidate whose own list has two or more entries already belongs to a group
        // and is left out; with none or one it is offered.
        for (const std::unique_ptr<TProject> &candidate : projectManager()->Projects()) {
            if (FConnectedMapProjectSettings->indexOf(candidate->uid(), candidate->fileName()) >= 0 ||
                !candidate->isTileMappingEnabled())
                continue;
            TTileMapEngine *other = candidate->tileMapEngine();
            if (!other || other->tileWidth() != engine->tileWidth() || other->tileHeight() != engine->tileHeight() ||
                candidate->isAlphaEnabled() != project->isAlphaEnabled() || other->connectedMapProjects().count() >= 2)
                continue;
            // The item keeps a plain pointer that owns nothing and may outlive the project, which
            // is why BtnAddProjectClick checks it with the project manager before use.
            ComboBoxProjectsToAdd->addItem(metrics.elidedText(candidate->fileName(), Qt::ElideMiddle, width),
                                           QVariant::fromValue(static_cast<void *>(candidate.get())));
        }
    }
    // With no candidates left, both the box and its Add button are disabled.
    const bool any = ComboBoxProjectsToAdd->count() > 0;
    ComboBoxProjectsToAdd->setEnabled(any);
    BtnAddProject->setEnabled(any);
}

void TDlgTileMapConnectedProjects::ListBoxConnectedProjectsClick()
{
    // Qt can keep a current row while no line is selected, so both are checked; otherwise Remove
    // could be enabled with nothing highlighted.
    btnDeleteProject->setEnabled(ListBoxConnectedProjects->currentRow() >= 0 &&
                                 !ListBoxConnectedProjects->selectedItems().isEmpty());
}

void TDlgTileMapConnectedProjects::BtnAddProjectClick()
{
    const int index = ComboBoxProjectsToAdd->currentIndex();
    // An empty combo box has the current index -1.
    if (index < 0)
        return;
    auto *candidate = static_cast<TProject *>(ComboBoxProjectsToAdd->itemData(index).value<void *>());
    // The candidate may have been closed meanwhile.
    if (!candidate || !projectManager() || !projectManager()->exists(candidate))
        return;
    TTileMapEngine *other = candidate->tileMapEngine();
    // A candidate with at most one tile joins without a question. From two tiles on the user must
    // agree, and any answer but Yes leaves the working list unchanged.
    if (other && other->getTileLibrary() && other->getTileLibrary()->getTileCount() > 1 &&
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.tileMapping.confirm.addConnectedProjectThatHasTiles")),
                   mtConfirmation, TMsgDlgButtons{mbYes, mbNo}) != mrYes)
        return;
    // Only the working list grows here. Refilling both widgets shows the new line and takes the
    // project out of the candidates, so it cannot be added twice.
    FConnectedMapProjectSettings->add(candidate->uid(), candidate->fileName());
    fillConnectedProjectList();
    fillProjectsToAdd();
}

void TDlgTileMapConnectedProjects::btnAddNewProjectClick()
{
    if (!project)
        return;
    TDlgCreateNewConnectedTileMapProject dialog;
    dialog.baseProject = project;
    // The inner dialog leaves newProject null unless a project was really created, so both the
    // result and the pointer are tested.
    if (dialog.exec() != mrOk || !dialog.newProject)
        return;
    // OkBtnClick uses these ids to find the projects made during this session. An id, unlike a
    // pointer, does no harm if the project is closed before then.
    FMadeProjectIds << dialog.newProject->uid();
    FConnectedMapProjectSettings->add(dialog.newProject->uid(), dialog.newProject->fileName());
    fillConnectedProjectList();
    fillProjectsToAdd();
}

void TDlgTileMapConnectedProjects::btnDeleteProjectClick()
{
    QListWidgetItem *item = ListBoxConnectedProjects->currentItem();
    // The current item may be unselected, and then nothing is removed.
    if (!item || !item->isSelected() || !project)
        return;
    // The index comes from the line's stored data, as set in fillConnectedProjectList, and a
    // lookup that finds no entry ends the method.
    const int32_t index = item->data(Qt::UserRole).toInt();
    const TConnectedMapProjectEntry *entry = FConnectedMapProjectSettings->entry(index);
    if (!entry)
        return;
    // The project being edited has to stay in its own list; only the others can be taken out.
    if (entry->projectId == project->uid()) {
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.tileMapping.error.cantRemoveCurrentProjectFromConnectedOnes")),
                   mtError, TMsgDlgButtons{mbOK});
        return;
    }
    FConnectedMapProjectSettings->remove(index);
    fillConnectedProjectList();
    // The removed project may now qualify as a candidate again, so the combo box is refilled too.
    fillProjectsToAdd();
}

// Moves one entry of the working list. An invalid source does nothing, while an invalid target
// means the end: with 4 entries, from 1 to -1 moves to position 3, and from 3 to -1 changes
// nothing because source and target are then equal.
void TDlgTileMapConnectedProjects::moveConnectedProject(int32_t from, int32_t to)
{
    const int32_t count = FConnectedMapProjectSettings->count();
    if (from < 0 || from >= count)
        return;
    if (to < 0 || to >= count)
        to = count - 1;
    if (from == to)
        return;
    FConnectedMapProjectSettings->move(from, to);
    fillConnectedProjectList();
    // Selected after the refill, since rebuilding the list has just cleared the selection; the
    // moved line stays highlighted at its new place.
    ListBoxConnectedProjects->setCurrentRow(to);
}

void TDlgTileMapConnectedProjects::ListBoxConnectedProjectsDragDrop(const QPoint &dropPoint)
{
    // The dragged line is found from where the mouse was pressed, not from the selection. Both
    // this point and the drop point come from viewport events, which are the coordinates itemAt
    // expects.
    const QListWidgetItem *start = ListBoxConnectedProjects->itemAt(QPoint(FDragStartPoint.x, FDragStartPoint.y));
    // A drag that did not start on a line moves nothing.
    if (!start)
        return;
    const QListWidgetItem *target = ListBoxConnectedProjects->itemAt(dropPoint);
    // A drop on the empty area below the lines has no target, and -1 makes moveConnectedProject
    // put the entry at the end.
    moveConnectedProject(ListBoxConnectedProjects->row(start), target ? ListBoxConnectedProjects->row(target) : -1);
}

bool TDlgTileMapConnectedProjects::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ListBoxConnectedProjects->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            const QPoint position = static_cast<QMouseEvent *>(event)->position().toPoint();
            // Only the position is noted. The press goes on to the widget, which still needs it to
            // select the line and to start the drag.
            FDragStartPoint = TPoint(position.x(), position.y());
            break;
        }
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // One cast serves both cases because Qt derives QDragEnterEvent from QDragMoveEvent.
            auto *drag = static_cast<QDragMoveEvent *>(event);
            // Only drags that began in this list are accepted. Returning true for either outcome
            // keeps the widget's own drag handling from deciding otherwise.
            if (drag->source() == ListBoxConnectedProjects)
                drag->acceptProposedAction();
            else
                drag->ignore();
            return true;
        }
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            // A foreign drop is refused but still consumed, so the widget cannot insert its data
            // as a new line.
            if (drop->source() != ListBoxConnectedProjects) {
                drop->ignore();
                return true;
            }
            // Copy, not move: the widget must not remove the dragged line itself afterwards.
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            ListBoxConnectedProjectsDragDrop(drop->position().toPoint());
            return true;
        }
        default:
            break;
        }
    }
    // Events not consumed above, and those of other watched objects, take the normal way through
    // the base form.
    return TBaseForm::eventFilter(watched, event);
}

void TDlgTileMapConnectedProjects::OkBtnClick()
{
    TTileMapEngine *engine = project ? project->tileMapEngine() : nullptr;
    if (!engine)
        return;
    // Orphans are removed from the engine's list before it is asked whether all its connected
    // projects are loaded. If some are not, the dialog stays open with the working list intact.
    engine->removeOrphanConnectedProjects();
    if (!engine->isAllConnectedProjectsLoaded(false)) {
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.tileMapping.error.connectedProjectsNotLoaded")), mtError,
                   TMsgDlgButtons{mbOK});
        return;
    }
    // Here the edits leave the dialog: until this call the engine has not seen the working list.
    engine->setConnectedProjects(*FConnectedMapProjectSettings, true);
    project->setUnsavedChanges(true);
    // A project made here is new and untouched: joining the group is part of making it, so it
    // counts as saved as made. The host, whose list changed, is the one that asks.
    for (TProject *member : engine->connectedMapProjects().getProjects())
        if (member != project && FMadeProjectIds.contains(member->uid()))
            member->setUnsavedChanges(false);
    // Reached only on success, so neither Cancel nor a refused OK gets to this point.
    storeToRegistry(QString());
    setModalResult(mrOk);
}

void TDlgTileMapConnectedProjects::keyPressEvent(QKeyEvent *event)
{
    // Return and the keypad's Enter are separate keys in Qt. Both act like the OK button,
    // including its checks, so the dialog may stay open.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OkBtnClick();
        return;
    }
    TBaseForm::keyPressEvent(event);
}

bool editConnectedTileMapProjects(TProject &project, QWidget *parent)
{
    // The project is borrowed for the modal run and must be set before exec, because FormShow
    // reads it as soon as the window appears.
    TDlgTileMapConnectedProjects dialog(parent);
    dialog.project = &project;
    return dialog.exec() == mrOk;
}
