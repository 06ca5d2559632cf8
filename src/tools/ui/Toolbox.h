#pragma once

#include "core/AppEventQueue.h"
#include "core/GlobalDefinitions.h"
#include "core/ShortCut.h"

#include <QFont>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QButtonGroup;
class QFrame;
class QMenu;
class QScrollArea;
class QToolButton;
class TBitmapFont;
class TDelayedSubMenuHandler;
class TProject;
class TToolManager;

// --- services of windows further up ----------------------------------------------------------------
// The text-brush dialog and the main window's undo and redo are built above the toolbox; they
// register here. Until they do, the buttons that need them do nothing. The frame-range dialog is
// the program's own unless another one is registered.

// What the frame-range dialog is opened with, and (after OK) what the user chose. The defaults
// are the dialog's own.
struct TFrameRangeRequest {
    bool autoSelectRange = true;
    bool allowLayerSelectionChange = false;
    bool allowFrameRangeSelectionChange = true;
    bool preferCurrentFrame = false;
    TFrameLayerSelection layerSelection = flsUndefined;
    QString registryClassifier;
    int32_t firstFrame = 0;
    int32_t lastFrame = 0;
};
// Shows the dialog modally over owner; true on OK with the request's results filled in.
using TFrameRangeDialogHook = std::function<bool(QWidget *owner, TFrameRangeRequest &request)>;
void registerToolboxFrameRangeDialog(TFrameRangeDialogHook hook);

enum TAlignment : uint8_t; // image/BitmapFont.h

// What the text-brush dialog hands back after OK; the font (null: a system font) is borrowed from
// the dialog, which lives on.
struct TTextBrushRequest {
    QStringList memoInputText;
    // The memo's font (a system-font text is drawn in it) and its line alignment.
    QFont memoFont;
    TAlignment memoAlignment{};
    TBitmapFont *selectedBitmapFont = nullptr;
    bool remapBrushColors = false;
};
using TTextBrushDialogHook = std::function<bool(QWidget *owner, TTextBrushRequest &request)>;
void registerToolboxTextBrushDialog(TTextBrushDialogHook hook);

// The main window's undo and redo commands.
using TToolboxCommandHook = std::function<void()>;
void registerToolboxUndoRedo(TToolboxCommandHook undo, TToolboxCommandHook redo);

// --- the toolbox -----------------------------------------------------------------------------------

class TToolbox;

// Keeps the toolbox in step with the active tool, the current project and the shortcuts.
class TToolboxAppEventHandler : public TAppEventHandler {
public:
    explicit TToolboxAppEventHandler(TToolbox *toolbox) : FToolbox(toolbox) {}
    bool canProcess(TAppEvent &event) override;
    void process(TAppEvent &event) override;

private:
    TToolbox *FToolbox; // borrowed; the toolbox removes this handler before it goes
};

// The strip of tool buttons beside the canvas: tools picked directly or through six groups whose
// button shows the group's current member and opens a menu of the members after a held press;
// five toggles (snap grid, symmetry, fixed background, pixel selection, anti-aliasing); undo and
// redo; the text brush. UI thread only.
class TToolbox : public QWidget {
public:
    // One tool group: the button, its menu and the members in menu order.
    struct TToolGroupMember {
        QAction *item = nullptr;
        TToolIdentifier tool = tlUndefined;
        int icon = 0;
        const char *hintKey = "";
        const char *shortCutName = "";
        TShortCut shortCut = scNone; // filled by updateHints; used only to match keys
    };
    struct TToolGroup {
        QToolButton *button = nullptr;
        QMenu *menu = nullptr;
        std::vector<TToolGroupMember> members;
        bool rightPressRequestsSettings = true;
    };
    enum TToolGroupIndex : uint8_t {
        tgSelection,
        tgFreehandPaint,
        tgLine,
        tgRectangle,
        tgCircle,
        tgBrushPickup,
        toolGroupCount
    };

    // toolManager: borrowed; null means the application-wide one at the time of each use.
    explicit TToolbox(QWidget *parent = nullptr, TToolManager *toolManager = nullptr);
    ~TToolbox() override;

    // Finishes the set-up once: hints, the delayed sub-menus, the event handler, the paint mode.
    void initialize();

