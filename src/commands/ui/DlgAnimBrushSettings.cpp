/*
 * Shows the settings of the animated brush in a modal dialog and writes them back on OK. Showing
 * it loads the controls from the brush and from the shared appPresets and brushPickup; after that,
 * spin box changes run one range check that enables or disables OK. OK commits typed text and
 * repeats the check before storing values and sending events. The brush is looked up again at each
 * of these steps, and one set by the caller takes precedence over the drawing framework's.
 */
#include "commands/ui/DlgAnimBrushSettings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>
#include <memory>

#include "core/DialogService.h"
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/Preferences.h"
#include "core/ToolSettings.h"
#include "painting/BitmapBrush.h"
#include "painting/DrawingFramework.h"
#include "project/CurrentProject.h"
#include "project/Project.h"

namespace {

constexpr int32_t maxFrames = 9999;

// The buttons are checkable but not exclusive by themselves; the button group made in the
// constructor keeps a single one down.
QToolButton *createPlaybackButton(QWidget *parent, const char *name, const QString &glyph, const QString &hint)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(glyph);
    button->setToolTip(hint);
    button->setCheckable(true);
    button->setFixedSize(30, 26);
    return button;
}

} // namespace

TDlgAnimBrushSettings::TDlgAnimBrushSettings(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgAnimBrushSettings"));
    setBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("Animated brush"));

    auto *labelFrames = new QLabel(QStringLiteral("Frames to grab:"), this);
    FrameSpin = new QSpinBox(this);
    FrameSpin->setObjectName(QStringLiteral("FrameSpin"));
    // No limits of its own: OK refuses what is out of range.
    FrameSpin->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    FrameSpin->setToolTip(QStringLiteral("Double-click: the frame count of the project"));
    FrameSpin->installEventFilter(this);
    // A double-click on the number reaches the spin box's inner line edit rather than the spin
    // box, so both are filtered.
    FrameSpin->findChild<QLineEdit *>()->installEventFilter(this);
    labelFrames->setBuddy(FrameSpin);
    auto *labelStep = new QLabel(QStringLiteral("Frame step:"), this);
    AnimStepSpin = new QSpinBox(this);
    AnimStepSpin->setObjectName(QStringLiteral("AnimStepSpin"));
    // A step of 0 can be entered, but the range check then disables OK because it asks for at
    // least 1.
    AnimStepSpin->setRange(0, 255);
    labelStep->setBuddy(AnimStepSpin);
    auto *labelCurrent = new QLabel(QStringLiteral("Current frame:"), this);
    CurrentFrameSpin = new QSpinBox(this);
    CurrentFrameSpin->setObjectName(QStringLiteral("CurrentFrameSpin"));
    CurrentFrameSpin->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    labelCurrent->setBuddy(CurrentFrameSpin);
    // The connected check uses OKBtn, which is created further down, so no spin box value may
    // change between here and there.
    for (QSpinBox *spin : {FrameSpin, AnimStepSpin, CurrentFrameSpin})
        connect(spin, &QSpinBox::valueChanged, this, [this](int) { FrameSpinChange(); });

    BackwardBtn = createPlaybackButton(this, "BackwardBtn", QStringLiteral("\u25C0"), QStringLiteral("Backward"));
    StopBtn = createPlaybackButton(this, "StopBtn", QStringLiteral("\u25A0"), QStringLiteral("Stop"));
    ForwardBtn = createPlaybackButton(this, "ForwardBtn", QStringLiteral("\u25B6"), QStringLiteral("Forward"));
    PingPongBtn = createPlaybackButton(this, "PingPongBtn", QStringLiteral("\u21C4"), QStringLiteral("Ping-pong"));
    btnRandomPlayback = createPlaybackButton(this, "btnRandomPlayback", QStringLiteral("?"), QStringLiteral("Random"));
    FPlaybackGroup = new QButtonGroup(this);
    FPlaybackGroup->setExclusive(true);
    // The playback modes serve as button ids, so FormShow can find a button by mode and OKBtnClick
    // can cast checkedId back to a mode.
    FPlaybackGroup->addButton(BackwardBtn, abpBackward);
    FPlaybackGroup->addButton(StopBtn, abpNone);
    FPlaybackGroup->addButton(ForwardBtn, abpForward);
    FPlaybackGroup->addButton(PingPongBtn, abpPingPong);
    FPlaybackGroup->addButton(btnRandomPlayback, abpRandom);
    ForwardBtn->setChecked(true);

    CheckBoxRewind = new QCheckBox(QStringLiteral("Rewind the brush after drawing"), this);
    CheckBoxRewind->setObjectName(QStringLiteral("CheckBoxRewind"));
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &TDlgAnimBrushSettings::OKBtnClick);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    connect(Button2, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });

    auto *grid = new QGridLayout;
    grid->addWidget(labelFrames, 0, 0);
    grid->addWidget(FrameSpin, 0, 1);
    grid->addWidget(labelStep, 1, 0);
    grid->addWidget(AnimStepSpin, 1, 1);
    grid->addWidget(labelCurrent, 2, 0);
    grid->addWidget(CurrentFrameSpin, 2, 1);
    auto *playback = new QHBoxLayout;
    playback->setSpacing(2);
    for (QToolButton *button : {BackwardBtn, StopBtn, ForwardBtn, PingPongBtn, btnRandomPlayback})
        playback->addWidget(button);
    playback->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(Button2);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(new QLabel(QStringLiteral("Playback:"), this));
    layout->addLayout(playback);
    layout->addWidget(CheckBoxRewind);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

