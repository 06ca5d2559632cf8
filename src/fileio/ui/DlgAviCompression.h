#pragma once

#include "core/ui/BaseForm.h"
#include "fileio/AnimationFileAccessorAvi.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

// Chooses how an AVI file is compressed: uncompressed 24-bit frames or Motion JPEG with a quality.
class TDlgAviCompression : public TBaseForm {
    Q_OBJECT

public:
    explicit TDlgAviCompression(QWidget *parent = nullptr);

    // Shows the options in the controls, and takes them back.
    void setOptions(const TAVICompressOptions &options);
    TAVICompressOptions options() const;

    QLabel *LabelCodec;
    QComboBox *ComboCodec;
    QLabel *LabelQuality;
    QSpinBox *SpinEditQuality;
    QPushButton *OkBtn;
    QPushButton *BtnCancel;

private:
    void updateQualityState();
    TAVICompressOptions FOptions;
};

// Makes the dialog the AVI writer's; registered at UI start-up, removed before the windows go.
void registerAviCompressionOptionsDialog();
void unregisterAviCompressionOptionsDialog();
