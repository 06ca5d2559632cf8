/*
 * Edits a main colour and two shade colours through pads, sliders, number fields, a hex field,
 * harmony strips, stored picks and the screen. A handler writes the new colour into the selected
 * slot of FSlots and calls updateColorControls with the source of the change. That method reduces
 * the colour to the channel bits, brings the other controls in line without their events and
 * starts a short timer that reports the main colour to updateListener. History entries hold whole
 * slot states. OK confirms the colour, while reject sends the initial one again. The hooks at the
 * end connect the dialog to other windows.
 */
#include "commands/ui/DlgSingleColorEdit.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "canvas/ui/DlgDrawingGridSettings.h"
#include "commands/ClipboardUtils.h"
#include "commands/ui/DlgFloatingPalette.h"
#include "core/DialogService.h"
#include "core/Notifications.h"
#include "core/RegIniFile.h"
#include "core/TextTable.h"
#include "core/ui/SpinEditTrackBar.h"
#include "core/ui/UiUtils.h"
#include "core/ui/VisualResources.h"
#include "image/ColorPad.h"
#include "image/ColorProcessing.h"
#include "platform/ColorPickPortal.h"
#include "project/Project.h"
#include "project/ProjectSettings.h"
#include "tools/PipetteTool.h"

namespace {

constexpr int32_t padSize = 256;
constexpr int32_t padSliderHeight = 20;
constexpr int32_t stripHeight = 12;
constexpr int32_t pickCursor = 28;
// Load and store must use the same section. Under another name the settings stored so far would no
// longer be found.
const char *const settingsSection = "TDlgCreateProject\\settings";

// Update sources: which control made a change.
enum : int32_t {
    // RGB and the three models take three numbers in a row, one per channel, so first source plus
    // channel names a single channel. For example 8 is srcHSL + 1, the saturation of HSL. A new
    // source must not fall into one of these ranges.
    srcNone = 0,
    srcHarmony = 1,
    srcPad = 2,
    srcHex = 3,
    srcHSB = 4,
    srcHSL = 7,
    srcLCh = 10,
    srcRGB = 13,
    srcShadeScale = 16
};

// Models in the order of their sources: HSB, HSL, LCh (channels hue first).
constexpr std::array<int32_t, 3> modelFirstSource = {srcHSB, srcHSL, srcLCh};
// Highest values per model in the order hue, saturation or chroma, then brightness, lightness or
// luminance. They set the ranges of the spin boxes and bars and bound the values passed to the
// conversions.
constexpr std::array<std::array<int32_t, 3>, 3> modelMaxima = {{{359, 100, 100}, {359, 100, 100}, {359, 140, 100}}};

// The hook lives in a function-local static, which is created at first use, so it can be set at
// any time during start-up.
std::function<void(const QString &)> &helpHook()
{
    static std::function<void(const QString &)> hook;
    return hook;
}

void setSwatch(QWidget *shape, int32_t colorRGB)
{
    // The mask and the padding to six digits keep the style sheet valid for small values: 255
    // becomes #0000ff, which is pure blue, as red sits in the high byte here.
    shape->setStyleSheet(QStringLiteral("background-color: #%1; border: 1px solid #606060;")
                             .arg(colorRGB & 0xFFFFFF, 6, 16, QLatin1Char('0')));
}

// The arrays hold the hue first in each model. The LCh conversion takes luminance first, so its
// arguments are passed in reverse order.
void modelToRGB(int32_t model, const std::array<int32_t, 3> &v, int32_t &r, int32_t &g, int32_t &b)
{
    switch (model) {
    case 0: TColorProcessing::HSB2RGB(v[0], v[1], v[2], r, g, b); break;
    case 1: TColorProcessing::HSL2RGB(v[0], v[1], v[2], r, g, b); break;
    default: TColorProcessing::CIELCh2RGB(v[2], v[1], v[0], r, g, b); break;
    }
}

void rgbToModel(int32_t model, const TRGBEntry &c, std::array<int32_t, 3> &v)
{
    switch (model) {
    case 0: TColorProcessing::RGB2HSB(c.red, c.green, c.blue, v[0], v[1], v[2]); break;
    case 1: TColorProcessing::RGB2HSL(c.red, c.green, c.blue, v[0], v[1], v[2]); break;
    // LCh comes back as luminance, chroma, hue and is turned round, so that index 0 is the hue as
    // in the other two models.
    default: {
        int32_t L, C, h;
        TColorProcessing::RGB2CIELCh(c.red, c.green, c.blue, L, C, h);
        v = {h, C, L};
        break;
    }
    }
}

TChannelScrollCode scrollCodeOf(int action)
{
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: return cscLineUp;
    case QAbstractSlider::SliderSingleStepAdd: return cscLineDown;
    case QAbstractSlider::SliderPageStepSub: return cscPageUp;
    case QAbstractSlider::SliderPageStepAdd: return cscPageDown;
    // Dragging the slider and jumping to an end arrive here too and are passed on as cscOther.
    default: return cscOther;
    }
}

QString padModeName(int32_t index)
{
    // These names are written to the settings, so they must stay as they are and in the order of
    // the pad tabs. The clamp turns the index -1 of a tab widget without a current page into the
    // first name.
    static const char *const names[] = {"modeRGBSquare", "modeRGBWheel", "modeRYBWheel", "modeLChWheel"};
    return QString::fromLatin1(names[std::clamp(index, 0, 3)]);
}

QString editModeName(int32_t index)
{
    // Same rule as for the pad names: stored text, in the order of the edit tabs.
    static const char *const names[] = {"modeRGB", "modeHSB", "modeHSL", "modeLCh"};
    return QString::fromLatin1(names[std::clamp(index, 0, 3)]);
}

} // namespace

// ---- small controls ------------------------------------------------------------------------------

void TColorSpinBox::stepBy(int steps)
{
    // QSpinBox emits valueChanged from inside stepBy, so rgbSpinChanged can ask stepping() and
    // tell an arrow step from a typed number. The flag must be down again before the next typed
    // value.
    FStepping = true;
    QSpinBox::stepBy(steps);
    FStepping = false;
}

TColorImageControl::TColorImageControl(QWidget *parent) : QWidget(parent)
{
    // The image covers the whole widget, so Qt need not erase the background first, which would
    // flicker during a drag.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TColorImageControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Strips are images of a single row stretched to the height of the control. Without smoothing
    // their colours stay exact and the borders between them sharp.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (!image.isNull())
        painter.drawImage(rect(), image);
}

void TColorImageControl::mousePressEvent(QMouseEvent *event)
{
    if (onMouseDown)
        onMouseDown(event);
}

void TColorImageControl::mouseMoveEvent(QMouseEvent *event)
{
    if (onMouseMove)
        onMouseMove(event);
}

void TColorImageControl::mouseReleaseEvent(QMouseEvent *event)
{
    if (onMouseUp)
        onMouseUp(event);
}

void TColorImageControl::contextMenuEvent(QContextMenuEvent *event)
{
    if (onContextPopup) {
        onContextPopup(event->globalPos());
        event->accept();
    }
}

TColorStrip::TColorStrip(QWidget *parent, int32_t width, int32_t height) : TColorImageControl(parent)
{
    // One row is enough, since paintEvent stretches it to the height. Zero or negative sizes are
    // raised to 1, because an image without pixels would be null.
    image = QImage(std::max(width, 1), 1, QImage::Format_RGB32);
    image.fill(0xFF000000u);
    setFixedSize(std::max(width, 1), std::max(height, 1));
}

int32_t TColorStrip::colorAt(int32_t x) const
{
    if (rowWidth() <= 0)
        return 0;
    // Scales a widget position to a column of the row and clamps it, so a position outside the
    // strip gives the nearest end colour. With 60 columns on 60 pixels, x = -3 gives column 0 and
    // x = 75 gives column 59.
    const int32_t column = std::clamp(x * rowWidth() / std::max(width(), 1), 0, rowWidth() - 1);
    return int32_t(row()[column] & 0xFFFFFFu);
}

// ---- creation ------------------------------------------------------------------------------------

TDlgSingleColorEdit::TDlgSingleColorEdit(QWidget *owner, TProject *project, const QString &registryIdentifierPicks)
    : TBaseForm(owner), FRegistryIdentifierPicks(registryIdentifierPicks)
{
    setObjectName(QStringLiteral("DlgSingleColorEdit"));
    setBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("Edit Colour"));
    FConnectedProjectPaletteIndex = -1;
    FColorEditMode = project ? cemProject : cemIndependent;
    // Without a project the channel bits keep their initial value.
    if (project && project->projectSettings())
        FChannelBits = project->projectSettings()->channels();
    FPickedColors = defaultPickedColors();
    FSlots = TColorEditSlotStates{};
    FLatestRenderSlotState = FSlots;

    const QColor face = palette().color(QPalette::Button);
    // The wheel pads take their background with red in the low byte, the reverse of the order used
    // for the swatches.
    const uint32_t faceColor = uint32_t(face.red()) | (uint32_t(face.green()) << 8) | (uint32_t(face.blue()) << 16);
    FSquareColorPad = std::make_unique<TColorPadSquare>(padSize, padSliderHeight);
    FRGBWheelColorPad = std::make_unique<TColorPadRGBWheel>(padSize, padSliderHeight, faceColor);
    FRYBWheelColorPad = std::make_unique<TColorPadRYBWheel>(padSize, padSliderHeight, faceColor);
    FLChWheelColorPad = std::make_unique<TColorPadCieLChWheel>(padSize, padSliderHeight, faceColor);

    // The controls must exist before they are connected, and the pads before both, since the
    // handlers draw through them.
    buildControls();
    connectModelControls();
    for (int32_t i = 0; i < 4; ++i)
        connectPad(i);

    for (QSpinBox *spin : {spinEditDarkShadeColorOpacity, spinEditLightShadeColorOpacity, spinEditNumShadeSteps})
        addSpinEditTrackBar(spin);

    FPickedColors = loadPickedColors(FRegistryIdentifierPicks);
    // The controls are connected by now, so loading runs their handlers. The dialog is still
    // hidden, and updateColorControls returns at once in that state, so no listener is called.
    loadEditorSettings();
    updatePickedColorShapes();
    layoutPanels();
}

TDlgSingleColorEdit::~TDlgSingleColorEdit()
{
    // A pick still waiting for the portal answers nobody.
    FColorPickPortal.reset();
    if (FScreenColorPickModeActive)
        stopScreenColorPick();
    timerConnectedProjectUpdateTimer->stop();
    // Hidden while the pads still exist: losing the focus on hiding runs the hex field's handler.
    hide();
    // From here on updateColorControls returns at its first line, whatever signals the removal of
    // the track bars still raises.
    FClosing = true;
    for (QSpinBox *spin : {spinEditDarkShadeColorOpacity, spinEditLightShadeColorOpacity, spinEditNumShadeSteps})
        removeSpinEditTrackBar(spin);
}

