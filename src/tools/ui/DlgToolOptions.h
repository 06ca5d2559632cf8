#pragma once

#include "core/AppEventQueue.h"
#include "core/GlobalDefinitions.h"
#include "core/ui/ToolingForm.h"

#include <cstdint>
#include <functional>

class QLabel;
class QScrollArea;
class QTabBar;
class QToolButton;
class TFrameBrushPickup;
class TFrameContinuousPaintSettings;
class TFrameCropSettings;
class TFrameFillSettings;
class TFrameFourPointTransformation;
class TFrameLineSettings;
class TFrameLockGridSettings;
class TFrameMagicWandBrushPickup;
class TFrameMagicWandSelectionSettings;
class TFrameMagnifySettings;
class TFrameMouseControl;
class TFrameMoveLayerSettings;
class TFramePaintModeOptions;
class TFramePenTabletSettings;
class TFramePipette;
class TFramePolygonSelectionSettings;
class TFrameShapeSelectionSettings;
class TFrameSingleDotSpacing;
class TFrameSpraySettings;
class TFrameSymmetrySettings;
class TToolManager;

// The tool-options window: the option panel of the active tool or one of five panels of overall
// settings (paint mode, lock grid, symmetry, mouse wheel, pen tablet), chosen on the tab strip at
// its bottom, and a strip at its top that fixes or cancels a floating selection. It and its
// panels are created once and kept; hiding it only hides it.
class TDlgToolOptions : public TToolingForm {
    Q_OBJECT

public:
    enum TTab : int32_t { tabTool, tabPaintMode, tabLockGrid, tabSymmetry, tabControl, tabPen };
    // The window's own help topic, for panels without one of their own.
    static constexpr int32_t helpContext = 140;

    // toolManager: null for the application's tool manager.
    explicit TDlgToolOptions(QWidget *parent = nullptr, TToolManager *toolManager = nullptr);
    ~TDlgToolOptions() override;

    // The window height for the arranger's share: clamped to 150 .. 270.
    int32_t getPreferredHeight(int32_t precalculated) override;
    // The active tool's panel and option groups; shown at once when the tool tab is selected.
    void selectToolPanel(TToolIdentifier tool);
    void showTabPanel(int32_t tab);
    void showTab(int32_t tab);
    void detachCurrentPanel();
    void fitCurrentPanel();
    void updateFloatingSelectionPanel();

    // The control the scroll box hosts now (null at start), and the active tool's panel (null when
    // the tool has none).
    QWidget *currentSettingsElement() const { return FCurrentSettingsElement; }
    QWidget *activeToolSettingsElement() const { return FActiveToolSettingsElement; }
    // The panel a tab shows.
    QWidget *tabPanel(int32_t tab) const;
    // The help topic F1 opens: that of the panel shown, else the window's.
    int32_t activeHelpContext() const;

    QScrollArea *scrollBox;
    QLabel *panelNoToolOptionsAvailable;
    QTabBar *tabControlOverallEditSwitch;
    QWidget *panelFloatingSelection;
    QLabel *labelHeader;
    QToolButton *btnFixateFloatingSelection;
    QToolButton *btnCancelFloatingSelection;

    TFrameLockGridSettings *FFrameLockGridSettings;
    TFrameSymmetrySettings *FFrameSymmetrySettings;
    TFramePaintModeOptions *FFramePaintModeOptions;
    TFrameFourPointTransformation *FFrameFourPointTransformation;
    TFrameBrushPickup *FFrameBrushPickup;
    TFramePipette *FFramePipette;
    TFrameContinuousPaintSettings *FFrameContinuousPaintSettings;
    TFrameSpraySettings *FFrameSpraySettings;
    TFrameSingleDotSpacing *FFrameSingleDotSpacing;
    TFrameMagicWandBrushPickup *FFrameMagicWandBrushPickup;
    TFrameLineSettings *FFrameLineSettings;
    TFrameFillSettings *FFrameFillSettings;
    TFrameMouseControl *FFrameMouseControl;
    TFramePenTabletSettings *FFramePenTabletSettings;
    TFrameShapeSelectionSettings *FFrameShapeSelectionSettings;
    TFrameCropSettings *FFrameCropSettings;
    TFramePolygonSelectionSettings *FFramePolygonSelectionSettings;
    TFrameMagnifySettings *FFrameMagnifySettings;
    TFrameMagicWandSelectionSettings *FFrameMagicWandSelectionSettings;
    TFrameMoveLayerSettings *FFrameMoveLayerSettings;

public slots:
    void btnFixateFloatingSelectionClick();
    void btnCancelFloatingSelectionClick();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    TToolManager *toolManager() const;

    QWidget *FPanelStore; // keeps the panels that are not shown
    QWidget *FCurrentSettingsElement = nullptr;
    QWidget *FActiveToolSettingsElement = nullptr;
    TToolManager *FToolManager;
    TAppEventHandler *FHandler = nullptr;
};

// Follows the tool manager (tool changes and settings requests) and the floating selection.
class TDlgToolOptionsAppEventHandler : public TAppEventHandler {
public:
    explicit TDlgToolOptionsAppEventHandler(TDlgToolOptions *dialog) : FDialog(dialog) {}
    bool canProcess(TAppEvent &event) override;
    void process(TAppEvent &event) override;

private:
    TDlgToolOptions *FDialog;
};

// Shows and hides the tool-options window with the main window's "miShowToolOptions" item; the
// main window keeps the item's check mark through this hook (null: none).
using TToolOptionsVisibilityHook = std::function<void(bool visible)>;
void registerToolOptionsVisibilityHook(TToolOptionsVisibilityHook hook);
