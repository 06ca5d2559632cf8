#pragma once

#include "core/ui/BaseForm.h"
#include "fileio/AnimationFileAccessorAvi.h"

#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

// Chooses how an AVI file is compressed: uncompressed frames, Motion JPEG or one of the installed
// codecs, with the quality, the key-frame interval and the data rate where the codec has them.
class TDlgAviCompression : public TBaseForm {
    Q_OBJECT

public:
    explicit TDlgAviCompression(QWidget *parent = nullptr);

    // The codecs offered, in order.
    void setChoices(const std::vector<TVideoEncoderChoice> &choices);
    // Shows the options in the controls (a codec not offered shows the first choice), and takes
    // them back.
    void setOptions(const TAVICompressOptions &options);
    TAVICompressOptions options() const;

    QLabel *LabelCodec;
    QComboBox *ComboCodec;
    QLabel *LabelQuality;
    QSpinBox *SpinEditQuality;
    QCheckBox *CheckBoxKeyFrames;
    QSpinBox *SpinEditKeyFrames;
    QLabel *LabelFrames;
    QCheckBox *CheckBoxDataRate;
    QSpinBox *SpinEditDataRate;
    QLabel *LabelKilobytes;
    QPushButton *OkBtn;
    QPushButton *BtnCancel;

private:
    void updateControlStates();
    const TVideoEncoderChoice *currentChoice() const;
    std::vector<TVideoEncoderChoice> FChoices;
    TAVICompressOptions FOptions;
};

// Makes the dialog the AVI writer's; registered at UI start-up, removed before the windows go.
void registerAviCompressionOptionsDialog();
void unregisterAviCompressionOptionsDialog();
