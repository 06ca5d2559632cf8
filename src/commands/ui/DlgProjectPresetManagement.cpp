/*
 * Shows a modal list of project presets with a read-only notes pane and turns button clicks into
 * changes on the caller's projectConfigurations. Each list entry carries the address of a preset
 * that projectConfigurations owns, so the list has to be rebuilt or cleared whenever presets come
 * or go. The handlers that change presets follow one path: change the configurations, save, refill
 * the list, then recompute the button states and notes. The caller sets projectConfigurations, and
 * preselectedPreset if wanted, before showing the dialog, and reads the choice through
 * getSelectedPreset after mrOk.
 */
#include "commands/ui/DlgProjectPresetManagement.h"

#include "commands/ui/DlgProjectPresetEdit.h"
#include "core/DialogService.h"
#include "core/Folders.h"
#include "core/TextTable.h"
#include "project/ProjectConfigurations.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The parent owns the button, so nothing here deletes it.
QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

const QString presetFileFilter = QStringLiteral("Preset files (*.cfg)");

// Reads back the address that refreshList stored as an integer under Qt::UserRole. The entry
// doesn't own the preset: the pointer holds only as long as projectConfigurations keeps that
// preset. A null item gives null.
TProjectPreset *presetOf(const QListWidgetItem *item)
{
    return item ? reinterpret_cast<TProjectPreset *>(item->data(Qt::UserRole).value<quintptr>()) : nullptr;
}

} // namespace

// Builds and wires the controls only. The list stays empty until the dialog is shown, because the
// caller assigns projectConfigurations after construction.
TDlgProjectPresetManagement::TDlgProjectPresetManagement(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgProjectPresetManagement"));
    setBorderStyle(bsSizeable);
    setWindowTitle(QStringLiteral("Project presets"));

    listBoxPresets = new QListWidget(this);
    listBoxPresets->setObjectName(QStringLiteral("listBoxPresets"));
    listBoxPresets->setSelectionMode(QAbstractItemView::ExtendedSelection);
    editNotes = new TPresetNotesEdit(this);
    editNotes->setObjectName(QStringLiteral("editNotes"));
    editNotes->setReadOnly(true);
    btnAdd = makeButton(this, "btnAdd", QStringLiteral("Add..."));
    btnEdit = makeButton(this, "btnEdit", QStringLiteral("Edit..."));
    btnDuplicate = makeButton(this, "btnDuplicate", QStringLiteral("Duplicate"));
    btnDelete = makeButton(this, "btnDelete", QStringLiteral("Delete"));
    btnImport = makeButton(this, "btnImport", QStringLiteral("Import..."));
    btnExport = makeButton(this, "btnExport", QStringLiteral("Export..."));
    btnSelect = makeButton(this, "btnSelect", QStringLiteral("Select"));
    btnSelect->setDefault(true);
    CancelBtn = makeButton(this, "CancelBtn", QStringLiteral("Cancel"));

    auto *side = new QVBoxLayout;
    for (QPushButton *b : {btnAdd, btnEdit, btnDuplicate, btnDelete})
        side->addWidget(b);
    side->addSpacing(12);
    side->addWidget(btnImport);
    side->addWidget(btnExport);
    side->addStretch(1);
    auto *top = new QHBoxLayout;
    top->addWidget(listBoxPresets, 1);
    top->addLayout(side);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnSelect);
    buttons->addWidget(CancelBtn);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top, 3);
    layout->addWidget(editNotes, 1);
    layout->addLayout(buttons);
    resize(460, 400);

    // Both signals are needed: with extended selection the focus can move without the selection
    // changing, and the reverse. A click may run the handler twice, which does no harm because it
    // only recomputes state from the list.
    connect(listBoxPresets, &QListWidget::itemSelectionChanged, this, [this] { listBoxPresetsClick(); });
    connect(listBoxPresets, &QListWidget::currentItemChanged, this, [this] { listBoxPresetsClick(); });
    // Goes through the button, so a double click follows the same enabled state and path as
    // pressing Edit.
    connect(listBoxPresets, &QListWidget::itemDoubleClicked, this, [this] {
        if (btnEdit->isEnabled())
            btnEdit->click();
    });
    connect(btnAdd, &QPushButton::clicked, this, [this] { btnAddClick(); });
    connect(btnEdit, &QPushButton::clicked, this, [this] { btnEditClick(); });
    connect(btnDuplicate, &QPushButton::clicked, this, [this] { btnDuplicateClick(); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { btnDeleteClick(); });
    connect(btnImport, &QPushButton::clicked, this, [this] { btnImportClick(); });
    connect(btnExport, &QPushButton::clicked, this, [this] { btnExportClick(); });
    connect(btnSelect, &QPushButton::clicked, this, [this] { setModalResult(mrOk); });
    // Cancel undoes nothing: changes made while the dialog was open have already been saved.
    connect(CancelBtn, &QPushButton::clicked, this, [this] { setModalResult(mrClose); });
}

