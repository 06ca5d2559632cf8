/*
 * Lets the user pick a run of frames and a layer selection, in a reusable panel and in a modal
 * dialog around it. Values travel through public fields: the dialog copies its own into the panel
 * when it is shown, the panel's initialize() turns them into control states, and finalize() turns
 * the controls back into fields, which the dialog copies out on OK. The same fields carry the
 * preset in and the result out, so finalize() overwrites the preset. Both classes fall back to the
 * current project when their project field is null.
 */
#include "project/ui/FrameRangeAndLayerSelection.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/DialogService.h"
#include "core/LanguageFile.h"
#include "project/CurrentProject.h"
#include "project/FrameRangeChoice.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"
#include "project/TimeLine.h"

namespace {

// The limit of 9999 is provisional: initialize() lowers it to the project's frame count, and it
// stays only while there is no project. Frames count from 1.
QSpinBox *makeFrameSpin(QWidget *parent, const char *name, const QString &hint)
{
    auto *spin = new QSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    spin->setRange(1, 9999);
    spin->setValue(1);
    spin->setToolTip(hint);
    return spin;
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    // In a dialog, Qt lets a focused auto-default button take over the Return key; these buttons
    // only fill the spin boxes and must not displace OK.
    button->setAutoDefault(false);
    return button;
}

} // namespace

// --- the panel ----------------------------------------------------------------------------------

