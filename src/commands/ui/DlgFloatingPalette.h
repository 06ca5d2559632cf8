#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QImage>
#include <QWidget>

#include "commands/PaletteEditArea.h"
#include "core/ShortCut.h"
#include "core/ui/ToolingForm.h"
#include "project/WaitingEdits.h"

class QAction;
class QActionGroup;
class QCheckBox;
class QLabel;
class QGridLayout;
class QScrollBar;
class QSpinBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabBar;
class QTabWidget;
class QTimer;
class QToolButton;
class TAppEventHandler;
class TDlgFloatingPalette;
class TGradient;
class TProject;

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
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    TDlgFloatingPalette &FOwner;
};

// A strip of colours one pixel high, stretched to the widget: the colour ranges above the
// RGB and HSL scroll bars. A press, or a move with the left button held, reports the position.
class TColorRangeImage : public QWidget {
    Q_OBJECT
public:
    explicit TColorRangeImage(QWidget *parent);
    // The colour of column i of width w (the widget's width in pixels).
    void redraw(const std::function<uint32_t(int32_t column, int32_t width)> &colorOf);
    const QImage &strip() const { return FStrip; }
    std::function<void(int32_t x, int32_t width)> onPick;
    // The colours depend on the width: the owner draws the strip again.
    std::function<void()> onResized;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QImage FStrip;
};

// The palette tool window: the 16 x 16 grid of the current frame's palette, where the drawing
// colours are picked (pick mode) and the palette is edited (edit mode, with the page control).
// Editing is done by TPaletteEditArea; this window turns input into its calls and repaints.
class TDlgFloatingPalette : public TToolingForm, public IWaitingEditHolder {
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
    // A colour changed live is the waiting edit; a stencil just edited is applied to the
    // selection; a contrast adjustment, a movement or an overlay still waiting for OK is stored
    // as leaving the window stores it, or dropped where the window is bound to another frame,
    // layer or project than the active one.
    bool holdsWaitingEdit(const TProject &project) const override;
    void settleWaitingEdit(TProject *project) override;
    // The window shows the palette its edits were begun on: the current project's active frame.
    bool isBoundToActiveFrame() const;
    // The window's place in the Select mode: where it is while picking; while editing, the place
    // it goes back to when the user picks again (the Edit mode widens it and may move it left to
    // stay on the screen). Window layouts keep this place, so that one stored while editing puts
    // the window right in either mode, at the next start as well.
    QRect pickingPlace() const;
    // Puts the window at a Select-mode place; while editing it widens from there as its pages
    // need.
    void setPickingPlace(const QRect &place);

