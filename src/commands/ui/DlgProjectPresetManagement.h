#pragma once

#include "core/ui/BaseForm.h"

#include <vector>

class QKeyEvent;
class QListWidget;
class QPushButton;
class QShowEvent;
class TPresetNotesEdit;
class TProjectConfigurations;
class TProjectPreset;

// Lists the project presets and adds, edits, duplicates, deletes, imports, exports and selects
// them. Every change is saved to the preset file at once. Select (Enter and Escape) closes with
// OK; Cancel closes with mrClose.
class TDlgProjectPresetManagement : public TBaseForm {
    Q_OBJECT

public:
    explicit TDlgProjectPresetManagement(QWidget *parent = nullptr);
    ~TDlgProjectPresetManagement() override;

    // --- in: the caller's presets (borrowed) and the one to select first (may be null)
    TProjectConfigurations *projectConfigurations = nullptr;
    TProjectPreset *preselectedPreset = nullptr;

    // The preset of the focused entry when that entry is selected, else null.
    TProjectPreset *getSelectedPreset() const;
    // The selected presets in list order.
    std::vector<TProjectPreset *> selectedPresets() const;

    QListWidget *listBoxPresets;
    TPresetNotesEdit *editNotes;
    QPushButton *btnAdd;
    QPushButton *btnEdit;
    QPushButton *btnDuplicate;
    QPushButton *btnDelete;
    QPushButton *btnImport;
    QPushButton *btnExport;
    QPushButton *btnSelect;
    QPushButton *CancelBtn;

    // Sorts, lists every title and selects the remembered preset again when it is still there.
    void refreshList();
    void listBoxPresetsClick();
    void btnAddClick();
    void btnEditClick();
    void btnDuplicateClick();
    void btnDeleteClick();
    void btnImportClick();
    void btnExportClick();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormShow();
    void saveAndRefresh();
    // The editor on preset; true (preset changed) on OK.
    bool editPreset(TProjectPreset &preset);
};
