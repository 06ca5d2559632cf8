/*
 * A modal dialog edits the compression options of an AVI file: the codec, its quality, the
 * key-frame interval and the data rate. The registered function at the end builds the dialog,
 * fills the codec list with setChoices, loads the caller's options with setOptions and, after OK,
 * reads them back with options(). The list and FChoices run in parallel, so the selected index
 * finds the codec, whose abilities decide which controls are enabled. FOptions keeps the options
 * as given, for the fields that have no control here.
 */
#include "fileio/ui/DlgAviCompression.h"

#include "core/DialogService.h"
#include "core/TextTable.h"
#include "platform/VideoCodec.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString text(const char *key)
{
    return getTextValue(QString::fromLatin1(key));
}

// Key-frame intervals and data rates the controls offer.
constexpr int maxKeyFrameInterval = 9999;
// Counted in units of 1024 bytes: the limit makes 1,024,000,000 bytes per second, which still fits
// the 32-bit field options() writes.
constexpr int maxKilobytesPerSecond = 1000000;

} // namespace

TDlgAviCompression::TDlgAviCompression(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgAviCompression"));
    setBorderStyle(bsDialog);
    setWindowTitle(text("STRING_CONST.DlgAviCompression.caption"));

    LabelCodec = new QLabel(text("STRING_CONST.DlgAviCompression.compressor"), this);
    LabelCodec->setObjectName(QStringLiteral("LabelCodec"));
    ComboCodec = new QComboBox(this);
    ComboCodec->setObjectName(QStringLiteral("ComboCodec"));
    LabelQuality = new QLabel(text("STRING_CONST.DlgAviCompression.quality"), this);
    LabelQuality->setObjectName(QStringLiteral("LabelQuality"));
    SpinEditQuality = new QSpinBox(this);
    SpinEditQuality->setObjectName(QStringLiteral("SpinEditQuality"));
    SpinEditQuality->setRange(0, 100);
    SpinEditQuality->setValue(90);

    CheckBoxKeyFrames = new QCheckBox(text("STRING_CONST.DlgAviCompression.keyFrameEvery"), this);
    CheckBoxKeyFrames->setObjectName(QStringLiteral("CheckBoxKeyFrames"));
    SpinEditKeyFrames = new QSpinBox(this);
    SpinEditKeyFrames->setObjectName(QStringLiteral("SpinEditKeyFrames"));
    SpinEditKeyFrames->setRange(1, maxKeyFrameInterval);
    SpinEditKeyFrames->setValue(15);
    LabelFrames = new QLabel(text("STRING_CONST.DlgAviCompression.frames"), this);
    LabelFrames->setObjectName(QStringLiteral("LabelFrames"));

    CheckBoxDataRate = new QCheckBox(text("STRING_CONST.DlgAviCompression.dataRate"), this);
    CheckBoxDataRate->setObjectName(QStringLiteral("CheckBoxDataRate"));
    SpinEditDataRate = new QSpinBox(this);
    SpinEditDataRate->setObjectName(QStringLiteral("SpinEditDataRate"));
    SpinEditDataRate->setRange(1, maxKilobytesPerSecond);
    SpinEditDataRate->setValue(300);
    LabelKilobytes = new QLabel(text("STRING_CONST.DlgAviCompression.kilobytesPerSecond"), this);
    LabelKilobytes->setObjectName(QStringLiteral("LabelKilobytes"));

    // The codec and both check boxes decide what is enabled, so a change to one of them refreshes
    // all the controls.
    connect(ComboCodec, &QComboBox::currentIndexChanged, this, [this] { updateControlStates(); });
    connect(CheckBoxKeyFrames, &QCheckBox::toggled, this, [this] { updateControlStates(); });
    connect(CheckBoxDataRate, &QCheckBox::toggled, this, [this] { updateControlStates(); });

    OkBtn = new QPushButton(QStringLiteral("OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setDefault(true);
    connect(OkBtn, &QPushButton::clicked, this, [this] { setModalResult(mrOk); });
    BtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    connect(BtnCancel, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });

    auto *keyFrames = new QHBoxLayout;
    keyFrames->addWidget(SpinEditKeyFrames);
    keyFrames->addWidget(LabelFrames);
    keyFrames->addStretch(1);
    auto *dataRate = new QHBoxLayout;
    dataRate->addWidget(SpinEditDataRate);
    dataRate->addWidget(LabelKilobytes);
    dataRate->addStretch(1);
    auto *form = new QFormLayout;
    form->addRow(LabelCodec, ComboCodec);
    form->addRow(LabelQuality, SpinEditQuality);
    form->addRow(CheckBoxKeyFrames, keyFrames);
    form->addRow(CheckBoxDataRate, dataRate);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OkBtn);
    buttons->addWidget(BtnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    // Gives the dialog a list before a caller sets one. It stands last because setChoices ends in
    // updateControlStates, which touches controls created above.
    setChoices(aviCompressionChoices(0, 0, 1));
}

// Replaces the codec list and selects its first entry, so an earlier selection is lost; setOptions
// has to follow, not precede it.
void TDlgAviCompression::setChoices(const std::vector<TVideoEncoderChoice> &choices)
{
    FChoices = choices;
    // Clearing and refilling the combo box moves its current index. Blocked signals keep
    // updateControlStates from running on a half-filled list; it is called once at the end
    // instead.
    const QSignalBlocker blocker(ComboCodec);
    ComboCodec->clear();
    for (const TVideoEncoderChoice &choice : FChoices) {
        const bool ours = choice.fourCC == TAVICompressOptions::fccUncompressed ||
                          choice.fourCC == TAVICompressOptions::fccMotionJpeg;
        // Entries are added in the order of FChoices, as currentChoice uses the combo index for
        // both. Codecs other than the two named above also show their code, which tells apart
        // entries with similar names.
        ComboCodec->addItem(ours ? choice.name : choice.name + QStringLiteral(" (") + fourCCText(choice.fourCC) +
                                                     QLatin1Char(')'));
    }
    ComboCodec->setCurrentIndex(FChoices.empty() ? -1 : 0);
    updateControlStates();
}

void TDlgAviCompression::setOptions(const TAVICompressOptions &options)
{
    FOptions = options;
    // 0 is uncompressed too; a code names the codec, under any of its codes ("XVID", "FMP4").
    const uint32_t handler = options.fccHandler == 0 ? TAVICompressOptions::fccUncompressed : options.fccHandler;
    // The first matching entry wins; a codec missing from the list falls back to the first entry.
    int index = 0;
    for (size_t i = 0; i < FChoices.size(); ++i)
        if (sameVideoCodec(FChoices[i].fourCC, handler)) {
            index = int(i);
            break;
        }
    ComboCodec->setCurrentIndex(FChoices.empty() ? -1 : index);
    // The option counts in hundredths of a percent, so 7550 shows as 75 and comes back as 7500.
    // Values above 10000 are no percentage and give 90.
    SpinEditQuality->setValue(options.dwQuality <= 10000 ? int(options.dwQuality / 100) : 90);
    // An interval counts only if its flag is set and the spin box can hold it. Otherwise the box
    // is unticked and the spin box keeps its previous number.
    const bool keyFrames = (options.dwFlags & TAVICompressOptions::AVICOMPRESSF_KEYFRAMES) &&
                           options.dwKeyFrameEvery >= 1 && options.dwKeyFrameEvery <= uint32_t(maxKeyFrameInterval);
    if (keyFrames)
        SpinEditKeyFrames->setValue(int(options.dwKeyFrameEvery));
    CheckBoxKeyFrames->setChecked(keyFrames);
    // Rounded down to whole kilobytes: 307200 bytes give 300, while 1000 bytes give 0 and leave
    // the data rate unticked.
    const uint32_t kilobytes = options.dwBytesPerSecond / 1024;
    const bool dataRate = (options.dwFlags & TAVICompressOptions::AVICOMPRESSF_DATARATE) && kilobytes >= 1 &&
                          kilobytes <= uint32_t(maxKilobytesPerSecond);
    if (dataRate)
        SpinEditDataRate->setValue(int(kilobytes));
    CheckBoxDataRate->setChecked(dataRate);
    // Needed although the signals are connected, since they stay silent when the index and the
    // ticks do not change.
    updateControlStates();
}

// Builds the result on the stored options, so fields without a control pass through. With no codec
// selected, the handler stays as it was given.
TAVICompressOptions TDlgAviCompression::options() const
{
    TAVICompressOptions result = FOptions;
    if (const TVideoEncoderChoice *choice = currentChoice())
        result.fccHandler = choice->fourCC;
    result.dwQuality = uint32_t(SpinEditQuality->value()) * 100;
    // The interval and the rate are written even when their boxes are unticked; the flags below
    // tell whether they apply.
    result.dwKeyFrameEvery = uint32_t(SpinEditKeyFrames->value());
    result.dwBytesPerSecond = uint32_t(SpinEditDataRate->value()) * 1024;
    // Of the old flags only the interleave one is carried over. The key-frame and data-rate flags
    // are set anew from the boxes, as a copied flag would survive its box being unticked.
    result.dwFlags = (FOptions.dwFlags & TAVICompressOptions::AVICOMPRESSF_INTERLEAVE) |
                     TAVICompressOptions::AVICOMPRESSF_VALID;
    if (CheckBoxKeyFrames->isChecked())
        result.dwFlags |= TAVICompressOptions::AVICOMPRESSF_KEYFRAMES;
    if (CheckBoxDataRate->isChecked())
        result.dwFlags |= TAVICompressOptions::AVICOMPRESSF_DATARATE;
    return result;
}

// Null when nothing is selected. The sign is tested before the cast, which would turn -1 into a
// huge index. The pointer leads into FChoices and holds only until the next setChoices.
const TVideoEncoderChoice *TDlgAviCompression::currentChoice() const
{
    const int index = ComboCodec->currentIndex();
    return index >= 0 && size_t(index) < FChoices.size() ? &FChoices[size_t(index)] : nullptr;
}

// Only enables and disables; numbers and ticks stay, so they are still there when the user returns
// to a codec that has them.
void TDlgAviCompression::updateControlStates()
{
    // Each codec shows the settings it has.
    const TVideoEncoderChoice *choice = currentChoice();
    const bool quality = choice && choice->quality;
    const bool keyFrames = choice && choice->keyFrames;
    const bool dataRate = choice && choice->dataRate;
    LabelQuality->setEnabled(quality);
    SpinEditQuality->setEnabled(quality);
    CheckBoxKeyFrames->setEnabled(keyFrames);
    // The number needs both a codec with key frames and a ticked box, while the box itself needs
    // only the codec. The data rate below follows the same rule.
    SpinEditKeyFrames->setEnabled(keyFrames && CheckBoxKeyFrames->isChecked());
    LabelFrames->setEnabled(keyFrames);
    CheckBoxDataRate->setEnabled(dataRate);
    SpinEditDataRate->setEnabled(dataRate && CheckBoxDataRate->isChecked());
    LabelKilobytes->setEnabled(dataRate);
}

void registerAviCompressionOptionsDialog()
{
    registerAviCompressionDialog([](TAVICompressOptions &options, const std::vector<TVideoEncoderChoice> &choices) {
        TDlgAviCompression dialog(applicationMainForm());
        // The choices go in first: setOptions searches them for the codec, and setChoices would
        // reset the selection.
        dialog.setChoices(choices);
        dialog.setOptions(options);
        const int32_t result = dialog.exec();
        // The caller's options change only on OK.
        if (result == mrOk)
            options = dialog.options();
        return result;
    });
}

void unregisterAviCompressionOptionsDialog()
{
    registerAviCompressionDialog(nullptr);
}