TColorStrip *TDlgSingleColorEdit::makeStrip(QWidget *parent, int32_t width, int32_t height, const char *name)
{
    auto *strip = new TColorStrip(parent, width, height);
    strip->setObjectName(QString::fromLatin1(name));
    if (visualResources())
        strip->setCursor(visualResources()->cursor(pickCursor));
    else
        strip->setCursor(Qt::CrossCursor);
    // The popup menu is shared by the strips. The strip that opened it is remembered here, because
    // copyStripColors has no other way to know which colours are meant.
    strip->onContextPopup = [this, strip](const QPoint &globalPosition) {
        FImageOpeningPopupMenu = strip;
        popupMenuColorImages->popup(globalPosition);
    };
    return strip;
}

QWidget *TDlgSingleColorEdit::buildModelTab(const QStringList &captions, const std::array<int32_t, 3> &maxima,
                                            std::array<TColorSpinBox *, 3> &spins, std::array<QScrollBar *, 3> &bars,
                                            std::array<TColorStrip *, 3> &strips,
                                            const std::array<int32_t, 3> &rowOrder)
{
    auto *tab = new QWidget;
    auto *grid = new QGridLayout(tab);
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    const int32_t arrow = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int32_t barWidth = 220;
    for (int32_t row = 0; row < 3; ++row) {
        // rowOrder only changes where a channel appears. For LCh it is {2, 1, 0}, so luminance is
        // on top, while the arrays remain indexed by channel with the hue at 0.
        const int32_t channel = rowOrder[size_t(row)];
        auto *label = new QLabel(captions[channel], tab);
        auto *spin = new TColorSpinBox(tab);
        spin->setRange(0, maxima[size_t(channel)]);
        auto *bar = new QScrollBar(Qt::Horizontal, tab);
        bar->setRange(0, maxima[size_t(channel)]);
        bar->setPageStep(10);
        bar->setFixedWidth(barWidth);
        // eventFilter watches for the pointer leaving the bar, which is when the changes made with
        // it become one history entry.
        bar->installEventFilter(this);
        // The strip lies exactly over the bar's track.
        auto *stripRow = new QWidget(tab);
        auto *stripLayout = new QHBoxLayout(stripRow);
        stripLayout->setContentsMargins(arrow, 0, arrow, 0);
        // The arrow buttons at both ends of the bar are left out. With buttons 16 pixels wide the
        // strip gets 220 - 32 = 188 pixels.
        auto *strip = makeStrip(stripRow, std::max(barWidth - 2 * arrow, 1), stripHeight, "strip");
        stripLayout->addWidget(strip);
        auto *column = new QVBoxLayout;
        column->setSpacing(0);
        column->addWidget(stripRow);
        column->addWidget(bar);
        grid->addWidget(label, row, 0);
        grid->addWidget(spin, row, 1);
        grid->addLayout(column, row, 2);
        // Stored by channel and not by row, since the handlers and updateColorControls index these
        // arrays by channel.
        spins[size_t(channel)] = spin;
        bars[size_t(channel)] = bar;
        strips[size_t(channel)] = strip;
    }
    return tab;
}

