/*
 * Edits a project's light table settings live in a modal dialog: a column of button and opacity
 * slider for the active frame and for each distance before and after it, plus colours and options.
 * The handlers write straight into the project's settings record and then ask for a delayed
 * redraw, so the views follow while the dialog is open. A copy of the record, taken when the
 * dialog is shown, is written back unless the dialog ends with mrOk. Refreshing the controls from
 * the record raises FSettingControls, which keeps the resulting signals from being taken for user
 * edits. The project and the drawing framework must be set before the dialog is shown.
 */
#include "commands/ui/DlgLightTableSettings.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "commands/CommandEvents.h"
#include "commands/ui/EffectRendererOptions.h"
#include "core/DialogService.h"
#include "core/ui/UiUtils.h"
#include "painting/DrawingFramework.h"
#include "project/Project.h"

// Points to a dialog on the stack of showLightTableSettingsDialog, so it is non-null just while
// exec() runs there. Nobody may delete it or keep it beyond that.
TDlgLightTableSettings *openLightTableSettingsDialog = nullptr;

namespace {

// Settings keep colours as 0x00BBGGRR, the swatches and choosers as 0x00RRGGBB.
uint32_t swapRedBlue(uint32_t color)
{
    return ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
}

} // namespace

TDlgLightTableSettings::TDlgLightTableSettings(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgLightTableSettings"));
    setWindowTitle(tr("Light table"));
    setBorderStyle(bsToolWindow);
    resize(462, 242);

    auto *main = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    CheckBoxBackwardColor = new QCheckBox(tr("Colour"), this);
    CheckBoxBackwardColor->setObjectName(QStringLiteral("CheckBoxBackwardColor"));
    ShapeBackwardColor = new TColorSwatch(this);
    ShapeBackwardColor->setObjectName(QStringLiteral("ShapeBackwardColor"));
    ShapeBackwardColor->setFixedSize(15, 15);
    CheckBoxKeyFramesOnly = new QCheckBox(tr("Key frames only"), this);
    CheckBoxKeyFramesOnly->setObjectName(QStringLiteral("CheckBoxKeyFramesOnly"));
    CheckBoxTint = new QCheckBox(tr("Tint"), this);
    CheckBoxTint->setObjectName(QStringLiteral("CheckBoxTint"));
    CheckBoxLimit = new QCheckBox(tr("Limit"), this);
    CheckBoxLimit->setObjectName(QStringLiteral("CheckBoxLimit"));
    ShapeForwardColor = new TColorSwatch(this);
    ShapeForwardColor->setObjectName(QStringLiteral("ShapeForwardColor"));
    ShapeForwardColor->setFixedSize(15, 15);
    CheckBoxForwardColor = new QCheckBox(tr("Colour"), this);
    CheckBoxForwardColor->setObjectName(QStringLiteral("CheckBoxForwardColor"));
    top->addWidget(CheckBoxBackwardColor);
    top->addWidget(ShapeBackwardColor);
    top->addStretch(1);
    top->addWidget(CheckBoxKeyFramesOnly);
    top->addWidget(CheckBoxTint);
    top->addWidget(CheckBoxLimit);
    top->addStretch(1);
    top->addWidget(ShapeForwardColor);
    top->addWidget(CheckBoxForwardColor);
    main->addLayout(top);

    // Backward distances 10 .. 1, the active frame, forward distances 1 .. 10.
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(1);
    auto makeButton = [this](const QString &caption, const QString &name) {
        auto *button = new QToolButton(this);
        button->setObjectName(name);
        button->setText(caption);
        button->setCheckable(true);
        button->setFixedSize(20, 20);
        return button;
    };
    // The value is set before any handler is connected, so building the bars writes nothing to the
    // settings. Bars run upside down against opacity: 100, the bottom of the vertical bar, stands
    // for opacity 0, and 0 at the top for opacity 100.
    auto makeBar = [this](const QString &name) {
        auto *bar = new QScrollBar(Qt::Vertical, this);
        bar->setObjectName(name);
        bar->setRange(0, 100);
        bar->setValue(100);
        bar->setFixedSize(15, 136);
        return bar;
    };
    for (int32_t i = 0; i < frameControlCount; ++i) {
        backwardFrameSpeedButtons[size_t(i)] =
            makeButton(QString::number(i + 1), QStringLiteral("SpeedButtonBackward%1").arg(i));
        backwardFrameScrollbars[size_t(i)] = makeBar(QStringLiteral("ScrollBarBackward%1").arg(i));
        forwardFrameSpeedButtons[size_t(i)] =
            makeButton(QString::number(i + 1), QStringLiteral("SpeedButtonForward%1").arg(i));
        forwardFrameScrollbars[size_t(i)] = makeBar(QStringLiteral("ScrollBarForward%1").arg(i));
        // The frame bars stay hidden until timerShowScrollbars fires for the first time; the
        // active frame's bar is visible from the start.
        backwardFrameScrollbars[size_t(i)]->hide();
        forwardFrameScrollbars[size_t(i)]->hide();
        // Index i stands for distance i + 1, mirrored around the centre column. With ten controls
        // a side, i = 0 lands in columns 9 and 11, i = 9 in columns 0 and 20, and the active frame
        // sits in column 10.
        const int32_t backwardColumn = frameControlCount - 1 - i;
        const int32_t forwardColumn = frameControlCount + 1 + i;
        grid->addWidget(backwardFrameSpeedButtons[size_t(i)], 0, backwardColumn, Qt::AlignHCenter);
        grid->addWidget(backwardFrameScrollbars[size_t(i)], 1, backwardColumn, Qt::AlignHCenter);
        grid->addWidget(forwardFrameSpeedButtons[size_t(i)], 0, forwardColumn, Qt::AlignHCenter);
        grid->addWidget(forwardFrameScrollbars[size_t(i)], 1, forwardColumn, Qt::AlignHCenter);
        connect(backwardFrameScrollbars[size_t(i)], &QScrollBar::valueChanged, this,
                [this, i] { frameScrollBarChange(false, i); });
        connect(forwardFrameScrollbars[size_t(i)], &QScrollBar::valueChanged, this,
                [this, i] { frameScrollBarChange(true, i); });
        // The buttons listen to clicked, which setChecked() does not emit, so refreshing them from
        // the record cannot call frameButtonClick. The bars and check boxes have no such
        // distinction and rely on FSettingControls.
        connect(backwardFrameSpeedButtons[size_t(i)], &QToolButton::clicked, this,
                [this, i] { frameButtonClick(false, i); });
        connect(forwardFrameSpeedButtons[size_t(i)], &QToolButton::clicked, this,
                [this, i] { frameButtonClick(true, i); });
    }
    SpeedButtonActiveFrame = makeButton(QStringLiteral("0"), QStringLiteral("SpeedButtonActiveFrame"));
    SpeedButtonActiveFrame->setChecked(true);
    ScrollBarActiveFrame = makeBar(QStringLiteral("ScrollBarActiveFrame"));
    grid->addWidget(SpeedButtonActiveFrame, 0, frameControlCount, Qt::AlignHCenter);
    grid->addWidget(ScrollBarActiveFrame, 1, frameControlCount, Qt::AlignHCenter);
    main->addLayout(grid);

    OKBtn = new QPushButton(tr("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    BtnCancel = new QPushButton(tr("Cancel"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(BtnCancel);
    main->addLayout(buttons);

    // Both timers repeat by default, so their handlers stop them to get a single shot.
    screenUpdateTimer = new QTimer(this);
    screenUpdateTimer->setInterval(300);
    timerShowScrollbars = new QTimer(this);
    timerShowScrollbars->setInterval(200);
    timerShowScrollbars->start();

    // Unlike the bars of the other frames, this one leaves the frame's show flag as it is.
    connect(ScrollBarActiveFrame, &QScrollBar::valueChanged, this, [this](int position) {
        if (FSettingControls || !settings())
            return;
        settings()->activeFrame.opacity = 100 - position;
        startScreenUpdate();
    });
    connect(SpeedButtonActiveFrame, &QToolButton::clicked, this, [this](bool down) {
        if (!settings())
            return;
        settings()->activeFrame.show = down;
        startScreenUpdate();
    });
    // Binds a check box to one bool of the record through a member pointer. The record is looked
    // up anew at each toggle, and the inner lambda copies the member pointer, so it outlives this
    // helper.
    auto checkBoxField = [this](QCheckBox *box, bool TLightTableSettings::*field) {
        connect(box, &QCheckBox::toggled, this, [this, field](bool checked) {
            if (FSettingControls || !settings())
                return;
            settings()->*field = checked;
            startScreenUpdate();
        });
    };
    checkBoxField(CheckBoxBackwardColor, &TLightTableSettings::backwardLayerColorEnabled);
    checkBoxField(CheckBoxForwardColor, &TLightTableSettings::forwardLayerColorEnabled);
    checkBoxField(CheckBoxKeyFramesOnly, &TLightTableSettings::keyFramesOnly);
    checkBoxField(CheckBoxTint, &TLightTableSettings::tint);
    checkBoxField(CheckBoxLimit, &TLightTableSettings::limit);
    connect(ShapeBackwardColor, &TColorSwatch::clicked, this, &TDlgLightTableSettings::ShapeBackwardColorClick);
    connect(ShapeForwardColor, &TColorSwatch::clicked, this, &TDlgLightTableSettings::ShapeForwardColorClick);
    connect(screenUpdateTimer, &QTimer::timeout, this, &TDlgLightTableSettings::screenUpdateTimerTimer);
    connect(timerShowScrollbars, &QTimer::timeout, this, &TDlgLightTableSettings::timerShowScrollbarsTimer);
    connect(OKBtn, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(BtnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
}

TDlgLightTableSettings::~TDlgLightTableSettings() = default;

// Gives the live record inside the project, not a copy, or null without a project. Callers test
// for null before they use it.
TLightTableSettings *TDlgLightTableSettings::settings() const
{
    return project ? &project->lightTableSettings : nullptr;
}

void TDlgLightTableSettings::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    if (!settings())
        return;
    // Must come before any edit, since done() restores exactly this copy when the dialog is not
    // confirmed.
    FSettingsBackup = *settings();
    setControlsFromSettings();
    // The swatches open the colour editor, which another part of the program installs.
    const bool canChooseColors = static_cast<bool>(layerColorChooser());
    ShapeBackwardColor->setEnabled(canChooseColors);
    ShapeForwardColor->setEnabled(canChooseColors);
}

// Brings all controls in line with the record. The flag stays up for the whole pass, because
// setting one control could otherwise fire a handler that writes back while the others still show
// old values. It is simply cleared at the end, not counted, so calls must not be nested.
void TDlgLightTableSettings::setControlsFromSettings()
{
    const TLightTableSettings *record = settings();
    if (!record)
        return;
    FSettingControls = true;
    for (int32_t i = 0; i < frameControlCount; ++i) {
        const auto index = size_t(i);
        setScrollBarWithoutEvent(backwardFrameScrollbars[index], 100 - record->backwardFrames[index].opacity);
        backwardFrameSpeedButtons[index]->setChecked(record->backwardFrames[index].show);
        setScrollBarWithoutEvent(forwardFrameScrollbars[index], 100 - record->forwardFrames[index].opacity);
        forwardFrameSpeedButtons[index]->setChecked(record->forwardFrames[index].show);
    }
    SpeedButtonActiveFrame->setChecked(record->activeFrame.show);
    setScrollBarWithoutEvent(ScrollBarActiveFrame, 100 - record->activeFrame.opacity);
    TColorDialogUtil::printColor(ShapeBackwardColor, nullptr, swapRedBlue(record->backwardLayerColor));
    TColorDialogUtil::printColor(ShapeForwardColor, nullptr, swapRedBlue(record->forwardLayerColor));
    setCheckBoxWithoutEvent(CheckBoxBackwardColor, record->backwardLayerColorEnabled);
    setCheckBoxWithoutEvent(CheckBoxForwardColor, record->forwardLayerColorEnabled);
    setCheckBoxWithoutEvent(CheckBoxKeyFramesOnly, record->keyFramesOnly);
    setCheckBoxWithoutEvent(CheckBoxTint, record->tint);
    setCheckBoxWithoutEvent(CheckBoxLimit, record->limit);
    FSettingControls = false;
}

// Stores a moved bar as opacity: a bar value of 30 gives opacity 70.
void TDlgLightTableSettings::frameScrollBarChange(bool forward, int32_t index)
{
    TLightTableSettings *record = settings();
    if (FSettingControls || !record)
        return;
    QScrollBar *bar = (forward ? forwardFrameScrollbars : backwardFrameScrollbars)[size_t(index)];
    TLightTableLayerSettingsEntry &entry = (forward ? record->forwardFrames : record->backwardFrames)[size_t(index)];
    entry.opacity = 100 - bar->value();
    // Moving a slider switches its frame on.
    entry.show = true;
    // Presses the frame's button to match the show flag. The new opacity has to be in the record
    // by now, or this refresh would push the bar back to its old position.
    setControlsFromSettings();
    startScreenUpdate();
}

void TDlgLightTableSettings::frameButtonClick(bool forward, int32_t index)
{
    TLightTableSettings *record = settings();
    if (!record)
        return;
    // Qt toggles a checkable button before it emits clicked, so isChecked() already gives the new
    // state.
    QToolButton *button = (forward ? forwardFrameSpeedButtons : backwardFrameSpeedButtons)[size_t(index)];
    (forward ? record->forwardFrames : record->backwardFrames)[size_t(index)].show = button->isChecked();
    setControlsFromSettings();
    startScreenUpdate();
}

void TDlgLightTableSettings::editDirectionColor(bool forward)
{
    TLightTableSettings *record = settings();
    const TLayerColorChooser &chooser = layerColorChooser();
    if (!record || !chooser)
        return;
    // A reference into the live record: assigning to it below changes the project at once.
    uint32_t &color = forward ? record->forwardLayerColor : record->backwardLayerColor;
    uint32_t rgb = swapRedBlue(color);
    // The chooser works on a copy in swatch order, and the result is swapped back before it is
    // compared and stored: choosing pure blue, 0x000000FF, stores 0x00FF0000. Accepting the colour
    // already stored changes nothing, so the direction's colour option is not switched on either.
    if (chooser(this, rgb, QStringLiteral("colorEdit.picks.keyFrames")) && swapRedBlue(rgb & 0xFFFFFF) != color) {
        color = swapRedBlue(rgb & 0xFFFFFF);
        (forward ? record->forwardLayerColorEnabled : record->backwardLayerColorEnabled) = true;
        setControlsFromSettings();
    }
    startScreenUpdate();
}

void TDlgLightTableSettings::ShapeBackwardColorClick()
{
    editDirectionColor(false);
}

void TDlgLightTableSettings::ShapeForwardColorClick()
{
    editDirectionColor(true);
}

// Changes at 0, 100 and 250 ms share one redraw at about 300 ms. Restarting the timer at each
// change would instead put off the redraw for as long as a slider keeps moving.
void TDlgLightTableSettings::startScreenUpdate()
{
    // A running timer keeps its interval: a stream of changes renders once per interval.
    if (!screenUpdateTimer->isActive())
        screenUpdateTimer->start();
}

void TDlgLightTableSettings::screenUpdateTimerTimer()
{
    screenUpdateTimer->stop();
    if (drawingFramework)
        drawingFramework->updateViews(vumAll);
}

void TDlgLightTableSettings::timerShowScrollbarsTimer()
{
    timerShowScrollbars->stop();
    for (int32_t i = 0; i < frameControlCount; ++i) {
        backwardFrameScrollbars[size_t(i)]->show();
        forwardFrameScrollbars[size_t(i)]->show();
    }
}

// Closes the dialog with the views matching the settings that remain: the edited ones after mrOk,
// the backup otherwise.
void TDlgLightTableSettings::done(int r)
{
    // A change still waiting for its rendering is shown now: the timer goes with the dialog.
    const bool renderingPending = screenUpdateTimer->isActive();
    screenUpdateTimer->stop();
    // Redraws even with no rendering pending, because earlier edits may already be on screen and
    // must be replaced by the restored settings. After mrOk a redraw is needed just for a change
    // not yet drawn.
    if (r != mrOk && settings()) {
        *settings() = FSettingsBackup;
        if (drawingFramework)
            drawingFramework->updateViews(vumAll);
    } else if (renderingPending && drawingFramework) {
        drawingFramework->updateViews(vumAll);
    }
    TBaseForm::done(r);
}

// Runs the dialog modally and returns its result. Without a project it returns mrCancel at once,
// with no dialog and no update posted.
int32_t showLightTableSettingsDialog(QWidget *parent, TProject *project, IDrawingFramework *drawingFramework,
                                     bool postLayerViewUpdate)
{
    if (!project)
        return mrCancel;
    int32_t result = mrCancel;
    {
        TDlgLightTableSettings dialog(parent);
        dialog.project = project;
        dialog.drawingFramework = drawingFramework;
        openLightTableSettingsDialog = &dialog;
        result = dialog.exec();
        openLightTableSettingsDialog = nullptr;
    }
    // Sent after a cancel as well as after OK, if the caller asked for it.
    if (postLayerViewUpdate)
        dispatchUiUpdate(TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueLayers});
    return result;
}
