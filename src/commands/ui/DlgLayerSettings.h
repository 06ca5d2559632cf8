#pragma once

#include <cstdint>
#include <memory>

#include "core/ui/BaseForm.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class QWidget;
class TColorSwatch;
class TProject;
class TProjectLayer;

// Edits the name, opacity and transparent colour of one layer live, so that the canvas shows every
// change at once; OK records the whole change as one undo step, Cancel restores the layer.
class TDlgLayerSettings : public TBaseForm {
    Q_OBJECT
public:
    explicit TDlgLayerSettings(QWidget *parent = nullptr);
    ~TDlgLayerSettings() override;

    // The layer edited, set by the opener before showing (not owned). The project is the current
    // one unless the opener gives another.
    TProjectLayer *layer = nullptr;
    TProject *project = nullptr;

    QLineEdit *editLayerName;
    QSpinBox *SpinEditOpacity;
    QWidget *panelTransparentColor;
    TColorSwatch *ShapeTransparentColor;
    QLabel *labelTransparentColorIndex;
    QPushButton *BtnGuess;
    QPushButton *BtnOpaque;
    QPushButton *OKBtn;
    QPushButton *BtnCancel;
    QTimer *UpdateTimer;

    const TProjectLayer *startupCopy() const { return layerCopyFromStartup.get(); }

public slots:
    void ShapeTransparentColorClick();
    void BtnGuessClick();
    void BtnOpaqueClick();
    void UpdateTimerTimer();
    void done(int r) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    TProject *targetProject() const;
    void showTransparentColor();
    void armUpdateTimer();
    void recordOk();

    std::unique_ptr<TProjectLayer> layerCopyFromStartup;
};