TDlgProjectPresetManagement::~TDlgProjectPresetManagement() = default;

void TDlgProjectPresetManagement::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored. Running FormShow for them would throw away the user's current selection in favour
    // of preselectedPreset.
    if (!event->spontaneous())
        FormShow();
}

void TDlgProjectPresetManagement::FormShow()
{
    refreshList();
    if (preselectedPreset) {
        for (int32_t i = 0; i < listBoxPresets->count(); ++i) {
            // Compared by address only, so preselectedPreset must be an object held by
            // projectConfigurations; an equal copy would not be found.
            if (presetOf(listBoxPresets->item(i)) == preselectedPreset) {
                listBoxPresets->clearSelection();
                listBoxPresets->setCurrentRow(i, QItemSelectionModel::ClearAndSelect);
                break;
            }
        }
    }
    // refreshList returns early when projectConfigurations is null, so this call is what disables
    // the buttons in that case.
    listBoxPresetsClick();
}

TProjectPreset *TDlgProjectPresetManagement::getSelectedPreset() const
{
    const QListWidgetItem *item = listBoxPresets->currentItem();
    // In extended selection the focused entry can be unselected, for example after Ctrl+click
    // removes it from the selection.
    return item && item->isSelected() ? presetOf(item) : nullptr;
}

std::vector<TProjectPreset *> TDlgProjectPresetManagement::selectedPresets() const
{
    std::vector<TProjectPreset *> result;
    for (int32_t i = 0; i < listBoxPresets->count(); ++i)
        if (listBoxPresets->item(i)->isSelected())
            result.push_back(presetOf(listBoxPresets->item(i)));
    return result;
}

void TDlgProjectPresetManagement::refreshList()
{
    if (!projectConfigurations)
        return;
    projectConfigurations->sort();
    // Must be read before clear() destroys the entries. It is only compared afterwards, never
    // dereferenced. Just the focused preset is remembered, so a multiple selection shrinks to one
    // entry.
    const TProjectPreset *remembered = getSelectedPreset();
    // Keeps the handler from running on a half-filled list. The signals are lost for the whole
    // function, hence the direct call to listBoxPresetsClick at the end.
    const QSignalBlocker blocker(listBoxPresets);
    listBoxPresets->clear();
    for (const auto &preset : projectConfigurations->presets()) {
        auto *item = new QListWidgetItem(preset->title, listBoxPresets);
        item->setData(Qt::UserRole, QVariant::fromValue(quintptr(preset.get())));
    }
    for (int32_t i = 0; i < listBoxPresets->count(); ++i)
        if (remembered && presetOf(listBoxPresets->item(i)) == remembered)
            listBoxPresets->setCurrentRow(i, QItemSelectionModel::ClearAndSelect);
    listBoxPresetsClick();
}

void TDlgProjectPresetManagement::listBoxPresetsClick()
{
    const bool selected = !listBoxPresets->selectedItems().isEmpty();
    for (QPushButton *b : {btnEdit, btnDelete, btnDuplicate, btnExport})
        b->setEnabled(selected);
    const TProjectPreset *preset = getSelectedPreset();
    // Falls back to the first selected entry when the focus is on an unselected one: with rows 1
    // and 3 selected and the focus on row 2, the notes of row 1 appear. front() is valid because
    // selected is true.
    if (!preset && selected)
        preset = selectedPresets().front();
    editNotes->setHtml(preset ? presetNotesToHtml(preset->notes) : QString());
}

// Needs projectConfigurations to be set; the button handlers check that before calling.
void TDlgProjectPresetManagement::saveAndRefresh()
{
    // The list is saved at once; a failure to save is not shown (the next change saves again).
    projectConfigurations->savePresets();
    refreshList();
}

bool TDlgProjectPresetManagement::editPreset(TProjectPreset &preset)
{
    TDlgProjectPresetEdit editor(this);
    // The editor starts with a new id of its own, so the id is handed over separately from assign.
    editor.selectedPreset->id = preset.id;
    editor.selectedPreset->assign(preset);
    if (editor.exec() != mrOk)
        return false;
    preset.assign(*editor.selectedPreset);
    return true;
}

void TDlgProjectPresetManagement::btnAddClick()
{
    if (!projectConfigurations)
        return;
    // A temporary preset is edited first, so cancelling the editor leaves projectConfigurations
    // untouched.
    TProjectPreset edited;
    if (!editPreset(edited))
        return;
    auto added = std::make_unique<TProjectPreset>(edited); // its own new id
    TProjectPreset *preset = projectConfigurations->add(std::move(added));
    saveAndRefresh();
    // refreshList has restored the earlier selection, so the new preset is looked up by address,
    // since sorting decides its row.
    for (int32_t i = 0; i < listBoxPresets->count(); ++i)
        if (presetOf(listBoxPresets->item(i)) == preset)
            listBoxPresets->setCurrentRow(i, QItemSelectionModel::ClearAndSelect);
}