    void selectTool(TToolIdentifier newTool);
    void selectActiveSelectionTool(bool rotateIfSelected, TShortCut shortCut);
    void selectActiveFreePaintTool(bool rotateIfSelected, TShortCut shortCut);
    void selectActiveLineTool(bool rotateIfSelected, TShortCut shortCut);
    void selectActiveRectangleTool(bool rotateIfSelected, TShortCut shortCut);
    void selectActiveCircleTool(bool rotateIfSelected, TShortCut shortCut);
    void selectActiveBrushPickupTool(bool rotateIfSelected, TShortCut shortCut);
    void updateSelectedToolIndication(TToolIdentifier tool);
    // The toggles mirror the project (none: all up).
    using QWidget::update;
    void update(TProject *project);

    // Button handlers, also called by the main window (after it changed the button's state).
    void btnSnapGridClick();
    void btnSymmetryClick();
    void btnSelectionStateClick();
    void btnTextBrushMouseUp(Qt::MouseButton button);
    void toggleFixedBackground();
    void toggleAntiAliasing();
    void toggleSymmetryMode();
    void openClearRequester();
    void updateHints();

    // The group's current member (the checked item); tlUndefined when none is checked.
    TToolIdentifier currentGroupMember(TToolGroupIndex group) const;
    // The manager given at construction, else the application-wide one (may be null).
    TToolManager *usedToolManager() const;
    TToolGroup &toolGroup(TToolGroupIndex group) { return FToolGroups[group]; }
    TDelayedSubMenuHandler *delayedSubMenuHandler() const { return FDelayedSubMenuHandler.get(); }
    TAppEventHandler *appEventHandler() const { return FAppEventHandler; }

    // Components, named as the main window and the tests know them.
    QScrollArea *pageScroller = nullptr;
    QWidget *panelButtons = nullptr;
    QToolButton *btnMoveTool = nullptr;
    QToolButton *btnSelectionTools = nullptr;
    QToolButton *btnFreehandPaintTools = nullptr;
    QToolButton *btnLineTools = nullptr;
    QToolButton *btnRectangleTools = nullptr;
    QToolButton *btnCircleTools = nullptr;
    QToolButton *btnFillTool = nullptr;
    QToolButton *btnBrushPickTools = nullptr;
    QToolButton *btnTextBrush = nullptr;
    QToolButton *btnColorPickerTool = nullptr;
    QToolButton *btnCropTool = nullptr;
    QToolButton *btnMagnifyTool = nullptr;
    QToolButton *btnMoveCanvasTool = nullptr;
    QToolButton *btnSnapGrid = nullptr;
    QToolButton *btnSymmetry = nullptr;
    QToolButton *btnFixBackground = nullptr;
    QToolButton *btnSelectionState = nullptr;
    QToolButton *btnAntiAliasing = nullptr;
    QToolButton *btnUndo = nullptr;
    QToolButton *btnRedo = nullptr;
    QToolButton *btnClear = nullptr; // never shown: clearing is reached through openClearRequester
    QButtonGroup *toolButtonGroup = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QToolButton *addButton(const char *name, int icon, bool checkable);
    void createToolGroup(TToolGroupIndex group, QToolButton *button, const char *menuName,
                         std::vector<TToolGroupMember> members);
    void selectActiveGroupTool(TToolGroupIndex group, bool rotateIfSelected, TShortCut shortCut);
    void checkGroupItem(TToolGroup &group, int index);
    int checkedGroupItem(const TToolGroup &group) const;
    // Puts one tool button of the exclusive set down and the others up.
    void setToolButtonDown(QToolButton *button);
    void sendSettingsRequest();
    void sendToolEvent(uint8_t element);
    void setMagnifyViewToOneToOne();
    bool handleGroupButtonMouse(TToolGroup &group, QEvent *event);
    bool handleButtonMouse(QToolButton *button, QEvent *event);

    TToolManager *FToolManager;
    std::array<TToolGroup, toolGroupCount> FToolGroups;
    std::unique_ptr<TDelayedSubMenuHandler> FDelayedSubMenuHandler;
    TAppEventHandler *FAppEventHandler = nullptr; // owned by the application event queue
    TAppEventQueue *FAppEventQueue = nullptr;
};
