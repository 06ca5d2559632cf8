/*
 * Edits the pen tablet settings in appPresets: which brush and paint properties follow the pen
 * pressure and within which limits, the pressure range and the eraser end. The constructor builds
 * seven table rows and connects each to the setting that settingOfRow finds for the same row
 * number. initialize registers an event handler and loads the stored values. Later events move the
 * pressure meter, refresh the lock label or enable the rows that suit the brush and the project.
 * The pressure range is dragged on a track, whose mouse events eventFilter hands to
 * rangeTrackMouseMove.
 */
#include "tools/ui/FramePenTabletSettings.h"

#include "canvas/CanvasDrawingFramework.h"
#include "core/PenPressureEvents.h"
#include "core/Preferences.h"
#include "core/TextTable.h"
#include "core/ui/UiUtils.h"
#include "painting/BitmapBrush.h"
#include "painting/PenPressureTranslator.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "shell/KeyboardShortcuts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Margin in pixels around the range bar inside its track. One pixel stands for one percent, so the
// track is 100 + 2 * 4 = 108 wide and mouse x 54 means 50 percent.
constexpr int32_t trackInset = 4;

void postReset()
{
    dispatchAppEventIfRunning(std::make_unique<TPenPressureSettingsResetEvent>());
}

// Finds the setting of a table row. The order here has to match the rows in the constructor, and
// row must be 0 to 6, as it is not checked. The array is local, but the pointers lead into
// appPresets and stay valid after the return.
TPenPressureSetting *settingOfRow(int row)
{
    TPenTabletSettings &s = appPresets.penTabletSettings;
    TPenPressureSetting *settings[] = {&s.brushSizePressureSetting, &s.brushScalePressureSetting,
                                       &s.halftonePressureSetting,  &s.gradientPressureSetting,
                                       &s.modeScalePressureSetting, &s.opacityPressureSetting,
                                       &s.animBrushPressureSetting};
    return settings[row];
}

} // namespace