    // --- components the tests and the pages reach
    TPaletteBox *PaintboxPalette = nullptr;
    QLabel *lblColorDetails = nullptr;
    // The page control and panelLowerOptions (Remap, the colour field, the area switch).
    QWidget *PanelBottomControls = nullptr;
    QWidget *panelLowerOptions = nullptr;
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
    QTimer *StencilUpdateTimer = nullptr;
    QAction *miSwitchAutoColorEditActivation = nullptr;
    // RGB page
    QScrollBar *scrollbarRGBRed = nullptr;
    QScrollBar *scrollbarRGBGreen = nullptr;
    QScrollBar *scrollbarRGBBlue = nullptr;
    QLabel *lblRGBRed = nullptr;
    QLabel *lblRGBGreen = nullptr;
    QLabel *lblRGBBlue = nullptr;
    TColorRangeImage *imageRGBRedRange = nullptr;
    TColorRangeImage *imageRGBGreenRange = nullptr;
    TColorRangeImage *imageRGBBlueRange = nullptr;
    // HSL page
    QScrollBar *scrollbarHSLHue = nullptr;
    QScrollBar *scrollbarHSLSaturation = nullptr;
    QScrollBar *scrollbarHSLLightness = nullptr;
    QLabel *HueLabel = nullptr;
    QLabel *SatLabel = nullptr;
    QLabel *BrightLabel = nullptr;
    TColorRangeImage *ImageHueRange = nullptr;
    TColorRangeImage *ImageSatRange = nullptr;
    TColorRangeImage *ImageBrightRange = nullptr;
    // quick actions (pick mode, RGB and HSL pages)
    QAction *ActionQuickRampRGB = nullptr;
    QAction *ActionQuickRampHSL = nullptr;
    QAction *ActionQuickColorCopy = nullptr;
    QAction *ActionQuickColorSwap = nullptr;
    // edit page: remapping, removal, reduction, gradients
    QAction *actionRemapProjectToSelection = nullptr;
    QAction *actionRemapBrushToSelection = nullptr;
    QAction *menuItemReduceColors = nullptr;
    QAction *menuItemRemoveDuplicatesByBlacken = nullptr;
    QAction *menuItemRemoveDuplicatesByCompacting = nullptr;
    QAction *menuItemRemoveUnusedColorsByBlacken = nullptr;
    QAction *menuItemRemoveUnusedColorsByCompacting = nullptr;
    QAction *ActionCreateGradient = nullptr;
    // general actions
    QAction *ActionPreviousFrame = nullptr;
    QAction *ActionNextFrame = nullptr;
    QAction *ActionUndo = nullptr;
    QAction *ActionRedo = nullptr;
    QAction *actionToggleSelectEditArea = nullptr;
    QAction *actionFinalizePendingCEOperations = nullptr;
    QAction *actionApplyStencilToColorSelection = nullptr;
    QAction *actionApplyColorSelectionToStencil = nullptr;
    // contrast page
    QToolButton *btnSingleSelectCT = nullptr;
    QToolButton *btnRangeSelectionCT = nullptr;
    QToolButton *btnRectangleSelectionCT = nullptr;
    QScrollBar *HueScrollCT = nullptr;
    QScrollBar *SaturationScrollCT = nullptr;
    QScrollBar *BrightnessScrollCT = nullptr;
    QScrollBar *ContrastScrollCT = nullptr;
    QLabel *lblHueCT = nullptr;
    QLabel *lblSaturationCT = nullptr;
    QLabel *lblBrightnessCT = nullptr;
    QLabel *lblContrastCT = nullptr;
    QPushButton *btnResetHSBC = nullptr;
    QPushButton *btnOkCt = nullptr;
    QPushButton *btnCancelCt = nullptr;
    QMenu *PopupMenuContrast = nullptr;
    // stencil page
    QToolButton *btnInvertStencil = nullptr;
    QToolButton *btnClearStencil = nullptr;
    QToolButton *btnPickFromCanvas = nullptr;
    QCheckBox *checkBoxUpdateStencil = nullptr;
    QSpinBox *spinEditTolerance = nullptr;
    QPushButton *btnLoadStencil = nullptr;
    QPushButton *Button1 = nullptr;
    QAction *actionClearStencil = nullptr;
    QAction *actionInvertStencil = nullptr;
    QAction *actionLoadStencil = nullptr;
    QAction *actionSaveStencil = nullptr;
    // The file dialogs of the stencil page; tests answer them without a window. Empty: cancelled.
    std::function<QString(const QString &folder)> askStencilLoadFile;
    std::function<QString(const QString &folder)> askStencilSaveFile;

