#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QPoint>
#include <QString>

#include "core/ShiftState.h"
#include "core/ShortCut.h"
#include "core/ui/ToolingForm.h"

class QAction;
class QActionGroup;
class QMenu;
class QMimeData;
class QScrollArea;
class QTabBar;
class QTimer;
class TAppEvent;
class TAppEventHandler;
class TBitmapBrush;
class TBrushContainer;
class TBrushContainerImageSlot;
class TItemSelection;
class TMainForm;
class TProject;
class TProjectFreedSubscription;

// How the window reaches the main window and the colour editor, both above it.
struct TBrushContainerHostHooks {
    // The key of the main window's item of that name; scNone when there is none.
    std::function<TShortCut(const char *itemName)> shortCutOfItem;
    // The keys the active tool window handles itself (empty: none).
    std::function<void(const std::vector<TShortCut> &shortcuts)> setWindowSpecificShortcuts;
    // The window was shown (true) or hidden: the main window's show item follows.
    std::function<void(bool shown)> shownChanged;
    // Edits a colour word (red in the low byte); true with color set after OK.
    std::function<bool(uint32_t &color)> editColor;
};
void setBrushContainerHostHooks(TBrushContainerHostHooks hooks);

// The floating window over a brush container (the current project's or the program-wide one):
// a grid of slots with brush thumbnails. A click takes a slot's brush as the current brush;
// slots are added, overwritten, swapped, dragged (move, Alt copies), copied and pasted through
// the frame clipboard, deleted, and the container is loaded and saved as a ".brc" file.
class TDlgBrushContainer : public TToolingForm {
    Q_OBJECT

public:
    static constexpr int32_t slotCount = 255;
    // The drag carries this type: the window's own token and the dragged slot.
    static const char *const slotMimeType;

    explicit TDlgBrushContainer(QWidget *parent = nullptr);
    ~TDlgBrushContainer() override;

    // --- controls
    QTabBar *TabControlBrushContainerSelection = nullptr;
    QScrollArea *scrollBox = nullptr;
    QWidget *scrollBoxContent = nullptr;
    QMenu *PopupMenuExtra = nullptr;
    QAction *miLoad = nullptr;
    QAction *miSave = nullptr;
    QAction *miSaveAs = nullptr;
    QAction *miInsert = nullptr;
    QAction *miDelete = nullptr;
    QAction *miCopy = nullptr;
    QAction *miCut = nullptr;
    QAction *miPaste = nullptr;
    QAction *Pasteoverwrite1 = nullptr;
    QMenu *Background1 = nullptr;
    QAction *miUseTansparencyPattern = nullptr;
    QAction *miProjectBackgroundColor = nullptr;
    QAction *miUseBackgoundColor = nullptr;
    QAction *miDefineColor = nullptr;
    QMenu *Size1 = nullptr;
    QAction *miAutoSize = nullptr;
    QAction *miSmallSize = nullptr;
    QAction *miMediumSize = nullptr;
    QAction *miLargeSize = nullptr;
    QAction *miAutoZoom = nullptr;
    QAction *miClear = nullptr;
    QAction *actionInsert = nullptr;
    QAction *actionDelete = nullptr;
    QAction *ActionCopy = nullptr;
    QAction *ActionCut = nullptr;
    QAction *ActionPaste = nullptr;
    QAction *ActionOverwrite = nullptr;
    QTimer *dragScrollTimer = nullptr;

    // --- state
    std::vector<std::unique_ptr<TBrushContainerImageSlot>> imageSlots;
    TBrushContainer *brushContainer = nullptr;
    int32_t latestSelectedBrush = 0;
    int32_t slotColumns = 1;
    std::unique_ptr<TItemSelection> itemSelection;

    // --- interface
    void loadBrushContainerData();
    void cycleSelectedBrush(int32_t delta);
    bool hasUnsavedChanges() const;
    int32_t slotSize() const { return FSlotSize; }
    // The project whose container is shown; null for the program-wide one.
    TProject *shownProject() const { return FShownProject; }

    // --- layout
    bool applySizeMode();
    void updateSlot(int32_t index, bool force);
    void refreshAllSlots(bool force);
    void positionSlot(int32_t index, bool keepScroll);
    void arrangeSlots();
    void applyDisplaySettings();
    // 0 without a current project; else the layer stack's background as 0x00RRGGBB.
    static uint32_t projectBackgroundColor();

