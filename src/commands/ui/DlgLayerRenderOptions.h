#pragma once

#include <QListWidget>
#include <QPoint>

#include <cstdint>
#include <memory>

#include "core/ui/BaseForm.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QScrollArea;
class TFrameEffectRendererOptions;
class TLayerEffectRenderer;
class TProject;
class TProjectLayer;

// The effect list: check boxes switch effects on and off, and an item dragged onto another moves
// its effect there. The drop is handed to the dialog, which moves the effect and the item together.
class TEffectCheckList : public QListWidget {
    Q_OBJECT
public:
    explicit TEffectCheckList(QWidget *parent = nullptr);
    // Where the last press happened, in list coordinates.
    QPoint dragStartPoint() const { return FDragStartPoint; }

signals:
    void effectDropped(QPoint dragStartPoint, QPoint dropPoint);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QPoint FDragStartPoint;
};

// Edits the effect list of one layer live: add, remove, switch on and off, reorder, and the option
// panel of the selected effect. OK records the whole change as one undo step; Cancel restores the
// layer's settings from when the dialog was initialised.
class TDlgLayerRenderOptions : public TBaseForm {
    Q_OBJECT
public:
    // A layer holds at most this many effects.
    static constexpr int32_t maxEffectCount = 10;

    explicit TDlgLayerRenderOptions(QWidget *parent = nullptr);
    ~TDlgLayerRenderOptions() override;

    // Must be called before showing.
    void initialize(TProject *project, TProjectLayer *layerEntry);

    void refillEffectList();
    // Shows the option panel of the effect at the item index (releases it outside the list).
    void showEffectSettings(int32_t index);
    // The drop of a drag that started at dragStartPoint (list coordinates).
    void effectListDragDrop(const QPoint &dragStartPoint, const QPoint &dropPoint);

    TEffectCheckList *checkListBoxEffects;
    QGroupBox *groupBoxEffectSettings;
    QScrollArea *settingsScrollbox;
    QLabel *labelNoEffectsYet;
    QComboBox *ComboBoxEffects;
    QPushButton *btnAdd;
    QPushButton *btnRemove;
    QPushButton *OKBtn;
    QPushButton *BtnCancel;

    TFrameEffectRendererOptions *currentSettingsFrame() const { return FCurrentSettingsFrame; }
    TLayerEffectRenderer *selectedRenderer() const { return FSelectedRenderer; }

public slots:
    void btnAddClick();
    void btnRemoveClick();
    void done(int r) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refillEffectList(TLayerEffectRenderer *previous, bool hadSelection);
    void releaseSettingsFrame();
    void effectCheckChanged();
    void updateAllViews();

    TProject *FProject = nullptr;
    TProjectLayer *FLayerEntry = nullptr;
    TFrameEffectRendererOptions *FCurrentSettingsFrame = nullptr; // owned through the scroll area
    std::unique_ptr<TProjectLayer> layerCopyFromStartup;
    TLayerEffectRenderer *FSelectedRenderer = nullptr;
    bool FFilling = false;
};
