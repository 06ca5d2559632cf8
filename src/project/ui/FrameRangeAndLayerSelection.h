#pragma once

#include <QFrame>

#include <cstdint>

#include "core/GlobalDefinitions.h"
#include "core/ui/BaseForm.h"

class QComboBox;
class QKeyEvent;
class QLabel;
class QPushButton;
class QSpinBox;
class TProject;

// The option panel by which dialogs let the user choose a run of frames (two spin edits and three
// buttons that fill them) and a layer selection. The owner sets the fields, calls initialize()
// when it is shown and finalize() when it is confirmed, then reads firstFrame, lastFrame and
// layerSelection().
class TFrameRangeAndLayerSelection : public QFrame {
    Q_OBJECT

public:
    explicit TFrameRangeAndLayerSelection(QWidget *parent = nullptr);

    QLabel *Label1;
    QSpinBox *FirstFrameSpin;
    QSpinBox *LastFrameSpin;
    QPushButton *btnAll;
    QPushButton *btnRange;
    QPushButton *btnCurrent;
    QComboBox *comboboxLayerSelection;

    // The project whose frames are offered; null means the current project.
    TProject *project = nullptr;
    bool allowLayerSelectionChange = true;
    int32_t firstFrame = 0; // in: a preset (0: none); out: the chosen first frame
    int32_t lastFrame = 0;
    bool autoSelectRange = true;
    bool allowFrameRangeSelectionChange = true;
    bool preferCurrentFrame = false;
    bool displayLayerSelection = true;

    TFrameLayerSelection layerSelection() const { return FLayerSelection; }
    void setLayerSelection(TFrameLayerSelection value) { FLayerSelection = value; }

    void initialize();
    void finalize();
    void selectTimelineRange();

private slots:
    void btnAllClick();
    void btnRangeClick();
    void btnCurrentClick();
    void comboboxLayerSelectionChange();

private:
    TProject *targetProject() const;
    void setRange(int32_t first, int32_t last);

    TFrameLayerSelection FLayerSelection = flsAll;
};

// The plain modal dialog around the panel, opened by the frame commands. With a registry
// classifier the control states are remembered per use ("Dialogs\TDlgFrameRange-<classifier>").
class TDlgFrameRange : public TBaseForm {
    Q_OBJECT

public:
    explicit TDlgFrameRange(QWidget *parent = nullptr);

    TFrameRangeAndLayerSelection *frameRangeAndLayerSelection;
    QFrame *panelButtons;
    QPushButton *OKBtn;
    QPushButton *BitBtn2;

    bool autoSelectRange = true;
    int32_t firstFrame = 0;
    int32_t lastFrame = 0;
    TFrameLayerSelection layerSelection = flsUndefined; // flsUndefined: keep the panel's
    bool allowLayerSelectionChange = false;
    bool allowFrameRangeSelectionChange = true;
    bool preferCurrentFrame = false;
    QString registryClassifier;
    TProject *project = nullptr; // null: the current project

    // Confirms at once, without showing, when there is nothing to choose (one frame, and one layer
    // or no layer choice); else shows the dialog modally. Answers the modal result.
    int ShowModal();

public slots:
    void OKBtnClick();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormShow();
    TProject *targetProject() const;
};
