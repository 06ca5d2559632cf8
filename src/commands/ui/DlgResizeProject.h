#pragma once

#include <array>
#include <cstdint>

#include "core/ui/BaseForm.h"
#include "image/Scaling.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLabel;
class QMenu;
class QAction;
class QPushButton;
class QRadioButton;
class QShowEvent;
class QSpinBox;
class QToolButton;
class TProject;

// Asks for a new canvas size (in pixels, or in whole tiles for a tile-map project) and how to get
// there: scaling the image data, or keeping the pixels at one of nine anchors. OK resizes the
// project through the processing utilities as one undo step; an unchanged size closes as Cancel.
class TDlgResizeProject : public TBaseForm {
    Q_OBJECT

public:
    explicit TDlgResizeProject(QWidget *parent = nullptr);
    ~TDlgResizeProject() override;

    QLabel *labelProjectWidth;
    QLabel *labelProjectHeight;
    QSpinBox *spinEditWidth;
    QSpinBox *spinEditHeight;
    QSpinBox *spinEditWidthPercent;
    QSpinBox *spinEditHeightPercent;
    QLabel *labelXabsolute;
    QLabel *labelYabsolute;
    QCheckBox *checkBoxAspectRatio;
    QRadioButton *radioScaleImage;
    QComboBox *ComboboxScaleMode;
    QComboBox *comboBoxResampleAlgorithm;
    QCheckBox *CheckBoxDither;
    QRadioButton *RadioReposition;
    QToolButton *btnTopLeft;
    QToolButton *btnTopCenter;
    QToolButton *btnTopRight;
    QToolButton *btnLeftCenter;
    QToolButton *btnCenter;
    QToolButton *btnRightCenter;
    QToolButton *btnBottomLeft;
    QToolButton *btnBottomCenter;
    QToolButton *btnBottomRight;
    QToolButton *btnAdjust;
    QMenu *popupMenuAdjustments;
    QAction *menuItemSetFrameSize;
    QAction *menuItemSetBrushSize;
    QAction *menuItemDouble;
    QAction *menuItemTriple;
    QAction *menuItemHalf;
    QAction *menuItemDivideByThree;
    QAction *menuItemAddBrushWidth;
    QAction *menuItemAddBrushHeight;
    QAction *menuItemAddFrameWidth;
    QAction *menuItemAddFrameHeight;
    QPushButton *btnOk;
    QPushButton *BitBtn2;

    // Set by the caller (borrowed).
    TProject *project = nullptr;
    // The results after OK.
    TScaling::TResizeMode resizeMode = TScaling::rsmSimpleScale;
    TSampleMode sampleMode = smNone;

    // The anchor button that is down, rsmTopLeft .. rsmBottomRight; rsmCenter when none is.
    TScaling::TResizeMode getRepositionMode() const;
    void setRepositionMode(TScaling::TResizeMode mode);
    void updateOkButton();
    void updatePercentages();

    // The spin edit the adjustment menu acts on: the one focused when the menu was opened (null:
    // none). Tests and the menu set it; the adjustments read it.
    QSpinBox *adjustmentTarget = nullptr;
    // Scales the chosen dimension by a factor as the adjustment menu's Double ... items do.
    void scaleDimension(double factor);

    void spinEditWidthChange();
    void spinEditHeightChange();
    void spinEditWidthPercentChange();
    void spinEditHeightPercentChange();
    void checkBoxAspectRatioClick();
    void ComboboxScaleModeChange(bool fromScaleMode);
    void btnAdjustClick();
    void btnOkClick();
    // After OK: whether the project was resized (false when the resize was refused).
    bool resized() const { return FResized; }

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormShow();
    void setSize(int64_t w, int64_t h);
    void setPixelSize(int64_t w, int64_t h);
    void setWidth(int64_t w);
    void setHeight(int64_t h);
    void addWidth(int64_t n);
    void addHeight(int64_t n);
    void updateAspectRatio();
    // The project's size in the dialog's units (pixels, or whole tiles).
    int64_t currentWidth() const;
    int64_t currentHeight() const;
    bool isTileMap() const;
    // The tile size of a tile-map project; 1 x 1 otherwise.
    int32_t tileWidth() const;
    int32_t tileHeight() const;
    void loadSettings();
    void storeSettings();

    std::array<QToolButton *, 9> FAnchorButtons{};
    QButtonGroup *FAnchorGroup = nullptr;
    double FAspectRatio = 1.0;
    bool FRestoring = false;
    bool FResized = false;
};

// Shows the resize dialog modally for the project. True after OK when the project was resized
// (the caller then rearranges the drawing areas and refreshes); false when cancelled, unchanged or
// refused.
bool showResizeProjectDialog(QWidget *parent, TProject *project);
