/*
 * Loads the project's stereo drawing settings into the dialog's controls when it is shown and
 * writes them back to the processor when OK is pressed. Between those two points the edits live in
 * the spin boxes, the check box and FRulerColor, so Cancel has nothing to undo. The ruler colour
 * is edited in a second modal dialog whose result goes to the swatch first. Without a project or a
 * processor the dialog opens but neither loads nor stores.
 */
#include "commands/ui/DlgStereoDrawSettings.h"

#include "commands/ui/DlgSingleColorEdit.h"
#include "commands/ui/EffectRendererOptions.h"
#include "core/DialogService.h"
#include "painting/StereoDrawProcessor.h"
#include "project/Project.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Takes the colour word apart from the low byte up: 0xFF8000 gives red 0x00, green 0x80 and blue
// 0xFF, so QColor(0, 128, 255).
QColor platformColor(uint32_t color)
{
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

} // namespace

TDlgStereoDrawSettings::TDlgStereoDrawSettings(QWidget *owner, TProject *project) : TBaseForm(owner), FProject(project)
{
    setObjectName(QStringLiteral("DlgStereoDrawSettings"));
    setWindowTitle(tr("Stereo drawing settings"));
    setBorderStyle(bsToolWindow);
    resize(282, 154);

    auto *main = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    SpinEditStereoDrawingOffset = new QSpinBox(this);
    SpinEditStereoDrawingOffset->setObjectName(QStringLiteral("SpinEditStereoDrawingOffset"));
    SpinEditStereoDrawingOffset->setRange(0, 16384);
    SpinEditTwinOffsetDelta = new QSpinBox(this);
    SpinEditTwinOffsetDelta->setObjectName(QStringLiteral("SpinEditTwinOffsetDelta"));
    SpinEditTwinOffsetDelta->setRange(-32, 32);
    form->addRow(tr("Right image begins at:"), SpinEditStereoDrawingOffset);
    form->addRow(tr("Twin offset delta:"), SpinEditTwinOffsetDelta);
    auto *rulerRow = new QHBoxLayout;
    checkBoxShowOffsetRuler = new QCheckBox(tr("Show offset ruler"), this);
    checkBoxShowOffsetRuler->setObjectName(QStringLiteral("checkBoxShowOffsetRuler"));
    ShapeRulerColor = new TColorSwatch(this);
    ShapeRulerColor->setObjectName(QStringLiteral("ShapeRulerColor"));
    ShapeRulerColor->setFixedSize(15, 15);
    ShapeRulerColor->setAutoFillBackground(true);
    rulerRow->addWidget(checkBoxShowOffsetRuler);
    rulerRow->addStretch(1);
    rulerRow->addWidget(ShapeRulerColor);
    main->addLayout(form);
    main->addLayout(rulerRow);
    auto *buttons = new QHBoxLayout;
    OkBtn = new QPushButton(tr("OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setDefault(true);
    CancelBtn = new QPushButton(tr("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    buttons->addStretch(1);
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    main->addLayout(buttons);

    connect(ShapeRulerColor, &TColorSwatch::clicked, this, &TDlgStereoDrawSettings::ShapeRulerColorMouseUp);
    connect(OkBtn, &QPushButton::clicked, this, &TDlgStereoDrawSettings::OkBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });
}

TDlgStereoDrawSettings::~TDlgStereoDrawSettings() = default;

void TDlgStereoDrawSettings::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. Loading again at that point would overwrite edits that are not stored yet.
    if (event->spontaneous())
        return;
    loadPosition();
    getDataFromProject();
}

void TDlgStereoDrawSettings::getDataFromProject()
{
    TStereoDrawProcessor *processor = FProject ? FProject->stereoDrawProcessor() : nullptr;
    if (!processor)
        return;
    const TStereoDrawSettings &settings = processor->settings();
    // The boxes clamp a stored value outside their range (the delta keys have no limit).
    SpinEditStereoDrawingOffset->setValue(settings.baseOffset);
    SpinEditTwinOffsetDelta->setValue(settings.offsetDelta);
    setRulerColor(settings.rulerColor);
    checkBoxShowOffsetRuler->setChecked(settings.showRulers);
}

void TDlgStereoDrawSettings::setRulerColor(uint32_t color)
{
    // Drops the top byte, so that rulerColor() and the stored setting hold 24 bits: 0xFF0000FF
    // becomes 0x0000FF.
    FRulerColor = color & 0xFFFFFF;
    QPalette palette = ShapeRulerColor->palette();
    // The swatch fills its background automatically, so the Window role of its palette is the
    // colour it shows.
    palette.setColor(QPalette::Window, platformColor(FRulerColor));
    ShapeRulerColor->setPalette(palette);
}

void TDlgStereoDrawSettings::ShapeRulerColorMouseUp()
{
    // editColor blocks until its dialog closes and answers the colour it was given on Cancel, so
    // the result can be assigned without a check.
    setRulerColor(editColor(FRulerColor, QStringLiteral("colorEdit.picks.rulers")));
}

void TDlgStereoDrawSettings::storeSettings()
{
    TStereoDrawProcessor *processor = FProject ? FProject->stereoDrawProcessor() : nullptr;
    if (!processor)
        return;
    // A reference to the processor's own settings, so the assignments below take effect directly.
    // Fields without a control here are left untouched.
    TStereoDrawSettings &settings = processor->settings();
    settings.baseOffset = SpinEditStereoDrawingOffset->value();
    settings.offsetDelta = SpinEditTwinOffsetDelta->value();
    settings.showRulers = checkBoxShowOffsetRuler->isChecked();
    settings.rulerColor = FRulerColor;
}

void TDlgStereoDrawSettings::OkBtnClick()
{
    storeSettings();
    setModalResult(mrOk);
}

void TDlgStereoDrawSettings::keyPressEvent(QKeyEvent *event)
{
    // Return and the keypad's Enter press OK from whichever control passes the key on, and the
    // event ends here so that the base form does not handle it a second time.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OkBtn->click();
        return;
    }
    TBaseForm::keyPressEvent(event);
}

void TDlgStereoDrawSettings::done(int r)
{
    // Saved before the base class ends the dialog and whatever r is, so a cancelled dialog keeps
    // its new position too.
    savePosition();
    TBaseForm::done(r);
}
