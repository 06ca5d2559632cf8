#pragma once

#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/AppEventQueue.h"
#include "core/ui/ToolingForm.h"
#include "project/WaitingEdits.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTimer;
class QToolButton;
class TColorSwatch;
class TDlgLayers;
class TFrameLayerList;
class TProject;
class TProjectFreedSubscription;
class TProjectLayer;

// Hands the window the events it follows.
class TDlgLayersAppEventHandler : public TAppEventHandler {
public:
    explicit TDlgLayersAppEventHandler(TDlgLayers *dlgLayers) : FDlgLayers(dlgLayers) {}
    bool canProcess(TAppEvent &event) override;
    void process(TAppEvent &event) override;

private:
    TDlgLayers *FDlgLayers;
};

// The floating layers window: the rows of the current project's layer stack and the commands on
// layers, the blend mode and opacity of the selected layers, the background, the planes, the
// stencil, the alpha plane, the spare frame, the shared palette and the warnings.
class TDlgLayers : public TToolingForm, public IWaitingEditHolder {
    Q_OBJECT
public:
    explicit TDlgLayers(QWidget *parent = nullptr);
    ~TDlgLayers() override;

    // Shows the project, or nothing for null.
    void loadDataFromProject(TProject *project, bool focusActiveLayer);
    TProject *project() const { return FProject; }

    // The layer list's callbacks.
    // projectChanged: see TLayerSettingsChangedCallback.
    void onLayerSettingsChanged(TProjectLayer *layer, bool projectChanged = true);
    void onSelectedLayerChanged(TProjectLayer *layer);
    void onRenderingRequired();

    // An opacity changed in the field becomes a step a moment later: until then it waits.
    bool holdsWaitingEdit(const TProject &project) const override;
    void settleWaitingEdit(TProject *project) override;
    void handleAppEvent(TAppEvent &event);

    // Commands of the buttons, boxes and timers.
    void btnColorPlaneVisibilityClick();
    void btnAlphaPlaneVisibilityClick();
    void ComboBoxLayerEditSelectChange(int32_t index);
    void btnAlphaPlaneClick();
    void btnStencilClick();
    void btnSpareFrameClick();
    void btnGlobalPaletteClick();
    void btnLayerTransparencyClick();
    void BtnLoadProjectsClick();
    void BtnLightTableSettingsClick();
    void comboBoxBlendModeChange(int32_t index);
    void comboBoxBlendModeExit();
    void spinEditOpacityChange(int32_t value);
    void spinEditOpacityEnter();
    void timerFinalizeOpacityChangeTimer();
    void UpdateTimerTimer();
    void backgroundRadioClick(int32_t mode, bool fromUser);
    void ShapeBackgroundColorClick();
    void ShapeBackgroundColorIndexClick();
    void rebuildBlendModeList();
    void updateWarnings();
    void updateQuickSigns();
    // The snapshot of opacities an undo step will restore (layer id -> opacity).
    const QHash<QString, int32_t> &savedLayerOpacities() const { return FSavedLayerOpacities; }
    // Every action of the window, in the order they are made.
    const std::vector<QAction *> &layerActions() const { return FActions; }

    QTabWidget *pageControl;
    QWidget *tabSheetLayers;
    QWidget *tabSheetBackgroundSettings;
    QWidget *tabSheetWarning;
    // Null until the constructor made them: the base's event filtering starts earlier.
    QComboBox *comboBoxBlendMode = nullptr;
    QSpinBox *spinEditOpacity = nullptr;
    QToolButton *btnLayerTransparency;
    QToolButton *btnAlphaPlane;
    QToolButton *btnStencil;
    QToolButton *btnSpareFrame;
    QToolButton *btnGlobalPalette;
    QWidget *panelLayerList;
    TFrameLayerList *FFrameLayerList = nullptr;
    QToolButton *BtnAddLayer;
    QToolButton *btnAddImageLayer;
    QToolButton *btnDeleteLayer;
    QToolButton *BtnEdit;
    QToolButton *BtnLightTableSettings;
    QToolButton *btnColorPlaneVisibility;
    QToolButton *btnAlphaPlaneVisibility;
    QComboBox *ComboBoxLayerEditSelect;
    QRadioButton *RadioButtonBackgroundPattern;
    QRadioButton *RadioButtonBackgroundColor;
    QRadioButton *RadioButtonBackgroundColorIndex;
    TColorSwatch *ShapeBackgroundColor;
    QLabel *labelBackgroundColor;
    TColorSwatch *ShapeBackgroundColorIndex;
    QLabel *labelBackgroundColorIndex;
    QLabel *labelWarnings;
    QPushButton *BtnLoadProjects;
    QTimer *UpdateTimer;
    QTimer *timerFinalizeOpacityChange;
    QMenu *popupMenuLayerEntries;
    QMenu *popupMenuNewLayer;