TFrameRangeAndLayerSelection::TFrameRangeAndLayerSelection(QWidget *parent) : QFrame(parent)
{
    // An option panel: its components' language-file keys carry its class name.
    setProperty(languageTextRootProperty, true);
    setObjectName(QStringLiteral("frameRangeAndLayerSelection"));

    Label1 = new QLabel(QStringLiteral("Frame range:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    FirstFrameSpin = makeFrameSpin(this, "FirstFrameSpin", QStringLiteral("First frame of the range"));
    LastFrameSpin = makeFrameSpin(this, "LastFrameSpin", QStringLiteral("Last frame of the range"));
    btnAll = makeButton(this, "btnAll", QStringLiteral("All"));
    btnRange = makeButton(this, "btnRange", QStringLiteral("Range"));
    btnCurrent = makeButton(this, "btnCurrent", QStringLiteral("Current"));
    connect(btnAll, &QPushButton::clicked, this, &TFrameRangeAndLayerSelection::btnAllClick);
    connect(btnRange, &QPushButton::clicked, this, &TFrameRangeAndLayerSelection::btnRangeClick);
    connect(btnCurrent, &QPushButton::clicked, this, &TFrameRangeAndLayerSelection::btnCurrentClick);

    // The four layer choices in a fixed order; the entry's data is the selection it stands for.
    comboboxLayerSelection = new QComboBox(this);
    comboboxLayerSelection->setObjectName(QStringLiteral("comboboxLayerSelection"));
    comboboxLayerSelection->addItem(QStringLiteral("All layers"), int(flsAll));
    comboboxLayerSelection->addItem(QStringLiteral("Selected layers"), int(flsSelected));
    comboboxLayerSelection->addItem(QStringLiteral("Visible layers"), int(flsVisible));
    comboboxLayerSelection->addItem(QStringLiteral("Current layer"), int(flsCurrent));
    comboboxLayerSelection->setCurrentIndex(0);
    // Connected after the entries are added, since adding the first one already changes the
    // current index. FLayerSelection starts as flsAll, which matches entry 0.
    connect(comboboxLayerSelection, &QComboBox::currentIndexChanged, this,
            &TFrameRangeAndLayerSelection::comboboxLayerSelectionChange);

    auto *rangeRow = new QHBoxLayout;
    rangeRow->addWidget(Label1);
    rangeRow->addWidget(FirstFrameSpin);
    rangeRow->addWidget(new QLabel(QStringLiteral("-"), this));
    rangeRow->addWidget(LastFrameSpin);
    rangeRow->addWidget(btnAll);
    rangeRow->addWidget(btnRange);
    rangeRow->addWidget(btnCurrent);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(rangeRow);
    layout->addWidget(comboboxLayerSelection);
    layout->addStretch(1);
}

// Looked up at each call and not cached, so with a null field the panel follows whichever project
// is current at that moment.
TProject *TFrameRangeAndLayerSelection::targetProject() const
{
    return project ? project : currentProject;
}

// Each spin box clamps its own value: with 24 frames, setRange(5, 40) shows 5 and 24. Nothing here
// puts the two in order.
void TFrameRangeAndLayerSelection::setRange(int32_t first, int32_t last)
{
    FirstFrameSpin->setValue(first);
    LastFrameSpin->setValue(last);
}

// Works in a fixed order: spin box limits, range, layer entry, then enabling. Without a project
// the spin boxes keep their limits and values, and the range controls are disabled.
void TFrameRangeAndLayerSelection::initialize()
{
    const TProject *p = targetProject();
    if (p) {
        // At least 1, because a spin box lowers its minimum along with a smaller maximum, and a
        // count of 0 would then admit frame 0.
        const int32_t frameCount = std::max(p->getFrameCount(), 1);
        // Lowering the maximum also cuts down a value already held, so the values handed to
        // initialFrameRange() below lie within the project.
        FirstFrameSpin->setMaximum(frameCount);
        LastFrameSpin->setMaximum(frameCount);
        const TFrameRange range = initialFrameRange(
            *p, TFrameRangePreset{firstFrame, lastFrame, autoSelectRange, preferCurrentFrame},
            TFrameRange{FirstFrameSpin->value(), LastFrameSpin->value()});
        setRange(range.first, range.last);
    }
    if (!displayLayerSelection) {
        comboboxLayerSelection->hide();
        // Runs the pending layout now, so that the geometry read on the next line already reflects
        // the hidden combo box.
        layout()->activate();
        // QRect::bottom() is the last row inside the rectangle, hence the + 1: a spin box at y 9
        // with height 22 has bottom() 30, and with a margin of 9 the panel becomes 40 high.
        resize(width(), FirstFrameSpin->geometry().bottom() + 1 + layout()->contentsMargins().bottom());
    }
    {
        // Keeps the change slot out while code moves the entry. A selection that has no entry
        // gives index -1 and falls back to the first entry.
        const QSignalBlocker blocker(comboboxLayerSelection);
        const int index = comboboxLayerSelection->findData(int(FLayerSelection));
        comboboxLayerSelection->setCurrentIndex(index >= 0 ? index : 0);
    }
    // Reads the selection back from the entry, because the blocked slot did not; after a fallback
    // the field and the display agree again.
    FLayerSelection = TFrameLayerSelection(comboboxLayerSelection->currentData().toInt());
    comboboxLayerSelection->setEnabled(allowLayerSelectionChange);
    const bool rangeEnabled = allowFrameRangeSelectionChange && p && p->getFrameCount() != 1;
    // The casts give the braced list a single element type, without which the loop could not
    // deduce one.
    for (QWidget *control : {static_cast<QWidget *>(FirstFrameSpin), static_cast<QWidget *>(LastFrameSpin),
                             static_cast<QWidget *>(btnAll), static_cast<QWidget *>(btnRange),
                             static_cast<QWidget *>(btnCurrent)})
        control->setEnabled(rangeEnabled);
}

void TFrameRangeAndLayerSelection::finalize()
{
    // A value typed but not yet committed by the spin edit still counts.
    FirstFrameSpin->interpretText();
    LastFrameSpin->interpretText();
    const TFrameRange range = finalFrameRange(FirstFrameSpin->value(), LastFrameSpin->value());
    firstFrame = range.first;
    lastFrame = range.last;
}

// Changes only the spin boxes; firstFrame and lastFrame follow in finalize(). Without a project or
// a timeline the shown range stays.
void TFrameRangeAndLayerSelection::selectTimelineRange()
{
    const TProject *p = targetProject();
    if (!p || !p->timeLine())
        return;
    const TFrameRange range = timelineFrameRange(*p->timeLine());
    setRange(range.first, range.last);
}

void TFrameRangeAndLayerSelection::btnAllClick()
{
    if (const TProject *p = targetProject())
        setRange(1, p->getFrameCount());
}

void TFrameRangeAndLayerSelection::btnRangeClick()
{
    selectTimelineRange();
}

void TFrameRangeAndLayerSelection::btnCurrentClick()
{
    // The index goes in without an offset, so it is read in the spin boxes' own count, where the
    // first frame is 1.
    if (const TProject *p = targetProject())
        setRange(p->getActiveFrameIndex(), p->getActiveFrameIndex());
}

void TFrameRangeAndLayerSelection::comboboxLayerSelectionChange()
{
    // With no current entry the data would convert to 0 and be stored as if it had been chosen;
    // the last selection is kept instead.
    if (comboboxLayerSelection->currentIndex() >= 0)
        FLayerSelection = TFrameLayerSelection(comboboxLayerSelection->currentData().toInt());
}

// --- the plain dialog ---------------------------------------------------------------------------

TDlgFrameRange::TDlgFrameRange(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgFrameRange"));
    setBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("Frame range"));

    frameRangeAndLayerSelection = new TFrameRangeAndLayerSelection(this);
    panelButtons = new QFrame(this);
    panelButtons->setObjectName(QStringLiteral("panelButtons"));
    OKBtn = new QPushButton(QStringLiteral("OK"), panelButtons);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &TDlgFrameRange::OKBtnClick);
    BitBtn2 = new QPushButton(QStringLiteral("Cancel"), panelButtons);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    // Sets only the modal result, so after Cancel the dialog's fields still hold what the caller
    // put in.
    connect(BitBtn2, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });

    auto *buttons = new QHBoxLayout(panelButtons);
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(BitBtn2);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(frameRangeAndLayerSelection);
    layout->addWidget(panelButtons);
}