TFramePenTabletSettings::TFramePenTabletSettings(QWidget *parent) : TFrameOptionPanel(parent, tr("Pen tablet"))
{
    FHelpContext = 47;
    // This panel shows a page control instead of the flow of groups.
    flowPanel->hide();
    pageControl = new QTabWidget(this);
    pageControl->setObjectName(QStringLiteral("pageControl"));
    pageControl->setTabPosition(QTabWidget::West);
    layout()->addWidget(pageControl);
    tabSheetPressure = new QWidget;
    tabSheetPressure->setObjectName(QStringLiteral("tabSheetPressure"));
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    pageControl->addTab(tabSheetPressure, tr("Pressure"));
    pageControl->addTab(TabSheet1, tr("Eraser"));

    auto *pressureLayout = new QHBoxLayout(tabSheetPressure);
    scrollBox = new QScrollArea(tabSheetPressure);
    scrollBox->setObjectName(QStringLiteral("scrollBox"));
    scrollBox->setWidgetResizable(true);
    auto *table = new QWidget;
    auto *grid = new QGridLayout(table);
    struct TRowDefinition {
        const char *check;
        QString caption;
        const char *minName;
        int32_t minLow, minHigh, minValue;
        const char *maxName;
        int32_t maxLow, maxHigh, maxValue;
        bool reset;
    };
    // The position in this table is the row number used by settingOfRow and by the handlers below.
    // The two number groups are low limit, high limit and first value of the minimum and the
    // maximum box. The last flag tells whether ticking the row or changing its minimum posts a
    // pressure reset.
    const TRowDefinition rows[7] = {
        {"checkBoxBrushSize", tr("Brush size"), "editMinBrushSize", 1, 100, 1, "editMaxBrushSize", 1, 100, 8, true},
        {"checkBoxBrushScale", tr("Brush scale %"), "editMinBrushScale", 1, 900, 1, "editMaxBrushScale", 0, 900, 100,
         true},
        {"checkBoxDither", tr("Halftone %"), "editMinDitherScale", 0, 100, 0, "editMaxDitherScale", 0, 100, 100, false},
        {"checkBoxGradient", tr("Gradient %"), "editMinGradient", 0, 100, 0, "editMaxGradient", 0, 100, 100, true},
        {"checkBoxModeScale", tr("Paint mode %"), "editMinModeScale", 0, 100, 20, "editMaxModeScale", 0, 100, 100,
         false},
        {"checkBoxOpacity", tr("Opacity %"), "editMinOpacity", 0, 100, 0, "editMaxOpacity", 0, 100, 100, false},
        {"checkBoxAnimBrush", tr("Animated brush frame"), "editMinAnimBrush", 1, 9999, 1, "editMaxAnimBrush", 1, 9999,
         100, true}};
    for (int r = 0; r < 7; ++r) {
        const TRowDefinition &d = rows[r];
        auto *box = new QCheckBox(d.caption, table);
        box->setObjectName(QString::fromLatin1(d.check));
        QSpinBox *minimum = createSpinEdit(table, QString::fromLatin1(d.minName), d.minLow, d.minHigh, d.minValue);
        QSpinBox *maximum = createSpinEdit(table, QString::fromLatin1(d.maxName), d.maxLow, d.maxHigh, d.maxValue);
        grid->addWidget(box, r, 0);
        grid->addWidget(minimum, r, 1);
        grid->addWidget(maximum, r, 2);
        FRows[r] = {box, minimum, maximum, d.reset};
    }
    // The named members point to the same widgets as FRows. Moving a row means changing these
    // indices, the order in settingOfRow and the test for row 1 in the toggled handler together.
    checkBoxBrushSize = FRows[0].checkBox;
    editMinBrushSize = FRows[0].minimum;
    editMaxBrushSize = FRows[0].maximum;
    checkBoxBrushScale = FRows[1].checkBox;
    editMinBrushScale = FRows[1].minimum;
    editMaxBrushScale = FRows[1].maximum;
    checkBoxDither = FRows[2].checkBox;
    editMinDitherScale = FRows[2].minimum;
    editMaxDitherScale = FRows[2].maximum;
    checkBoxGradient = FRows[3].checkBox;
    editMinGradient = FRows[3].minimum;
    editMaxGradient = FRows[3].maximum;
    checkBoxModeScale = FRows[4].checkBox;
    editMinModeScale = FRows[4].minimum;
    editMaxModeScale = FRows[4].maximum;
    checkBoxOpacity = FRows[5].checkBox;
    editMinOpacity = FRows[5].minimum;
    editMaxOpacity = FRows[5].maximum;
    checkBoxAnimBrush = FRows[6].checkBox;
    editMinAnimBrush = FRows[6].minimum;
    editMaxAnimBrush = FRows[6].maximum;
    checkBoxUseGradientHalftone = new QCheckBox(tr("Blend gradient steps with the halftone"), table);
    checkBoxUseGradientHalftone->setObjectName(QStringLiteral("checkBoxUseGradientHalftone"));
    // Goes below the table rows 0 to 6 and spans their three columns.
    grid->addWidget(checkBoxUseGradientHalftone, 7, 0, 1, 3);
    scrollBox->setWidget(table);
    // Wheel events of the scroll area arrive at its viewport, so the filter has to sit there and
    // not on the scroll area itself.
    scrollBox->viewport()->installEventFilter(this);
    pressureLayout->addWidget(scrollBox, 1);

    Panel1 = new QWidget(tabSheetPressure);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedWidth(100 + 2 * trackInset + 8);
    auto *meterLayout = new QVBoxLayout(Panel1);
    meterLayout->setContentsMargins(0, 0, 0, 0);
    auto *meterBack = new QFrame(Panel1);
    // The box frame takes one pixel on each side, which leaves 100 by 10 inside for the meter bar.
    // Its width in pixels is then the pressure in percent.
    meterBack->setFixedSize(100 + 2, 12);
    meterBack->setFrameShape(QFrame::Box);
    shapePressure = new QFrame(meterBack);
    shapePressure->setObjectName(QStringLiteral("shapePressure"));
    shapePressure->setAutoFillBackground(true);
    shapePressure->setStyleSheet(QStringLiteral("background-color: #3784A8"));
    shapePressure->setGeometry(1, 1, 0, 10);
    meterLayout->addWidget(meterBack);
    shapeSelectedPressureRangeBackground = new QFrame(Panel1);
    shapeSelectedPressureRangeBackground->setObjectName(QStringLiteral("shapeSelectedPressureRangeBackground"));
    shapeSelectedPressureRangeBackground->setFixedSize(100 + 2 * trackInset, 20);
    shapeSelectedPressureRangeBackground->setFrameShape(QFrame::Box);
    shapeSelectedPressureRangeBackground->setToolTip(tr("Drag to change the limits of the pressure sensitivity"));
    shapeSelectedPressureRangeBackground->installEventFilter(this);
    shapeSelectedPressureRange = new QFrame(shapeSelectedPressureRangeBackground);
    shapeSelectedPressureRange->setObjectName(QStringLiteral("shapeSelectedPressureRange"));
    shapeSelectedPressureRange->setStyleSheet(QStringLiteral("background-color: #808080"));
    // The bar covers part of the track. Letting mouse events through makes a press on the bar
    // reach the track, where eventFilter waits for it.
    shapeSelectedPressureRange->setAttribute(Qt::WA_TransparentForMouseEvents);
    meterLayout->addWidget(shapeSelectedPressureRangeBackground);
    labelLockInfo = new QLabel(tr("locks the pressure"), Panel1);
    labelLockInfo->setObjectName(QStringLiteral("labelLockInfo"));
    labelLockInfo->setWordWrap(true);
    labelLockInfo->hide();
    labelMaxLockEnabled = new QLabel(tr("Pressure locked"), Panel1);
    labelMaxLockEnabled->setObjectName(QStringLiteral("labelMaxLockEnabled"));
    labelMaxLockEnabled->hide();
    meterLayout->addWidget(labelLockInfo);
    meterLayout->addWidget(labelMaxLockEnabled);
    meterLayout->addStretch(1);
    pressureLayout->addWidget(Panel1);

    auto *eraserLayout = new QVBoxLayout(TabSheet1);
    eraserLayout->addWidget(new QLabel(tr("Eraser end of the pen"), TabSheet1));
    comboBoxEraser = new QComboBox(TabSheet1);
    comboBoxEraser->setObjectName(QStringLiteral("comboBoxEraser"));
    comboBoxEraser->addItems({tr("Second colour mode"), tr("Erase")});
    eraserLayout->addWidget(comboBoxEraser);
    eraserLayout->addStretch(1);

    // The signals are connected after the boxes have received their first values, so building the
    // panel does not overwrite the stored settings. The lambdas copy the row, since the loop
    // variable is gone when they run.
    for (int r = 0; r < 7; ++r) {
        const TEffectRow row = FRows[r];
        connect(row.checkBox, &QCheckBox::toggled, this, [r, row](bool on) {
            settingOfRow(r)->enabled = on;
            // Row 1 is the brush scale.
            if (r == 1 && !on) {
                // The brush returns to its unscaled size.
                dispatchAppEventIfRunning(std::make_unique<TBrushPenTipRestoreRequiredEvent>(bitmapBrush()));
                dispatchAppEventIfRunning(std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{ueBrushAttributes}));
            }
            if (row.resetOnCheckAndMinimum)
                postReset();
        });
        connect(row.minimum, &QSpinBox::valueChanged, this, [r, row](int value) {
            // The value is stored before the row is ticked, because ticking an unticked row runs
            // the toggled handler, which may post a reset that should find the new minimum.
            // Editing a limit thus also switches the row on.
            settingOfRow(r)->minScale = value;
            row.checkBox->setChecked(true);
            if (row.resetOnCheckAndMinimum)
                postReset();
        });
        // Works like the minimum but posts no reset of its own. One can still follow from ticking
        // the row.
        connect(row.maximum, &QSpinBox::valueChanged, this, [r, row](int value) {
            settingOfRow(r)->maxScale = value;
            row.checkBox->setChecked(true);
        });
    }
    connect(checkBoxUseGradientHalftone, &QCheckBox::toggled, this,
            [](bool on) { appPresets.penTabletSettings.useGradientHalftone = on; });
    // Index -1, an empty selection, matches neither case and leaves the stored mode alone.
    connect(comboBoxEraser, &QComboBox::currentIndexChanged, this, [](int index) {
        if (index == 0)
            appPresets.penTabletSettings.eraserMode = emSecondColor;
        else if (index == 1)
            appPresets.penTabletSettings.eraserMode = emErase;
    });
}