    // --- operations
    void selectBrush(int32_t index);
    void storeCurrentBrush(int32_t index, bool ask);
    void swapCurrentBrush(int32_t index);
    void insertBrushIntoContainer(const TBitmapBrush &brush, bool afterFocused);
    void deleteSlot(int32_t index);
    void slotDragDrop(int32_t targetIndex);
    void pasteBrushes(bool insert);
    void actionInsertExecute();
    void actionDeleteExecute();
    void ActionCopyExecute();
    void ActionCutExecute();
    // The brushes of the selected slots, in slot order (the empty slot has none).
    std::vector<const TBitmapBrush *> selectedBrushes() const;
    void PopupMenuExtraPopup();
    void BtnClearAllClick();
    void BtnLoadClick();
    void BtnSaveClick();
    void miSaveAsClick();
    void miUseTansparencyPatternClick();
    void miUseIndividualColorClick();
    void miProjectBackgroundColorClick();
    void miDefineColorClick();
    void miSmallSizeClick();
    void miMediumSizeClick();
    void miLargeSizeClick();
    void miAutoSizeClick();
    void miAutoZoomClick();

    // Runs the drag of a slot with the data given (QDrag by default; its own event loop needs a
    // real pointer, so tests replace it and deliver the drop themselves).
    std::function<void(QWidget *source, QMimeData *data)> dragRunner;

protected:
    void FormActivate() override;
    void FormDeactivate() override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class TBrushContainerEventHandler;
    bool canProcessAppEvent(TAppEvent &event);
    void processAppEvent(TAppEvent &event);

    QAction *makeAction(const char *name, const QString &caption, const QKeySequence &key,
                        void (TDlgBrushContainer::*handler)());
    QAction *makeMenuItem(QMenu *menu, const char *name, const QString &caption,
                          void (TDlgBrushContainer::*handler)(), bool checkable);
    // The slot a watched widget belongs to; -1 for other widgets and hidden slots.
    int32_t slotIndexOf(QObject *watched) const;
    bool slotMouseDown(int32_t index, QMouseEvent *event);
    bool slotMouseMove(int32_t index, QMouseEvent *event);
    bool slotMouseUp(int32_t index, QObject *watched, QMouseEvent *event);
    bool slotDragOver(QObject *watched, QEvent *event);
    void startSlotDrag(int32_t index);
    bool acceptsDrag(const QMimeData *data) const;
    void scrollBoxVerticalScroll(int value);
    void scrollBy(int32_t delta);
    void selectSingleSlot(int32_t index);
    void syncSlotStates();
    void removeBrushEntry(int32_t index);
    // Reordering and clearing leave the container's flag alone; the program-wide container then
    // still has to be offered for saving on exit.
    void markProgramContainerChanged();
    void markProjectChanged();
    // Shows the container that should be shown now when another one is (a project closed or
    // switched meanwhile).
    void ensureContainer();
    void projectFreed(TProject &project);
    TBrushContainer *containerToShow(TProject **project) const;
    bool askOverwrite();
    bool saveContainerAs();
    void updateMenuChecks();
    void setSizeMode(uint8_t mode);
    void setBackgroundType(uint8_t type);
    void updateWindowShortcuts(bool active);

    TProject *FShownProject = nullptr;
    QPoint FMouseStartDrag{-1, -1};
    TShiftState FDragShiftState;
    bool FDragScrollGranted = false;
    bool FCtrlHoldOnMouseDown = false;
    int32_t FSlotSize = 0;
    QString FDragToken;
    TAppEventHandler *FEventHandler = nullptr;
    // The shown container may be a project's: the window lets go of it when that project goes.
    std::unique_ptr<TProjectFreedSubscription> FProjectFreed;
};

// The window while it exists (null before installBrushContainerWindow and after it is gone).
TDlgBrushContainer *brushContainerWindow();
// Loads a ".brc" file into the program-wide container (home screen, last session); an error text
// or "". The window shows the result when it shows that container.
QString loadBrushContainerFile(const QString &fileName);
// Loads an emergency backup of the program-wide container's brushes the same way; the container
// then carries its own file name again and counts as changed.
QString loadBrushContainerBackup(const QString &fileName, const QString &ownFileName);
// At closing: when the program-wide container has unsaved changes, asks whether to save it
// (Yes, No, Cancel) and saves it through the save dialog on Yes; errors are shown. No and Cancel
// go on without saving.
void askSaveModifiedBrushContainer();
// The file the program-wide container was last loaded from or saved to; "" when none.
QString globalBrushContainerFileName();
// Creates the window (owned by the main window) at start-up and links it to the main window:
// window-specific shortcuts, the show item's check mark and the colour editor. The window itself
// takes the canvas wheel's brush selection while it exists.
void installBrushContainerWindow(TMainForm &form);
