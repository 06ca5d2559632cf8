/*
 * Declares one panel class per tool or tool family, mostly built to one pattern: a constructor
 * that takes the parent widget, an initialize() override as a second step, and public pointers to
 * the panel's controls. Several panels add refresh or update methods, and some carry plain bool
 * members that say which optional controls a tool offers. Panels with a single check box derive
 * from TFrameSingleFlagSettings, which holds the bound flag and the update element for them. The
 * two event handler classes at the end take all their behaviour from TPanelAppEventHandler.
 */
#pragma once

#include "tools/ui/ToolOptionPanel.h"

#include <memory>

// Forward declarations are enough here because the panels hold these types by pointer. A source
// file that calls a control's methods or destroys one of these objects needs the full header.
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QAction;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;
class QToolButton;
class TLayerComboboxDriver;
class TPaintBox;
class TToolManager;
class THalftonePatternManager;

// The option panels of the crop, pick-up, pipette, painting, line, fill, selection, magnifier
// and move-layer tools. Each writes the global tool settings its tools read, at once.

// Crop: one button that selects the smallest visible area.
class TFrameCropSettings : public TFrameOptionPanel {
    Q_OBJECT
public:
    explicit TFrameCropSettings(QWidget *parent);
    // A step separate from construction, because a virtual call made in a base class constructor
    // would not reach this override.
    void initialize() override;
    void btnSelectMinimumClick();

    // The control pointers in these panels have no default value, so they are indeterminate until
    // the constructor assigns them, and nothing may read them before that.
    QPushButton *btnSelectMinimum;
    TToolManager *toolManager = nullptr; // null: the application's
};

class TFrameBrushPickup : public TFrameOptionPanel {
    Q_OBJECT
public:
    explicit TFrameBrushPickup(QWidget *parent);
    // Declared here so that it can be defined where TLayerComboboxDriver is a complete type. The
    // unique_ptr below cannot delete a type that is only forward-declared.
    ~TFrameBrushPickup() override;
    void initialize() override;
    void updateAllowedControls();
    void refresh();
    // Shows the warning when the new brush may get another palette.
    void warningCheck();

    // Both options start out unavailable. These are plain members, so assigning one runs no code
    // and changes nothing on screen by itself.
    bool autoCloseOptionAvailable = false;
    bool assignBrushHandleOptionAvailable = false;

    QComboBox *comboboxLayerSelection;
    QComboBox *comboBoxTransparentColorDetection;
    QSpinBox *spinEditFramesToGrab;
    QCheckBox *checkBoxAutoHandle;
    QCheckBox *checkBoxTrim;
    QCheckBox *checkBoxAutoClose;
    QCheckBox *checkBoxAnimBrushPickup;
    QWidget *panelAutoClose;
    QWidget *panelHandle;
    QLabel *imageWarning;
    QTimer *projectRefreshTimer;
    // Owned by the panel and destroyed with it. As a member it goes before the child widgets,
    // which the QWidget base destructor deletes later, so the driver's destructor can still find
    // the combo box alive.
    std::unique_ptr<TLayerComboboxDriver> layerComboboxDriver;
};

class TFrameMagicWandBrushPickup : public TFrameOptionPanel {
    Q_OBJECT
public:
    explicit TFrameMagicWandBrushPickup(QWidget *parent);
    void initialize() override;

    QRadioButton *radioButtonTolerance;
    QRadioButton *radioButtonBackgroundColor;
    QRadioButton *radioButtonTransparency;
    QSpinBox *spinEditTolerance;
    QCheckBox *checkBoxIsolated;
};

class TFramePipette : public TFrameOptionPanel {
    Q_OBJECT
public:
    explicit TFramePipette(QWidget *parent);
    void initialize() override;

    QComboBox *comboboxLayerSelection;
    QComboBox *comboBoxPickMode;
    QCheckBox *checkBoxPickOnce;
    QCheckBox *checkBoxDoubleClickToEditLayer;
};

class TFrameContinuousPaintSettings : public TFrameOptionPanel {
    Q_OBJECT
public:
    explicit TFrameContinuousPaintSettings(QWidget *parent);
    void initialize() override;
    void updateSettings();

    QCheckBox *checkBoxPixelPerfectDrawing;
    QCheckBox *checkBoxStampAnimBrush;
    QCheckBox *checkBoxAnimPainting;
};

class TFrameSingleDotSpacing : public TFrameOptionPanel {
    Q_OBJECT
public:
    explicit TFrameSingleDotSpacing(QWidget *parent);
    void initialize() override;
    void updateAnimBrushBoxes();

    QRadioButton *radioButtonDotSpace;
    QSpinBox *spinEditDotSpace;
    QRadioButton *radioButtonBrushSizeAligned;
    QCheckBox *checkBoxStampAnimBrush;
    QCheckBox *checkBoxAnimPainting;
};

class TFrameSpraySettings : public TFrameOptionPanel {
    Q_OBJECT
public:
    explicit TFrameSpraySettings(QWidget *parent);
    void initialize() override;
    void refresh();
    void AirbrushClick();

    QSpinBox *RadiusSpin;
    QSpinBox *PressureSpin;
    QRadioButton *Airbrush;
    QRadioButton *Pixelbrush;
    QCheckBox *checkBoxFlat;
};

class TFrameLineSettings : public TFrameOptionPanel {
    Q_OBJECT
public:
    explicit TFrameLineSettings(QWidget *parent);
    void initialize() override;
    void updateSettings();
    void updateAllowedControls();

    // These three start false and describe what the current tool permits, not what the user has
    // chosen. The chosen values belong to the check boxes and radio buttons below.
    bool allowExtendedEdit = false;
    bool allowEvenStepping = false;
    bool allowPixelPerfectDrawing = false;