// Replaces the minimum that would follow from the tab pages, so the panel can be made smaller than
// its content; the pressure table then scrolls.
QSize TFramePenTabletSettings::minimumSizeHint() const
{
    return {50, 50};
}

void TFramePenTabletSettings::initialize()
{
    resize(50, 50);
    shapePressure->resize(0, shapePressure->height());
    registerHandler(std::make_unique<TDialogAppEventHandler>(
        this,
        [](TAppEvent &event) {
            // The types accepted here and the branches below belong together: a type missing here
            // never reaches its branch, and one without a branch is accepted without effect.
            return dynamic_cast<TShortCutDefinitionUpdateEvent *>(&event) != nullptr ||
                   dynamic_cast<TPenPressureChangeEvent *>(&event) != nullptr ||
                   dynamic_cast<TBrushRedefinitionEvent *>(&event) != nullptr ||
                   dynamic_cast<TUiUpdateEvent *>(&event) != nullptr ||
                   dynamic_cast<TProjectEvent *>(&event) != nullptr;
        },
        [this](TAppEvent &event) {
            if (auto *pressure = dynamic_cast<TPenPressureChangeEvent *>(&event)) {
                updatePressure(pressure->pressure());
            } else if (dynamic_cast<TShortCutDefinitionUpdateEvent *>(&event) != nullptr) {
                updateLockLabelInfo();
            } else if (auto *brush = dynamic_cast<TBrushRedefinitionEvent *>(&event)) {
                // The range goes first and may raise the upper limit. updateEnabledControls then
                // sets the limit to the frame count of the brush.
                updateAnimBrushRange(brush->brush());
                updateEnabledControls();
            } else if (auto *project = dynamic_cast<TProjectEvent *>(&event)) {
                if (project->elements().contains(peProjectChanged))
                    updateEnabledControls();
            } else if (auto *update = dynamic_cast<TUiUpdateEvent *>(&event)) {
                if (update->elements().contains(ueProjectAttributes))
                    updateEnabledControls();
                if (update->elements().contains(uePenPressureSettings))
                    loadSettings();
            }
        }));
    // updateLockLabelInfo overwrites the label, so the bare caption is kept first. Otherwise each
    // change of the shortcut would put another prefix before the last one.
    intitialLabelLockCaption = labelLockInfo->text();
    updateLockLabelInfo();
    loadSettings();
}

