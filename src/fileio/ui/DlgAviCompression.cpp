#include "fileio/ui/DlgAviCompression.h"

#include "core/DialogService.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

TDlgAviCompression::TDlgAviCompression(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgAviCompression"));
    setBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("Video compression"));

    LabelCodec = new QLabel(QStringLiteral("Compression:"), this);
    LabelCodec->setObjectName(QStringLiteral("LabelCodec"));
    ComboCodec = new QComboBox(this);
    ComboCodec->setObjectName(QStringLiteral("ComboCodec"));
    ComboCodec->addItem(QStringLiteral("Uncompressed (24 bit)"), QVariant::fromValue(TAVICompressOptions::fccUncompressed));
    ComboCodec->addItem(QStringLiteral("Motion JPEG"), QVariant::fromValue(TAVICompressOptions::fccMotionJpeg));
    LabelQuality = new QLabel(QStringLiteral("Quality (%):"), this);
    LabelQuality->setObjectName(QStringLiteral("LabelQuality"));
    SpinEditQuality = new QSpinBox(this);
    SpinEditQuality->setObjectName(QStringLiteral("SpinEditQuality"));
    SpinEditQuality->setRange(1, 100);
    SpinEditQuality->setValue(90);
    connect(ComboCodec, &QComboBox::currentIndexChanged, this, [this] { updateQualityState(); });

    OkBtn = new QPushButton(QStringLiteral("OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setDefault(true);
    connect(OkBtn, &QPushButton::clicked, this, [this] { setModalResult(mrOk); });
    BtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    connect(BtnCancel, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });

    auto *form = new QFormLayout;
    form->addRow(LabelCodec, ComboCodec);
    form->addRow(LabelQuality, SpinEditQuality);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OkBtn);
    buttons->addWidget(BtnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    updateQualityState();
}

void TDlgAviCompression::setOptions(const TAVICompressOptions &options)
{
    FOptions = options;
    ComboCodec->setCurrentIndex(options.fccHandler == TAVICompressOptions::fccMotionJpeg ? 1 : 0);
    SpinEditQuality->setValue(std::clamp(int(options.dwQuality / 100), 1, 100));
    updateQualityState();
}

TAVICompressOptions TDlgAviCompression::options() const
{
    TAVICompressOptions result = FOptions;
    result.fccHandler = ComboCodec->currentData().toUInt();
    result.dwQuality = uint32_t(SpinEditQuality->value()) * 100;
    return result;
}

void TDlgAviCompression::updateQualityState()
{
    // Only the JPEG codec has a quality.
    const bool jpeg = ComboCodec->currentData().toUInt() == TAVICompressOptions::fccMotionJpeg;
    LabelQuality->setEnabled(jpeg);
    SpinEditQuality->setEnabled(jpeg);
}

void registerAviCompressionOptionsDialog()
{
    registerAviCompressionDialog([](TAVICompressOptions &options) {
        TDlgAviCompression dialog(applicationMainForm());
        dialog.setOptions(options);
        const int32_t result = dialog.exec();
        if (result == mrOk)
            options = dialog.options();
        return result;
    });
}

void unregisterAviCompressionOptionsDialog()
{
    registerAviCompressionDialog(nullptr);
}
