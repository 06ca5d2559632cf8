/*
 * Asks the user how merged colours are to be kept and connects that question to the layer merging
 * code. Registration installs an asker object; when the merging calls it, it runs the dialog
 * modally and hands the choice back through a reference. The dialog records the choice in its OK
 * handler, before the modal result ends it. The asker is owned here and the merging side gets a
 * plain pointer, so unregistering has to withdraw that pointer before the object goes.
 */
#include "project/ui/DlgAskLayerFlatteningOptions.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <memory>

#include "core/DialogService.h"

namespace {

class TQtLayerFlatteningOptionsAsker : public ILayerFlatteningOptionsAsker {
public:
    // A new dialog is built per question, so an earlier answer is not preselected. Unless the
    // dialog ends with OK, the result is false and selectedOption keeps the caller's value.
    bool askLayerFlatteningOption(TLayerFlatteningOption &selectedOption) override
    {
        TDlgAskLayerFlatteningOptions dialog(applicationMainForm());
        if (dialog.exec() != mrOk)
            return false;
        selectedOption = dialog.selectedOption;
        return true;
    }
};

// Owns the installed asker; null before registration and again after unregistration.
std::unique_ptr<TQtLayerFlatteningOptionsAsker> &installedAsker()
{
    static std::unique_ptr<TQtLayerFlatteningOptionsAsker> asker;
    return asker;
}

} // namespace

TDlgAskLayerFlatteningOptions::TDlgAskLayerFlatteningOptions(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgAskLayerFlatteningOptions"));
    setBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("Merge layers"));

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::StyledPanel);
    Bevel1->setFrameShadow(QFrame::Sunken);

    OkBtn = new QPushButton(QStringLiteral("OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setDefault(true);
    connect(OkBtn, &QPushButton::clicked, this, &TDlgAskLayerFlatteningOptions::OkBtnClick);

    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnCancel, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });

    // Both radio buttons are children of Bevel1, which makes Qt treat them as one exclusive group:
    // checking one unchecks the other. The OK handler therefore needs to look at only one of them.
    radioUseDestinationLayerPalette =
        new QRadioButton(QStringLiteral("Map the colours to the palette of the destination layer"), Bevel1);
    radioUseDestinationLayerPalette->setObjectName(QStringLiteral("radioUseDestinationLayerPalette"));
    // Matches the initial value of selectedOption, so the dialog starts with one choice made.
    radioUseDestinationLayerPalette->setChecked(true);

    radioUseOptimizedPalette =
        new QRadioButton(QStringLiteral("Create an optimised palette from the merged colours"), Bevel1);
    radioUseOptimizedPalette->setObjectName(QStringLiteral("radioUseOptimizedPalette"));

    Label1 = new QLabel(QStringLiteral("The merged layers hold colours that the palette of the destination layer "
                                       "may not have (different palettes, opacity, blend modes, alpha or "
                                       "effects). How should these colours be kept?"),
                        Bevel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);

    auto *bevelLayout = new QVBoxLayout(Bevel1);
    bevelLayout->addWidget(Label1);
    bevelLayout->addSpacing(6);
    bevelLayout->addWidget(radioUseDestinationLayerPalette);
    bevelLayout->addWidget(radioUseOptimizedPalette);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OkBtn);
    buttons->addWidget(btnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Bevel1);
    layout->addLayout(buttons);
    setMinimumWidth(420);
}

void TDlgAskLayerFlatteningOptions::OkBtnClick()
{
    selectedOption =
        radioUseDestinationLayerPalette->isChecked() ? lfoUseDestinationLayerPalette : lfoUseOptimizedPalette;
    setModalResult(mrOk);
}

void registerLayerFlatteningOptionsDialog()
{
    installedAsker() = std::make_unique<TQtLayerFlatteningOptionsAsker>();
    setLayerFlatteningOptionsAsker(installedAsker().get());
}

void unregisterLayerFlatteningOptionsDialog()
{
    // Withdraws the pointer only while it is still the one installed here; an asker set by other
    // code since then stays in place.
    if (layerFlatteningOptionsAsker() == installedAsker().get())
        setLayerFlatteningOptionsAsker(nullptr);
    installedAsker().reset();
}