// Shows the stored values. The rows are filled without events, because the handlers of the limit
// boxes tick their row, and plain loading would switch on rows that are stored as off.
void TFramePenTabletSettings::loadSettings()
{
    for (int r = 0; r < 7; ++r) {
        const TPenPressureSetting &setting = *settingOfRow(r);
        setCheckBoxWithoutEvent(FRows[r].checkBox, setting.enabled);
        setSpinEditWithoutEvent(FRows[r].minimum, setting.minScale);
        setSpinEditWithoutEvent(FRows[r].maximum, setting.maxScale);
    }
    {
        const QSignalBlocker blocker(comboBoxEraser);
        comboBoxEraser->setCurrentIndex(appPresets.penTabletSettings.eraserMode == emErase ? 1 : 0);
    }
    // This box keeps its signal, whose handler merely stores the value that was just read.
    checkBoxUseGradientHalftone->setChecked(appPresets.penTabletSettings.useGradientHalftone);
    updateEnabledControls();
    updateAnimBrushRange(bitmapBrush());
    placePressureRange();
}

// Shows the current pressure, given as a fraction: 0.42 makes the bar 42 pixels wide. Values below
// 0 or above 1 are cut to the ends of the meter.
void TFramePenTabletSettings::updatePressure(double pressure)
{
    const auto width = static_cast<int32_t>(std::lround(pressure * 100));
    shapePressure->resize(std::clamp(width, 0, 100), shapePressure->height());
    TPenPressureTranslator *translator = penPressureTranslator();
    // Without a translator the pressure counts as not locked.
    const bool locked = translator != nullptr && translator->lockPressure();
    // The hint about the shortcut appears only above the lower pressure limit; with a limit of 10,
    // a pressure of 0.05 shows none. Once locked, the other label takes its place, so the two are
    // never asked to show together.
    labelLockInfo->setVisible(width > appPresets.penTabletSettings.minPressure && !locked);
    labelMaxLockEnabled->setVisible(locked);
}