    void paintPalette();
    void updateEditActions();
    void handleAppEvent(class TAppEvent &event);
    // Renders the grid, paints it and brings the active page's controls and the colour field up
    // to date.
    void refreshColorDisplays();
    void updateRgbControls(QObject *changedControl, bool notify);
    void updateHslControls(QObject *changedControl, bool keepBars, bool timer);
    void updateWebColorEdit();
    void updatePageState();
    void updateActionLists();
    void updateCursor(int32_t x, int32_t y, bool pressed);
    // Every action takes the key of its main-window shortcut entry (on every activation).
    void applyMainWindowShortcuts();
    void loadSettings();
    void saveSettings();
    void resetContrastControls();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void FormActivate() override;
    void FormDeactivate() override;
    void FormClose() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildEditPage(QWidget *page);
    void buildRgbPage(QWidget *page);
    void buildHslPage(QWidget *page);
    // A range strip in its grid cell above its bar, inset by the bar's arrow buttons so that the
    // colours lie over the track.
    void addRangeStrip(QGridLayout *grid, TColorRangeImage *range, QScrollBar *bar, int32_t row);
    // The active RGB or HSL page's strips, drawn for their current widths.
    void redrawActiveRanges();
    void buildContrastPage(QWidget *page);
    void buildStencilPage(QWidget *page);
    void buildGeneralActions();
    void rgbBarChanged(int32_t channel);
    void hslBarChanged(QScrollBar *bar);
    void contrastChanged();
    void contrastMousePress(QMouseEvent *event, int32_t slot);
    void contrastMouseMove(QMouseEvent *event);
    void stencilMouse(QMouseEvent *event, bool press);
    void stencilTimerWork();
    void webColorEdited();
    void gridDoubleClick();
    void runQuickActionTrigger(int32_t action);
    void clickMainWindowItem(const QString &name);
    void loadStencilFile();
    void saveStencilFile();
    void gridMouseDoubleClick(QMouseEvent *event);
    void applyAreaSwitch();
    void pageChanged(int index);
    void showTabHint();
    // The edit area is shown with its pages (never for the alpha palette).
    bool showsEditArea() const;
    void updateCaption();
    void focusKeyTarget();
    // After a change of the window's size by its own controls: back inside the screen.
    void keepOnScreen();
    // The layouts take the minimum size of the controls shown now, at once.
    void activateLayouts();
    void updateGridLayout();
    void render();
    void gridMousePress(QMouseEvent *event);
    void gridMouseMove(QMouseEvent *event);
    void gridMouseRelease(QMouseEvent *event);
    void setDrawingColor(int32_t slot, bool foreground);
    void runStoring(bool (TPaletteEditArea::*operation)());

    TPaletteEditArea FEditArea;
    TAppEventHandler *FEventHandler = nullptr;
    // The edit page: its panel of buttons opens the colour menu on a right click.
    QWidget *FEditPage = nullptr;
    int32_t FPreviousPage = pgRGB;
    int32_t FLatestColorClicked = 0;
    int32_t FContrastDragStart = 0;
    int32_t FLastCursor = 0;
    bool FWebCodeChanged = false;
    bool FSettingsLoaded = false;
    // While editing: the Select-mode place, as its offset from the window's top left corner (so
    // that it follows the window when the user moves it) and its size; no size while the window
    // has no such place (it was editing from its creation).
    QPoint FPickingOffset;
    QSize FPickingSize;
    // Made once the window's controls exist; goes before the edit area.
    std::unique_ptr<TWaitingEditRegistration> FWaitingEditRegistration;
};

// The editors the window opens: the colour editor on a double click on the grid and the gradient
// editor for a gradient made from the selected colours. Each is absent until its dialog registers
// it; the double click then does nothing and the gradient action is disabled.
struct TFloatingPaletteEditorHooks {
    // Shows the colour editor modally for the entry index of the project's palette (project may be
    // null), starting with colorRGB; listener gets every change of the edited colour (red, green,
    // blue, index). True when the user accepted the colour.
    std::function<bool(QWidget *owner, TProject *project, int32_t index, int32_t colorRGB,
                       const std::function<void(int32_t, int32_t, int32_t, int32_t)> &listener)>
        editColor;
    // Shows the gradient editor modally for gradient (a member of the project's collection, kept
    // in no undo storage of the editor's own). True on OK.
    std::function<bool(QWidget *owner, TProject &project, TGradient &gradient)> editGradient;
};
void registerFloatingPaletteEditorHooks(TFloatingPaletteEditorHooks hooks);
const TFloatingPaletteEditorHooks &floatingPaletteEditorHooks();

// The main window's side: its list of keys that the active tool window handles itself, filled
// with the window's keys when it is activated and emptied when it loses the activation. Absent
// until the main window registers it.
struct TFloatingPaletteHostHooks {
    std::function<void(const std::vector<TShortCut> &shortcuts)> setWindowSpecificShortcuts;
};
void registerFloatingPaletteHostHooks(TFloatingPaletteHostHooks hooks);

// Connects the window to the pipette tool (select a colour) and the stencil-definition tool
// (bring the stencil page forward); run after the window exists.
void registerFloatingPaletteToolHooks();
void unregisterFloatingPaletteToolHooks();