TProject *TDlgFrameRange::targetProject() const
{
    return project ? project : currentProject;
}

void TDlgFrameRange::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimized window is
    // restored. Running FormShow() then would put the presets over what the user has entered.
    if (!event->spontaneous())
        FormShow();
}

void TDlgFrameRange::FormShow()
{
    // Remembered states are loaded first, so that the caller's presets and the panel's
    // initialize() have the last word.
    if (!registryClassifier.isEmpty())
        loadFromRegistry(registryClassifier);
    TFrameRangeAndLayerSelection &panel = *frameRangeAndLayerSelection;
    panel.project = targetProject();
    panel.setFocus();
    // Frames count from 1, which leaves 0 free to mean that there is no preset. A preset of 5 to 9
    // also turns automatic selection off.
    if (firstFrame != 0) {
        panel.firstFrame = firstFrame;
        panel.lastFrame = lastFrame;
        panel.autoSelectRange = false;
    } else {
        panel.autoSelectRange = autoSelectRange;
    }
    if (layerSelection != flsUndefined)
        panel.setLayerSelection(layerSelection);
    panel.allowLayerSelectionChange = allowLayerSelectionChange;
    panel.allowFrameRangeSelectionChange = allowFrameRangeSelectionChange;
    panel.preferCurrentFrame = preferCurrentFrame;
    panel.initialize();
}

// Reached by the button, by the Enter keys and directly from ShowModal(). The panel is finalized
// first, so the fields and the stored control states both reflect text still being typed.
void TDlgFrameRange::OKBtnClick()
{
    TFrameRangeAndLayerSelection &panel = *frameRangeAndLayerSelection;
    panel.finalize();
    firstFrame = panel.firstFrame;
    lastFrame = panel.lastFrame;
    layerSelection = panel.layerSelection();
    if (!registryClassifier.isEmpty())
        storeToRegistry(registryClassifier);
    setModalResult(mrOk);
}

void TDlgFrameRange::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // click() does nothing while the button is disabled, so the keys obey the same condition
        // as the mouse.
        OKBtn->click();
        return;
    }
    TBaseForm::keyPressEvent(event);
}

int TDlgFrameRange::ShowModal()
{
    const TProject *p = targetProject();
    // With one frame and three layers, the dialog is skipped if the layer choice is locked and
    // shown if it is open. Without a project only the lock counts.
    const bool oneLayerChoice = !allowLayerSelectionChange || (p && p->getLayerStack().count() == 1);
    if (oneLayerChoice && (!p || p->getFrameCount() == 1)) {
        // FormShow() does not run on this path, so in a new dialog the range comes from the spin
        // boxes' starting values, 1 and 1.
        OKBtnClick();
        return mrOk;
    }
    return exec();
}