    QRadioButton *Continous;
    QRadioButton *Every;
    QRadioButton *Total;
    QSpinBox *NSpinEdit;
    QCheckBox *checkBoxExtendedEditMode;
    QCheckBox *checkBoxPixelPerfectDrawing;
    QRadioButton *radioButtonShiftIsomentricLock;
    QRadioButton *radioButtonShiftEvenSegmentsLock;
    QWidget *panelExtendedEditMode;
    QWidget *panelPixelPerfectDrawing;
    QWidget *panelEvenStepping;

private:
    // Receives the radio button as an argument, so one handler can serve several buttons.
    void dotModeClick(QRadioButton *button);
};

class TFrameFillSettings : public TFrameOptionPanel {
    Q_OBJECT
public:
    // manager: the pattern dialog's manager (null: the application's).
    explicit TFrameFillSettings(QWidget *parent, THalftonePatternManager *manager = nullptr);
    void initialize() override;
    void refresh();
    void updateAllowedControls();
    void updateSpreadVisibility();
    void updateMismatchWarning();
    void sizePreview();
    // Draws the preview and asks for its paint.
    void renderPreview();
    void btnSelectHalftonePatternClick();
    void miUseBrushAsPatternClick();
    void openHalftonePatternPopupMenu(const QPoint &screenPos);

    // All five start false, so a tool that needs one of these has to switch it on for its panel.
    bool paintModeAvailable = false;
    bool floodFill = false;
    bool autoCloseOptionAvailable = false;
    bool extendedEditModeAvailable = false;
    bool stopOnVisibleLayersOptionAvailable = false;

    QComboBox *StyleCombo;
    QSpinBox *ToleranceSpin;
    QCheckBox *checkBoxIsolatedFill;
    QCheckBox *checkBoxStopOnVisibleLayers;
    QCheckBox *checkBoxAutoClose;
    QCheckBox *checkBoxExtendedEditMode;
    QCheckBox *checkBoxUseHalftone;
    TPaintBox *imageHaftonePattern;
    QToolButton *btnSelectHalftonePattern;
    QMenu *popupMenuHalftonePatterns;
    QAction *miUseBrushAsPattern;
    QSpinBox *spinEditHalftoneSpread;
    QLabel *labelCaptionSpread;
    QLabel *imagePatternMismatchWarning;
    QWidget *panelPaintMode;
    QWidget *panelTolerance;
    QWidget *panelIsolatedFill;
    QWidget *panelStopOnVisibleLayers;
    QWidget *panelAutoClose;
    QWidget *panelExtendedEditMode;
    QWidget *panelHalftonePattern;

    // Runs the pattern dialog modally; tests replace it. Answers the dialog's result.
    std::function<int32_t(class TDlgHalftonePatternManagement &)> showPatternDialog;

private:
    // Only draws the preview's picture: also what the preview's paint runs.
    void drawPreview();

    // A raw pointer. The class declares no destructor, so the manager is not deleted along with
    // the panel and has to live as long as the panel uses it.
    THalftonePatternManager *FManager;
};

// A panel of one check box bound to a flag of a tool-setting record, refreshed on one element.
class TFrameSingleFlagSettings : public TFrameOptionPanel {
    Q_OBJECT
public:
    // The flag is passed by address, so it must be a variable that outlives the panel, such as a
    // member of a global record.
    TFrameSingleFlagSettings(QWidget *parent, const QString &heading, const QString &checkBoxName,
                             const QString &caption, bool *setting, TUiUpdateElements element);
    void initialize() override;
    void updateSettings();

    // The four subclasses below add a pointer under their own name beside this one and no methods
    // besides a constructor, so the handling of the box stays in this class.
    QCheckBox *checkBox;

private:
    // Points at the setting itself rather than at a copy, so a change made elsewhere can be read
    // back through it.
    bool *FSetting;
    TUiUpdateElements FElement;
};

// Takes just the parent. The heading, caption, flag and update element have to be supplied in the
// constructor's call to the base class, which has no default constructor.
class TFrameShapeSelectionSettings : public TFrameSingleFlagSettings {
    Q_OBJECT
public:
    explicit TFrameShapeSelectionSettings(QWidget *parent);
    QCheckBox *checkBoxExtendedEditMode;
};

class TFramePolygonSelectionSettings : public TFrameSingleFlagSettings {
    Q_OBJECT
public:
    explicit TFramePolygonSelectionSettings(QWidget *parent);
    QCheckBox *checkBoxAutoClose;
};

class TFrameMagnifySettings : public TFrameSingleFlagSettings {
    Q_OBJECT
public:
    explicit TFrameMagnifySettings(QWidget *parent);
    QCheckBox *checkBoxRelativeZoom;
};

class TFrameMoveLayerSettings : public TFrameSingleFlagSettings {
    Q_OBJECT
public:
    explicit TFrameMoveLayerSettings(QWidget *parent);
    QCheckBox *checkBoxAutoSelectLayer;
};

class TFrameMagicWandSelectionSettings : public TFrameOptionPanel {
    Q_OBJECT
public:
    explicit TFrameMagicWandSelectionSettings(QWidget *parent);
    void initialize() override;
    void refresh();

    QSpinBox *spinEditTolerance;
    QCheckBox *checkBoxIsolated;
};

// Adds no behaviour, only a type of its own, so a handler of this panel can be told from others by
// class. The using line makes the base constructors available.
class TFrameFillSettingsAppEventHandler : public TPanelAppEventHandler {
    using TPanelAppEventHandler::TPanelAppEventHandler;
};
class TFrameMagicWandSelectionSettingsAppEventHandler : public TPanelAppEventHandler {
    using TPanelAppEventHandler::TPanelAppEventHandler;
};
