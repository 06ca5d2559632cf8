#pragma once

#include "core/ui/BaseForm.h"

class QCheckBox;
class QComboBox;
class QFileDialog;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QWidget;
class TFrameExportTileLibrarySettings;
class TProject;

// Collects the export settings of a tile-map project and runs the complete export: the tile
// library image, the maps (optionally those of the connected projects), the list of written files
// and, optionally, a post-processing program.
class TDlgTileMappingDataExport : public TBaseForm {
    Q_OBJECT

public:
    explicit TDlgTileMappingDataExport(QWidget *parent = nullptr);
    ~TDlgTileMappingDataExport() override;

    QLabel *Label1;
    QComboBox *comboboxTileLibraryFileType;
    QLabel *Label2;
    QComboBox *comboboxTileMapFileType;
    QWidget *panelTileLibrarySettings;
    QCheckBox *checkBoxExportConnectedProjects;
    QLabel *Label3;
    QLineEdit *editDestinationDirectory;
    QPushButton *btnSelectExportFolder;
    QLabel *labelCaptionBaseFileName;
    QLineEdit *editBaseFileName;
    QCheckBox *checkBoxEnablePostProcessor;
    QLineEdit *editPostProcessorPath;
    QPushButton *btnSelectPostProcessor;
    QFrame *Bevel1;
    QPushButton *btnExport;
    QPushButton *Button4;
    TFrameExportTileLibrarySettings *FFrameExportTileLibrarySettings;
    // Lists only files that may be run; the chosen one goes into editPostProcessorPath.
    QFileDialog *openPostProcessorFileDialog;

    // Set by the caller before showing.
    TProject *project = nullptr;

    void checkBoxEnablePostProcessorClick();
    void btnSelectExportFolderClick();
    void btnSelectPostProcessorClick();
    void btnExportClick();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormShow();

    // The user picked or typed the post-processor in this dialog, which allows it to run.
    bool FPostProcessorChosen = false;
};

// Runs the export dialog for the tile-map project; true after a successful export.
bool exportTileMappingDataWithDialog(TProject &project, QWidget *parent);