void TDlgSingleColorEdit::buildControls()
{
    popupMenuColorImages = new QMenu(this);
    menuItemCopyColors = popupMenuColorImages->addAction(QStringLiteral("Copy colours"));
    menuItemCopyColors->setObjectName(QStringLiteral("menuItemCopyColors"));
    connect(menuItemCopyColors, &QAction::triggered, this, [this] { copyStripColors(); });

    timerConnectedProjectUpdateTimer = new QTimer(this);
    // Delay in milliseconds between a change and the call of the listener. The timer repeats by
    // nature, so its handler stops it.
    timerConnectedProjectUpdateTimer->setInterval(50);
    connect(timerConnectedProjectUpdateTimer, &QTimer::timeout, this,
            [this] { timerConnectedProjectUpdateTimerTimer(); });

    actionUndo = new QAction(QStringLiteral("Undo"), this);
    actionUndo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    actionUndo->setShortcutContext(Qt::WindowShortcut);
    connect(actionUndo, &QAction::triggered, this, [this] { actionUndoExecute(); });
    // A shortcut works only for an action that belongs to a widget, and these two actions are in
    // no menu.
    addAction(actionUndo);
    actionRedo = new QAction(QStringLiteral("Redo"), this);
    actionRedo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y));
    actionRedo->setShortcutContext(Qt::WindowShortcut);
    connect(actionRedo, &QAction::triggered, this, [this] { actionRedoExecute(); });
    addAction(actionRedo);

    // --- colour edits: pads on the left, models, swatches and picks on the right
    panelColorEdits = new QFrame(this);
    panelColorEdits->setObjectName(QStringLiteral("panelColorEdits"));
    auto *editsLayout = new QHBoxLayout(panelColorEdits);
    editsLayout->setContentsMargins(8, 8, 8, 4);

    pageControlColorPads = new QTabWidget(panelColorEdits);
    pageControlColorPads->setObjectName(QStringLiteral("pageControlColorPads"));
    const char *const padTabNames[] = {"tabSheetSquareColorPad", "tabSheetRGBWheelColorPad",
                                       "tabSheetRYBWheelColorPad", "tabSheetLchWheelColorPad"};
    const char *const padTabCaptions[] = {"Square", "HSB", "RYB", "LCh"};
    for (int32_t i = 0; i < 4; ++i) {
        auto *tab = new QWidget;
        tab->setObjectName(QString::fromLatin1(padTabNames[i]));
        auto *column = new QVBoxLayout(tab);
        column->setContentsMargins(4, 4, 4, 4);
        column->setSpacing(6);
        padImages[size_t(i)] = new TColorImageControl(tab);
        padImages[size_t(i)]->setFixedSize(padSize, padSize);
        padImages[size_t(i)]->image = QImage(padSize, padSize, QImage::Format_RGB32);
        padImages[size_t(i)]->image.fill(Qt::black);
        padSliderImages[size_t(i)] = new TColorImageControl(tab);
        padSliderImages[size_t(i)]->setFixedSize(padSize, padSliderHeight);
        padSliderImages[size_t(i)]->image = QImage(padSize, padSliderHeight, QImage::Format_RGB32);
        padSliderImages[size_t(i)]->image.fill(Qt::black);
        column->addWidget(padImages[size_t(i)]);
        column->addWidget(padSliderImages[size_t(i)]);
        column->addStretch(1);
        pageControlColorPads->addTab(tab, QString::fromLatin1(padTabCaptions[i]));
    }
    // Connected after the pages were added. Adding the first page already changes the current
    // index, and padTabChanged would then draw into harmony strips that do not exist yet.
    connect(pageControlColorPads, &QTabWidget::currentChanged, this, [this](int) { padTabChanged(); });
    editsLayout->addWidget(pageControlColorPads, 0, Qt::AlignTop);

    auto *right = new QVBoxLayout;
    right->setSpacing(6);
    auto *swatchRow = new QHBoxLayout;
    panelMainColor = new QFrame(panelColorEdits);
    panelMainColor->setObjectName(QStringLiteral("panelMainColor"));
    panelMainColor->setFixedSize(72, 40);
    panelMainColor->setToolTip(QStringLiteral("The edited colour"));
    panelMainColor->installEventFilter(this);
    ShapeOldColor = new QFrame(panelColorEdits);
    ShapeOldColor->setObjectName(QStringLiteral("ShapeOldColor"));
    ShapeOldColor->setFixedSize(72, 40);
    ShapeOldColor->setToolTip(QStringLiteral("The colour the editor was opened with"));
    setSwatch(panelMainColor, 0);
    setSwatch(ShapeOldColor, 0);
    swatchRow->addWidget(panelMainColor);
    swatchRow->addWidget(ShapeOldColor);
    auto *hexColumn = new QVBoxLayout;
    lablePaletteColorDescription = new QLabel(QStringLiteral("Palette index:"), panelColorEdits);
    ColLabel = new QLabel(QStringLiteral("0"), panelColorEdits);
    ColLabel->setObjectName(QStringLiteral("ColLabel"));
    auto *indexRow = new QHBoxLayout;
    indexRow->addWidget(lablePaletteColorDescription);
    indexRow->addWidget(ColLabel);
    indexRow->addStretch(1);
    EditRGB = new QLineEdit(panelColorEdits);
    EditRGB->setObjectName(QStringLiteral("EditRGB"));
    EditRGB->setMaxLength(6);
    EditRGB->setFixedWidth(80);
    hexColumn->addLayout(indexRow);
    auto *hexRow = new QHBoxLayout;
    hexRow->addWidget(new QLabel(QStringLiteral("Hex #"), panelColorEdits));
    hexRow->addWidget(EditRGB);
    hexRow->addStretch(1);
    hexColumn->addLayout(hexRow);
    swatchRow->addLayout(hexColumn);
    swatchRow->addStretch(1);
    right->addLayout(swatchRow);

    pageControlEditMode = new QTabWidget(panelColorEdits);
    pageControlEditMode->setObjectName(QStringLiteral("pageControlEditMode"));
    // Handlers and drawing rely on the page order RGB, HSB, HSL, LCh: page 0 is RGB, and page
    // minus one is the model index used with modelMaxima.
    tabSheetRGBEdits = buildModelTab({QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("Blue")},
                                     {255, 255, 255}, rgbSpins, rgbBars, rgbStrips, {0, 1, 2});
    tabSheetHSBEdits = buildModelTab({QStringLiteral("Hue"), QStringLiteral("Saturation"), QStringLiteral("Brightness")},
                                     modelMaxima[0], hsbSpins, hsbBars, hsbStrips, {0, 1, 2});
    tabSheetHSLEdits = buildModelTab({QStringLiteral("Hue"), QStringLiteral("Saturation"), QStringLiteral("Lightness")},
                                     modelMaxima[1], hslSpins, hslBars, hslStrips, {0, 1, 2});
    tabSheetLChEdits = buildModelTab({QStringLiteral("Hue"), QStringLiteral("Chroma"), QStringLiteral("Luminance")},
                                     modelMaxima[2], lchSpins, lchBars, lchStrips, {2, 1, 0});
    pageControlEditMode->addTab(tabSheetRGBEdits, QStringLiteral("RGB"));
    pageControlEditMode->addTab(tabSheetHSBEdits, QStringLiteral("HSB"));
    pageControlEditMode->addTab(tabSheetHSLEdits, QStringLiteral("HSL"));
    pageControlEditMode->addTab(tabSheetLChEdits, QStringLiteral("LCh"));
    // Only the strips of the visible page are kept up to date, so a page is drawn when it is
    // opened. As with the pads, the connection waits until the pages are in place.
    connect(pageControlEditMode, &QTabWidget::currentChanged, this, [this](int) { drawActiveModelStrips(); });
    right->addWidget(pageControlEditMode);

    radioButtonMainColor = new QRadioButton(QStringLiteral("Edit the main colour"), panelColorEdits);
    radioButtonMainColor->setObjectName(QStringLiteral("radioButtonMainColor"));
    radioButtonMainColor->setChecked(true);
    right->addWidget(radioButtonMainColor);

    auto *picksRow = new QHBoxLayout;
    panelPickedColors = new QFrame(panelColorEdits);
    panelPickedColors->setObjectName(QStringLiteral("panelPickedColors"));
    panelPickedColors->setFixedSize(8 * 24, 3 * 24);
    panelPickedColors->setToolTip(QStringLiteral("Right-click a square to store the colour, left-click to use it."));
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 8; ++c) {
            auto *bevel = new QFrame(panelPickedColors);
            bevel->setFrameShape(QFrame::Panel);
            bevel->setFrameShadow(QFrame::Sunken);
            bevel->setGeometry(24 * c, 24 * r, 20, 20);
            auto *shape = new QFrame(panelPickedColors);
            shape->setGeometry(24 * c + 1, 24 * r + 1, 19, 19);
            // The square carries its own index, so one branch of eventFilter can serve all 24. Row
            // 2, column 3 has index 19 and sits at (73, 49), one pixel inside its frame.
            shape->setProperty("pickIndex", 8 * r + c);
            shape->installEventFilter(this);
            FPickedColorShapes[size_t(8 * r + c)] = shape;
        }
    picksRow->addWidget(panelPickedColors, 0, Qt::AlignTop);
    auto *pickColumn = new QVBoxLayout;
    btnPickColor = new QPushButton(QStringLiteral("Pick from screen"), panelColorEdits);
    btnPickColor->setObjectName(QStringLiteral("btnPickColor"));
    // Keeps this button from becoming the dialog's default button when it has the focus, so Enter
    // does not start a pick.
    btnPickColor->setAutoDefault(false);
    connect(btnPickColor, &QPushButton::clicked, this, [this] { btnPickColorClick(); });
    panelPickingScreenColor = new QFrame(panelColorEdits);
    panelPickingScreenColor->setObjectName(QStringLiteral("panelPickingScreenColor"));
    panelPickingScreenColor->setFixedSize(40, 24);
    panelPickingScreenColor->hide();
    labelPickingScreenColorInfo = new QLabel(panelColorEdits);
    labelPickingScreenColorInfo->setObjectName(QStringLiteral("labelPickingScreenColorInfo"));
    labelPickingScreenColorInfo->setWordWrap(true);
    labelPickingScreenColorInfo->setFixedWidth(170);
    // Room for seven lines is reserved from the start, as the text changes with each pixel under
    // the pointer.
    labelPickingScreenColorInfo->setFixedHeight(labelPickingScreenColorInfo->fontMetrics().lineSpacing() * 7);
    labelPickingScreenColorInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The preview keeps its room while hidden, so that a pick does not move the controls.
    for (QWidget *preview : {static_cast<QWidget *>(panelPickingScreenColor),
                             static_cast<QWidget *>(labelPickingScreenColorInfo)}) {
        QSizePolicy policy = preview->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        preview->setSizePolicy(policy);
    }
    labelPickingScreenColorInfo->hide();
    pickColumn->addWidget(btnPickColor);
    pickColumn->addWidget(panelPickingScreenColor);
    pickColumn->addWidget(labelPickingScreenColorInfo);
    pickColumn->addStretch(1);
    picksRow->addLayout(pickColumn);
    picksRow->addStretch(1);
    right->addLayout(picksRow);

    checkBoxHarmoniesAndScales = new QCheckBox(QStringLiteral("Harmonies and scales"), panelColorEdits);
    checkBoxHarmoniesAndScales->setObjectName(QStringLiteral("checkBoxHarmoniesAndScales"));
    connect(checkBoxHarmoniesAndScales, &QCheckBox::clicked, this, [this] { checkBoxHarmoniesClick(); });
    right->addWidget(checkBoxHarmoniesAndScales);
    right->addStretch(1);
    editsLayout->addLayout(right, 1);

    // --- harmonies and scales
    panelHarmonies = new QFrame(this);
    panelHarmonies->setObjectName(QStringLiteral("panelHarmonies"));
    auto *harmonies = new QGridLayout(panelHarmonies);
    harmonies->setContentsMargins(8, 4, 8, 4);
    struct StripDef {
        // Points to the member that is to receive the strip, so one loop can create the nine
        // strips and fill their fields.
        TColorStrip **strip;
        const char *name;
        const char *caption;
        int32_t width;
    };
    const StripDef harmonyDefs[] = {
        {&imageHarmoniesOposite, "imageHarmoniesOposite", "Complementary", 40},
        {&imageHarmoniesAnalogous, "imageHarmoniesAnalogous", "Analogous", 60},
        {&imageHarmoniesTriadic, "imageHarmoniesTriadic", "Triadic", 60},
        {&imageHarmoniesSplitComplementary, "imageHarmoniesSplitComplementary", "Split complementary", 60},
        {&imageHarmoniesRectangular, "imageHarmoniesRectangular", "Rectangular", 80},
        {&imageHarmoniesSquare, "imageHarmoniesSquare", "Square", 80},
        {&imageHarmoniesLightnessScale, "imageHarmoniesLightnessScale", "Lightness", 140},
        {&imageHarmoniesSaturationScale, "imageHarmoniesSaturationScale", "Saturation", 140},
        {&imageHarmoniesHueScale, "imageHarmoniesHueScale", "Hue", 140},
    };
    int32_t index = 0;
    for (const StripDef &def : harmonyDefs) {
        TColorStrip *strip = makeStrip(panelHarmonies, def.width, 20, def.name);
        *def.strip = strip;
        strip->onMouseDown = [this, strip](QMouseEvent *event) { harmonyStripClicked(strip, event); };
        // The first six strips fill two rows of three, the last three a row of their own. Each
        // takes two grid rows, caption above strip: index 4 goes to column 1, grid rows 2 and 3,
        // and index 7 to column 1, grid rows 4 and 5.
        const int32_t column = index < 6 ? (index % 3) : (index - 6);
        const int32_t row = index < 6 ? (index / 3) : 2;
        harmonies->addWidget(new QLabel(QString::fromLatin1(def.caption), panelHarmonies), row * 2, column);
        harmonies->addWidget(strip, row * 2 + 1, column, Qt::AlignLeft);
        ++index;
    }
    panelHarmonies->hide();

    panelExtendedRampCheckbox = new QFrame(this);
    panelExtendedRampCheckbox->setObjectName(QStringLiteral("panelExtendedRampCheckbox"));
    auto *rampCheckLayout = new QHBoxLayout(panelExtendedRampCheckbox);
    rampCheckLayout->setContentsMargins(8, 2, 8, 2);
    checkBoxShadeScale = new QCheckBox(QStringLiteral("Shade scale"), panelExtendedRampCheckbox);
    checkBoxShadeScale->setObjectName(QStringLiteral("checkBoxShadeScale"));
    connect(checkBoxShadeScale, &QCheckBox::clicked, this, [this] { checkBoxShadeScaleClick(); });
    rampCheckLayout->addWidget(checkBoxShadeScale);
    rampCheckLayout->addStretch(1);

    // --- shade scale
    panelExtendedRamp = new QFrame(this);
    panelExtendedRamp->setObjectName(QStringLiteral("panelExtendedRamp"));
    auto *ramp = new QGridLayout(panelExtendedRamp);
    ramp->setContentsMargins(8, 4, 8, 4);
    imageShadeScale = makeStrip(panelExtendedRamp, 240, 25, "imageShadeScale");
    imageShadeScale->onMouseDown = [this](QMouseEvent *event) { shadeScaleClicked(event); };
    radioButtonDarkShadeColor = new QRadioButton(QStringLiteral("Dark shade"), panelExtendedRamp);
    radioButtonDarkShadeColor->setObjectName(QStringLiteral("radioButtonDarkShadeColor"));
    radioButtonLightShadeColor = new QRadioButton(QStringLiteral("Light shade"), panelExtendedRamp);
    radioButtonLightShadeColor->setObjectName(QStringLiteral("radioButtonLightShadeColor"));
    panelDarkShadeColor = new QFrame(panelExtendedRamp);
    panelDarkShadeColor->setObjectName(QStringLiteral("panelDarkShadeColor"));
    panelDarkShadeColor->setFixedSize(32, 20);
    panelDarkShadeColor->installEventFilter(this);
    panelLightShadeColor = new QFrame(panelExtendedRamp);
    panelLightShadeColor->setObjectName(QStringLiteral("panelLightShadeColor"));
    panelLightShadeColor->setFixedSize(32, 20);
    panelLightShadeColor->installEventFilter(this);
    spinEditDarkShadeColorOpacity = new QSpinBox(panelExtendedRamp);
    spinEditDarkShadeColorOpacity->setObjectName(QStringLiteral("spinEditDarkShadeColorOpacity"));
    spinEditDarkShadeColorOpacity->setRange(0, 100);
    spinEditDarkShadeColorOpacity->setValue(90);
    spinEditLightShadeColorOpacity = new QSpinBox(panelExtendedRamp);
    spinEditLightShadeColorOpacity->setObjectName(QStringLiteral("spinEditLightShadeColorOpacity"));
    spinEditLightShadeColorOpacity->setRange(0, 100);
    spinEditLightShadeColorOpacity->setValue(90);
    comboBoxShadeColorSpace = new QComboBox(panelExtendedRamp);
    comboBoxShadeColorSpace->setObjectName(QStringLiteral("comboBoxShadeColorSpace"));
    // The order must match TColorSpace, because renderShadeScale casts the index of the entry to
    // that type.
    comboBoxShadeColorSpace->addItems({QStringLiteral("RGB"), QStringLiteral("HSB"), QStringLiteral("HSL"),
                                       QStringLiteral("Lab"), QStringLiteral("LCh")});
    comboBoxShadeColorSpace->setCurrentIndex(0);
    spinEditNumShadeSteps = new QSpinBox(panelExtendedRamp);
    spinEditNumShadeSteps->setObjectName(QStringLiteral("spinEditNumShadeSteps"));
    spinEditNumShadeSteps->setRange(1, 10);
    spinEditNumShadeSteps->setValue(2);
    ramp->addWidget(imageShadeScale, 0, 0, 1, 6, Qt::AlignLeft);
    ramp->addWidget(radioButtonDarkShadeColor, 1, 0);
    ramp->addWidget(panelDarkShadeColor, 1, 1);
    ramp->addWidget(new QLabel(QStringLiteral("Opacity %"), panelExtendedRamp), 1, 2);
    ramp->addWidget(spinEditDarkShadeColorOpacity, 1, 3);
    ramp->addWidget(new QLabel(QStringLiteral("Colour space"), panelExtendedRamp), 1, 4);
    ramp->addWidget(comboBoxShadeColorSpace, 1, 5);
    ramp->addWidget(radioButtonLightShadeColor, 2, 0);
    ramp->addWidget(panelLightShadeColor, 2, 1);
    ramp->addWidget(new QLabel(QStringLiteral("Opacity %"), panelExtendedRamp), 2, 2);
    ramp->addWidget(spinEditLightShadeColorOpacity, 2, 3);
    ramp->addWidget(new QLabel(QStringLiteral("Steps"), panelExtendedRamp), 2, 4);
    ramp->addWidget(spinEditNumShadeSteps, 2, 5);
    ramp->setColumnStretch(6, 1);
    panelExtendedRamp->hide();
    // Connected after the starting values are set, so building the panel does not draw the scale
    // with half of its controls missing.
    for (QSpinBox *spin : {spinEditDarkShadeColorOpacity, spinEditLightShadeColorOpacity, spinEditNumShadeSteps})
        connect(spin, &QSpinBox::valueChanged, this, [this](int) { renderShadeScale(); });
    connect(comboBoxShadeColorSpace, &QComboBox::currentIndexChanged, this, [this](int) { renderShadeScale(); });

    // The radio buttons sit on two different panels, and Qt makes them exclusive by itself only
    // within one parent. The group lets just one slot be selected across both.
    FSlotGroup = new QButtonGroup(this);
    FSlotGroup->addButton(radioButtonMainColor);
    FSlotGroup->addButton(radioButtonDarkShadeColor);
    FSlotGroup->addButton(radioButtonLightShadeColor);
    connect(radioButtonMainColor, &QRadioButton::toggled, this,
            [this](bool checked) { slotRadioToggled(cesMainColor, checked); });
    connect(radioButtonDarkShadeColor, &QRadioButton::toggled, this,
            [this](bool checked) { slotRadioToggled(cesDarkShadeColor, checked); });
    connect(radioButtonLightShadeColor, &QRadioButton::toggled, this,
            [this](bool checked) { slotRadioToggled(cesLightShadeColor, checked); });

    // --- buttons
    panelDialogButtons = new QFrame(this);
    panelDialogButtons->setObjectName(QStringLiteral("panelDialogButtons"));
    auto *buttons = new QHBoxLayout(panelDialogButtons);
    buttons->setContentsMargins(8, 6, 8, 8);
    buttons->addStretch(1);
    OKBtn = new QPushButton(QStringLiteral("OK"), panelDialogButtons);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), panelDialogButtons);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setAutoDefault(false);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        // A listener that follows the edit (the palette window keeps what it was last sent) gets
        // the confirmed colour, also when OK comes before the delayed update.
        timerConnectedProjectUpdateTimer->stop();
        sendColorToListener();
        // Editor settings and picks are stored on OK alone, so a cancelled dialog leaves the
        // stored ones as they were.
        storeEditorSettings();
        storePickedColors(FRegistryIdentifierPicks, FPickedColors);
        setModalResult(mrOk);
    });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { reject(); });
}

