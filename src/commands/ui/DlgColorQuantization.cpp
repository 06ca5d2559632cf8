/*
 * Asks for the settings of a colour reduction and writes them to a preset struct only when OK
 * accepts them. The constructor builds the controls with fixed defaults, and showing the dialog
 * loads them from the struct that targetPresets() picks, so the presets pointer and
 * showAlphaImportSetting have to be set before exec(). OK parses the colour count itself and
 * either stores the choices together or leaves everything untouched and the dialog open. The spin
 * box subclass works with the dialog's key handler: it lets numbers outside the range stay visible
 * and passes Enter up unprocessed.
 */
#include "commands/ui/DlgColorQuantization.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/DialogService.h"
#include "core/Preferences.h"
#include "tools/ui/DialogHooks.h"

namespace {

constexpr int32_t helpContextColorQuantization = 1;
// Both limits serve as the spin box's range and as the check in btnOkClick, so a number the box
// merely tolerates is still refused by OK.
constexpr int32_t minColors = 2;
constexpr int32_t maxColors = 256;

// Keeps a typed number outside the range as typed (instead of refusing the keystroke), so that
// OK can tell the user's number was not taken.
class TColorCountSpinBox : public QSpinBox {
public:
    using QSpinBox::QSpinBox;

protected:
    QValidator::State validate(QString &input, int &pos) const override
    {
        // With the range 2 to 256, typing 300 is Invalid for QSpinBox and the keystroke would be
        // dropped; it parses as a number, so it becomes Intermediate and stays. Text such as "abc"
        // does not parse and remains Invalid.
        const QValidator::State state = QSpinBox::validate(input, pos);
        if (state != QValidator::Invalid)
            return state;
        bool number = false;
        input.trimmed().toInt(&number);
        return number ? QValidator::Intermediate : state;
    }
    // Enter goes to the dialog's OK as typed: interpreting it first would replace a number
    // outside the range by a valid one.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // An ignored key event travels on to the parent widgets and so reaches the dialog's
            // keyPressEvent, which clicks OK.
            event->ignore();
            return;
        }
        QSpinBox::keyPressEvent(event);
    }
};

QRadioButton *makeRadio(QWidget *parent, const char *name, const QString &caption)
{
    auto *radio = new QRadioButton(caption, parent);
    radio->setObjectName(QString::fromLatin1(name));
    return radio;
}

} // namespace

TDlgColorQuantization::TDlgColorQuantization(QWidget *parent)
    : TBaseForm(parent, Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("DlgColorQuantization"));
    setBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("Color reduction"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);

    auto *countBox = new QGroupBox(QStringLiteral("Number of colors"), this);
    ReduceColSpin = new TColorCountSpinBox(countBox);
    ReduceColSpin->setObjectName(QStringLiteral("ReduceColSpin"));
    ReduceColSpin->setRange(minColors, maxColors);
    ReduceColSpin->setValue(8);
    auto *countLayout = new QHBoxLayout(countBox);
    countLayout->addWidget(ReduceColSpin);
    countLayout->addStretch(1);

    // Radio buttons exclude each other among siblings of one parent. Each pair therefore has its
    // own group box as parent; under a shared parent, choosing a method would clear the palette
    // choice.
    auto *paletteBox = new QGroupBox(QStringLiteral("Palette"), this);
    OptimizedPalette = makeRadio(paletteBox, "OptimizedPalette", QStringLiteral("Optimized palette"));
    CustomPalette = makeRadio(paletteBox, "CustomPalette", QStringLiteral("Current palette"));
    auto *paletteLayout = new QVBoxLayout(paletteBox);
    paletteLayout->addWidget(OptimizedPalette);
    paletteLayout->addWidget(CustomPalette);

    auto *methodBox = new QGroupBox(QStringLiteral("Method"), this);
    NearestColor = makeRadio(methodBox, "NearestColor", QStringLiteral("Nearest color"));
    ErrorDiffusion = makeRadio(methodBox, "ErrorDiffusion", QStringLiteral("Error diffusion"));
    auto *methodLayout = new QVBoxLayout(methodBox);
    methodLayout->addWidget(NearestColor);
    methodLayout->addWidget(ErrorDiffusion);

    checkBoxImportAlphaData = new QCheckBox(QStringLiteral("Import alpha data"), this);
    checkBoxImportAlphaData->setObjectName(QStringLiteral("checkBoxImportAlphaData"));

    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    connect(btnOk, &QPushButton::clicked, this, &TDlgColorQuantization::btnOkClick);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnCancel, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(countBox);
    layout->addWidget(paletteBox);
    layout->addWidget(methodBox);
    layout->addWidget(checkBoxImportAlphaData);
    layout->addLayout(buttons);
    // Ties the dialog to its size hint, so it also shrinks when FormShow hides the alpha box.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    addSpinEditTrackBar(ReduceColSpin);
}

