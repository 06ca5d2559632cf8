#pragma once

#include <cstdint>
#include <memory>

#include <QWidget>

#include "commands/PaletteEditArea.h"
#include "core/ui/ToolingForm.h"

class QAction;
class QActionGroup;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabBar;
class QTabWidget;
class QTimer;
class QToolButton;
class TAppEventHandler;
class TDlgFloatingPalette;

// The paint box of the grid: paints the grid's bitmap at (0, 0) and hands mouse input to the
// window.
class TPaletteBox : public QWidget {
    Q_OBJECT
public:
    explicit TPaletteBox(TDlgFloatingPalette &owner, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    TDlgFloatingPalette &FOwner;
};

// The palette tool window: the 16 x 16 grid of the current frame's palette, where the drawing
// colours are picked (pick mode) and the palette is edited (edit mode, with the page control).
// Editing is done by TPaletteEditArea; this window turns input into its calls and repaints.
class TDlgFloatingPalette : public TToolingForm {
    Q_OBJECT
    friend class TPaletteBox;

public:
    enum TPage : int32_t { pgRGB, pgHSL, pgEdit, pgContrast, pgStencil };

    explicit TDlgFloatingPalette(QWidget *parent = nullptr);
    ~TDlgFloatingPalette() override;

    // The window start-up created, or null.
    static TDlgFloatingPalette *instance();

    TPaletteEditArea &editArea() { return FEditArea; }
    bool isEditAreaActive() const;
    // Called from other parts of the program.
    void selectColor(int32_t index, bool select);
    void ensureStencilTab();
    void toggleSelectEditArea();
    void cancelPendingOperations();
    void finalizePendingOperations();
    bool loadDataFromProject();
    int32_t getPreferredHeight(int32_t precalculated) override;
    // The details of a slot for the information line.
    QString getSlotDetailsText(int32_t index) const;

    // --- components the tests and the pages reach
    TPaletteBox *PaintboxPalette = nullptr;
    QLabel *lblColorDetails = nullptr;
    QTabWidget *PageControlModes = nullptr;
    QTabBar *tabControlOverallEditSwitch = nullptr;
    QLineEdit *editWebColor = nullptr;
    QPushButton *btnRemapColors = nullptr;
    QToolButton *btnSingleSelectCE = nullptr;
    QToolButton *btnRangeSelectionCE = nullptr;
    QToolButton *btnRectangleSelectionCE = nullptr;
    QPushButton *btnOkCE = nullptr;
    QPushButton *btnCancelCE = nullptr;
    QToolButton *btnMenuColorEdit = nullptr;
    QMenu *PopupMenuColorEdit = nullptr;
    QAction *actionMoveOnDrag = nullptr;
    QAction *actionCopyOnDrag = nullptr;
    QAction *actionSwapOnDrag = nullptr;
    QAction *actionCopyAndBlackenSourceOnDrag = nullptr;
    QAction *ActionFlipColors = nullptr;
    QAction *ActionGrayColors = nullptr;
    QAction *ActionInvertColors = nullptr;
    QAction *ActionBlacken = nullptr;
    QAction *ActionRampRgb = nullptr;
    QAction *ActionRampHsl = nullptr;
    QAction *ActionSortByBrightness = nullptr;
    QAction *ActionSortByHue = nullptr;
    QAction *ActionSortBySaturation = nullptr;
    QAction *ActionSortByColor = nullptr;
    QAction *ActionSortByPopularity = nullptr;
    QAction *ActionSortByAppearance = nullptr;
    QAction *ActionShowUnusedColors = nullptr;
    QAction *ActionSelectUnusedColors = nullptr;
    QAction *ActionSelectAll = nullptr;
    QAction *ActionSelectNone = nullptr;
    QAction *ActionInvertSelection = nullptr;
    QAction *ActionCopyColors = nullptr;
    QAction *ActionPasteColors = nullptr;
    QAction *miAutoApplyColorMovementsToPixels = nullptr;
    QAction *miAutoCommitMovement = nullptr;
    QAction *miAutoSelectFirstColor = nullptr;
    QTimer *UpdateTimer = nullptr;

    void paintPalette();
    void updateEditActions();
    void handleAppEvent(class TAppEvent &event);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void buildEditPage(QWidget *page);
    void applyAreaSwitch();
    void pageChanged(int index);
    void showTabHint();
    void updateGridLayout();
    void render();
    void gridMousePress(QMouseEvent *event);
    void gridMouseMove(QMouseEvent *event);
    void gridMouseRelease(QMouseEvent *event);
    void setDrawingColor(int32_t slot, bool foreground);
    void runStoring(bool (TPaletteEditArea::*operation)());

    TPaletteEditArea FEditArea;
    TAppEventHandler *FEventHandler = nullptr;
    int32_t FPreviousPage = pgRGB;
};

// Connects the window to the pipette tool (select a colour) and the stencil-definition tool
// (bring the stencil page forward); run after the window exists.
void registerFloatingPaletteToolHooks();
void unregisterFloatingPaletteToolHooks();