void TDlgSingleColorEdit::connectModelControls()
{
    for (int32_t c = 0; c < 3; ++c) {
        connect(rgbSpins[size_t(c)], &QSpinBox::valueChanged, this, [this, c](int value) { rgbSpinChanged(c, value); });
        connect(rgbBars[size_t(c)], &QScrollBar::valueChanged, this, [this, c](int value) { rgbBarChanged(c, value); });
        // Qt emits actionTriggered after moving the slider position but before the value follows,
        // which lets rgbBarAction still correct the target. The other models have no such
        // connection, as their values are not tied to channel bits.
        connect(rgbBars[size_t(c)], &QScrollBar::actionTriggered, this,
                [this, c](int action) { rgbBarAction(c, action); });
        TColorStrip *strip = rgbStrips[size_t(c)];
        strip->onMouseDown = [this, strip](QMouseEvent *event) { stripMouse(strip, event, false); };
        // Press and drag share one handler, so the colour follows the pointer. The release is
        // separate and ends the drag as one history entry.
        strip->onMouseMove = strip->onMouseDown;
        strip->onMouseUp = [this, strip](QMouseEvent *event) { stripMouse(strip, event, true); };
    }
    const std::array<std::array<TColorSpinBox *, 3> *, 3> spins = {&hsbSpins, &hslSpins, &lchSpins};
    const std::array<std::array<QScrollBar *, 3> *, 3> bars = {&hsbBars, &hslBars, &lchBars};
    const std::array<std::array<TColorStrip *, 3> *, 3> strips = {&hsbStrips, &hslStrips, &lchStrips};
    for (int32_t m = 0; m < 3; ++m)
        for (int32_t c = 0; c < 3; ++c) {
            // The lambda captures the model and channel numbers by value, since the loop variables
            // are gone when the signal arrives.
            connect((*spins[size_t(m)])[size_t(c)], &QSpinBox::valueChanged, this,
                    [this, m, c](int) { modelSpinChanged(m, c); });
            connect((*bars[size_t(m)])[size_t(c)], &QScrollBar::valueChanged, this,
                    [this, m, c](int) { modelBarChanged(m, c); });
            TColorStrip *strip = (*strips[size_t(m)])[size_t(c)];
            strip->onMouseDown = [this, strip](QMouseEvent *event) { stripMouse(strip, event, false); };
            strip->onMouseMove = strip->onMouseDown;
            strip->onMouseUp = [this, strip](QMouseEvent *event) { stripMouse(strip, event, true); };
        }
    // textChanged follows each keystroke. editingFinished comes on Enter or loss of focus, and
    // only then is the text rewritten in its full form.
    connect(EditRGB, &QLineEdit::textChanged, this, [this](const QString &) { editRGBChanged(); });
    connect(EditRGB, &QLineEdit::editingFinished, this, [this] { editRGBExit(); });
}

void TDlgSingleColorEdit::connectPad(int32_t padIndex)
{
    TColorImageControl *pad = padImages[size_t(padIndex)];
    TColorImageControl *slider = padSliderImages[size_t(padIndex)];
    // The last argument tells the pad whether a drag begins or goes on. A press passes true and a
    // move false.
    pad->onMouseDown = [this, padIndex](QMouseEvent *event) { padMouse(padIndex, false, event, true); };
    pad->onMouseMove = [this, padIndex](QMouseEvent *event) { padMouse(padIndex, false, event, false); };
    slider->onMouseDown = [this, padIndex](QMouseEvent *event) { padMouse(padIndex, true, event, true); };
    slider->onMouseMove = [this, padIndex](QMouseEvent *event) { padMouse(padIndex, true, event, false); };
    // A drag changes the colour many times but is recorded once, on release, so one undo takes
    // back the whole drag.
    pad->onMouseUp = [this](QMouseEvent *) { pushHistory(); };
    slider->onMouseUp = pad->onMouseUp;
}

void TDlgSingleColorEdit::layoutPanels()
{
    // Hidden panels count too, so opening the harmonies or the shade scale changes the height of
    // the dialog but not its width.
    const int32_t width = std::max({panelColorEdits->sizeHint().width(), panelHarmonies->sizeHint().width(),
                                    panelExtendedRamp->sizeHint().width()});
    for (QFrame *panel : {panelColorEdits, panelHarmonies, panelExtendedRampCheckbox, panelExtendedRamp,
                          panelDialogButtons})
        panel->setGeometry(0, panel->y(), width, panel->sizeHint().height());
    panelColorEdits->move(0, 0);
    stackControlsVertically(
        {panelColorEdits, panelHarmonies, panelExtendedRampCheckbox, panelExtendedRamp, panelDialogButtons});
    // Measured after stacking, when the panels have their final positions. The dialog has a fixed
    // size, so this must run again whenever a panel is shown or hidden.
    const int32_t height = std::max(getContentHeight(this), 1);
    setFixedSize(width, height);
}

// ---- entry points --------------------------------------------------------------------------------

void TDlgSingleColorEdit::setSelectedColor(uint32_t color)
{
    // The colour word has red in its low byte: 0x0000FF is pure red. The slots' getColorRGB and
    // setColorRGB use the opposite order, so the two kinds of value must not be mixed.
    FSlots.mainColorSlot.setRGB(int32_t(color & 0xFF), int32_t((color >> 8) & 0xFF), int32_t((color >> 16) & 0xFF));
    FPreviousValue = FSlots.mainColorSlot;
    // The starting colour is the first history entry, so undo can lead back to it.
    pushHistory();
    setSwatch(ShapeOldColor, FSlots.mainColorSlot.getColorRGB());
}

void TDlgSingleColorEdit::setSelectedColorIndex(uint8_t index, const TRGBTableEntry &rgbTableEntry)
{
    // An index means something only for a project palette. In the independent mode the call
    // changes nothing, not even the colour.
    if (FColorEditMode != cemProject)
        return;
    FConnectedProjectPaletteIndex = index;
    ColLabel->setText(QString::number(index));
    setSelectedColor(uint32_t(rgbTableEntry.red) | (uint32_t(rgbTableEntry.green) << 8) |
                     (uint32_t(rgbTableEntry.blue) << 16));
}

uint32_t TDlgSingleColorEdit::getSelectedColor() const
{
    const TRGBEntry &c = FSlots.mainColorSlot;
    // Packs the main colour with red in the low byte, the order setSelectedColor takes, whichever
    // slot is selected at the moment.
    return uint32_t(c.red & 0xFF) | (uint32_t(c.green & 0xFF) << 8) | (uint32_t(c.blue & 0xFF) << 16);
}

TColorEditSlotStates TDlgSingleColorEdit::slotStates() const
{
    return FSlots;
}

void TDlgSingleColorEdit::setScreenPixelReader(TScreenPixelReader reader)
{
    // The given reader replaces readScreenPixel for the preview and the final pick, and it also
    // makes btnPickColorClick go without the portal.
    FScreenPixelReader = std::move(reader);
}

TScreenPixel TDlgSingleColorEdit::readScreenPixel(const QPoint &globalPosition)
{
    TScreenPixel pixel;
    // Under Wayland the screen is not read directly at all. Elsewhere a failed read falls through
    // to the same fallback.
    const bool wayland = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    uint32_t platformColor = 0;
    if (!wayland && tryGetScreenPixelColor(globalPosition, platformColor)) {
        pixel.valid = true;
        // The platform colour has red in the low byte, the slots expect it in the high byte.
        pixel.colorRGB = int32_t(TColorProcessing::BGRToRGB(platformColor) & 0xFFFFFF);
        return pixel;
    }
    // The window system gives no picture of the screen: read the program's own window there.
    pixel.outsideProgramAvailable = false;
    QWidget *widget = QApplication::widgetAt(globalPosition);
    if (!widget)
        return pixel;
    QWidget *window = widget->window();
    const QImage picture = window->grab().toImage();
    // The grabbed picture counts device pixels while the mouse position is in logical ones. At a
    // ratio of 2 the point (10, 5) is read at (20, 10).
    const QPoint local = window->mapFromGlobal(globalPosition) * picture.devicePixelRatio();
    // The window may have frames or gaps the picture does not cover. The pixel then stays invalid
    // instead of being read outside the image.
    if (picture.isNull() || !picture.rect().contains(local))
        return pixel;
    pixel.valid = true;
    pixel.colorRGB = int32_t(picture.pixel(local) & 0xFFFFFF);
    return pixel;
}

// ---- showing and the update cycle ----------------------------------------------------------------

void TDlgSingleColorEdit::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // Only the program's own show starts the session. A window restored by the system must not
    // replace the initial colour with the edited one.
    if (event->spontaneous())
        return;
    // The wheels paint their corners themselves. Their background is taken again here, from a tab
    // page, because the final style may differ from the button colour used in the constructor.
    const QColor face = tabSheetRGBEdits->palette().color(QPalette::Window);
    const uint32_t faceColor = uint32_t(face.red()) | (uint32_t(face.green()) << 8) | (uint32_t(face.blue()) << 16);
    FRGBWheelColorPad->setBackgroundColor(faceColor);
    FRYBWheelColorPad->setBackgroundColor(faceColor);
    FLChWheelColorPad->setBackgroundColor(faceColor);
    for (TColorPad *pad : std::initializer_list<TColorPad *>{FSquareColorPad.get(), FRGBWheelColorPad.get(),
                                                             FRYBWheelColorPad.get(), FLChWheelColorPad.get()})
        pad->setChannelBits(FChannelBits);
    // Filled by hand because the update below names the hex field as its source and therefore
    // leaves that field alone.
    setEditTextWithoutEvent(EditRGB, hexColorText(editedSlot()));
    updateColorControls(srcHex, false);
    lablePaletteColorDescription->setVisible(FColorEditMode == cemProject);
    ColLabel->setVisible(FColorEditMode == cemProject);
    // Taken after the update, which has fitted the selected slot to the channel bits. This is the
    // colour reject goes back to.
    FInitialColor = FSlots.mainColorSlot;
    // Drawn explicitly: updateColorControls redraws the strips only if the states differ from
    // those last drawn, and on opening they may be equal.
    drawActiveModelStrips();
    renderHarmonies();
    renderShadeScale();
}