    QAction *actionSelectAllLayers;
    QAction *actionSelectCurrentLayerOnly;
    QAction *actionSelectVisibleLayers;
    QAction *actionSelectLockedLayers;
    QAction *actionInvertLayerSelection;
    QAction *actionNewAnimationLayer;
    QAction *actionNewImageLayer;
    QAction *actionNewLayerGroup;
    QAction *actionEditLayer;
    QAction *actionDeleteLayer;
    QAction *actionDuplicateLayer;
    QAction *actionEditEffectSettings;
    QAction *actionFlattenEffects;
    QAction *actionMergeDown;
    QAction *actionMergeSelected;
    QAction *actionTurnIntoAnimation;
    QAction *actionTurnIntoImage;
    QAction *actionUngroupSelected;
    QAction *actionGroupSelected;

    // Sets the enabled states the context menus show (before they open).
    void updateActionStates();
    void loadShortcuts();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void FormClose() override;
    void FormActivate() override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    QAction *makeAction(const QString &caption, void (TDlgLayers::*handler)());
    void buildMenus();
    void setActionsActive(bool active);
    TProjectLayer *activeLayer() const;
    void armUpdateTimer();
    void refreshPlaneControls();
    void setBlendModeFromLayer(TProjectLayer *layer);
    void setOpacityFromLayer(TProjectLayer *layer);
    void takeOpacitySnapshot();
    bool opacityFieldInUse() const;
    void togglePlaneVisibility(bool alphaPlane);
    void postPlaneUpdate();
    void showBackgroundIndex();
    void scrollListBy(int32_t delta);

    void actionSelectAllLayersExecute();
    void actionSelectCurrentLayerOnlyExecute();
    void actionSelectVisibleLayersExecute();
    void actionSelectLockedLayersExecute();
    void actionInvertLayerSelectionExecute();
    void actionNewAnimationLayerExecute();
    void actionNewImageLayerExecute();
    void actionNewLayerGroupExecute();
    void actionEditLayerExecute();
    void actionDeleteLayerExecute();
    void actionDuplicateLayerExecute();
    void actionEditEffectSettingsExecute();
    void actionFlattenEffectsExecute();
    void actionMergeDownExecute();
    void actionMergeSelectedExecute();
    void actionTurnIntoAnimationExecute();
    void actionTurnIntoImageExecute();
    void actionUngroupSelectedExecute();
    void actionGroupSelectedExecute();

    TProject *FProject = nullptr;
    QHash<QString, int32_t> FSavedLayerOpacities;
    std::vector<QAction *> FActions;
    TAppEventHandler *FEventHandler = nullptr;
    // The list shows the layers of FProject: it is emptied when that project goes.
    std::unique_ptr<TProjectFreedSubscription> FProjectFreed;
    bool FUpdatingControls = false;
    // Wheel turns smaller than a notch (touchpads, fine wheels), in eighths of a degree, kept
    // until they add up to a pixel of scrolling.
    int32_t FWheelRemainder = 0;
    // Made once the window's controls exist.
    std::unique_ptr<TWaitingEditRegistration> FWaitingEditRegistration;
};

// The application's layers window; null while there is none.
TDlgLayers *dlgLayers();

// Told when the layers window is shown (true) or hidden (false), so that the main window can keep
// its menu check in step; empty removes it.
void setLayersWindowShownHook(std::function<void(bool shown)> hook);
