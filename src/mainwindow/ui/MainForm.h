#pragma once

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <functional>

#include <cstdint>
#include <memory>
#include <vector>

#include "canvas/CanvasDrawingFramework.h"
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/Log.h"
#include "core/ProgressCount.h"
#include "core/Rectangle.h"
#include "core/ShortCut.h"
#include "core/GlobalDefinitions.h"
#include "mainwindow/FileCommands.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QSpinBox;
class QTabBar;
class QTimer;
class QToolButton;
class TAnimationWindow;
class TDelayedSubMenuHandler;
class TFixedMainMenu;
class TFrameTimeLine;
class TMenuStateController;
class TProject;
class TTemporaryShortcutProcessor;
class TToolbox;
class TmagnifyWindow;
class TfullScreenMagnifyWindow;
class TTileMapEngineEvent;
class TBaseForm;
struct TAppWindowPositions;

// The program's main window: menus, drawing-state bar, project tabs and animation bar, status
// bar, toolbox, and the work area beside which the canvas and tool windows float.
class TMainForm : public QMainWindow,
                  public ICanvasMainWindowSink,
                  public IProgressSink,
                  public IProgressCountSink,
                  public IMainFormFileHost {
    Q_OBJECT
public:
    explicit TMainForm(QWidget *parent = nullptr);
    ~TMainForm() override;

    // --- creation, showing, closing ----------------------------------------------------------
    // The tool windows the main window arranges and switches with the projects (made by the
    // start-up after the main window; borrowed, each may be missing).
    void setToolWindows(TmagnifyWindow *canvasWindow, TAnimationWindow *animationWindow);
    QWidget *canvasWindow() const;
    // The first showing runs FormShow once the window itself is on the screen.
    void setVisible(bool visible) override;
    void FormShow();
    void FormActivate();
    // The window reached a monitor of another resolution, or its monitor's changed: while the
    // window is visible, the colour pictures are cleared and the two drawing colours redrawn.
    void FormAfterMonitorDpiChanged();
    // The closing sequence; false keeps the program running.
    bool FormCloseQuery();
    void executeStartupOperation();
    void arrangeToolWindows(bool firstStart, bool ignorePinned);

    // Connects a handler to the menu or shortcut item of that name and enables it; the commands of
    // later windows register themselves the same way. Nothing for an unknown name, and nothing
    // for an item that has a handler already (one click would run the command twice).
    void registerCommand(const char *name, std::function<void()> handler);
    // Takes the handler of that item away again (a window that goes before the main window).
    void unregisterCommand(const char *name);
    // Told the name of every command of the menus (undo and redo among them) once it has run and
    // the program has settled its state; tests check the program's invariants there. None in the
    // program itself.
    using TCommandEndObserver = std::function<void(const QString &command)>;
    static void setCommandEndObserver(TCommandEndObserver observer);
    // The current project's backups take its active frame (and the selection's backup its
    // selection) afresh where something changed it, unless a tool is inside an operation or a
    // modal window runs (its preview may be in the frame, and its Cancel may restore the frame
    // from the backups).
    void settleActiveFrameBackup();
    // Runs the item of that name when it is enabled.
    void triggerItem(const char *name);
    bool isCommandAvailable(const char *name) const;
    // The new-project dialog; the new project becomes the current one.
    void openNewProjectDialog();

    // --- events --------------------------------------------------------------------------------
    void handleUiUpdate(TUiUpdateElementsSet elements);
    void printCurrentColor(int32_t colorIndex, int32_t alphaIndex);
    void showTileMapEngineWarning(const TTileMapEngineEvent &event);
    void updateShortcutDefinitions();
    void updateShortcutHints();

    // --- idle work, timers, messages -----------------------------------------------------------
    void appOnIdle();
    void appOnActivate();
    void appOnDeactivate();
    // A modal window opened over the main window, and the last one closed again.
    void appOnModalBegin();
    void appOnModalEnd();
    // One message of a second instance handing over its file name: 0 starts a name, 1 appends
    // the UTF-16 code unit lParam, 2 ends it (the name joins the file queue, which is worked at
    // once, or once long work is over). Answers 255 for 0, 1 and 2, and 0 for anything else.
    int32_t secondInstanceMessage(int32_t wParam, int32_t lParam);
    // Appends a name to the queue of files to open; the idle work loads them in order.
    void queueFile(const QString &fileName);
    void processFileQueue();
    // The progress channel: 1 starts a job, 1..99 while it runs, anything else ends it. While a
    // job is open the windows are kept painted between its reports (TLongWork), and the busy
    // panel shows how far the first job that is still open has come.
    int32_t progress(int32_t id, int32_t value) override;
    int32_t progressCount(int32_t id, int64_t done, int64_t total) override;
    void updateMemoryUsageDisplay();
    void writeSessionFile();

    // --- menu and control state ----------------------------------------------------------------
    void lockProjectSpecificMenuEntries();
    void unlockProjectSpecificMenuEntries();
    // One of the single items (outside the locked menus) that the lock disables.
    bool isProjectSpecificItem(const QString &name) const;
    void enableProjectSpecificControls(bool enable);
    // While the active tool holds work that only its finish or cancel ends, the File menu, the
    // project menus and the animation controls are locked; the menu entries get their states back
    // afterwards. The toolbox stays usable: choosing another tool is the way out where no key
    // finishes the work. Follows the tool at every idle moment.
    void updateUnfinishedToolLock();
    void DisableAnimationControls();
    void EnableAnimationControls();
    void UpdateAnimationControls();
    void updateColorSelectors(bool foreground, bool background);
    void updateOpacityControls();
    void updatePlaneEditModeControls();
    void enablePlaneSpecificFunctions();
    void updatePaintModeLabel();
    QAction *getPaintModeMenuItem(TPaintMode paintMode);
    void applyCurrentProjectSettings();
    void updateStereoDrawingMenuItems();
    void updateLayerDependentMenuItems();
    void updatePatternDrawingState();
    void enableMaskSelectionDisplay();
    void updateBrushTransparencyMenuItems();
    void miFileClick();
    void miEditClick();
    void miOptionsClick();
    // Brush tips: shape shl 28 + width shl 16 + height; shape 2 round, anything else square.
    static int32_t encodeBrushTip(int32_t shape, int32_t width, int32_t height);
    static void decodeBrushTip(int32_t code, int32_t &shape, int32_t &width, int32_t &height);
    static QPixmap createBrushTipBitmap(int32_t w, int32_t h, int32_t shape, int32_t tipWidth, int32_t tipHeight);
    static QString getBrushTipCaption(int32_t shape, int32_t width, int32_t height);
    void createBrushFromTip(int32_t code);
    void selectBrushTipItem(QAction *item);
    void addBrushTipToHistory(int32_t shape, int32_t width, int32_t height);
    void updateBrushTipButton(int32_t shape, int32_t width, int32_t height);
    void setBrushTipSize(int32_t size);
    void applyBrushTipButton();
    void modifyPixelColumnOrRow(bool column, bool insert);
    void toggleAlphaPlane();
    // Draws a colour swatch: the palette colour, or a checkerboard for a transparent colour,
    // framed black outside and white inside.
    static QPixmap drawColorSwatch(QSize size, int32_t colorIndex, bool transparent);

    // --- tabs and switching --------------------------------------------------------------------
    void switchProject(TProject *newProject, bool force) override;
    void clearCurrentProject();
    bool closeProject(TProject *projectToClose);
    void closeAllProjects();
    void closeOtherProjects();
    void updateProjectList() override;
    void updateProjectTabCaption(TProject *project);
    void updateApplicationTitle();
    int32_t getProjectTabIndex(TProject *project) const;
    void storeViewStateInProject(TProject &project);
    void storeViewStateInProject(TProject *project) override;
    void btnAllProjectsClick();
    void shortCutNextProjectClick();
    void shortCutPreviousProjectClick();

    // --- opening and saving --------------------------------------------------------------------
    TMainFormFileCommands &fileCommands() { return *FFileCommands; }
    void updateRecentFilesMenu();
    void rebuildRecentFilesMenu(const QStringList &entries) override;
    void setMainFormDisabled(bool disabled) override { setEnabled(!disabled); }
    void refreshCanvasCursor() override;
    void setBusyCursor(bool busy) override;
    bool confirmFrameExportSettings(TProject *project, bool askAlways, int32_t frameIndex) override;
    void bringToFront() override;
    bool isAnyMouseButtonDown() override;
    bool confirmColorQuantization(bool showAlphaImportSetting) override;
    bool askSaveAllOption(TSaveProjectOption &option) override;
    TImageFileAccessor *askSaveAnimationAsSingleImages(TProject *project) override;
    void saveModifiedBrushContainer() override;
    QString brushContainerFileName() override;

    // --- frame and animation commands (MainFormFrameCommands.cpp): playback and stepping, the
    // delay field and its buttons, playback range, key frames, number of frames, insert, delete,
    // clear, reverse, spare frame, resize, scroll/rotate/flip frames, frame positions, timeline
    // shortcuts, anim painting
    void connectFrameCommands();
    void StopBtnClick();
    void NextBtnClick();
    void PrevBtnClick();
    // A playback button: starts its playback (a TPlayMode), or stops a running one.
    void playbackButtonClick(QToolButton *button, int32_t playMode);
    void gotoPlaybackRangeEnd(bool last);
    void gotoKeyFrame(int32_t direction);
    void spinEditFrameDelayEnter();
    void spinEditFrameDelayChange(int32_t value);
    void spinEditFrameDelayExit();
    // Stores a delay being typed in the field for the project it was typed for; run before the
    // current project changes or goes, so the edit neither stays without an undo step nor lands
    // in another project. The focus leaves the field.
    void finishFrameDelayEdit();
    // True when the key was the Undo shortcut (the delay from before the user's edit is back).
    bool spinEditFrameDelayKeyUp(const QKeyEvent &event);
    void AllDelayBtnMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void DelayBtnClick();
    // The number dialog on the playback range's first (last) frame, then setPlaybackRangeEnd.
    void playbackRangeBtnClick(bool last);
    // One undo step: the playback range's first (last) frame becomes frame.
    void setPlaybackRangeEnd(bool last, int32_t frame);
    // Right click on StartBtn / EndBtn: that end becomes the active frame, no undo step.
    void playbackRangeBtnRightUp(bool last);
    // The body of the number-of-frames command (its dialog comes later): one combined step.
    void setFrameCountCommand(int32_t newFrameCount);
    void insertFramesCommand(int32_t count, bool copies);
    void miInsertFramesClick();
    void miDeleteFramesClick();
    // Deletes firstFrame..lastFrame as one step; the last frame of the project always stays.
    void deleteFrameRange(int32_t firstFrame, int32_t lastFrame);
    void miClearFrameClick();
    void miClearFrameRangesClick();
    void miRevertFramesClick();
    void miSpareFrameClick();
    void miFrameToSpareFrameClick();
    void miResizeFrameClick();
    void scrollFramesClick(int32_t mode);
    void rotateFramesClick(int32_t operation);
    void shiftLayerFramePosition(bool forward);
    void miCreate3dAnimationClick();
    int32_t FFrameDelayTag = 0;           // the active frame's delay before the user's edit in the field
    TProject *FFrameDelayProject = nullptr; // the project the field was entered for (while focused)
    // The user changed the field since it was entered or its edit stored. Only such an edit
    // becomes a step: an undo, redo or frame switch sets the field's value too, and that is none.
    bool FFrameDelayTyped = false;
    Qt::KeyboardModifiers FFrameButtonModifiers; // of the last press/release on a frame button
    QWidget *FDlgCreate3DAnimation = nullptr; // kept after its first use; owned by the window

    // --- colour and palette commands (MainFormColorCommands.cpp): swatches, swap and default
    // colours, transparency swatch, palette navigation, colour cycling, the colour menu, fills
    // with a drawing colour, colour-plane visibility, semi-transparent canvas
    void connectColorCommands();
    void selectForegroundColor(int32_t colorIndex, bool transparent);
    void selectBackgroundColor(int32_t colorIndex, bool transparent);
    void FGClick();
    void BGClick();
    void imageTransparencyMouseUp(Qt::MouseButton button);
    void FlipColorsBtnClick();
    void DefColorsClick();
    void cycleColorSlot(int32_t delta);
    void Cycleforward1Click() { cycleColorSlot(1); }
    void Cyclebackward1Click() { cycleColorSlot(-1); }
    void btnPlayColorCyclingClick();
    void updateCanvasTransparency();
    // The window's mask for the semi-transparent canvas; again whenever the work area moves or
    // changes size.
    void applyMainWindowMask();
    void miResetColorPaletteToDefaultClick();
    void miCountColorsUsedClick();
    void miSwapForegrondBackgroundColorPixelsClick();
    void removeColorsClick(int32_t method, int32_t detection);
    void miToggleColorConstraintsIndicationClick();
    void miColorConstraintSettingsClick();
    void miLoadColorPaletteClick();
    // Reads the palette of an image or palette file into the active frame of the active layer as
    // one undo step; errors are shown. True when the palette was applied.
    bool loadColorPalette(const QString &fileName);
    void miSaveColorPaletteClick();
    void fillWithDrawingColor(bool foreground);
    void toggleColorPlaneVisibility();
    QToolButton *FlipColorsBtn = nullptr;
    QToolButton *DefColors = nullptr;
    QLabel *imageTransparency = nullptr;
    QToolButton *btnPlayColorCycling = nullptr;
    TMainFormFileDialog openColorTableFileDialog;
    TMainFormFileDialog saveColorTableFileDialog;

    // --- selection, clipboard, canvas, view and undo commands (MainFormEditCommands.cpp): undo and
    // redo (one step and all), the selection menu, copy, cut, paste, crop, canvas rotation and
    // flip, selection transformation tools, zoom, navigation, drawing grids, tool shortcuts and
    // tool option toggles; layer commands (MainFormLayerCommands.cpp): the layer menu and layer
    // shortcuts, active layer, visibility and solo mode, layer effects, light table, merged
    // clipboard commands
    void connectEditAndLayerCommands();
    void connectLayerCommands();
    void miUndoClick();
    void miRedoClick();
    // Steps while the history allows, processing pending messages after each step; a held
    // Escape stops it.
    void undoRedoAll(bool undo);
    void miSelectAllClick();
    void miSelectNoneClick();
    void miInvertSelectionClick();
    void miSelectCurrentForegroundColorClick();
    void miSelectNonTransparentClick();
    void miShowMaskSelectionClick();
    void miModifySelectionClick();
    void miCopySelectionToClipboardClick(bool merge);
    void miCutSelectionToClipboardClick(bool merge);
    void miPasteToFloatingSelectionFromClipboardClick();
    void miPasteToNewLayersFromClipboardClick();
    void activateSelectionTransformationTool(TToolIdentifier tool);
    void miCropToSelectionClick();
    void rotateCanvasClick(TRotationMode mode);
    void flipCanvasClick(TFlipMode mode);
    void shortCutZoomClick(int32_t factor);
    void shortCutZoomInOutClick(bool zoomIn);
    void shortCutSwapZoomLevelClick();
    void shortCutNudgeClick();
    // edge: 0 left, 1 right, 2 top, 3 bottom.
    void moveToCanvasEdge(int32_t edge);
    void miShowZoomGridClick();
    void miAdjustZoomgridClick();
    void toggleZoomGridEntry(int32_t index);
    void toggleLayerVisibility();
    void toggleLayerSoloMode();
    void toggleLayerEffects();
    void toggleAllLayerEffects();
    void toggleLightTable();
    void lightTableToggleAllLayers();

    // --- tile-map commands (MainFormTileMapCommands.cpp): the tile-mapping menu, the options
    // panel with its warning label, the tile-mapping shortcuts and the tile selection tool key
    void connectTileMapCommands();
    // Fills panelTileMappingOPtions with its controls (called once while the window is built).
    void buildTileMappingOptions();
    void updateTileMappingMenus();
    void showTileChangeRevertedWarning(const QString &textKey);
    void updateTileMappingHints();
    void miTurnProjectIntoTileMapsClick();
    void miTurnIntoNonTileMapProjectClick();
    // mode is a TTileIndexDisplayMode.
    void showTileNumbersClick(int32_t mode);
    // optimization is a TTileOptimization's bits (1 << mode).
    void optimizeTilesClick(uint8_t optimization);
    void miRenderTileMapClick();
    void miDebugCheckTileMapConsistencyClick();
    void miTileMapingSettingsClick();
    void miConnectedTileMapProjectsClick();
    void miLoadDependentTileMapProjectsClick();
    void miImportTilesClick();
    void miExportTilesClick();
    void miTileMapDataExportClick();
    void buttonPlaceTilesClick();
    void buttonModifyTilesClick();
    void checkBoxTileMappingDuplicateModeClick();
    void checkBoxTileMappingSyncModeClick();
    void comboBoxTileMappingModifyEmptyTileModeChange();
    void comboBoxTileMappingModifyExistingTileModeChange();
    void labelTileMapEngineWarningClick();
    void shortCutToggleTileMappingEditModeClick();
    // The four existing-tile (new-tile) edit-mode items, and their own rollback: sender is the
    // item's name, null for the rollback, which restores rollbackMode.
    void existingTilesEditModeShortcut(const char *sender, int32_t rollbackMode);
    void newTilesEditModeShortcut(const char *sender, int32_t rollbackMode);
    void shortCutCheckTileMapIntegrityClick();
    void shortCutTileSelectionToolClick();
    QToolButton *buttonPlaceTiles = nullptr;
    QToolButton *buttonModifyTiles = nullptr;
    QLabel *labelTileMapEngineWarning = nullptr;
    QCheckBox *checkBoxTileMappingDuplicateMode = nullptr;
    QCheckBox *checkBoxTileMappingSyncMode = nullptr;
    QComboBox *comboBoxTileMappingModifyEmptyTileMode = nullptr;
    QComboBox *comboBoxTileMappingModifyExistingTileMode = nullptr;
    QTimer *tileMapEngineWarningHideTimer = nullptr;
    QString FTileChangeRevertedWarningTextKey;
    TMainFormFileDialog openTileSheetDialog;

    // --- window layouts (MainFormLayouts.cpp): capturing and applying the eight windows'
    // positions, the layout and workspace commands, the workspace button and panel, the default
    // arrangement, the tool-window show items, the main window's snap area, full screen
    // Registers the commands, builds the workspace panel, makes the window a snap target (once).
    void installWindowLayouts();
    TRectangle getWorkspaceAreaAtScreen() const;
    TAppWindowPositions captureWindowPositions() const;
    void applyWindowPositions(const TAppWindowPositions &positions);
    void useWindowLayout(const QString &name, bool onlyIfDifferent);
    void updateWorkspaceControls();
    void setDefaultWindowPositions(bool maximizeMainWindow);
    // The main window's snap lines inside the work area (side is a TBaseForm::TFormSide).
    TRectangle getSnapToArea(int32_t formSide) const;
    void closeFullScreenWindow();
    void applyStartupWindowLayout();
    void storeCurrentLayoutAsDefault();
    void saveLayoutOnExit();
    // The windows of the layouts, by TAppWindowPositions::TWindowIndex (null when missing).
    QWidget *layoutWindow(int32_t index) const;
    void miUseWindowLayoutClick(QAction *item);
    void miReloadWorkspaceClick();
    void miSaveWindowLayoutClick();
    void miSaveWindowLayoutAsClick();
    void miWindowLayoutSettingsClick();
    void miAssignWorkspaceClick();
    void miSetDefaultWindowLayoutClick();
    void btnWorkspacesClick();
    void miShowAnimationWindowClick();
    void miShowPaletteWindowClick();
    void miShowLayerWindowClick();
    void miShowBrushContainerClick();
    void shortCutToggleAnimationWindowCenterPositionClick();
    void shortCutToggleFullScreenClick();
    void updateWorkspaceButtonMarker();
    // The layouts take the keys of the ten layout items and are saved (after the keyboard
    // shortcuts changed).
    void storeWindowLayoutShortCuts();
    // The layouts take the keys of the ten layout items; true when a layout's key changed.
    bool handWindowLayoutShortCuts();
    void noteLayoutGeometryPending();
    QWidget *panelWorkspaces = nullptr;
    QToolButton *btnWorkspaces = nullptr;
    QAction *miWorkspacesButtonAssignWorkspace = nullptr;
    QTimer *timerWorkspaceButtonUpdate = nullptr;
    std::unique_ptr<TBaseForm> FSnapTargetForm; // stands for this window among the snap targets
    bool FWindowLayoutsInstalled = false;
    // A layout changed the main window's geometry and the window system has not answered yet: the
    // work area's change that follows is the layout's, not one the tool windows must adapt to.
    bool FLayoutGeometryPending = false;

    // --- project creation (MainFormCreateCommands.cpp): new projects from the brush, the
    // clipboard, colour cycling, the undo history and image series; appending image series;
    // sprite sheet, project settings, layer effects of the active layer
    void connectCreateCommands();
    void miNewProjectClick();
    void miCreateProjectFromBrushClick();
    void miCreateProjectfromClipboardClick();
    void miCreateFromColorCyclingClick();
    void miCreateAnimationFromUndoHistoryClick();
    void miCreateProjectFromImagesClick();
    void miCreateSpriteSheetClick();
    void miProjectSettingsClick();
    void shortCutOpenLayerEffectsSettingsClick();
    void miLoadAnimationAsSingleImagesClick();
    // The image-series dialog, then the files as frames of a new project or behind the current
    // project's frames. True when the dialog was cancelled or the frames were loaded.
    bool loadAsSingleImages(bool append);
    // Asks for the image series (files in frame order, placement); tests put their answer here.
    std::function<bool(QStringList &files, int32_t &alignX, int32_t &alignY)> askImageSeries;

    // --- home screen and start-up dialogs (MainFormHome.cpp)
    // Shows or hides the home screen and its tab.
    void miShowHomeClick();
    // The start-up tips, shown by the staged start-up while showStartupTips is set (none: skipped).
    void setStartupTipsHook(std::function<void()> hook) { FStartupTipsHook = std::move(hook); }
    std::function<void()> FStartupTipsHook;

    // --- gradient, stereo and pattern commands (MainFormGradientCommands.cpp): the gradient bar of
    // the upper tool bar and its selection list, stereo drawing and 3-D views, pattern drawing
    void connectGradientCommands();
    void updateGradientBar();
    void ImageGradientMouseDown(Qt::MouseButton button, int32_t x);
    void ImageGradientMouseMove(int32_t x);
    void GradFlipBtnClick();
    void btnGradientColorCyclingEnabledMouseUp();
    void btnGradientEnabledForMultiShadeMouseUp();
    void btnSelectGradientClick();
    void miEditGradientsClick();
    void stepGradient(bool next);
    // The gradient editor on the selected gradient (a double click on the bar queues it).
    void editSelectedGradient();
    void setStereoDrawMode(int32_t mode, bool toggle, bool updateViews);
    void setStereo3dDisplayMode(int32_t displayMode, bool toggle, bool updateViews);
    void changeStereoDrawDelta(int32_t delta);
    // The check marks of the stereo mode and 3-D view items from the current project's settings.
    void checkStereoDrawingItems();
    void miStereoDrawSettingsClick();
    void miPatternDrawSettingsClick();
    void miEnablePatternDrawingClick();
    void miShowPatternBorderGridClick();
    QLabel *ImageGradient = nullptr;
    QLabel *labelGradientTitle = nullptr;
    QToolButton *GradFlipBtn = nullptr;
    QToolButton *btnGradientColorCyclingEnabled = nullptr;
    QToolButton *btnGradientEnabledForMultiShade = nullptr;
    QToolButton *btnSelectGradient = nullptr;

    // --- brush commands (MainFormBrushCommands.cpp): the brush menu, the brush entries of the edit
    // and colour menus and of the hidden shortcut menu, the tip button's press and release, the
    // size box
    void connectBrushCommands();
    // Checks the handle entry of the brush's handle type.
    void updateBrushHandleMenu();
    void setBrushHandleType(TBrushHandleType handleType);
    // Also run by the set-brush-handle tool once the user placed the handle.
    void miBrushHandleCustomPositionClick();
    void rotateBrushClick(TRotationMode mode);
    void mirrorBrushClick(uint8_t direction);
    // One size step of the brush keys, from the pen-tip reference for text and picture brushes.
    void brushSizeStepClick(bool up);
    void halveOrDoubleBrushSize(bool doubleSize, bool inX, bool inY);
    void addBrushOutlineClick(bool deleteOriginal);
    void shadeBrushClick(bool up);
    void stepAnimBrushFrame(int32_t direction);
    void miGrabFrameAsBrushClick();
    void miGetBrushfromClipboardClick();
    void miGetColorPalettefromBrushClick();
    void miImportColorsfromBrushClick();
    void miChangeBrushTransparentColorClick();
    void miLoadBrushClick();
    // Reads an image file into the brush; the brush changes only when the whole file was read.
    bool loadBrushImage(const QString &fileName);
    void miSaveBrushClick();
    void miLoadAnimBrushClick();
    bool loadAnimBrush(const QString &fileName);
    // fromControl: asks before overwriting (the call without a sender overwrites silently).
    void miSaveAnimBrushClick(bool fromControl);
    void spinEditBrushSizeChange(int32_t value);
    void brushTipBtnMouseDown();
    void brushTipBtnMouseUp(Qt::MouseButton button);
    TMainFormFileDialog openBrushImageDialog;
    TMainFormFileDialog saveBrushImageDialog;
    TMainFormFileDialog openBrushAnimationDialog;
    TMainFormFileDialog saveBrushAnimationDialog;

    // --- paint modes (MainFormPaintModeCommands.cpp): the paint-mode menu, the paint-mode value,
    // opacity and mix controls of the upper bar, the drawing-option and tool keys
    void connectPaintModeCommands();
    void selectPaintMode(TPaintMode mode);
    // The selected gradient's cycle restarts: its first colour becomes brush and foreground colour.
    void restartColorCycling();
    void setPaintModeOptions();
    void updatePaintModeValueDisplay();
    // One step (-1 or +1) of the current mode's value, within the mode's limits.
    void shortCutDecreasePaintModeValueClick(int32_t step);
    void spinEditPaintModeScaleChange(int32_t value);
    void checkBoxUseOpacityClick();
    void spinEditOpacityForDrawingChange(int32_t value);
    // Sets the opacity box (within 1..100), which runs its change handler.
    void setOpacity(int32_t opacityPercent);
    void checkBoxMixPaintWhenAlphaClick();
    QString getPaintModeText() const;

    // --- plug-in programs (MainFormPlugins.cpp): the plug-in menu, starting a plug-in program and
    // waiting for it, and the command interface it drives the program through
    void connectPluginCommands();
    void AddPlugins();
    void DeletePlugins();
    void PluginsMenuClick(QAction *item);
    void ImageServerExecuteMacro(const QString &macro);
    void ImageServerOpen();
    void ImageServerClose();
    void PluginTimerTimer();
    // The running plug-in program ended (or its conversation closed): the wait is over.
    void endPluginWait();
    bool Pluginstarted = false;
    QTimer *PluginTimer = nullptr;
    class TLocalDdeServer *ImageServer = nullptr;         // owned by the window
    class TPluginProgramRunner *FPluginRunner = nullptr;  // owned by the window
    std::shared_ptr<class TDdeCommandInterface> FDdeCommands;
    int32_t FPluginMenuCount = 0;

    // --- canvas sink ---------------------------------------------------------------------------
    bool isClosing() const override;
    void clearActiveControl() override;
    void selectNextFrame() override;
    void toggleColorCycling() override;
    void postKeyMessage(uint16_t key, TShiftState modifiers, bool down) override;

    // --- menu items of commands that live elsewhere (MainFormMenuCommands.cpp): frame export
    // settings, layer type and merge, timeline navigation options, playback centring, tile display
    // settings; the project tool windows and the print item
    void connectMenuCommands();
    // The enabled states and check marks of those items for the current project.
    void updateMenuCommandStates();
    // Print needs a project (with no printer it prints to a file).
    void updatePrintMenuItem();
    // The layers, tool-options and brush-container windows are usable only with a project.
    void enableProjectToolWindows(bool enable);

    // The menu item or hidden shortcut item of that name; null when there is none.
    QAction *menuItem(const QString &name) const;
    QTabBar *projectTabs() const { return TabSetProjects; }
    TFixedMainMenu *mainMenu() const { return FMainMenu; }

    // Controls other windows and the tests read.
    QWidget *panelUpperControls = nullptr;
    QLabel *FG = nullptr;
    QLabel *BG = nullptr;
    QLabel *imageColorUnderCursor = nullptr;
    QLabel *ColorRGBLabel = nullptr;
    QToolButton *brushTipBtn = nullptr;
    QMenu *popupMenuBrushTips = nullptr;
    QSpinBox *spinEditBrushSize = nullptr;
    QCheckBox *checkBoxUseOpacity = nullptr;
    QSpinBox *spinEditOpacityForDrawing = nullptr;
    QCheckBox *checkBoxMixPaintWhenAlpha = nullptr;
    QLabel *lblPaintMode = nullptr;
    QWidget *panelPaintModeScale = nullptr;
    QSpinBox *spinEditPaintModeScale = nullptr;
    QWidget *panelTileMappingOPtions = nullptr;
    QWidget *PanelLowerControls = nullptr;
    QWidget *PanelProjectControl = nullptr;
    QToolButton *btnAllProjects = nullptr;
    QMenu *PopupMenuAllProjects = nullptr;
    QMenu *PopupMenuProjectTab = nullptr;
    QTabBar *TabSetProjects = nullptr;
    QWidget *PanelAnimationControl = nullptr;
    QLabel *LabelFrameNumber = nullptr;
    QToolButton *StartBtn = nullptr;
    QToolButton *EndBtn = nullptr;
    QWidget *panelPlaybackControls = nullptr;
    std::vector<QToolButton *> playbackButtons;
    QToolButton *DelayBtn = nullptr;
    QToolButton *AllDelayBtn = nullptr;
    QSpinBox *spinEditFrameDelay = nullptr;
    TFrameTimeLine *FFrameTimeLine = nullptr;
    QWidget *panelStatus = nullptr;
    QLabel *StatusLabel = nullptr;
    QLabel *progressPannel = nullptr;
    QLabel *panelExperimentalFeaturesActive = nullptr;
    QLabel *panelMemoryUsage = nullptr;
    QWidget *panelToolBox = nullptr;
    TToolbox *toolbox = nullptr;
    QWidget *panelAppWorkSpace = nullptr;
    QAction *actionCloseProject = nullptr;
    QAction *actionCloseOtherProjects = nullptr;
    QAction *actionCloseAllProjects = nullptr;
    QTimer *timerExecuteStartupOperations = nullptr;
    QTimer *timerProcessEnqeuedEvents = nullptr;
    QTimer *timerMemoryUsageDisplay = nullptr;
    QTimer *timerExperimentalFeatureWarning = nullptr;
    QTimer *timerResetTempShortCut = nullptr;

    // State the Parts name; read by tests.
    QString singleFileToLoad;
    float ZoomValueZSP = 0;
    bool FProjectSpecificMenuEntriesLocked = false;
    bool FUnfinishedToolLocked = false;
    std::vector<TShortCut> FWindowSpecificShortcuts;
    std::vector<TShortCut> FAllowedShortcutsWhenMouseDown;
    bool FSkipColorPaletteUpdates = false;
    bool FMinimizeInProgress = false;
    QHash<int32_t, int32_t> FProgressSlots;
    // The open jobs in the order they opened, and the counts of those that report one.
    QList<int32_t> FProgressOrder;
    QHash<int32_t, QPair<int64_t, int64_t>> FProgressCounts;
    // setBusyCursor's own job, open while any of its calls is.
    int32_t FBusyProgressId = 0;
    int32_t FBusyDepth = 0;
    int64_t FProgressStartTime = 0;
    TShortCut FLatestShortCutUsed = scNone;
    TPaintMode FPreviousPaintMode = PMNone;
    bool FPostStartUpActionsStarted = false;
    // The semi-transparent canvas: the work area is cut out of the window, or (with the
    // full-screen view open) the whole window is hidden behind an empty mask.
    bool FWorkAreaSeeThrough = false;
    bool FMainWindowFullyTransparent = false;
    bool FMainWindowMasked = false;
    bool FPostStartUpActionsDone = false;
    bool FStartupAppStateMigrationDone = false;
    bool FStartupWindoRearrangementDone = false;
    bool FStartupShortcutMigrationDone = false;
    bool FTipsProcessedOnStartUp = false;
    bool FNewProjectDialogOnStartupShown = false;
    int32_t FShortcutIndexToReset = -1;
    TRectangle FLatestClientArea;
    std::unique_ptr<TTemporaryShortcutProcessor> FTemporaryShortcutProcessor;
    std::unique_ptr<TMenuStateController> FMainMenuStateController;
    std::unique_ptr<TDelayedSubMenuHandler> FDelayedSubMenuHandler;

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void buildControls();
    // The idle work at the next turn of the event loop, unless long work runs then.
    void idleSoon();
    // One run of a registered command: waiting edits and backups settled around it, and memory
    // that ran short said once when the command said nothing.
    void runRegisteredCommand(const QString &name, const std::function<void()> &handler);
    void selectTabQuietly(int index);
    void removeTabQuietly(int index);
    void popupProjectTabMenu(const QPoint &position);
    // The tab menu's rows that need the selected tab's project follow it.
    void updateProjectTabMenu();
    void connectProjectTabCommands();
    void initializeProjectTabBarPainter();
    void applyProjectWindowLayout(TProject &project);
    void setAnimationControlsEnabled(bool enabled);
    void setUnfinishedToolLock(bool lock);
    void updateSelectionMenuItems();
    void updateTileMappingOptions();
    void updateGradientDisplay();
    void gotoLastBrushDrawTool();
    // Processes a UI update at once.
    void handleUiUpdateEvent(TUiUpdateElementsSet elements);
    void loadDefaultShortcutsFromMenu();
    // Called by the toolkit as each delivery of an event begins (not as the event is handed on
    // to the receiver's parents).
    static bool eventDeliveryStarts(void **data);
    static TCommandEndObserver &commandEndObserver();
    void processShortcutsAtStartup();
    void storeShortcutsToMenu();
    void resetTemporaryShortcut();
    void shortcutFindShortcutsClick();
    void buildMenus();
    void connectCommands();
    void fillBrushTipMenu();
    void onTimeLineFrameChangeRequested(int32_t frame);
    void onTabSelected(int index);
    void onTabMoved(int from, int to);
    void onTabCloseRequested(int index);
    void enableItem(const char *name, bool enabled);
    void connectItem(const char *name, std::function<void()> handler) { registerCommand(name, std::move(handler)); }
    void checkItem(const char *name, bool checked);
    TProject *tabProject(int index) const;
    int projectTabCount() const;
    QRect workAreaScreenRect() const;
    void adaptToolWindowsToWorkArea(const TRectangle &newArea);
    // The main window's key decision; true when the key ran a command.
    bool IsShortCut(QKeyEvent *event);

    TFixedMainMenu *FMainMenu = nullptr; // owned by the window
    std::unique_ptr<TMainFormFileCommands> FFileCommands;
    QPointer<TmagnifyWindow> FCanvasWindow;
    QPointer<TAnimationWindow> FAnimationWindow;
    std::unique_ptr<TfullScreenMagnifyWindow> FFullScreenWindow;
    TAppEventHandler *FAppEventHandler = nullptr; // owned by the event queue
    std::vector<QAction *> FBrushTipItems;
    bool FFirstIdleDone = false;
    // Something happened that may have changed a project's stored settings.
    bool FStoredSettingsCheckDue = false;
    bool FTabHandlersDetached = false;
    bool FShownOnce = false;
    bool FOwnsVisualResources = false;
    QEvent *FLastFilteredEvent = nullptr;
    int FLastFilteredEventType = 0;
    QPointer<QWidget> FLastFilteredReceiver;
    QHash<QString, QMetaObject::Connection> FRegisteredCommands;
    QTimer *FIdleTimer = nullptr;
};

// The application's main window while it exists (none before it is made and after it went).
TMainForm *mainForm();
// Enables or disables the main window for input (the project saver blocks input while it writes);
// nothing without a main window.
void setMainFormDisabled(bool disabled);

// The main window's handler on the application event queue.
class TMainFormAppEventHandler : public TAppEventHandler {
public:
    explicit TMainFormAppEventHandler(TMainForm *form) : FForm(form) {}
    bool canProcess(TAppEvent &event) override;
    void process(TAppEvent &event) override;

private:
    TMainForm *FForm; // not owned
};