TDlgColorQuantization::~TDlgColorQuantization()
{
    // Runs while the spin box still exists: child widgets are deleted later, in the QWidget base
    // destructor.
    removeSpinEditTrackBar(ReduceColSpin);
}

// Resolved at each call, by FormShow for reading and by btnOkClick for writing, so a struct given
// by the caller has to live until the dialog is closed.
TColorQuantizationPresets &TDlgColorQuantization::targetPresets() const
{
    return presets ? *presets : appPresets.colorQuantizationPresets;
}

void TDlgColorQuantization::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. Reloading then would discard what the user has entered.
    if (!event->spontaneous())
        FormShow();
}

void TDlgColorQuantization::FormShow()
{
    // A method other than cqmNearestColor shows as error diffusion, and a mode other than
    // pbmOptimized as the current palette; OK writes them back as cqmFloidSteinberg and pbmCustom.
    const TColorQuantizationPresets &p = targetPresets();
    (p.method == cqmNearestColor ? NearestColor : ErrorDiffusion)->setChecked(true);
    (p.paletteBuildMode == pbmOptimized ? OptimizedPalette : CustomPalette)->setChecked(true);
    // setValue clamps to the range, so a preset of 1 shows as 2, and OK then stores 2.
    ReduceColSpin->setValue(p.reduceNumColors);
    checkBoxImportAlphaData->setChecked(p.importAlphaData);
    // A hidden box still holds the loaded value, so OK writes that setting back unchanged.
    checkBoxImportAlphaData->setVisible(showAlphaImportSetting);
}

void TDlgColorQuantization::btnOkClick()
{
    bool number = false;
    // Reads the text because value() keeps the last acceptable number while the text is out of
    // range, which would hide the wrong entry.
    const int32_t count = ReduceColSpin->cleanText().trimmed().toInt(&number);
    if (!number || count < minColors || count > maxColors)
        return;
    // Reached only with a valid count, so a refused OK never leaves the presets half changed.
    TColorQuantizationPresets &p = targetPresets();
    p.method = NearestColor->isChecked() ? cqmNearestColor : cqmFloidSteinberg;
    p.paletteBuildMode = OptimizedPalette->isChecked() ? pbmOptimized : pbmCustom;
    p.reduceNumColors = count;
    p.importAlphaData = checkBoxImportAlphaData->isChecked();
    setModalResult(mrOk);
}

void TDlgColorQuantization::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter takes the same path as a mouse click, including the count check, and is consumed
        // here even if the button is disabled.
        if (btnOk->isEnabled())
            btnOk->click();
        return;
    }
    if (event->key() == Qt::Key_F1) {
        showHelpContext(helpContextColorQuantization);
        return;
    }
    TBaseForm::keyPressEvent(event);
}

bool executeColorQuantizationDialog(QWidget *owner, bool showAlphaImportSetting)
{
    // The presets pointer stays null here, which makes targetPresets() choose the program-wide
    // struct.
    TDlgColorQuantization dialog(owner);
    dialog.showAlphaImportSetting = showAlphaImportSetting;
    return dialog.exec() == mrOk;
}
