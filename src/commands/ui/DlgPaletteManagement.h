#pragma once

#include "core/ui/BaseForm.h"

#include <QFrame>

#include <functional>
#include <memory>
#include <vector>

class QEvent;
class QKeyEvent;
class QLabel;
class QMouseEvent;
class QPushButton;
class QScrollArea;
class QShowEvent;
class TColorPaletteManager;
class TManagedColorPalette;
class TPaintBox;

// One row of the palette-file dialog: the palette's title above a bar of its colours, and a line
// at the bottom. A click on the row, its label or its bar selects it; a double click chooses it.
class TFramePaletteManagementEntry : public QFrame {
    Q_OBJECT

public:
    explicit TFramePaletteManagementEntry(QWidget *parent = nullptr);

    // Keeps the palette (not owned), shows its title and deselects the row.
    void initialize(TManagedColorPalette *managedColorPalette);
    TManagedColorPalette *managedColorPalette() const { return FManagedColorPalette; }
    bool selected() const { return FSelected; }
    void setSelected(bool flag);

    std::function<void(TFramePaletteManagementEntry *)> onSelection;
    std::function<void(TFramePaletteManagementEntry *)> onDoubleClick;

    QLabel *LabelName;
    TPaintBox *imagePalettePreview;
    QFrame *separator;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    // Draws the colour bar and asks for its paint.
    void drawBar();
    // Only draws the colour bar: also what the preview's paint runs.
    void renderBar();

    TManagedColorPalette *FManagedColorPalette = nullptr;
    bool FSelected = false;
};

// Lets the user choose a palette file of a folder. The caller may set selectedPaletteFile to
// preselect a file (its folder is shown then), shows the dialog modally and, after OK, reads the
// chosen file's full name from selectedPaletteFile.
class TDlgPaletteManagement : public TBaseForm {
    Q_OBJECT

public:
    // Files listed per folder.
    static constexpr int32_t maxPaletteFiles = 100;

    explicit TDlgPaletteManagement(QWidget *parent = nullptr);
    ~TDlgPaletteManagement() override;

    QString selectedPaletteFile;

    QLabel *LabelFolder;
    QPushButton *btnChooseFolder;
    QScrollArea *scrollBox;
    QLabel *labelNoPaletteFileFound;
    QPushButton *OKBtn;
    QPushButton *CancelBtn;

    // What showing does: the folder of the preselected file (else the user's palettes folder),
    // the list, then the preselection.
    void FormShow();
    // The folder when it exists, else the user's palettes folder; shows it.
    void setFolder(const QString &folder);
    QString folder() const { return FFolder; }
    // Reads the folder's palettes again and rebuilds the rows; nothing is selected afterwards.
    void rebuild();
    const std::vector<TFramePaletteManagementEntry *> &entries() const { return FColorPaletteEntries; }
    TFramePaletteManagementEntry *selectedEntry() const { return FSelectedEntry; }
    void selectEntry(TFramePaletteManagementEntry *entry);

public slots:
    void btnChooseFolderClick();
    void OKBtnClick();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showFolder();
    void preselect();

    QString FFolder;
    std::vector<TFramePaletteManagementEntry *> FColorPaletteEntries; // owned by their container
    std::unique_ptr<TColorPaletteManager> FColorPaletteManager;
    TFramePaletteManagementEntry *FSelectedEntry = nullptr;
};

// Shows the palette-file dialog modally, starting at fileName; on OK sets fileName to the chosen
// file and answers true. The form of the palette-file hooks of other windows.
bool selectPaletteFileWithDialog(QWidget *parent, QString &fileName);