TRGBEntry &TDlgSingleColorEdit::editedSlot()
{
    // Returns a reference, so writing to it changes the slot chosen by the radio buttons. Handlers
    // write here and then call updateColorControls.
    return FSlots.slot(FSlots.selectedSlot);
}

TColorEditSlotStates TDlgSingleColorEdit::currentStates() const
{
    return FSlots;
}

int32_t TDlgSingleColorEdit::channelBitsOf(int32_t channel) const
{
    return channel == 0 ? FChannelBits.redBits : channel == 1 ? FChannelBits.greenBits : FChannelBits.blueBits;
}

void TDlgSingleColorEdit::updateColorControls(int32_t source, bool fromScrollBar)
{
    // Nothing is updated while the dialog is hidden or being destroyed. Values set before showing
    // are picked up by showEvent.
    if (!isVisible() || FClosing)
        return;
    TRGBEntry &slot = editedSlot();
    // The slot itself is reduced to the levels the channel bits can hold, so what is shown, sent
    // and returned is a colour the project can store.
    slot = TColorProcessing::rebit(FChannelBits, slot);
    // rgbSpinChanged steps from this value, as the spin box already holds the new number when its
    // signal comes.
    FPreviousValue = slot;

    const int32_t rgb[3] = {slot.red, slot.green, slot.blue};
    for (int32_t c = 0; c < 3; ++c) {
        // The control being worked is not written to, so the user's cursor or drag is not
        // disturbed; its partner is. With source 14 from the spin box, the green spin box is left
        // alone and the green bar follows.
        if (!(source == srcRGB + c && !fromScrollBar))
            setSpinEditWithoutEvent(rgbSpins[size_t(c)], rgb[c]);
        if (!(source == srcRGB + c && fromScrollBar))
            setScrollBarWithoutEvent(rgbBars[size_t(c)], rgb[c]);
    }

    const std::array<std::array<TColorSpinBox *, 3> *, 3> spins = {&hsbSpins, &hslSpins, &lchSpins};
    const std::array<std::array<QScrollBar *, 3> *, 3> bars = {&hsbBars, &hslBars, &lchBars};
    for (int32_t m = 0; m < 3; ++m) {
        const int32_t first = modelFirstSource[size_t(m)];
        auto &modelSpins = *spins[size_t(m)];
        auto &modelBars = *bars[size_t(m)];
        // Converting RGB back would round the other channels, and a grey has no hue to convert
        // back. Source 8 means HSL, channel 1: only the saturation pair is matched, and hue and
        // lightness keep their values.
        if (source >= first && source < first + 3) {
            // Only the partner of the control being worked; the others stay as the user left them.
            const int32_t c = source - first;
            if (fromScrollBar)
                setSpinEditWithoutEvent(modelSpins[size_t(c)], modelBars[size_t(c)]->value());
            else
                setScrollBarWithoutEvent(modelBars[size_t(c)], modelSpins[size_t(c)]->value());
            continue;
        }
        std::array<int32_t, 3> values{};
        // The LCh wheel knows its own values. Taking them directly avoids the rounding of a detour
        // through RGB.
        if (m == 2 && source == srcPad && activePad() == FLChWheelColorPad.get()) {
            int32_t L, C, h;
            FLChWheelColorPad->getSelectedColorLCh(L, C, h);
            values = {h, C, L};
        } else {
            rgbToModel(m, slot, values);
        }
        for (int32_t c = 0; c < 3; ++c) {
            // Conversion results can exceed the range of the controls, so they are limited before
            // they are shown.
            const int32_t value = std::clamp(values[size_t(c)], 0, modelMaxima[size_t(m)][size_t(c)]);
            setSpinEditWithoutEvent(modelSpins[size_t(c)], value);
            setScrollBarWithoutEvent(modelBars[size_t(c)], value);
        }
    }

    // Rewriting the hex field during typing would replace unfinished input and move the cursor.
    if (source != srcHex)
        setEditTextWithoutEvent(EditRGB, hexColorText(slot));
    showSlotColors();

    const TColorEditSlotStates states = currentStates();
    // Drawing the strips is the costly part, so it is skipped while the slot states are those last
    // drawn.
    if (!states.equals(FLatestRenderSlotState)) {
        drawActiveModelStrips();
        // After a click into a harmony strip the harmonies stay as they are. Otherwise the colours
        // would change under the pointer and a second one of the same set could not be tried. The
        // shade scale follows the same rule below.
        if (source != srcHarmony)
            renderHarmonies();
        if (source != srcShadeScale)
            renderShadeScale();
        FLatestRenderSlotState = states;
    }
    // A pad that caused the change has already been drawn by padMouse. For other sources this step
    // must come after the model controls are set, because the LCh wheel is positioned from its
    // spin boxes.
    if (source != srcPad) {
        setActivePadFromColor();
        drawActivePad();
    }
    // A running timer is not restarted. During a long drag the listener is thus called again and
    // again, rather than only after the pointer rests.
    if (!timerConnectedProjectUpdateTimer->isActive())
        timerConnectedProjectUpdateTimer->start();
}

void TDlgSingleColorEdit::showSlotColors()
{
    setSwatch(panelMainColor, FSlots.mainColorSlot.getColorRGB());
    setSwatch(panelDarkShadeColor, FSlots.darkShadeColorSlot.getColorRGB());
    setSwatch(panelLightShadeColor, FSlots.lightShadeColorSlot.getColorRGB());
}

TColorPad *TDlgSingleColorEdit::activePad() const
{
    switch (pageControlColorPads->currentIndex()) {
    case 1: return FRGBWheelColorPad.get();
    case 2: return FRYBWheelColorPad.get();
    case 3: return FLChWheelColorPad.get();
    // The square pad also serves the index -1, so a valid pad is returned in any case.
    default: return FSquareColorPad.get();
    }
}

void TDlgSingleColorEdit::setActivePadFromColor()
{
    TColorPad *pad = activePad();
    if (pad == FLChWheelColorPad.get()) {
        // The spin boxes hold hue, chroma, luminance, while the wheel takes luminance first, hence
        // the indices 2, 1, 0. Going through the slot's RGB instead would move the pointer by
        // rounding.
        FLChWheelColorPad->setSelectedColorLCh(lchSpins[2]->value(), lchSpins[1]->value(), lchSpins[0]->value());
        return;
    }
    const TRGBEntry &slot = editedSlot();
    pad->setSelectedColorRGB(slot.red, slot.green, slot.blue);
}

void TDlgSingleColorEdit::drawActivePad()
{
    const int32_t index = std::clamp(pageControlColorPads->currentIndex(), 0, 3);
    TColorPad *pad = activePad();
    {
        // The inner block ends the painter before the image is shown, as an image must not be
        // painted on and drawn from at the same time.
        QPainter painter(&padImages[size_t(index)]->image);
        pad->renderMainPad(painter);
    }
    {
        QPainter painter(&padSliderImages[size_t(index)]->image);
        pad->renderSlider(painter);
    }
    padImages[size_t(index)]->update();
    padSliderImages[size_t(index)]->update();
}

void TDlgSingleColorEdit::drawActiveModelStrips()
{
    const int32_t tab = pageControlEditMode->currentIndex();
    const TRGBEntry &slot = editedSlot();
    // Each RGB strip lets one channel run from left to right and takes the other two from the
    // edited slot, so it shows what moving that slider would give.
    if (tab <= 0) {
        for (int32_t c = 0; c < 3; ++c) {
            TColorStrip *strip = rgbStrips[size_t(c)];
            const int32_t width = strip->rowWidth();
            uint32_t *row = strip->row();
            for (int32_t i = 0; i < width; ++i) {
                // Spreads 0 to 255 over the width and then snaps to the channel's levels. On a
                // strip 85 pixels wide each column adds 3, so column 10 stands for 30 before
                // snapping. With few bits the strip shows visible steps.
                const int32_t v = TColorProcessing::rebit(int32_t(std::nearbyint(255.0 / width * i)), channelBitsOf(c));
                const int32_t r = c == 0 ? v : slot.red;
                const int32_t g = c == 1 ? v : slot.green;
                const int32_t b = c == 2 ? v : slot.blue;
                row[i] = 0xFF000000u | uint32_t(TColorProcessing::RGBToColorRGB(r, g, b));
            }
            strip->update();
        }
        return;
    }
    const int32_t m = tab - 1;
    const std::array<std::array<TColorSpinBox *, 3> *, 3> spins = {&hsbSpins, &hslSpins, &lchSpins};
    const std::array<std::array<TColorStrip *, 3> *, 3> strips = {&hsbStrips, &hslStrips, &lchStrips};
    std::array<int32_t, 3> base{};
    // The fixed channels come from the spin boxes and not from the slot, so a grey keeps the hue
    // that was set and its hue strip stays in step with the controls.
    for (int32_t c = 0; c < 3; ++c)
        base[size_t(c)] = (*spins[size_t(m)])[size_t(c)]->value();
    for (int32_t c = 0; c < 3; ++c) {
        TColorStrip *strip = (*strips[size_t(m)])[size_t(c)];
        // The chroma strip uses the limit of the LCh wheel, which is defined apart from
        // modelMaxima.
        const double maximum = (m == 2 && c == 1) ? TColorPadCieLChWheel::maxChroma : modelMaxima[size_t(m)][size_t(c)];
        const int32_t width = strip->rowWidth();
        uint32_t *row = strip->row();
        for (int32_t i = 0; i < width; ++i) {
            std::array<int32_t, 3> v = base;
            v[size_t(c)] = int32_t(std::nearbyint(maximum / width * i));
            int32_t r, g, b;
            modelToRGB(m, v, r, g, b);
            // Shows the colours as the project would store them, not the exact result of the
            // conversion.
            TColorProcessing::rebit(FChannelBits, r, g, b);
            row[i] = 0xFF000000u | uint32_t(TColorProcessing::RGBToColorRGB(r, g, b));
        }
        strip->update();
    }
}

void TDlgSingleColorEdit::renderStrip(TColorStrip *strip, const std::vector<int32_t> &colors)
{
    renderColorStrip(colors, FChannelBits, strip->row(), strip->rowWidth());
    strip->update();
}