// Puts the current shortcut before the caption kept by initialize, which therefore has to be
// stored before the first call. Without a drawing framework the shortcut is 0.
void TFramePenTabletSettings::updateLockLabelInfo()
{
    TDrawingFramework *framework = canvasDrawingFramework();
    const TShortCut shortCut = framework != nullptr ? framework->lockPressureShortCut() : TShortCut(0);
    labelLockInfo->setText(shortCutToLocalizedText(shortCut) + QLatin1Char(' ') + intitialLabelLockCaption);
}

void TFramePenTabletSettings::updateAnimBrushRange(TBitmapBrush *brush)
{
    editMinAnimBrush->setValue(1);
    if (brush != nullptr && brush->getFrameCount() > 1) {
        // The limit goes first: a brush with more frames than the last one would otherwise have
        // its count cut to the old limit.
        {
            const QSignalBlocker blocker(editMaxAnimBrush);
            // The limit only grows here: with 12 as the limit and a brush of 30 frames it becomes
            // 30, while a brush of 5 frames leaves it at 12. Cutting it down is left to
            // updateEnabledControls.
            editMaxAnimBrush->setMaximum(std::max(editMaxAnimBrush->maximum(), brush->getFrameCount()));
        }
        setSpinEditWithoutEvent(editMaxAnimBrush, brush->getFrameCount());
    }
}

// Enables the rows that have an effect with the current brush and project. The stored settings
// remain, so a row that is disabled now returns with its old state later. It has to run again when
// the brush or the project changes.
void TFramePenTabletSettings::updateEnabledControls()
{
    editMinBrushScale->setEnabled(checkBoxBrushScale->isEnabled());
    editMaxBrushScale->setEnabled(checkBoxBrushScale->isEnabled());
    TBitmapBrush *brush = bitmapBrush();
    // The size row is usable only for rectangle and oval brushes. No brush counts as neither.
    const bool shaped = brush != nullptr && (brush->brushType() == BtRectangle || brush->brushType() == BtOval);
    checkBoxBrushSize->setEnabled(shaped);
    editMinBrushSize->setEnabled(shaped);
    editMaxBrushSize->setEnabled(shaped);
    // A missing brush counts as zero frames, and the animation row needs at least two.
    const int32_t frames = brush != nullptr ? brush->getFrameCount() : 0;
    const bool animated = frames > 1;
    checkBoxAnimBrush->setEnabled(animated);
    editMinAnimBrush->setEnabled(animated);
    editMaxAnimBrush->setEnabled(animated);
    if (animated) {
        // A lower limit pulls the value down with it; that is no edit of the user's, so the stored
        // setting is left alone.
        const QSignalBlocker minimumBlocker(editMinAnimBrush);
        const QSignalBlocker maximumBlocker(editMaxAnimBrush);
        editMinAnimBrush->setMaximum(frames);
        editMaxAnimBrush->setMaximum(frames);
    }
    // The opacity row needs an open project with alpha enabled.
    const bool alpha = currentProject != nullptr && currentProject->isAlphaEnabled();
    checkBoxOpacity->setEnabled(alpha);
    editMinOpacity->setEnabled(alpha);
    editMaxOpacity->setEnabled(alpha);
}

