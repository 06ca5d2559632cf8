#pragma once

#include "core/Point.h"
#include "core/Rectangle.h"
#include "core/ui/BaseForm.h"
#include "painting/DrawingFramework.h"
#include "project/GridSettings.h"

#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;
class QScreen;
class QSpinBox;
class TGridEntry;
class TGridSettings;
class TProject;
class TScreenBitmap;

// The colour editor the grid dialog opens on an entry's line colour: answers true with the new
// colour word (red in the low byte) in color when the user accepted. The palette windows register
// it; without one the colour cannot be edited.
using TGridColorEditor = std::function<bool(const QString &contextKey, uint32_t &color)>;
void setGridColorEditor(TGridColorEditor editor);

// The editor of a project's drawing grids: the list of entries with add, delete and reorder, the
// selected entry's settings, a live preview, a pattern taken from the current brush, saving as
// the user's defaults and handing the settings to other unsaved projects. Every edit acts on the
// project's own settings at once, so the canvas shows it live; Cancel puts back what was there
// when the dialog was shown. The dialog is also the view its preview is drawn for.
class TDlgDrawingGridSettings : public TBaseForm, public ICanvasViewInformation {
    Q_OBJECT

public:
    // The list holds at most this many entries.
    static constexpr int32_t maxGridCount = maxStoredGridCount;

    // The project edited (null: the current project).
    explicit TDlgDrawingGridSettings(QWidget *parent = nullptr, TProject *project = nullptr);
    ~TDlgDrawingGridSettings() override;

    // --- the preview's view
    using ICanvasViewInformation::isCursorCaptured;
    TRectangle getCanvasArea() const override { return previewArea(); }
    TRectangle getVisibleCanvasArea() const override { return previewArea(); }
    TRectangle getVisibleProjectArea() const override { return previewArea(); }
    TRectangle getViewPortCanvas() const override { return previewArea(); }
    TRectangle getViewPortProject() const override { return previewArea(); }
    float getScale() const override { return 4.0f; }
    TPoint getPixelSize() const override { return TPoint(1, 1); }
    QString getCanvasId() const override;
    bool isCursorCaptured(bool) const override { return false; }
    void captureCursor() override {}
    void releaseCursorCapture() override {}

    // The list line of an entry: the mode word and its size, then the colour as #RRGGBB.
    static QString getListLine(const TGridEntry &entry);
    // The entry at the list's selected index; null when none is selected.
    TGridEntry *selectedEntry() const;
    // Draws the preview and has every view show the project's grids.
    void renderPreview();
    // The window moved to a screen of another density, or its screen's density changed: while
    // shown, both pictures are cleared and drawn again and the controls filled again.
    void FormAfterMonitorDpiChanged();
    TScreenBitmap &screenBitmap() const { return *FScreenBitmap; }

    QListWidget *CheckListBoxLayers;
    QPushButton *btnAdd;
    QPushButton *btnDelete;
    QPushButton *btnUp;
    QPushButton *BtnDown;
    QLabel *imagePreview;
    QGroupBox *GroupBox1;
    QRadioButton *radioBoxGrid;
    QSpinBox *spinEditBoxGridWidth;
    QSpinBox *spinEditBoxGridHeight;
    QCheckBox *checkBoxHorizontalRule;
    QCheckBox *checkBoxVerticalRule;
    QPushButton *btnUseBrushSizeRules;
    QRadioButton *radioPatternGrid;
    QPushButton *btnGetPattern;
    QLabel *imagePattern;
    QLabel *GridColorShape;
    QSpinBox *spinEditZoomLimitStart;
    QSpinBox *spinEditZoomLimitEnd;
    QPushButton *btnSaveAsDefault;
    QCheckBox *CheckBoxUseAsGlobalDefault;
    QPushButton *OkBtn;
    QPushButton *Button2;

public slots:
    // Escape and closing the window cancel like Button2: every edit is taken back.
    void reject() override;

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Follows the density of the screen the window is on.
    void watchScreenDensity();

    TRectangle previewArea() const;
    TGridSettings *gridSettings() const;

    void FormShow();
    void fillList();
    void fillControls();
    void drawPatternPicture();
    void updateListLine();
    void selectIndex(int32_t index);

    void CheckListBoxLayersClick();
    void CheckListBoxLayersClickCheck(QListWidgetItem *item);
    void btnAddClick();
    void btnDeleteClick();
    void btnUpClick();
    void BtnDownClick();
    void radioBoxGridClick();
    void radioPatternGridClick();
    void checkBoxHorizontalRuleClick();
    void checkBoxVerticalRuleClick();
    void makeBoxGrid();
    void spinEditBoxGridWidthChange(int value);
    void spinEditBoxGridHeightChange(int value);
    void spinEditZoomLimitStartChange(int value);
    void spinEditZoomLimitEndChange(int value);
    void GridColorShapeMouseUp();
    void btnUseBrushSizeRulesClick();
    void btnGetPatternClick();
    void btnSaveAsDefaultClick();
    void OkBtnClick();
    void Button2Click();

    TProject *FProject;
    std::unique_ptr<TGridSettings> gridSettingsBackup;
    std::unique_ptr<TScreenBitmap> FScreenBitmap;
    bool skipCheckBoxUpdate = false;
    QPointer<QScreen> FWatchedScreen;
    QMetaObject::Connection FScreenDensityConnection;
};