void TDlgSingleColorEdit::renderHarmonies()
{
    TColorPad *pad = activePad();
    // The hue circle used for the harmonies follows the open pad: RYB and LCh have their own, the
    // square pad and the HSB wheel share the RGB one. A change of pad tab therefore needs a new
    // drawing.
    const THarmonyHueMode mode = pad == FRYBWheelColorPad.get()   ? hmRYBHue
                                 : pad == FLChWheelColorPad.get() ? hmLChHue
                                                                  : hmRGBHue;
    // Harmonies and scales start from the main colour, even while a shade colour is being edited.
    const TRGBEntry &main = FSlots.mainColorSlot;
    const std::pair<TColorStrip *, THueHarmonyType> harmonies[] = {
        {imageHarmoniesOposite, htOposite},
        {imageHarmoniesAnalogous, htAnalogous},
        {imageHarmoniesTriadic, htTriadic},
        {imageHarmoniesSplitComplementary, htSplitComplementary},
        {imageHarmoniesRectangular, htRectangular},
        {imageHarmoniesSquare, htSquare},
    };
    for (const auto &[strip, type] : harmonies)
        renderStrip(strip, TColorProcessing::getHarmonies(main.red, main.green, main.blue, mode, type));
    renderStrip(imageHarmoniesLightnessScale, lightnessScale(main.getColorRGB()));
    renderStrip(imageHarmoniesSaturationScale, saturationScale(main.getColorRGB()));
    renderStrip(imageHarmoniesHueScale, hueScale(main.getColorRGB()));
}

void TDlgSingleColorEdit::renderShadeScale()
{
    // The clamp covers a combo box without a selection, whose index is -1, and keeps the cast
    // within the known colour spaces.
    const TColorSpace space = TColorSpace(std::clamp(comboBoxShadeColorSpace->currentIndex(), 0, int(csCIELCh)));
    renderStrip(imageShadeScale,
                shadeScaleColors(FSlots.mainColorSlot, FSlots.darkShadeColorSlot, FSlots.lightShadeColorSlot,
                                 spinEditDarkShadeColorOpacity->value(), spinEditLightShadeColorOpacity->value(),
                                 spinEditNumShadeSteps->value(), space));
}

// ---- model handlers ------------------------------------------------------------------------------

void TDlgSingleColorEdit::rgbSpinChanged(int32_t channel, int32_t value)
{
    const int32_t bits = channelBitsOf(channel);
    TColorSpinBox *spin = rgbSpins[size_t(channel)];
    value = std::clamp(value, 0, 255);
    int32_t level;
    // With fewer than 8 bits several neighbouring numbers share one level, so adding 1 and
    // snapping could end on the old level and the arrows would seem stuck. The step is therefore
    // worked out from the former value and the channel bits.
    if (spin->stepping()) {
        const int32_t previous =
            channel == 0 ? FPreviousValue.red : channel == 1 ? FPreviousValue.green : FPreviousValue.blue;
        level = stepChannelLevel(previous, value, bits);
        // Set here because updateColorControls does not touch the spin box that is the source. A
        // typed number stays as typed for the same reason.
        setSpinEditWithoutEvent(spin, level);
    } else {
        level = TColorProcessing::rebit(value, bits);
    }
    TRGBEntry &slot = editedSlot();
    (channel == 0 ? slot.red : channel == 1 ? slot.green : slot.blue) = level;
    updateColorControls(srcRGB + channel, false);
    pushHistory();
}

void TDlgSingleColorEdit::rgbBarChanged(int32_t channel, int32_t value)
{
    // The raw value goes into the slot and updateColorControls snaps it. No history entry is made
    // here, as a drag would fill the history; eventFilter adds one when the pointer leaves the
    // bar.
    TRGBEntry &slot = editedSlot();
    (channel == 0 ? slot.red : channel == 1 ? slot.green : slot.blue) = value;
    updateColorControls(srcRGB + channel, true);
}

void TDlgSingleColorEdit::rgbBarAction(int32_t channel, int32_t action)
{
    QScrollBar *bar = rgbBars[size_t(channel)];
    // Replaces the position Qt proposed with one that fits the channel bits, before the value
    // follows and rgbBarChanged runs.
    bar->setSliderPosition(scrollChannelLevel(bar->sliderPosition(), scrollCodeOf(action), channelBitsOf(channel)));
}

void TDlgSingleColorEdit::modelSpinChanged(int32_t model, int32_t channel)
{
    const std::array<std::array<TColorSpinBox *, 3> *, 3> spins = {&hsbSpins, &hslSpins, &lchSpins};
    const std::array<std::array<QScrollBar *, 3> *, 3> bars = {&hsbBars, &hslBars, &lchBars};
    std::array<int32_t, 3> v{};
    // All three channels are read, not just the changed one, because the RGB colour depends on the
    // whole triple.
    for (int32_t c = 0; c < 3; ++c)
        v[size_t(c)] =
            std::clamp((*spins[size_t(model)])[size_t(c)]->value(), 0, modelMaxima[size_t(model)][size_t(c)]);
    TRGBEntry &slot = editedSlot();
    modelToRGB(model, v, slot.red, slot.green, slot.blue);
    // Also done while the dialog is hidden, when updateColorControls would return without matching
    // the bar.
    setScrollBarWithoutEvent((*bars[size_t(model)])[size_t(channel)], v[size_t(channel)]);
    updateColorControls(modelFirstSource[size_t(model)] + channel, false);
    pushHistory();
}

void TDlgSingleColorEdit::modelBarChanged(int32_t model, int32_t channel)
{
    const std::array<std::array<TColorSpinBox *, 3> *, 3> spins = {&hsbSpins, &hslSpins, &lchSpins};
    const std::array<std::array<QScrollBar *, 3> *, 3> bars = {&hsbBars, &hslBars, &lchBars};
    std::array<int32_t, 3> v{};
    for (int32_t c = 0; c < 3; ++c)
        v[size_t(c)] = (*spins[size_t(model)])[size_t(c)]->value();
    // The spin box of this channel still has the old number at this point, so the bar's own value
    // takes its place. updateColorControls then copies it to the spin box.
    v[size_t(channel)] = (*bars[size_t(model)])[size_t(channel)]->value();
    TRGBEntry &slot = editedSlot();
    modelToRGB(model, v, slot.red, slot.green, slot.blue);
    updateColorControls(modelFirstSource[size_t(model)] + channel, true);
}

void TDlgSingleColorEdit::stripMouse(TColorStrip *strip, QMouseEvent *event, bool isUp)
{
    if (isUp) {
        // On release the button is read from button(), since buttons() no longer contains the one
        // let go.
        if (event->button() == Qt::LeftButton)
            pushHistory();
        return;
    }
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const int32_t x = int32_t(event->position().x());
    for (int32_t c = 0; c < 3; ++c)
        if (rgbStrips[size_t(c)] == strip) {
            const int32_t value = std::clamp(x * 255 / std::max(strip->width(), 1), 0, 255);
            // The strip works through its bar: setValue emits valueChanged, and rgbBarChanged does
            // the rest. If the value is the same, nothing happens. On 188 pixels, x = 94 gives 127
            // before snapping.
            rgbBars[size_t(c)]->setValue(TColorProcessing::rebit(value, channelBitsOf(c)));
            return;
        }
    const std::array<std::array<TColorStrip *, 3> *, 3> strips = {&hsbStrips, &hslStrips, &lchStrips};
    const std::array<std::array<QScrollBar *, 3> *, 3> bars = {&hsbBars, &hslBars, &lchBars};
    for (int32_t m = 0; m < 3; ++m)
        for (int32_t c = 0; c < 3; ++c)
            if ((*strips[size_t(m)])[size_t(c)] == strip) {
                // Dividing by the width minus one lets the last pixel reach the maximum: for a hue
                // strip of 188 pixels, x = 187 gives 359. A drag beyond the ends is limited by the
                // range of the bar.
                const int32_t maximum = modelMaxima[size_t(m)][size_t(c)];
                (*bars[size_t(m)])[size_t(c)]->setValue(x * maximum / std::max(strip->width() - 1, 1));
                return;
            }
}

void TDlgSingleColorEdit::editRGBChanged()
{
    int32_t r, g, b;
    // The text is read as red, green, blue from the high byte down and reduced to the channel
    // bits. The field keeps what was typed, even if the stored colour differs slightly.
    TColorProcessing::colorRGBToRGB(readHexColorText(EditRGB->text()), r, g, b);
    TColorProcessing::rebit(FChannelBits, r, g, b);
    editedSlot().setRGB(r, g, b);
    updateColorControls(srcHex, false);
}

void TDlgSingleColorEdit::editRGBExit()
{
    editRGBChanged();
    // Replaces short or unsuitable input by the colour actually in use, without raising
    // textChanged again.
    setEditTextWithoutEvent(EditRGB, hexColorText(editedSlot()));
}

void TDlgSingleColorEdit::padMouse(int32_t padIndex, bool slider, QMouseEvent *event, bool initialClick)
{
    // The event must belong to the open page, because the code below works on activePad and would
    // otherwise move a different pad.
    if (!(event->buttons() & Qt::LeftButton) || padIndex != pageControlColorPads->currentIndex())
        return;
    TColorPad *pad = activePad();
    const QPoint p = event->position().toPoint();
    // The slider covers the positions 0 to size - 1, so a drag past its end stays on the last one.
    if (slider)
        pad->sliderPosition = std::clamp(p.x(), 0, pad->size() - 1);
    else
        pad->setPointerPosition(TPoint(p.x(), p.y()), initialClick);
    TRGBEntry &slot = editedSlot();
    pad->getSelectedColorRGB(slot.red, slot.green, slot.blue);
    // Drawn here because updateColorControls skips the pad when the pad is the source.
    drawActivePad();
    updateColorControls(srcPad, false);
}

void TDlgSingleColorEdit::padTabChanged()
{
    // A pad is brought up to date only while its page is open, so it may still show an older
    // colour when the user returns to it.
    setActivePadFromColor();
    drawActivePad();
    renderHarmonies();
    renderShadeScale();
}

void TDlgSingleColorEdit::slotRadioToggled(TColorEditSlot slot, bool checked)
{
    // Switching slots toggles two buttons. The one being released is ignored, so the controls are
    // updated once, for the new slot.
    if (!checked)
        return;
    FSlots.selectedSlot = slot;
    updateColorControls(srcNone, false);
}

// ---- harmonies, shade scale, copying -------------------------------------------------------------

void TDlgSingleColorEdit::harmonyStripClicked(TColorStrip *strip, QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int32_t color = strip->colorAt(int32_t(event->position().x()));
    // A click on the main colour inside a strip selects the main slot instead of copying that
    // colour into the slot being edited. Other colours go to the edited slot, which may be a
    // shade.
    if (color == FSlots.mainColorSlot.getColorRGB()) {
        radioButtonMainColor->setChecked(true);
        return;
    }
    editedSlot().setColorRGB(color);
    updateColorControls(srcHarmony, false);
}

void TDlgSingleColorEdit::shadeScaleClicked(QMouseEvent *event)
{
    // The colour is read first, because checking the radio button runs an update that may redraw
    // the strip.
    const int32_t color = imageShadeScale->colorAt(int32_t(event->position().x()));
    // A colour from the scale becomes the main colour whichever slot was selected. The slot is
    // switched before the update, which works on the selected one.
    radioButtonMainColor->setChecked(true);
    FSlots.mainColorSlot.setColorRGB(color);
    updateColorControls(srcShadeScale, false);
}