void TFramePenTabletSettings::placePressureRange()
{
    const TPenTabletSettings &s = appPresets.penTabletSettings;
    // The bar lies on the track, in the track's coordinates.
    const QRect track = shapeSelectedPressureRangeBackground->rect();
    // Limits of 20 and 70 give a bar that starts at x 24 and is 50 wide. The lower bounds on width
    // and height keep the geometry valid when the stored limits are reversed or the track is very
    // low.
    shapeSelectedPressureRange->setGeometry(track.left() + s.minPressure + trackInset, track.top() + trackInset,
                                            std::max(0, s.maxPressure - s.minPressure),
                                            std::max(1, track.height() - 2 * trackInset));
    shapeSelectedPressureRange->raise();
}

// Moves the limit nearer to the mouse and writes it straight into the settings. With limits of 20
// and 70 the middle is 45, so position 50 sets the upper limit to 50 and position 40 sets the
// lower one to 40. Positions off the track are cut to 0 or 100.
void TFramePenTabletSettings::rangeTrackMouseMove(int32_t mouseX)
{
    TPenTabletSettings &s = appPresets.penTabletSettings;
    const int32_t x = std::clamp(mouseX - trackInset, 0, 100);
    if (x >= s.minPressure && x >= (s.minPressure + s.maxPressure) / 2) {
        s.maxPressure = x;
        // The limits stay at least 10 apart, and the one being moved gives way. With 20 and 30,
        // position 26 would leave a gap of 6, so the upper limit goes back to 30.
        if (s.maxPressure - s.minPressure < 10)
            s.maxPressure = s.minPressure + 10;
    } else {
        s.minPressure = x;
        if (s.maxPressure - s.minPressure < 10)
            s.minPressure = s.maxPressure - 10;
    }
    // Keeping the distance can push a limit past an end when the stored pair was too close to it.
    // From 95 and 98, position 97 first gives an upper limit of 105; these steps turn the pair
    // into 90 and 100.
    if (s.maxPressure < 10)
        s.maxPressure = 10;
    if (s.minPressure > 90)
        s.minPressure = 90;
    s.minPressure = std::clamp(s.minPressure, 0, 100);
    s.maxPressure = std::clamp(s.maxPressure, 0, 100);
    placePressureRange();
}

bool TFramePenTabletSettings::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == shapeSelectedPressureRangeBackground &&
        (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress)) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // buttons is the state of all the buttons and so covers the press as well as the drag; for
        // a move event, button names none. The x is relative to the track, as rangeTrackMouseMove
        // expects.
        if (mouse->buttons() & Qt::LeftButton)
            rangeTrackMouseMove(static_cast<int32_t>(mouse->position().x()));
        return true;
    }
    // The filter installed last is asked first, so returning true keeps the scroll area from
    // scrolling a second time for the same event.
    if (watched == scrollBox->viewport() && event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        QScrollBar *bar = scrollBox->verticalScrollBar();
        // One wheel event moves the table by 20 pixels, whatever the size of its delta. A negative
        // delta, turning towards the user, scrolls down. From position 10 an upward step ends at
        // 0.
        bar->setValue(std::max(0, bar->value() + (wheel->angleDelta().y() < 0 ? 20 : -20)));
        return true;
    }
    return TFrameOptionPanel::eventFilter(watched, event);
}
