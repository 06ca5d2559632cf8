/*
 * Builds a small dialog that shows one text at a time and steps through a fixed list of them. The
 * constructor reads the texts once; FormShow then picks a random starting index, the button
 * handler moves that index on, and showTip puts the matching text on the label. When the dialog
 * ends, done copies the check box into the shared preference record.
 */
#include "shell/ui/DlgStartupTips.h"

#include "core/DialogService.h"
#include "core/Preferences.h"
#include "core/Random.h"
#include "core/TextTable.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

namespace {
// Both ends of the numbering count, so with one number left out the list has 51 - 1 = 50 keys.
constexpr int32_t lastTipNumber = 51;
constexpr int32_t withdrawnTipNumber = 32;
} // namespace

// A position equals the tip number minus one only up to the gap: index 30 holds tip31, index 31
// holds tip33.
QStringList startupTipKeys()
{
    QStringList keys;
    for (int32_t i = 1; i <= lastTipNumber; ++i)
        if (i != withdrawnTipNumber)
            keys.append(QStringLiteral("STRING_CONST.tips.tip") + QString::number(i));
    return keys;
}

TDlgStartupTips::TDlgStartupTips(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgStartupTips"));
    setBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("Tip of the day"));

    for (const QString &key : startupTipKeys())
        tips.append(getTextValue(key));

    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("PanelTip"));
    panel->setFrameShape(QFrame::StyledPanel);
    // Without the fill the panel would not paint the Window colour chosen below.
    panel->setAutoFillBackground(true);
    QPalette info = panel->palette();
    // The tooltip colours go into the window roles, which the labels inside inherit from the
    // panel.
    info.setColor(QPalette::Window, info.color(QPalette::ToolTipBase));
    info.setColor(QPalette::WindowText, info.color(QPalette::ToolTipText));
    panel->setPalette(info);
    auto *picture = new QLabel(panel);
    picture->setObjectName(QStringLiteral("ImageTip"));
    picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    picture->setAlignment(Qt::AlignTop);
    LabelText = new QLabel(panel);
    LabelText->setObjectName(QStringLiteral("LabelText"));
    LabelText->setWordWrap(true);
    LabelText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LabelText->setMinimumSize(320, 80);
    auto *panelLayout = new QHBoxLayout(panel);
    panelLayout->addWidget(picture);
    panelLayout->addWidget(LabelText, 1);

    CheckBoxShowAtStart = new QCheckBox(QStringLiteral("Show tips at start-up"), this);
    CheckBoxShowAtStart->setObjectName(QStringLiteral("CheckBoxShowAtStart"));
    // Starts checked without reading the preference, so closing the untouched dialog stores true.
    CheckBoxShowAtStart->setChecked(true);
    BtnNextTip = new QPushButton(QStringLiteral("Next tip"), this);
    BtnNextTip->setObjectName(QStringLiteral("BtnNextTip"));
    connect(BtnNextTip, &QPushButton::clicked, this, &TDlgStartupTips::BtnNextTipClick);
    CloseBtn = new QPushButton(QStringLiteral("Close"), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    CloseBtn->setDefault(true);
    connect(CloseBtn, &QPushButton::clicked, this, [this] { setModalResult(mrOk); });

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(CheckBoxShowAtStart);
    buttons->addStretch(1);
    buttons->addWidget(BtnNextTip);
    buttons->addWidget(CloseBtn);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(panel, 1);
    layout->addLayout(buttons);
}

TDlgStartupTips::~TDlgStartupTips() = default;

void TDlgStartupTips::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // Spontaneous show events come from the window system, for instance on restoring a minimised
    // window; they must not replace the tip being read.
    if (!event->spontaneous())
        FormShow();
}

void TDlgStartupTips::FormShow()
{
    tipIdx = random(int32_t(tips.size()));
    showTip();
}

void TDlgStartupTips::BtnNextTipClick()
{
    ++tipIdx;
    // With 50 tips, index 49 moves to 50 and wraps to 0. An empty list also ends at 0, which
    // showTip answers with an empty label.
    if (tipIdx >= tips.size())
        tipIdx = 0;
    showTip();
}

void TDlgStartupTips::showTip()
{
    LabelText->setText(tipIdx >= 0 && tipIdx < tips.size() ? tips.at(tipIdx) : QString());
}

void TDlgStartupTips::done(int result)
{
    // Written before the base class ends the dialog, so the record is up to date when exec
    // returns.
    preferences.showStartupTips = CheckBoxShowAtStart->isChecked();
    TBaseForm::done(result);
}

void showStartupTips(QWidget *parent)
{
    TDlgStartupTips dialog(parent);
    dialog.exec();
}