void TDlgSingleColorEdit::copyStripColors()
{
    // Without a strip that has opened the menu there are no colours to copy.
    if (!FImageOpeningPopupMenu)
        return;
    TClipboardUtils::storeRGBColors(collectStripColors(FImageOpeningPopupMenu->row(), FImageOpeningPopupMenu->rowWidth()));
    showNotification(getTextValue(QStringLiteral("STRING_CONST.dlgSingleColorEdit.hint.pasteColors")), nkInfo, false,
                     QStringLiteral("copyColorsPasteInPaletteWindow"), QString(), 20000);
}

void TDlgSingleColorEdit::checkBoxHarmoniesClick()
{
    panelHarmonies->setVisible(checkBoxHarmoniesAndScales->isChecked());
    // The dialog has a fixed size, so the height is recalculated by hand after the panel appears
    // or disappears.
    layoutPanels();
}

void TDlgSingleColorEdit::checkBoxShadeScaleClick()
{
    panelExtendedRamp->setVisible(checkBoxShadeScale->isChecked());
    // Hiding the panel also hides the shade radio buttons. The selection goes back to the main
    // colour, so that edits do not go to a slot the user cannot see.
    if (!checkBoxShadeScale->isChecked())
        radioButtonMainColor->setChecked(true);
    layoutPanels();
}

// ---- picks, history, screen picking --------------------------------------------------------------

void TDlgSingleColorEdit::updatePickedColorShapes()
{
    for (int32_t i = 0; i < pickedColorCount; ++i) {
        // A list that is too short leaves the remaining squares white.
        const int32_t color = i < FPickedColors.size() ? hexTextToInt(FPickedColors[i]) & 0xFFFFFF : 0xFFFFFF;
        QFrame *shape = FPickedColorShapes[size_t(i)];
        shape->setStyleSheet(
            QStringLiteral("background-color: #%1; border: none;").arg(color, 6, 16, QLatin1Char('0')));
        shape->setToolTip(TColorProcessing::getColorDetailsText(color, -1) + QStringLiteral("  ") +
                          panelPickedColors->toolTip());
    }
}

void TDlgSingleColorEdit::pickedColorMouseUp(int32_t index, Qt::MouseButton button)
{
    if (index < 0 || index >= pickedColorCount)
        return;
    // Done before the access by index below, as the stored list may not have the expected form.
    normalizePickedColors(FPickedColors);
    if (button == Qt::RightButton) {
        // Stores whichever slot is being edited, as hex text. It reaches the registry only with
        // OK.
        FPickedColors[index] = hexColorText(editedSlot());
        updatePickedColorShapes();
    } else if (button == Qt::LeftButton) {
        editedSlot().setColorRGB(hexTextToInt(FPickedColors[index]) & 0xFFFFFF);
        // The update below uses the hex field as its source and would skip it, so the field is
        // filled here.
        setEditTextWithoutEvent(EditRGB, hexColorText(editedSlot()));
        updateColorControls(srcHex, false);
    }
}

void TDlgSingleColorEdit::pushHistory()
{
    // Records the three colours and the selected slot together, so undo also returns to the slot
    // the change was made in.
    FHistory.pushHistory(currentStates());
}

void TDlgSingleColorEdit::restoreStates(const TColorEditSlotStates &states)
{
    FSlots = states;
    QRadioButton *radio = states.selectedSlot == cesDarkShadeColor    ? radioButtonDarkShadeColor
                          : states.selectedSlot == cesLightShadeColor ? radioButtonLightShadeColor
                                                                      : radioButtonMainColor;
    // The slots already hold the restored selection. Checking the button without its event avoids
    // a second update, and no history entry is made on this way.
    setRadioButtonWithoutEvent(radio, true);
    updateColorControls(srcNone, false);
}

void TDlgSingleColorEdit::actionUndoExecute()
{
    TColorEditSlotStates states;
    // With nothing to undo the history answers false and the current colours stay.
    if (FHistory.undo(states))
        restoreStates(states);
}

void TDlgSingleColorEdit::actionRedoExecute()
{
    TColorEditSlotStates states;
    if (FHistory.redo(states))
        restoreStates(states);
}

bool TDlgSingleColorEdit::waitingForPortalPick() const
{
    return FColorPickPortal && FColorPickPortal->isPicking();
}

void TDlgSingleColorEdit::btnPickColorClick()
{
    // A reader given by a test stands for the screen: the own pick mode reads through it.
    if (FScreenPixelReader || !TColorPickPortal::isWaylandSession()) {
        startScreenColorPick();
        return;
    }
    if (!FColorPickPortal)
        FColorPickPortal = std::make_unique<TColorPickPortal>();
    // Blocks a second pick while the portal has yet to answer; the answer arrives later, through
    // the callback.
    btnPickColor->setEnabled(false);
    // The portal expects an X11 parent as x11: followed by the window id in hex, so the id 42
    // becomes x11:2a. This applies when the program runs through XWayland. On other platforms no
    // parent is named.
    const QString parentWindow = QGuiApplication::platformName().startsWith(QLatin1String("xcb"))
                                     ? QStringLiteral("x11:") + QString::number(winId(), 16)
                                     : QString();
    FColorPickPortal->pick(parentWindow, [this](TColorPickResult result, int32_t colorRGB) {
        // Comes before the result is examined, so the button works again after a cancelled pick
        // too.
        btnPickColor->setEnabled(true);
        if (result == cprPicked) {
            editedSlot().setColorRGB(colorRGB);
            updateColorControls(srcNone, false);
        } else if (result == cprUnavailable) {
            // Makes the preview explain the limits of the fallback, which then starts in place of
            // the portal.
            FPortalUnavailable = true;
            startScreenColorPick();
        } else if (result == cprNoAnswer) {
            // The portal is there but gave up on the pick: the user may try again.
            messageDlg(getTextValue(QStringLiteral("STRING_CONST.dlgSingleColorEdit.error.portalNoAnswer")), mtError,
                       TMsgDlgButtons{mbOK});
        }
    });
}

void TDlgSingleColorEdit::startScreenColorPick()
{
    FScreenColorPickModeActive = true;
    if (visualResources())
        setCursor(visualResources()->cursor(pickCursor));
    else
        setCursor(Qt::CrossCursor);
    // With the capture the dialog gets moves and the release while the pointer is over its child
    // controls or outside the window. Without it the pick would never see the final click.
    setMouseCapture(this);
    panelPickingScreenColor->show();
    labelPickingScreenColorInfo->show();
    // Shows the colour under the pointer right away, before the first move.
    updateScreenPickPreview(QCursor::pos());
}

void TDlgSingleColorEdit::stopScreenColorPick()
{
    // Released only if the dialog still holds the capture, so another window's capture is not
    // ended by mistake.
    if (getMouseCaptureWindow() == this)
        releaseMouseCapture();
    unsetCursor();
    panelPickingScreenColor->hide();
    labelPickingScreenColorInfo->hide();
    FScreenColorPickModeActive = false;
}

void TDlgSingleColorEdit::updateScreenPickPreview(const QPoint &globalPosition)
{
    const TScreenPixel pixel =
        FScreenPixelReader ? FScreenPixelReader(globalPosition) : readScreenPixel(globalPosition);
    QString text;
    if (pixel.valid) {
        setSwatch(panelPickingScreenColor, pixel.colorRGB);
        text = TColorProcessing::getColorDetailsText(pixel.colorRGB, -1);
    } else {
        // Clears the last colour, so that an unreadable position does not seem to have one.
        panelPickingScreenColor->setStyleSheet(QString());
        text = QStringLiteral("-");
    }
    if (!pixel.outsideProgramAvailable || FPortalUnavailable)
        text += QStringLiteral("\n") +
                getTextValue(QStringLiteral("STRING_CONST.dlgSingleColorEdit.info.screenPickNotAvailable"));
    labelPickingScreenColorInfo->setText(text);
}

void TDlgSingleColorEdit::mouseMoveEvent(QMouseEvent *event)
{
    if (FScreenColorPickModeActive) {
        updateScreenPickPreview(event->globalPosition().toPoint());
        return;
    }
    TBaseForm::mouseMoveEvent(event);
}

void TDlgSingleColorEdit::mouseReleaseEvent(QMouseEvent *event)
{
    if (!FScreenColorPickModeActive) {
        TBaseForm::mouseReleaseEvent(event);
        return;
    }
    if (event->button() == Qt::LeftButton) {
        const QPoint position = event->globalPosition().toPoint();
        const TScreenPixel pixel = FScreenPixelReader ? FScreenPixelReader(position) : readScreenPixel(position);
        // An unreadable pixel picks nothing rather than black.
        if (pixel.valid) {
            editedSlot().setColorRGB(pixel.colorRGB);
            updateColorControls(srcNone, false);
        }
    }
    // Any button ends the mode, but only the left one takes a colour. The right button therefore
    // serves as a way to cancel.
    stopScreenColorPick();
}

bool TDlgSingleColorEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Leave) {
        for (const auto *bars : {&rgbBars, &hsbBars, &hslBars, &lchBars})
            for (QScrollBar *bar : *bars)
                if (watched == bar) {
                    // Makes one entry out of the changes done with a bar. The event is passed on,
                    // as the bar needs it to redraw its hover state.
                    pushHistory();
                    return false;
                }
    }
    // The pick squares take the press, so that the release comes to them.
    if (event->type() == QEvent::MouseButtonPress && watched->property("pickIndex").isValid())
        return true;
    if (event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QVariant pickIndex = watched->property("pickIndex");
        // Consumed, since a pick square has no further use for the release; the swatches below let
        // it pass on to the base form.
        if (pickIndex.isValid()) {
            pickedColorMouseUp(pickIndex.toInt(), mouse->button());
            return true;
        }
        // A click on a swatch selects its slot through the radio button, so the update runs by the
        // same path as a direct click on that button.
        if (watched == panelMainColor)
            radioButtonMainColor->setChecked(true);
        else if (watched == panelDarkShadeColor)
            radioButtonDarkShadeColor->setChecked(true);
        else if (watched == panelLightShadeColor)
            radioButtonLightShadeColor->setChecked(true);
    }
    return TBaseForm::eventFilter(watched, event);
}

void TDlgSingleColorEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // Esc only ends a screen pick; the dialog itself is left through its buttons, so that a
        // pick ended a moment too late does not throw away the edited colour.
        if (FScreenColorPickModeActive)
            stopScreenColorPick();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_F1) {
        // F1 does nothing visible without a hook, but the key is still consumed.
        if (helpHook())
            helpHook()(QStringLiteral("colorEditDlg.htm"));
        event->accept();
        return;
    }
    TBaseForm::keyPressEvent(event);
}

// ---- listener and closing ------------------------------------------------------------------------

void TDlgSingleColorEdit::sendColorToListener()
{
    // A colour already sent is not sent again, so changes to the shade colours alone do not reach
    // the listener.
    if (FSlots.mainColorSlot.equals(FLastColorSentToProject))
        return;
    // The listener also gets the palette index, which stays -1 when no palette entry was set.
    if (updateListener)
        updateListener(uint8_t(FSlots.mainColorSlot.red), uint8_t(FSlots.mainColorSlot.green),
                       uint8_t(FSlots.mainColorSlot.blue), FConnectedProjectPaletteIndex);
    FLastColorSentToProject = FSlots.mainColorSlot;
}