void TDlgProjectPresetManagement::btnEditClick()
{
    TProjectPreset *preset = getSelectedPreset();
    if (!preset || !projectConfigurations)
        return;
    // The editor works on a copy with the same id, so a built-in preset shows its warning.
    const int32_t version = preset->version;
    if (!editPreset(*preset))
        return;
    // Puts back the version from before the edit, whatever assign copied from the editor.
    preset->version = version;
    saveAndRefresh();
}

void TDlgProjectPresetManagement::btnDuplicateClick()
{
    if (!projectConfigurations)
        return;
    const std::vector<TProjectPreset *> selected = selectedPresets();
    if (selected.empty())
        return;
    for (TProjectPreset *preset : selected) {
        auto copy = std::make_unique<TProjectPreset>(*preset);
        // Marks the copy in the list: "Icon" becomes "Icon'".
        copy->title += QLatin1Char('\'');
        projectConfigurations->add(std::move(copy));
    }
    saveAndRefresh();
}

void TDlgProjectPresetManagement::btnDeleteClick()
{
    if (!projectConfigurations || listBoxPresets->selectedItems().isEmpty())
        return;
    if (messageDlg(getTextValue(QStringLiteral("STRING_CONST.presetManagement.warning.deletePreset")), mtConfirmation,
                   TMsgDlgButtons{mbYes, mbNo}) != mrYes)
        return;
    // Row and presets are taken now, because clearing the list loses both.
    const int32_t focus = listBoxPresets->currentRow();
    const std::vector<TProjectPreset *> selected = selectedPresets();
    // The list must not show presets that are gone.
    {
        const QSignalBlocker blocker(listBoxPresets);
        listBoxPresets->clear();
    }
    // The standard preset is what new projects fall back to: it is never deleted.
    for (TProjectPreset *preset : selected)
        if (preset->id != TProjectPreset::standardPresetId)
            projectConfigurations->remove(preset);
    saveAndRefresh();
    const int32_t count = listBoxPresets->count();
    if (count > 0)
        listBoxPresets->setCurrentRow(std::clamp(focus, 0, count - 1), QItemSelectionModel::ClearAndSelect);
    listBoxPresetsClick();
}

void TDlgProjectPresetManagement::btnImportClick()
{
    if (!projectConfigurations)
        return;
    TFileDialogRequest request;
    request.folder = getUserDataFolder();
    request.filter = presetFileFilter;
    request.defaultExtension = QStringLiteral("cfg");
    if (!dialogService().chooseFileName(request))
        return;
    if (!QFileInfo::exists(request.fileName))
        return;
    const QString error = projectConfigurations->importFromFile(request.fileName);
    if (!error.isEmpty())
        messageDlg(error, mtError, TMsgDlgButtons{mbOK});
    // Runs after an error too, so the list and the saved file match whatever projectConfigurations
    // now holds.
    saveAndRefresh();
}

void TDlgProjectPresetManagement::btnExportClick()
{
    if (!projectConfigurations)
        return;
    const std::vector<TProjectPreset *> selected = selectedPresets();
    if (selected.empty())
        return;
    TFileDialogRequest request;
    request.folder = getUserDataFolder();
    request.filter = presetFileFilter;
    request.defaultExtension = QStringLiteral("cfg");
    request.saveDialog = true;
    if (!dialogService().chooseFileName(request))
        return;
    // Whatever extension was typed, the file is a ".cfg".
    const QFileInfo info(request.fileName);
    // Only the last extension is replaced: "my.set.txt" becomes "my.set.cfg". The overwrite
    // question comes after this because the final name can differ from the one chosen in the
    // dialog.
    const QString fileName = joinPath(info.path(), info.completeBaseName() + QStringLiteral(".cfg"));
    if (!confirmOverwrite(fileName))
        return;
    const QString error = projectConfigurations->exportToFile(selected, fileName);
    if (!error.isEmpty())
        messageDlg(error, mtError, TMsgDlgButtons{mbOK});
    refreshList();
}

void TDlgProjectPresetManagement::keyPressEvent(QKeyEvent *event)
{
    // Select is the default and the cancel button: Enter and Escape both choose.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
        if (btnSelect->isEnabled())
            btnSelect->click();
        // The key is consumed here, so the base form's own handling of Enter and Escape does not
        // run.
        return;
    }
    TBaseForm::keyPressEvent(event);
}
