#pragma once

#include "commands/LayerMerging.h"
#include "core/ui/BaseForm.h"

class QFrame;
class QLabel;
class QPushButton;
class QRadioButton;

// Asks how to treat the colours that merged layers bring and the destination palette lacks:
// map them to the destination layer's palette, or build an optimised palette.
class TDlgAskLayerFlatteningOptions : public TBaseForm {
    Q_OBJECT

public:
    explicit TDlgAskLayerFlatteningOptions(QWidget *parent = nullptr);

    QFrame *Bevel1;
    QPushButton *OkBtn;
    QPushButton *btnCancel;
    QRadioButton *radioUseDestinationLayerPalette;
    QRadioButton *radioUseOptimizedPalette;
    QLabel *Label1;

    // Set when OK is clicked.
    TLayerFlatteningOption selectedOption = lfoUseDestinationLayerPalette;

private slots:
    void OkBtnClick();
};

// Lets the layer merging ask through the dialog; registered at UI start-up, removed before the
// windows go.
void registerLayerFlatteningOptionsDialog();
void unregisterLayerFlatteningOptionsDialog();