TDlgAnimBrushSettings::~TDlgAnimBrushSettings() = default;

TBitmapBrush *TDlgAnimBrushSettings::targetBrush() const
{
    if (brush)
        return brush;
    IDrawingFramework *framework = getDrawingFramework();
    return framework ? framework->brush() : nullptr;
}

void TDlgAnimBrushSettings::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // A spontaneous show event comes from the window system, for instance when a minimised window
    // is restored. Loading again at that point would discard the user's edits.
    if (!event->spontaneous())
        FormShow();
}

void TDlgAnimBrushSettings::FormShow()
{
    // The blockers keep half-loaded values from running the check; the call at the end judges the
    // complete set. Signals are released when the method returns.
    const QSignalBlocker frameBlocker(FrameSpin);
    const QSignalBlocker stepBlocker(AnimStepSpin);
    const QSignalBlocker currentBlocker(CurrentFrameSpin);
    TBitmapBrush *target = targetBrush();
    if (target && target->getFrameCount() > 1) {
        CurrentFrameSpin->setEnabled(true);
        CurrentFrameSpin->setValue(target->currentFrameIndex());
    } else {
        // The value 1 passes the range check for a single-frame brush and for no brush at all, so
        // the disabled field does not hold back OK.
        CurrentFrameSpin->setValue(1);
        CurrentFrameSpin->setEnabled(false);
    }
    // The group returns null for a mode that has no button, and the button checked before then
    // stays checked.
    if (QAbstractButton *button = FPlaybackGroup->button(target ? target->playbackMode() : abpForward))
        button->setChecked(true);
    // Without a brush, mode and step are locked. Frames to grab and rewinding stay editable
    // because they are stored outside the brush.
    for (QAbstractButton *button : FPlaybackGroup->buttons())
        button->setEnabled(target != nullptr);
    AnimStepSpin->setEnabled(target != nullptr);
    CheckBoxRewind->setChecked(appPresets.rewindAnimbrush);
    FrameSpin->setValue(brushPickup.animBrushFramesToGrab);
    AnimStepSpin->setValue(target ? target->playbackStep() : 1);
    FrameSpinChange();
}

void TDlgAnimBrushSettings::FrameSpinChange()
{
    const TBitmapBrush *target = targetBrush();
    const int32_t brushFrames = target ? target->getFrameCount() : 1;
    const auto within = [](int32_t value, int32_t low, int32_t high) { return low <= value && value <= high; };
    // With a brush of 8 frames, current frame 8 passes and 9 disables OK. The upper bound is kept
    // at 1 or more, so the field's fallback value 1 is accepted whatever the brush reports.
    OKBtn->setEnabled(within(FrameSpin->value(), 1, maxFrames) && within(AnimStepSpin->value(), 1, maxFrames) &&
                      within(CurrentFrameSpin->value(), 1, std::max(brushFrames, 1)));
}

void TDlgAnimBrushSettings::FrameSpinDblClick()
{
    const TProject *project = currentProject;
    // A changed value signals the spin box's listeners, so the range check follows by itself; a
    // project with more than 9999 frames disables OK. Without a project the number is left alone.
    if (project)
        FrameSpin->setValue(project->getFrameCount());
}

void TDlgAnimBrushSettings::OKBtnClick()
{
    // Text that was typed but not yet taken is committed first. That can change the values, so the
    // check must run again before anything is stored.
    for (QSpinBox *spin : {FrameSpin, AnimStepSpin, CurrentFrameSpin})
        spin->interpretText();
    FrameSpinChange();
    if (!OKBtn->isEnabled())
        return;
    appPresets.rewindAnimbrush = CheckBoxRewind->isChecked();
    brushPickup.animBrushFramesToGrab = FrameSpin->value();
    TBitmapBrush *target = targetBrush();
    // The shared settings above are stored even without a brush. The event is sent after all three
    // setters, when the brush already holds its new state.
    if (target) {
        target->setPlaybackStep(AnimStepSpin->value());
        target->setPlaybackMode(TAnimBrushPlaybackMode(FPlaybackGroup->checkedId()));
        target->setCurrentFrameIndex(CurrentFrameSpin->value());
        dispatchAppEventIfRunning(std::make_unique<TBrushActiveFrameChangedEvent>(target));
    }
    dispatchAppEventIfRunning(std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{ueBrushPickupSettings}));
    setModalResult(mrOk);
}

bool TDlgAnimBrushSettings::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true consumes the double-click, so the line edit does not also select text with
    // it.
    if (event->type() == QEvent::MouseButtonDblClick &&
        (watched == FrameSpin || watched == FrameSpin->findChild<QLineEdit *>())) {
        FrameSpinDblClick();
        return true;
    }
    return TBaseForm::eventFilter(watched, event);
}

void TDlgAnimBrushSettings::keyPressEvent(QKeyEvent *event)
{
    // Return and Enter are consumed even while OK is disabled, so they do not reach the base form.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (OKBtn->isEnabled())
            OKBtnClick();
        return;
    }
    TBaseForm::keyPressEvent(event);
}

bool editAnimBrushSettings(QWidget *parent)
{
    // The dialog's brush field stays null here, which makes it work on the drawing framework's
    // brush.
    TDlgAnimBrushSettings dialog(parent);
    return dialog.exec() == mrOk;
}