void TDlgSingleColorEdit::timerConnectedProjectUpdateTimerTimer()
{
    // Makes the repeating timer act once per change; the next update starts it again.
    timerConnectedProjectUpdateTimer->stop();
    sendColorToListener();
}

void TDlgSingleColorEdit::reject()
{
    // Every way out but OK takes the edit back, so that a listener that followed it gets the
    // initial colour again.
    timerConnectedProjectUpdateTimer->stop();
    // The initial colour is taken when the dialog is shown, so there is nothing to restore for a
    // dialog that is not visible.
    if (isVisible()) {
        FSlots.mainColorSlot = FInitialColor;
        sendColorToListener();
    }
    TBaseForm::reject();
}

void TDlgSingleColorEdit::FormClose()
{
    timerConnectedProjectUpdateTimer->stop();
    if (FColorPickPortal) {
        FColorPickPortal->cancel();
        // The wait for the portal ends here, so the button is made usable again for the next
        // showing.
        btnPickColor->setEnabled(true);
    }
    if (FScreenColorPickModeActive)
        stopScreenColorPick();
    TBaseForm::FormClose();
}

// ---- settings ------------------------------------------------------------------------------------

void TDlgSingleColorEdit::loadEditorSettings()
{
    const std::unique_ptr<TRegIniFile> ini = openDialogsRegistry();
    const QString section = QString::fromLatin1(settingsSection);
    const QString editMode = ini->ReadString(section, QStringLiteral("editMode"), QString());
    // Text that matches no name, or no stored text at all, leaves the current page as it is.
    for (int32_t i = 0; i < 4; ++i)
        if (editMode == editModeName(i))
            pageControlEditMode->setCurrentIndex(i);
    const QString wheelMode = ini->ReadString(section, QStringLiteral("wheelMode"), QString());
    for (int32_t i = 0; i < 4; ++i)
        if (wheelMode == padModeName(i))
            pageControlColorPads->setCurrentIndex(i);
    checkBoxHarmoniesAndScales->setChecked(
        ini->ReadBool(section, QStringLiteral("harmoniesActive"), checkBoxHarmoniesAndScales->isChecked()));
    // setChecked does not emit clicked, so the handler is called by hand to show or hide the
    // panel. The same goes for the shade scale below.
    checkBoxHarmoniesClick();
    checkBoxShadeScale->setChecked(
        ini->ReadBool(section, QStringLiteral("shadeScaleActive"), checkBoxShadeScale->isChecked()));
    checkBoxShadeScaleClick();
    spinEditDarkShadeColorOpacity->setValue(ini->ReadInteger(section, QStringLiteral("shadeScaleDarkOpacity"),
                                                             spinEditDarkShadeColorOpacity->value()));
    spinEditLightShadeColorOpacity->setValue(ini->ReadInteger(section, QStringLiteral("shadeScaleLightOpacity"),
                                                              spinEditLightShadeColorOpacity->value()));
    spinEditNumShadeSteps->setValue(
        ini->ReadInteger(section, QStringLiteral("shadeScaleNumSteps"), spinEditNumShadeSteps->value()));
    const int32_t space =
        ini->ReadInteger(section, QStringLiteral("shadeScaleColorSpace"), comboBoxShadeColorSpace->currentIndex());
    // The stored number is checked because an index outside the list would leave the combo box
    // without a selection. The spin boxes limit their values themselves.
    if (space >= 0 && space < comboBoxShadeColorSpace->count())
        comboBoxShadeColorSpace->setCurrentIndex(space);
    FSlots.darkShadeColorSlot.setColorRGB(
        ini->ReadInteger(section, QStringLiteral("shadeScaleDarkColor"), FSlots.darkShadeColorSlot.getColorRGB()));
    FSlots.lightShadeColorSlot.setColorRGB(
        ini->ReadInteger(section, QStringLiteral("shadeScaleLightColor"), FSlots.lightShadeColorSlot.getColorRGB()));
    // Marks the loaded colours as drawn. showEvent therefore draws the strips itself.
    FLatestRenderSlotState = FSlots;
}

void TDlgSingleColorEdit::storeEditorSettings()
{
    const std::unique_ptr<TRegIniFile> ini = openDialogsRegistry();
    const QString section = QString::fromLatin1(settingsSection);
    // Keys and names must match those in loadEditorSettings. The pages are stored by name and not
    // by number.
    ini->WriteString(section, QStringLiteral("editMode"), editModeName(pageControlEditMode->currentIndex()));
    ini->WriteString(section, QStringLiteral("wheelMode"), padModeName(pageControlColorPads->currentIndex()));
    ini->WriteBool(section, QStringLiteral("harmoniesActive"), checkBoxHarmoniesAndScales->isChecked());
    ini->WriteBool(section, QStringLiteral("shadeScaleActive"), checkBoxShadeScale->isChecked());
    ini->WriteInteger(section, QStringLiteral("shadeScaleDarkOpacity"), spinEditDarkShadeColorOpacity->value());
    ini->WriteInteger(section, QStringLiteral("shadeScaleLightOpacity"), spinEditLightShadeColorOpacity->value());
    ini->WriteInteger(section, QStringLiteral("shadeScaleNumSteps"), spinEditNumShadeSteps->value());
    ini->WriteInteger(section, QStringLiteral("shadeScaleColorSpace"), comboBoxShadeColorSpace->currentIndex());
    ini->WriteInteger(section, QStringLiteral("shadeScaleDarkColor"), FSlots.darkShadeColorSlot.getColorRGB());
    ini->WriteInteger(section, QStringLiteral("shadeScaleLightColor"), FSlots.lightShadeColorSlot.getColorRGB());
}

// ---- entry points and hooks ----------------------------------------------------------------------

uint32_t editColorWithListener(uint32_t color, TCDUpdateListener listener, const QString &registryIdentifierPicks)
{
    TDlgSingleColorEdit dialog(nullptr, nullptr, registryIdentifierPicks);
    dialog.updateListener = std::move(listener);
    dialog.setSelectedColor(color);
    // A cancelled dialog returns the colour passed in, so a caller cannot tell cancelling from
    // confirming the same colour.
    return dialog.exec() == mrOk ? dialog.getSelectedColor() : color;
}

uint32_t editColor(uint32_t color, const QString &registryIdentifierPicks)
{
    return editColorWithListener(color, nullptr, registryIdentifierPicks);
}

void setColorEditorHelpHook(std::function<void(const QString &topic)> hook)
{
    // An empty function switches the help off again, since the key handler tests the hook before
    // calling it.
    helpHook() = std::move(hook);
}

namespace {

bool editPaletteEntry(TProject &project, const QString &picksIdentifier, int32_t colorIndex, TRGBTableEntry &color,
                      const std::function<void(const TRGBTableEntry &)> &onChange)
{
    QWidget *owner = QApplication::activeWindow() ? QApplication::activeWindow() : applicationMainForm();
    TDlgSingleColorEdit dialog(owner, &project, picksIdentifier);
    // Capturing by reference is sound because the dialog, and the listener with it, ends before
    // this function returns.
    dialog.updateListener = [&onChange, &color](uint8_t r, uint8_t g, uint8_t b, int32_t) {
        if (!onChange)
            return;
        // Starts from a copy of the entry, so its other fields reach onChange unchanged. The entry
        // itself is not written until OK.
        TRGBTableEntry changed = color;
        changed.red = r;
        changed.green = g;
        changed.blue = b;
        onChange(changed);
    };
    // The index is limited to 0 to 255 before the cast, which would otherwise wrap: 256 would
    // become 0.
    dialog.setSelectedColorIndex(uint8_t(std::clamp(colorIndex, 0, 255)), color);
    if (dialog.exec() != mrOk)
        return false;
    const uint32_t result = dialog.getSelectedColor();
    color.red = uint8_t(result & 0xFF);
    color.green = uint8_t((result >> 8) & 0xFF);
    color.blue = uint8_t((result >> 16) & 0xFF);
    return true;
}

// The floating palette window's double click: the entry of the project's palette, followed live.
bool editFloatingPaletteEntry(QWidget *owner, TProject *project, int32_t index, int32_t colorRGB,
                              const std::function<void(int32_t, int32_t, int32_t, int32_t)> &listener)
{
    TDlgSingleColorEdit dialog(owner, project, QStringLiteral("colorEdit.picks.general"));
    dialog.updateListener = [&listener](uint8_t r, uint8_t g, uint8_t b, int32_t paletteIndex) {
        if (listener)
            listener(r, g, b, paletteIndex);
    };
    TRGBTableEntry entry{};
    // colorRGB has red in the high byte, so 0x102030 gives red 16, green 32 and blue 48.
    entry.red = uint8_t((colorRGB >> 16) & 0xFF);
    entry.green = uint8_t((colorRGB >> 8) & 0xFF);
    entry.blue = uint8_t(colorRGB & 0xFF);
    // With a project the entry's index goes along to the listener. Without one only the colour is
    // edited, and the word is turned round first, because setSelectedColor expects red in the low
    // byte.
    if (project)
        dialog.setSelectedColorIndex(uint8_t(std::clamp(index, 0, 255)), entry);
    else
        dialog.setSelectedColor(TColorProcessing::RGBToBGR(uint32_t(colorRGB) & 0xFFFFFFu));
    // The colour itself goes out through the listener alone: the confirmed one on OK, the initial
    // one again on cancelling.
    return dialog.exec() == mrOk;
}

} // namespace

void registerColorEditorHooks()
{
    // The current hooks are read, one field is changed and the set is written back, so hooks
    // registered by others are kept. The pipette hooks below are handled in the same way.
    TFloatingPaletteEditorHooks paletteHooks = floatingPaletteEditorHooks();
    paletteHooks.editColor = editFloatingPaletteEntry;
    registerFloatingPaletteEditorHooks(paletteHooks);
    setSingleColorEditorHook(
        [](uint32_t color, const QString &picks) { return editColorWithListener(color, nullptr, picks); });
    // The grid dialog keeps colour words with red in the low byte, as the editor does.
    setGridColorEditor([](const QString &picks, uint32_t &color) {
        // On cancelling, color is not written and false is returned, so the grid dialog keeps its
        // colour.
        const uint32_t old = color;
        TDlgSingleColorEdit dialog(QApplication::activeWindow(), nullptr, picks);
        dialog.setSelectedColor(old);
        if (dialog.exec() != mrOk)
            return false;
        color = dialog.getSelectedColor();
        return true;
    });
    TPipetteHooks hooks = pipetteHooks();
    hooks.editSingleColor = editPaletteEntry;
    registerPipetteHooks(hooks);
}

void unregisterColorEditorHooks()
{
    // Takes back just the fields set by registerColorEditorHooks and leaves the rest of both hook
    // sets in place.
    TFloatingPaletteEditorHooks paletteHooks = floatingPaletteEditorHooks();
    paletteHooks.editColor = nullptr;
    registerFloatingPaletteEditorHooks(paletteHooks);
    setSingleColorEditorHook(nullptr);
    setGridColorEditor(nullptr);
    TPipetteHooks hooks = pipetteHooks();
    hooks.editSingleColor = nullptr;
    registerPipetteHooks(hooks);
}
