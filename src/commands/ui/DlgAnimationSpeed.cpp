/*
 * Edits the delay of a range of frames, entered as frames per second or as milliseconds. The two
 * spin boxes mirror each other through whole-number conversions, and editing one selects its radio
 * button. The project has to be set before the dialog is shown, since showing it loads the active
 * frame's delay. OK records an undo step and then writes the milliseconds value to the chosen
 * frames; the project settings just remember which unit was selected.
 */
#include "commands/ui/DlgAnimationSpeed.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPoint>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "core/DialogService.h"
#include "core/ui/UiUtils.h"
#include "history/FrameOperation.h"
#include "history/OperationHistory.h"
#include "project/Project.h"
#include "project/ProjectSettings.h"
#include "project/ui/FrameRangeAndLayerSelection.h"

TDlgAnimationSpeed::TDlgAnimationSpeed(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgAnimationSpeed"));
    setBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("Animation speed"));

    radioFps = new QRadioButton(QStringLiteral("Frames per second:"), this);
    radioFps->setObjectName(QStringLiteral("radioFps"));
    spinEditFps = new QSpinBox(this);
    spinEditFps->setObjectName(QStringLiteral("spinEditFps"));
    spinEditFps->setRange(1, 100);
    spinEditFps->setValue(10);
    radioMs = new QRadioButton(QStringLiteral("Delay in milliseconds:"), this);
    radioMs->setObjectName(QStringLiteral("radioMs"));
    SpinEditMs = new QSpinBox(this);
    SpinEditMs->setObjectName(QStringLiteral("SpinEditMs"));
    SpinEditMs->setRange(10, 64000);
    SpinEditMs->setValue(100);
    // Connected after the starting values are set, so that 10 fps and the matching 100 ms do not
    // select a radio button.
    connect(spinEditFps, &QSpinBox::valueChanged, this, [this](int) { spinEditFpsChange(); });
    connect(SpinEditMs, &QSpinBox::valueChanged, this, [this](int) { SpinEditMsChange(); });

    frameRangeAndLayerSelection = new TFrameRangeAndLayerSelection(this);
    frameRangeAndLayerSelection->displayLayerSelection = false;
    frameRangeAndLayerSelection->allowLayerSelectionChange = false;

    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    connect(btnOk, &QPushButton::clicked, this, &TDlgAnimationSpeed::btnOkClick);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnCancel, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });

    auto *values = new QGridLayout;
    values->addWidget(radioFps, 0, 0);
    values->addWidget(spinEditFps, 0, 1);
    values->addWidget(radioMs, 1, 0);
    values->addWidget(SpinEditMs, 1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(values);
    layout->addWidget(frameRangeAndLayerSelection);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

TDlgAnimationSpeed::~TDlgAnimationSpeed() = default;

// The division drops the remainder, so the two conversions are not exact inverses: 60 fps gives 16
// ms, and 16 ms gives 62 fps. Delays above 1000 ms give 0, and a delay of 0 or less counts like 1
// ms.
int32_t TDlgAnimationSpeed::fpsFromMs(int32_t ms)
{
    return ms <= 0 ? 1000 : 1000 / ms;
}

int32_t TDlgAnimationSpeed::msFromFps(int32_t fps)
{
    return fps > 0 ? 1000 / fps : 0;
}

void TDlgAnimationSpeed::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // Show events from the window system are passed over, so restoring the window keeps what the
    // user has entered.
    if (!event->spontaneous())
        FormShow();
}

void TDlgAnimationSpeed::FormShow()
{
    if (!project)
        return;
    const bool useFps = project->projectSettings() && project->projectSettings()->useFps();
    TFrameRangeAndLayerSelection &panel = *frameRangeAndLayerSelection;
    panel.project = project;
    panel.preferCurrentFrame = !useFps;
    panel.initialize();

    // The index is kept inside the delay table, and a stored delay of 0 is raised to 1 because the
    // fps branch divides by it.
    const int32_t active = std::clamp(project->getActiveFrameIndex(), 0, TProject::delayCount - 1);
    const int32_t delay = std::max<int32_t>(project->delays[size_t(active)], 1);
    if (useFps) {
        setRadioButtonWithoutEvent(radioFps, true);
        setSpinEditWithoutEvent(spinEditFps, 1000 / delay);
        // Derived from the fps value shown, not from the stored delay: 70 ms appears as 14 fps and
        // 71 ms.
        setSpinEditWithoutEvent(SpinEditMs, msFromFps(spinEditFps->value()));
    } else {
        setRadioButtonWithoutEvent(radioMs, true);
        setSpinEditWithoutEvent(SpinEditMs, delay);
        setSpinEditWithoutEvent(spinEditFps, fpsFromMs(SpinEditMs->value()));
    }
}

void TDlgAnimationSpeed::spinEditFpsChange()
{
    // Set without an event, because the answering change would convert back and turn a typed 60
    // into 62.
    setSpinEditWithoutEvent(SpinEditMs, msFromFps(spinEditFps->value()));
    radioFps->setChecked(true);
}

void TDlgAnimationSpeed::SpinEditMsChange()
{
    setSpinEditWithoutEvent(spinEditFps, fpsFromMs(SpinEditMs->value()));
    radioMs->setChecked(true);
}

void TDlgAnimationSpeed::btnOkClick()
{
    if (!project) {
        setModalResult(mrCancel);
        return;
    }
    // Values typed but not yet taken by the spin edits count.
    spinEditFps->interpretText();
    SpinEditMs->interpretText();
    TFrameRangeAndLayerSelection &panel = *frameRangeAndLayerSelection;
    panel.finalize();
    if (project->projectSettings())
        project->projectSettings()->setUseFps(radioFps->isChecked());

    // Delays are indexed by frame number from 1, so the range is cut to start at 1 and end at the
    // frame count or the last table entry, whichever is smaller. If the first frame lies beyond
    // the last, the loop writes nothing.
    const int32_t last = std::min({panel.lastFrame, project->getFrameCount(), TProject::delayCount - 1});
    const int32_t first = std::max(panel.firstFrame, 1);
    const auto ms = static_cast<uint16_t>(std::clamp(SpinEditMs->value(), 1, 65535));
    if (TOperationHistory *history = project->operationHistory()) {
        auto operation = std::make_unique<TDelayChangeOperation>(history, QString());
        // The undo step is stored before the loop below overwrites the delays. The history then
        // takes ownership of it.
        operation->store();
        history->append(std::move(operation));
    }
    for (int32_t frame = first; frame <= last; ++frame)
        project->delays[size_t(frame)] = ms;
    project->setUnsavedChanges(true);
    setModalResult(mrOk);
}

void TDlgAnimationSpeed::keyPressEvent(QKeyEvent *event)
{
    // The key is consumed even when the button is disabled, so the base form does not see it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (btnOk->isEnabled())
            btnOk->click();
        return;
    }
    TBaseForm::keyPressEvent(event);
}

bool editAnimationSpeed(QWidget *parent, TProject *project, const QPoint &bottomRight)
{
    if (!project)
        return false;
    TDlgAnimationSpeed dialog(parent);
    dialog.project = project;
    // A null point, (0, 0), leaves the placement alone. The size must be settled before the move
    // because the corner is computed from it: for (800, 600) and a dialog of 300 by 200 the top
    // left is (500, 400).
    if (!bottomRight.isNull()) {
        dialog.adjustSize();
        dialog.move(bottomRight - QPoint(dialog.width(), dialog.height()));
    }
    return dialog.exec() == mrOk;
}
