/*
 * Builds the option panels for four layer effects and edits the attached effect in place, with no
 * OK or Cancel step. A factory registered at the end picks the panel by the effect's type
 * identifier and calls initialize, which copies the effect's fields into the controls. From then
 * on a change in a control goes straight into the effect and asks for a redraw, which a short
 * timer in the base panel gathers into one view update. Loading must not count as editing, so
 * handlers are silenced meanwhile, by FLoading or by setters that send no event. Two replaceable
 * chooser functions supply the colour and palette file dialogs.
 */
#include "commands/ui/EffectRendererOptions.h"

#include "core/ui/ReadableColors.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

#include "core/LanguageFile.h"
#include "core/TextTable.h"
#include "core/ui/SpinEditTrackBar.h"
#include "core/ui/UiUtils.h"
#include "fileio/ProjectManager.h"
#include "fileio/ui/ProjectLists.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "painting/DrawingFramework.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "render/DropShadowEffect.h"
#include "render/ExternalProjectEffect.h"
#include "render/IndexAddEffect.h"
#include "render/StrokeEffect.h"

namespace {

// Holds the one chooser of the program. A function-local static is built on first use, so
// registration works however early it runs. Until a chooser is set it is an empty function, which
// callers must test before calling.
TLayerColorChooser &colorChooserStore()
{
    static TLayerColorChooser chooser;
    return chooser;
}

// The same arrangement for choosing a palette file. While it is empty, the index-add panel
// disables its "..." button.
TPaletteFileChooser &paletteFileChooserStore()
{
    static TPaletteFileChooser chooser;
    return chooser;
}

QSpinBox *makeSpin(QWidget *parent, const char *name, int32_t minimum, int32_t maximum)
{
    auto *spin = new QSpinBox(parent);
    spin->setObjectName(QLatin1String(name));
    // The range also limits later setValue calls: with 0 to 255 a stored -5 is shown as 0.
    spin->setRange(minimum, maximum);
    return spin;
}

// The label starts hidden. The panels show it once they have loaded an effect and know whether its
// condition holds.
QLabel *makeWarning(QWidget *parent, const char *name, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    setSignalTextColor(label, tsBad);
    label->hide();
    return label;
}

// The colour table of the layer's first frame; the default (all black) for a layer without frames.
TRGBTable8 layerColorTable(const TProjectLayer *layer)
{
    // The table is returned by value, so callers get a copy and cannot change the layer's palette
    // through it. A null layer is allowed and ends at the default table.
    if (layer && layer->hasFrames())
        if (const TFrame *frame = layer->getShownFrame(fctIndexedColor, 1))
            return *frame->getRgbTablePtr();
    return TRGBTable8{};
}

// Answers false for a missing layer or a layer without planes, so callers need no null checks of
// their own.
bool layerHasAlphaPlane(const TProjectLayer *layer)
{
    return layer && layer->framePlanes() && layer->framePlanes()->enabledPlaneTypes().contains(fctAlpha);
}

} // namespace

void setLayerColorChooser(TLayerColorChooser chooser)
{
    colorChooserStore() = std::move(chooser);
}

const TLayerColorChooser &layerColorChooser()
{
    return colorChooserStore();
}

void setPaletteFileChooser(TPaletteFileChooser chooser)
{
    paletteFileChooserStore() = std::move(chooser);
}

const TPaletteFileChooser &paletteFileChooser()
{
    return paletteFileChooserStore();
}

// --- swatch ------------------------------------------------------------------------------------

TColorSwatch::TColorSwatch(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::Box);
    // A default size, which an owner may replace after construction, as the stereo drawing dialog
    // does with 15 x 15.
    setFixedSize(32, 20);
    setCursor(Qt::PointingHandCursor);
}

void TColorSwatch::mouseReleaseEvent(QMouseEvent *event)
{
    // Counts as a click when the left button is released inside the swatch. Pressing it and
    // dragging away before letting go therefore cancels. The isEnabled test keeps a swatch without
    // a colour chooser silent.
    if (event->button() == Qt::LeftButton && isEnabled() && rect().contains(event->position().toPoint()))
        emit clicked();
    QFrame::mouseReleaseEvent(event);
}

// --- base panel --------------------------------------------------------------------------------

TFrameEffectRendererOptions::TFrameEffectRendererOptions(QWidget *parent) : QWidget(parent)
{
    // An option panel: its components' language-file keys carry its class name.
    setProperty(languageTextRootProperty, true);
    // A default name that each derived panel replaces in its own constructor, which runs after
    // this one.
    setObjectName(QStringLiteral("FrameEffectRendererOptions"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    // Derived panels put their own layout on this empty widget, so their controls stand above the
    // two check boxes shared by all effects.
    FOptionsArea = new QWidget(this);
    layout->addWidget(FOptionsArea);
    CheckBoxRenderOnFlattening = new QCheckBox(tr("Apply when flattening and exporting"), this);
    CheckBoxRenderOnFlattening->setObjectName(QStringLiteral("CheckBoxRenderOnFlattening"));
    CheckBoxTopLevel = new QCheckBox(tr("Draw above the layer"), this);
    CheckBoxTopLevel->setObjectName(QStringLiteral("CheckBoxTopLevel"));
    layout->addWidget(CheckBoxTopLevel);
    layout->addWidget(CheckBoxRenderOnFlattening);
    layout->addStretch(1);
    updateTimer = new QTimer(this);
    updateTimer->setInterval(50);
    // The timer repeats by itself, so updateTimerTimer has to stop it. Without that stop the views
    // would be redrawn every 50 ms.
    updateTimer->setSingleShot(false);
    connect(updateTimer, &QTimer::timeout, this, &TFrameEffectRendererOptions::updateTimerTimer);
    connect(CheckBoxTopLevel, &QCheckBox::toggled, this, [this] { CheckBoxTopLevelClick(); });
    connect(CheckBoxRenderOnFlattening, &QCheckBox::toggled, this, [this] { CheckBoxRenderOnFlatteningClick(); });
}

TFrameEffectRendererOptions::~TFrameEffectRendererOptions() = default;

void TFrameEffectRendererOptions::initialize(TLayerEffectRenderer *effectRenderer)
{
    // Stored before the null test, so that passing null detaches the panel. The handlers then find
    // no effect and return. The panel does not own the effect, which must stay alive as long as it
    // is attached.
    FEffectRenderer = effectRenderer;
    if (!effectRenderer)
        return;
    // The setters that send no event keep loading from running the click handlers below, which
    // would write the flags back and request a redraw.
    setCheckBoxWithoutEvent(CheckBoxRenderOnFlattening, effectRenderer->FRenderOnFlatten);
    setCheckBoxWithoutEvent(CheckBoxTopLevel, effectRenderer->FTopLevel);
}

void TFrameEffectRendererOptions::CheckBoxTopLevelClick()
{
    if (!FEffectRenderer)
        return;
    FEffectRenderer->FTopLevel = CheckBoxTopLevel->isChecked();
    updateProjectViews();
}

void TFrameEffectRendererOptions::CheckBoxRenderOnFlatteningClick()
{
    if (!FEffectRenderer)
        return;
    FEffectRenderer->FRenderOnFlatten = CheckBoxRenderOnFlattening->isChecked();
    updateProjectViews();
}

void TFrameEffectRendererOptions::updateProjectViews()
{
    // Starting a running timer begins its interval again. Changes at 0, 30 and 60 ms thus lead to
    // a single redraw at about 110 ms, which keeps dragging a slider from redrawing at every step.
    updateTimer->start();
}

void TFrameEffectRendererOptions::updateTimerTimer()
{
    updateTimer->stop();
    // The project may have been closed between the change and this tick.
    if (!currentProject)
        return;
    if (IDrawingFramework *framework = getDrawingFramework())
        framework->updateViews(vumAll);
}

// --- stroke ------------------------------------------------------------------------------------

TFrameStrokeEffectOptions::TFrameStrokeEffectOptions(QWidget *parent) : TFrameEffectRendererOptions(parent)
{
    setObjectName(QStringLiteral("FrameStrokeEffectOptions"));
    QWidget *area = optionsArea();
    auto *grid = new QGridLayout(area);
    grid->setContentsMargins(0, 0, 0, 0);

    sizeTracker = new QSlider(Qt::Horizontal, area);
    sizeTracker->setObjectName(QStringLiteral("sizeTracker"));
    sizeTracker->setRange(1, 32);
    spinEditSize = makeSpin(area, "spinEditSize", 1, 32);
    grid->addWidget(new QLabel(tr("Size:"), area), 0, 0);
    grid->addWidget(sizeTracker, 0, 1);
    grid->addWidget(spinEditSize, 0, 2);

    LabelAlphaTreshold = new QLabel(tr("Alpha threshold (%):"), area);
    LabelAlphaTreshold->setObjectName(QStringLiteral("LabelAlphaTreshold"));
    alphaTresholdTracker = new QSlider(Qt::Horizontal, area);
    alphaTresholdTracker->setObjectName(QStringLiteral("alphaTresholdTracker"));
    alphaTresholdTracker->setRange(0, 100);
    spinEditAlphaTreshold = makeSpin(area, "spinEditAlphaTreshold", 1, 100);
    grid->addWidget(LabelAlphaTreshold, 1, 0);
    grid->addWidget(alphaTresholdTracker, 1, 1);
    grid->addWidget(spinEditAlphaTreshold, 1, 2);

    spinEditOffsetX = makeSpin(area, "spinEditOffsetX", -100, 100);
    spinEditOffsetY = makeSpin(area, "spinEditOffsetY", -100, 100);
    auto *offsets = new QHBoxLayout;
    offsets->addWidget(spinEditOffsetX);
    offsets->addWidget(spinEditOffsetY);
    grid->addWidget(new QLabel(tr("Offset x, y:"), area), 2, 0);
    grid->addLayout(offsets, 2, 1, 1, 2);

    comboBoxMode = new QComboBox(area);
    comboBoxMode->setObjectName(QStringLiteral("comboBoxMode"));
    comboBoxMode->addItems({tr("Outline"), tr("Border")});
    grid->addWidget(new QLabel(tr("Mode:"), area), 3, 0);
    grid->addWidget(comboBoxMode, 3, 1, 1, 2);

    shapeStrokeColor = new TColorSwatch(area);
    shapeStrokeColor->setObjectName(QStringLiteral("shapeStrokeColor"));
    labelStrokeColorIndex = new QLabel(area);
    labelStrokeColorIndex->setObjectName(QStringLiteral("labelStrokeColorIndex"));
    auto *colorRow = new QHBoxLayout;
    colorRow->addWidget(shapeStrokeColor);
    colorRow->addWidget(labelStrokeColorIndex, 1);
    grid->addWidget(new QLabel(tr("Colour:"), area), 4, 0);
    grid->addLayout(colorRow, 4, 1, 1, 2);

    lableMixedPalettesWarning = makeWarning(area, "lableMixedPalettesWarning",
                                            tr("The frames of this layer do not share one palette: the stroke "
                                               "colour may differ between frames."));
    LabelFrameTooLargeWarning =
        makeWarning(area, "LabelFrameTooLargeWarning", tr("The frames are too large: no stroke is drawn."));
    labelLayerNotTransparentWarning = makeWarning(
        area, "labelLayerNotTransparentWarning", tr("The layer has no transparency: there is no edge to stroke."));
    grid->addWidget(lableMixedPalettesWarning, 5, 0, 1, 3);
    grid->addWidget(LabelFrameTooLargeWarning, 6, 0, 1, 3);
    grid->addWidget(labelLayerNotTransparentWarning, 7, 0, 1, 3);

    // Slider and spin box share one handler, which brings the other control into step, so it does
    // not matter which of them was moved.
    connect(sizeTracker, &QSlider::valueChanged, this, [this](int value) { sizeChanged(value); });
    connect(spinEditSize, &QSpinBox::valueChanged, this, [this](int value) { sizeChanged(value); });
    connect(alphaTresholdTracker, &QSlider::valueChanged, this, [this](int value) { alphaTresholdChanged(value); });
    connect(spinEditAlphaTreshold, &QSpinBox::valueChanged, this,
            [this](int value) { alphaTresholdChanged(value); });
    // Writes both offsets whichever box changed. That is harmless during editing but is the reason
    // why loading must be guarded: the other box may still hold an old value.
    auto storeOffsets = [this] {
        if (FLoading || !effect())
            return;
        effect()->FOffsetX = spinEditOffsetX->value();
        effect()->FOffsetY = spinEditOffsetY->value();
        updateProjectViews();
    };
    connect(spinEditOffsetX, &QSpinBox::valueChanged, this, storeOffsets);
    connect(spinEditOffsetY, &QSpinBox::valueChanged, this, storeOffsets);
    connect(comboBoxMode, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Qt reports index -1 when a combo box has no current item, and that must not be taken for
        // the outline mode.
        if (FLoading || !effect() || index < 0)
            return;
        effect()->FMode = index == 1 ? TStrokeEffectRenderer::smBorder : TStrokeEffectRenderer::smOutline;
        updateProjectViews();
    });
    connect(shapeStrokeColor, &TColorSwatch::clicked, this, &TFrameStrokeEffectOptions::shapeStrokeColorClick);
}

// The cast gives null both when nothing is attached and when the attached effect is of another
// type, so one null test in each handler covers both cases.
TStrokeEffectRenderer *TFrameStrokeEffectOptions::effect() const
{
    return dynamic_cast<TStrokeEffectRenderer *>(FEffectRenderer);
}

void TFrameStrokeEffectOptions::initialize(TLayerEffectRenderer *effectRenderer)
{
    TFrameEffectRendererOptions::initialize(effectRenderer);
    TStrokeEffectRenderer *stroke = effect();
    if (!stroke)
        return;
    // Without this guard the first setValue would already write to the effect. Setting the x
    // offset, for example, would run storeOffsets and replace FOffsetY with whatever the y box
    // still showed.
    FLoading = true;
    // Limits what is shown. The effect keeps its own size until the user moves one of the
    // controls.
    const int32_t size = std::clamp(stroke->FSize, 1, 32);
    sizeTracker->setValue(size);
    spinEditSize->setValue(size);
    // The effect holds the threshold as 0 to 255, the controls as percent, rounded down: 128
    // becomes 12800 / 255 = 50. As loading writes nothing back, merely opening the panel does not
    // change the stored value.
    const int32_t percent = stroke->FAlphaTreshold * 100 / 255;
    alphaTresholdTracker->setValue(percent);
    spinEditAlphaTreshold->setValue(percent);
    spinEditOffsetX->setValue(stroke->FOffsetX);
    spinEditOffsetY->setValue(stroke->FOffsetY);
    comboBoxMode->setCurrentIndex(stroke->FMode == TStrokeEffectRenderer::smBorder ? 1 : 0);
    FLoading = false;

    const TProjectLayer *layer = stroke->layer();
    const bool alpha = layerHasAlphaPlane(layer);
    // The threshold is compared with alpha values, so its controls are disabled for a layer
    // without an enabled alpha plane.
    LabelAlphaTreshold->setEnabled(alpha);
    alphaTresholdTracker->setEnabled(alpha);
    spinEditAlphaTreshold->setEnabled(alpha);
    showStrokeColor();
    // The three warnings describe the layer and its frames at this moment. The panel's own
    // handlers do not test them again, so a changed layer needs another initialize.
    lableMixedPalettesWarning->setVisible(layer && !layer->isIndexedColorTablesEqual());
    LabelFrameTooLargeWarning->setVisible(stroke->frameSizeExceedsLimit());
    labelLayerNotTransparentWarning->setVisible(layer && !layer->isUsingTransparency());
}

void TFrameStrokeEffectOptions::sizeChanged(int32_t value)
{
    if (FLoading || !effect())
        return;
    // Each setValue below sends a signal that leads back into this method. The guard makes those
    // inner calls return at once, so the size is stored once and one redraw is requested.
    FLoading = true;
    sizeTracker->setValue(value);
    spinEditSize->setValue(value);
    FLoading = false;
    effect()->FSize = value;
    updateProjectViews();
}

// Works like sizeChanged, with a conversion from percent before storing.
void TFrameStrokeEffectOptions::alphaTresholdChanged(int32_t percent)
{
    if (FLoading || !effect())
        return;
    FLoading = true;
    alphaTresholdTracker->setValue(percent);
    spinEditAlphaTreshold->setValue(percent);
    FLoading = false;
    // The reverse of the conversion in initialize, again rounded down: 100 gives 255 and 50 gives
    // 12750 / 100 = 127.
    effect()->FAlphaTreshold = percent * 255 / 100;
    updateProjectViews();
}

void TFrameStrokeEffectOptions::showStrokeColor()
{
    // The stroke colour is a palette index, so what the swatch shows depends on the table of the
    // layer's first frame. If frames have different palettes, the same index may look different in
    // them.
    if (TStrokeEffectRenderer *stroke = effect())
        TColorDialogUtil::printColorIndexed(shapeStrokeColor, labelStrokeColorIndex, layerColorTable(stroke->layer()),
                                            stroke->FColor);
}

void TFrameStrokeEffectOptions::shapeStrokeColorClick()
{
    TStrokeEffectRenderer *stroke = effect();
    if (!stroke)
        return;
    // The pop-up needs a starting index within the 256 entries. The clamped copy reaches the
    // effect when an entry is chosen; after a cancel FColor stays as it was.
    int32_t index = std::clamp(stroke->FColor, 0, 255);
    if (!TColorDialogUtil::selectColorPaletteEntry(shapeStrokeColor, layerColorTable(stroke->layer()), index))
        return;
    stroke->FColor = index;
    showStrokeColor();
    updateProjectViews();
}

// --- index add ---------------------------------------------------------------------------------

TFrameIndexAddEffectOptions::TFrameIndexAddEffectOptions(QWidget *parent) : TFrameEffectRendererOptions(parent)
{
    setObjectName(QStringLiteral("FrameIndexAddEffectOptions"));
    // This effect offers no choice about its place above the layer. The box is hidden but still
    // exists, because the base panel's initialize sets it for every effect.
    CheckBoxTopLevel->hide();
    QWidget *area = optionsArea();
    auto *grid = new QGridLayout(area);
    grid->setContentsMargins(0, 0, 0, 0);

    checkBoxAddIndices = new QCheckBox(tr("Add the layer's indices"), area);
    checkBoxAddIndices->setObjectName(QStringLiteral("checkBoxAddIndices"));
    checkBoxUseGrouping = new QCheckBox(tr("Keep within colour groups"), area);
    checkBoxUseGrouping->setObjectName(QStringLiteral("checkBoxUseGrouping"));
    spinEditGroupSize = makeSpin(area, "spinEditGroupSize", 0, 255);
    spinEditGroupStart = makeSpin(area, "spinEditGroupStart", 0, 255);
    checkBoxReplacePalette = new QCheckBox(tr("Replace the palette"), area);
    checkBoxReplacePalette->setObjectName(QStringLiteral("checkBoxReplacePalette"));
    comboBoxColorPalette = new QComboBox(area);
    comboBoxColorPalette->setObjectName(QStringLiteral("comboBoxColorPalette"));
    comboBoxColorPalette->addItems({tr("Palette of the current layer"), tr("Palette file")});
    auto *manager = new QPushButton(QStringLiteral("..."), area);
    manager->setObjectName(QStringLiteral("btnOpenColorPaletteManager"));
    manager->setFixedWidth(28);
    btnOpenColorPaletteManager = manager;
    labelPaletteError = makeWarning(area, "labelPaletteError", QString());

    grid->addWidget(checkBoxAddIndices, 0, 0, 1, 3);
    grid->addWidget(checkBoxUseGrouping, 1, 0, 1, 3);
    grid->addWidget(new QLabel(tr("Group size:"), area), 2, 0);
    grid->addWidget(spinEditGroupSize, 2, 1);
    grid->addWidget(new QLabel(tr("First group at:"), area), 3, 0);
    grid->addWidget(spinEditGroupStart, 3, 1);
    grid->addWidget(checkBoxReplacePalette, 4, 0, 1, 3);
    grid->addWidget(comboBoxColorPalette, 5, 0, 1, 2);
    grid->addWidget(manager, 5, 2);
    grid->addWidget(labelPaletteError, 6, 0, 1, 3);

    // Each track bar attached here is taken off again in the destructor.
    addSpinEditTrackBar(spinEditGroupSize);
    addSpinEditTrackBar(spinEditGroupStart);

    // One handler for three check boxes and two spin boxes: it copies all five values into the
    // effect instead of finding out which one changed. During loading this would overwrite fields
    // not yet shown, hence the FLoading test.
    auto store = [this] {
        TIndexAddEffectRenderer *indexAdd = effect();
        if (FLoading || !indexAdd)
            return;
        indexAdd->FAddIndices = checkBoxAddIndices->isChecked();
        indexAdd->FGrouping = checkBoxUseGrouping->isChecked();
        indexAdd->FReplacePalette = checkBoxReplacePalette->isChecked();
        indexAdd->FGroupSize = spinEditGroupSize->value();
        indexAdd->FGroupStart = spinEditGroupStart->value();
        // Two of the boxes decide which other controls can be used, so the enabled states are
        // refreshed on every change.
        updateEnabledStates();
        updateProjectViews();
    };
    for (QCheckBox *box : {checkBoxAddIndices, checkBoxUseGrouping, checkBoxReplacePalette})
        connect(box, &QCheckBox::toggled, this, store);
    connect(spinEditGroupSize, &QSpinBox::valueChanged, this, store);
    connect(spinEditGroupStart, &QSpinBox::valueChanged, this, store);
    connect(comboBoxColorPalette, &QComboBox::currentIndexChanged, this,
            [this](int index) { comboBoxColorPaletteChange(index); });
    connect(manager, &QPushButton::clicked, this, &TFrameIndexAddEffectOptions::btnOpenColorPaletteManagerClick);
}

// The spin boxes are child widgets, deleted later by the QWidget destructor, so both pointers are
// still valid here.
TFrameIndexAddEffectOptions::~TFrameIndexAddEffectOptions()
{
    removeSpinEditTrackBar(spinEditGroupSize);
    removeSpinEditTrackBar(spinEditGroupStart);
}

TIndexAddEffectRenderer *TFrameIndexAddEffectOptions::effect() const
{
    return dynamic_cast<TIndexAddEffectRenderer *>(FEffectRenderer);
}

// Shows the effect's fields under FLoading, then reloads the palette file if one is in use. The
// reload comes before showError so that the warning reflects the result of this load and not of an
// earlier one.
void TFrameIndexAddEffectOptions::initialize(TLayerEffectRenderer *effectRenderer)
{
    TFrameEffectRendererOptions::initialize(effectRenderer);
    TIndexAddEffectRenderer *indexAdd = effect();
    if (!indexAdd)
        return;
    FLoading = true;
    spinEditGroupSize->setValue(indexAdd->FGroupSize);
    spinEditGroupStart->setValue(indexAdd->FGroupStart);
    checkBoxAddIndices->setChecked(indexAdd->FAddIndices);
    checkBoxUseGrouping->setChecked(indexAdd->FGrouping);
    checkBoxReplacePalette->setChecked(indexAdd->FReplacePalette);
    showPaletteItem();
    // Item 0 stands for the layer's palette and item 1 for the palette file. The same numbering is
    // used by comboBoxColorPaletteChange.
    comboBoxColorPalette->setCurrentIndex(indexAdd->FUsePaletteFile ? 1 : 0);
    FLoading = false;
    if (indexAdd->FUsePaletteFile)
        indexAdd->loadPaletteFile(true);
    showError();
    updateEnabledStates();
    // Loading the file may have brought in other colours, so the views are refreshed although no
    // control was touched.
    updateProjectViews();
}

void TFrameIndexAddEffectOptions::showPaletteItem()
{
    TIndexAddEffectRenderer *indexAdd = effect();
    // Built from the bare caption each time, so file names do not pile up. A stored name of
    // "art/ramp.pal" gives "Palette file ramp.pal", and no stored name gives the caption alone.
    QString text = tr("Palette file");
    if (indexAdd && !indexAdd->FPaletteFileName.isEmpty())
        text += QLatin1Char(' ') + QFileInfo(indexAdd->FPaletteFileName).fileName();
    comboBoxColorPalette->setItemText(1, text);
}

void TFrameIndexAddEffectOptions::showError()
{
    TIndexAddEffectRenderer *indexAdd = effect();
    const QString error = indexAdd ? indexAdd->FError : QString();
    labelPaletteError->setText(error);
    // The tooltip repeats the message in full, and an empty error hides the label.
    labelPaletteError->setToolTip(error);
    labelPaletteError->setVisible(!error.isEmpty());
}

// Derives the enabled states from the check boxes. Disabling leaves the values alone, so the group
// size and start are back when grouping is switched on again.
void TFrameIndexAddEffectOptions::updateEnabledStates()
{
    checkBoxUseGrouping->setEnabled(checkBoxAddIndices->isChecked());
    const bool grouping = checkBoxUseGrouping->isChecked();
    spinEditGroupSize->setEnabled(grouping);
    spinEditGroupStart->setEnabled(grouping);
    // Asks anew on each call whether a chooser is registered, so one set after the panel was built
    // is noticed at the next refresh.
    btnOpenColorPaletteManager->setEnabled(static_cast<bool>(paletteFileChooser()));
}

void TFrameIndexAddEffectOptions::comboBoxColorPaletteChange(int32_t index)
{
    TIndexAddEffectRenderer *indexAdd = effect();
    if (FLoading || !indexAdd)
        return;
    indexAdd->FUsePaletteFile = index == 1;
    if (index == 1) {
        // A name stored earlier is loaded again without asking, so the user can switch between
        // both palettes freely. With no name yet, choosing this item leads directly to the file
        // chooser.
        if (!indexAdd->FPaletteFileName.isEmpty())
            indexAdd->loadPaletteFile(true);
        else
            btnOpenColorPaletteManagerClick();
    }
    // Also runs after switching to the layer's palette, so that the label shows the effect's
    // current error text.
    showError();
    updateProjectViews();
}

void TFrameIndexAddEffectOptions::btnOpenColorPaletteManagerClick()
{
    TIndexAddEffectRenderer *indexAdd = effect();
    const TPaletteFileChooser &chooser = paletteFileChooser();
    if (!indexAdd || !chooser)
        return;
    // The chooser edits this copy, and the effect is changed after it has answered true. A
    // cancelled choice therefore leaves the stored name and the loaded palette alone.
    QString fileName = indexAdd->FPaletteFileName;
    if (!chooser(window(), fileName))
        return;
    indexAdd->FPaletteFileName = fileName;
    indexAdd->FUsePaletteFile = true;
    // Selecting item 1 would otherwise run comboBoxColorPaletteChange, which would load the same
    // file a first time before the call below.
    FLoading = true;
    showPaletteItem();
    comboBoxColorPalette->setCurrentIndex(1);
    FLoading = false;
    // Must follow the assignment of the new name and precede showError, which displays what this
    // load reports.
    indexAdd->loadPaletteFile(true);
    showError();
    updateProjectViews();
}

// --- drop shadow -------------------------------------------------------------------------------

TFrameDropShadowEffectOptions::TFrameDropShadowEffectOptions(QWidget *parent) : TFrameEffectRendererOptions(parent)
{
    setObjectName(QStringLiteral("FrameDropShadowEffectOptions"));
    // Hidden as in the index-add panel. The shared check box for flattening stays visible.
    CheckBoxTopLevel->hide();
    QWidget *area = optionsArea();
    auto *grid = new QGridLayout(area);
    grid->setContentsMargins(0, 0, 0, 0);
    spinEditDisplayOffsetX = makeSpin(area, "spinEditDisplayOffsetX", -32000, 32000);
    spinEditDisplayOffsetY = makeSpin(area, "spinEditDisplayOffsetY", -32000, 32000);
    spinEditOpacity = makeSpin(area, "spinEditOpacity", 1, 100);
    shapeColor = new TColorSwatch(area);
    shapeColor->setObjectName(QStringLiteral("shapeColor"));
    labelColor = new QLabel(area);
    labelColor->setObjectName(QStringLiteral("labelColor"));
    grid->addWidget(new QLabel(tr("Offset x, y:"), area), 0, 0);
    grid->addWidget(spinEditDisplayOffsetX, 0, 1);
    grid->addWidget(spinEditDisplayOffsetY, 0, 2);
    grid->addWidget(new QLabel(tr("Opacity (%):"), area), 1, 0);
    grid->addWidget(spinEditOpacity, 1, 1);
    grid->addWidget(new QLabel(tr("Colour:"), area), 2, 0);
    grid->addWidget(shapeColor, 2, 1);
    grid->addWidget(labelColor, 2, 2);

    // Both coordinates are written as one point, whichever of the two boxes changed.
    auto storeOffset = [this] {
        if (FLoading || !effect())
            return;
        effect()->FDisplayOffset = TPoint(spinEditDisplayOffsetX->value(), spinEditDisplayOffsetY->value());
        updateProjectViews();
    };
    connect(spinEditDisplayOffsetX, &QSpinBox::valueChanged, this, storeOffset);
    connect(spinEditDisplayOffsetY, &QSpinBox::valueChanged, this, storeOffset);
    connect(spinEditOpacity, &QSpinBox::valueChanged, this, [this](int value) {
        if (FLoading || !effect())
            return;
        effect()->FOpacity = value;
        updateProjectViews();
    });
    connect(shapeColor, &TColorSwatch::clicked, this, &TFrameDropShadowEffectOptions::shapeColorClick);
}

// Matches addSpinEditTrackBar in initialize. It also runs for a panel whose initialize returned
// early because no drop shadow was attached.
TFrameDropShadowEffectOptions::~TFrameDropShadowEffectOptions()
{
    removeSpinEditTrackBar(spinEditOpacity);
}

TDropShadowEffectRenderer *TFrameDropShadowEffectOptions::effect() const
{
    return dynamic_cast<TDropShadowEffectRenderer *>(FEffectRenderer);
}

void TFrameDropShadowEffectOptions::initialize(TLayerEffectRenderer *effectRenderer)
{
    TFrameEffectRendererOptions::initialize(effectRenderer);
    TDropShadowEffectRenderer *shadow = effect();
    if (!shadow)
        return;
    addSpinEditTrackBar(spinEditOpacity);
    // These setters send no event, which does the work that FLoading does in the other panels:
    // storeOffset cannot run while just one of the two boxes has its new value.
    setSpinEditWithoutEvent(spinEditDisplayOffsetX, shadow->FDisplayOffset.x);
    setSpinEditWithoutEvent(spinEditDisplayOffsetY, shadow->FDisplayOffset.y);
    setSpinEditWithoutEvent(spinEditOpacity, shadow->FOpacity);
    // Without a registered colour chooser the swatch still shows the colour but ignores clicks.
    shapeColor->setEnabled(static_cast<bool>(layerColorChooser()));
    showColor();
    updateProjectViews();
}

void TFrameDropShadowEffectOptions::showColor()
{
    // The colour is a direct RGB value here, not a palette index as in the stroke panel. The mask
    // keeps the lower 24 bits for display.
    if (TDropShadowEffectRenderer *shadow = effect())
        TColorDialogUtil::printColor(shapeColor, labelColor, shadow->color & 0xFFFFFF);
}

void TFrameDropShadowEffectOptions::shapeColorClick()
{
    TDropShadowEffectRenderer *shadow = effect();
    const TLayerColorChooser &chooser = layerColorChooser();
    if (!shadow || !chooser)
        return;
    // The chooser changes this copy through a reference. The effect's own colour is kept for the
    // comparison in the next condition.
    uint32_t rgb = shadow->color & 0xFFFFFF;
    // Leaves both when the dialog was cancelled and when the same colour came back, so neither
    // case causes a redraw. The effect's side is masked for the comparison, as a set top byte
    // would make equal colours look different.
    if (!chooser(window(), rgb, QString()) || rgb == (shadow->color & 0xFFFFFF))
        return;
    shadow->color = rgb & 0xFFFFFF;
    showColor();
    updateProjectViews();
}

// --- external project --------------------------------------------------------------------------

TFrameExternalProjectEffectOptions::TFrameExternalProjectEffectOptions(QWidget *parent)
    : TFrameEffectRendererOptions(parent)
{
    setObjectName(QStringLiteral("FrameExternalProjectEffectOptions"));
    QWidget *area = optionsArea();
    auto *grid = new QGridLayout(area);
    grid->setContentsMargins(0, 0, 0, 0);

    ComboBoxProject = new QComboBox(area);
    ComboBoxProject->setObjectName(QStringLiteral("ComboBoxProject"));
    ComboBoxProject->setMinimumContentsLength(12);
    // Keeps the box at a width set by a count of characters. Otherwise a long project name or path
    // would widen the whole panel.
    ComboBoxProject->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    lableProjectNotLoaded = makeWarning(area, "lableProjectNotLoaded", tr("The project is not loaded."));
    labelSaveToProjectFileRequired = makeWarning(area, "labelSaveToProjectFileRequired",
                                                 tr("Save the chosen project to a project file first."));
    comboboxLayerSelection = new QComboBox(area);
    comboboxLayerSelection->setObjectName(QStringLiteral("comboboxLayerSelection"));
    // The driver translates between the list entries and the layer selection value. It has to
    // exist before the handler connected below, which calls it without a null test.
    FLayerSelectionDriver = std::make_unique<TLayerComboboxDriver>(comboboxLayerSelection, true);
    ComboBoxExternalProjectLayers = new QComboBox(area);
    ComboBoxExternalProjectLayers->setObjectName(QStringLiteral("ComboBoxExternalProjectLayers"));
    for (QComboBox *box : {comboboxLayerSelection, ComboBoxExternalProjectLayers}) {
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(8);
    }
    spinEditDisplayOffsetX = makeSpin(area, "spinEditDisplayOffsetX", -32000, 32000);
    spinEditDisplayOffsetY = makeSpin(area, "spinEditDisplayOffsetY", -32000, 32000);
    editFrameMultipliedOffsetX = new QLineEdit(area);
    editFrameMultipliedOffsetX->setObjectName(QStringLiteral("editFrameMultipliedOffsetX"));
    editFrameMultipliedOffsetY = new QLineEdit(area);
    editFrameMultipliedOffsetY->setObjectName(QStringLiteral("editFrameMultipliedOffsetY"));
    checkBoxRepeatX = new QCheckBox(tr("Repeat horizontally"), area);
    checkBoxRepeatX->setObjectName(QStringLiteral("checkBoxRepeatX"));
    checkBoxRepeatY = new QCheckBox(tr("Repeat vertically"), area);
    checkBoxRepeatY->setObjectName(QStringLiteral("checkBoxRepeatY"));
    ComboBoxFrameSelection = new QComboBox(area);
    ComboBoxFrameSelection->setObjectName(QStringLiteral("ComboBoxFrameSelection"));
    ComboBoxFrameSelection->addItems({tr("Frame offset"), tr("Single frame")});
    SpinEditFrameSelectionValue = makeSpin(area, "SpinEditFrameSelectionValue", -32000, 32000);

    // The row number advances with the last widget of each grid row. The project label goes to row
    // 0, its combo box to row 0 as well and moves on to 1, where the first warning follows. A new
    // row can thus be inserted without renumbering.
    int row = 0;
    grid->addWidget(new QLabel(tr("Project:"), area), row, 0);
    grid->addWidget(ComboBoxProject, row++, 1, 1, 2);
    grid->addWidget(lableProjectNotLoaded, row++, 0, 1, 3);
    grid->addWidget(labelSaveToProjectFileRequired, row++, 0, 1, 3);
    grid->addWidget(new QLabel(tr("Layers:"), area), row, 0);
    grid->addWidget(comboboxLayerSelection, row++, 1, 1, 2);
    grid->addWidget(ComboBoxExternalProjectLayers, row++, 1, 1, 2);
    grid->addWidget(new QLabel(tr("Offset x, y:"), area), row, 0);
    grid->addWidget(spinEditDisplayOffsetX, row, 1);
    grid->addWidget(spinEditDisplayOffsetY, row++, 2);
    grid->addWidget(new QLabel(tr("Offset per frame x, y:"), area), row, 0);
    grid->addWidget(editFrameMultipliedOffsetX, row, 1);
    grid->addWidget(editFrameMultipliedOffsetY, row++, 2);
    grid->addWidget(checkBoxRepeatX, row++, 0, 1, 3);
    grid->addWidget(checkBoxRepeatY, row++, 0, 1, 3);
    grid->addWidget(new QLabel(tr("Frame:"), area), row, 0);
    grid->addWidget(ComboBoxFrameSelection, row, 1);
    grid->addWidget(SpinEditFrameSelectionValue, row++, 2);

    connect(ComboBoxProject, &QComboBox::currentIndexChanged, this,
            [this](int index) { ComboBoxProjectChange(index); });
    connect(comboboxLayerSelection, &QComboBox::currentIndexChanged, this, [this] {
        if (FLoading || !effect())
            return;
        effect()->FLayerSelection = FLayerSelectionDriver->selection();
        // The list of single layers has a meaning just for the predefined selection, and an empty
        // list offers nothing to choose.
        ComboBoxExternalProjectLayers->setEnabled(effect()->FLayerSelection == flsPredefined &&
                                                  ComboBoxExternalProjectLayers->count() > 0);
        updateProjectViews();
    });
    connect(ComboBoxExternalProjectLayers, &QComboBox::currentIndexChanged, this,
            [this](int index) { ComboBoxExternalProjectLayersChange(index); });
    connect(spinEditDisplayOffsetX, &QSpinBox::valueChanged, this, [this] { storeDisplayOffset(); });
    connect(spinEditDisplayOffsetY, &QSpinBox::valueChanged, this, [this] { storeDisplayOffset(); });
    // textChanged comes with every keystroke, so storeMultipliedOffset must cope with half-typed
    // numbers.
    connect(editFrameMultipliedOffsetX, &QLineEdit::textChanged, this, [this] { storeMultipliedOffset(); });
    connect(editFrameMultipliedOffsetY, &QLineEdit::textChanged, this, [this] { storeMultipliedOffset(); });
    auto storeRepeat = [this] {
        if (FLoading || !effect())
            return;
        effect()->FRepeatX = checkBoxRepeatX->isChecked();
        effect()->FRepeatY = checkBoxRepeatY->isChecked();
        updateProjectViews();
    };
    connect(checkBoxRepeatX, &QCheckBox::toggled, this, storeRepeat);
    connect(checkBoxRepeatY, &QCheckBox::toggled, this, storeRepeat);
    connect(ComboBoxFrameSelection, &QComboBox::currentIndexChanged, this, [this](int index) {
        // An index of -1 means no current item and leaves the stored mode as it is.
        if (FLoading || !effect() || index < 0)
            return;
        effect()->FFrameSelection = index == 1 ? epfsSingleFrame : epfsOffset;
        updateProjectViews();
    });
    connect(SpinEditFrameSelectionValue, &QSpinBox::valueChanged, this, [this](int value) {
        if (FLoading || !effect())
            return;
        effect()->FFrameSelectionValue = value;
        updateProjectViews();
    });
}

TFrameExternalProjectEffectOptions::~TFrameExternalProjectEffectOptions() = default;

TExternalProjectEffectRenderer *TFrameExternalProjectEffectOptions::effect() const
{
    return dynamic_cast<TExternalProjectEffectRenderer *>(FEffectRenderer);
}

// Order matters here: FChosenProject is set first, because both the project list and the layer
// list are filled from it. The controls are loaded under FLoading, and the warnings and layers
// follow in refreshProjectDependents.
void TFrameExternalProjectEffectOptions::initialize(TLayerEffectRenderer *effectRenderer)
{
    TFrameEffectRendererOptions::initialize(effectRenderer);
    TExternalProjectEffectRenderer *external = effect();
    if (!external)
        return;
    FLoading = true;
    // Null when the effect's project is not open. The list then shows the stored file path
    // instead.
    FChosenProject = external->getExternalProject();
    fillProjectComboBox();
    FLayerSelectionDriver->setSelection(external->FLayerSelection);
    spinEditDisplayOffsetX->setValue(external->FDisplayOffset.x);
    spinEditDisplayOffsetY->setValue(external->FDisplayOffset.y);
    // The default locale writes the numbers, and storeMultipliedOffset reads them with the same
    // one. Where the decimal sign is a comma, 0.5 is shown as "0,5" and read back as 0.5.
    const QLocale locale;
    editFrameMultipliedOffsetX->setText(locale.toString(external->FFrameMultipliedOffset.Fx));
    editFrameMultipliedOffsetY->setText(locale.toString(external->FFrameMultipliedOffset.Fy));
    checkBoxRepeatX->setChecked(external->FRepeatX);
    checkBoxRepeatY->setChecked(external->FRepeatY);
    ComboBoxFrameSelection->setCurrentIndex(external->FFrameSelection == epfsSingleFrame ? 1 : 0);
    SpinEditFrameSelectionValue->setValue(external->FFrameSelectionValue);
    FLoading = false;
    refreshProjectDependents();
}

void TFrameExternalProjectEffectOptions::fillProjectComboBox()
{
    // The call below with leading colons goes to the free function that lists the open projects,
    // not to this method. Filling and selecting send change signals, so the caller must have
    // FLoading set, as initialize does.
    TExternalProjectEffectRenderer *external = effect();
    ::fillProjectComboBox(ComboBoxProject, false);
    // Entries carry the project's integer id as data. A project that is not in the list gives -1,
    // which selects nothing.
    int32_t chosenIndex = FChosenProject ? ComboBoxProject->findData(FChosenProject->integerId) : -1;
    if (!FChosenProject && external && !external->FProjectFile.isEmpty()) {
        // A file that is not open: shown shortened to the box's width, middle elided.
        const QFontMetrics metrics(ComboBoxProject->font());
        // 30 pixels are set aside from the box's width, with 40 as the lower limit: a width of 200
        // leaves 170 for the text, a width of 50 leaves 40. A box not laid out yet thus still
        // shows part of the path.
        const int32_t width = std::max(40, ComboBoxProject->width() - 30);
        ComboBoxProject->addItem(metrics.elidedText(external->FProjectFile, Qt::ElideMiddle, width), -1);
        // The shortened text may hide parts of the path, so the tooltip carries it in full.
        ComboBoxProject->setItemData(ComboBoxProject->count() - 1, external->FProjectFile, Qt::ToolTipRole);
        chosenIndex = ComboBoxProject->count() - 1;
    }
    ComboBoxProject->setCurrentIndex(chosenIndex);
}

void TFrameExternalProjectEffectOptions::ComboBoxProjectChange(int32_t index)
{
    TExternalProjectEffectRenderer *external = effect();
    if (FLoading || !external || index < 0)
        return;
    // The entry for a file that is not open carries -1 and takes the branch without a project
    // below. Its path stays in FProjectFile, which that branch does not touch.
    const int32_t id = ComboBoxProject->itemData(index).toInt();
    TProjectManager *manager = projectManager();
    // Looked up by id at the moment of choosing, because a project listed earlier may have been
    // closed. The result is then null, as for a file that is not open.
    FChosenProject = id >= 0 && manager ? manager->findById(id) : nullptr;
    if (FChosenProject) {
        external->FProjectFile = FChosenProject->fileName();
        external->setProjectId(id);
    } else {
        external->setProjectId(-1);
    }
    // Refills the layer list from the new FChosenProject, so it must run before the list's current
    // index is examined.
    refreshProjectDependents();
    // A layer id of the project chosen before names no layer here: the new project's first layer
    // is offered as when no layer was set. The effect then draws the layer the box shows.
    if (ComboBoxExternalProjectLayers->currentIndex() < 0 && ComboBoxExternalProjectLayers->count() > 0) {
        // Keeps this selection from running ComboBoxExternalProjectLayersChange. The layer id is
        // written once, below, for this and all other outcomes.
        FLoading = true;
        ComboBoxExternalProjectLayers->setCurrentIndex(0);
        FLoading = false;
    }
    const int32_t shown = ComboBoxExternalProjectLayers->currentIndex();
    // With no layer shown, as for a project that is not open, the stored id becomes empty.
    // fillLayerComboBox takes an empty id as leave to offer the first layer.
    external->FPreselectedLayerId = shown >= 0 ? ComboBoxExternalProjectLayers->itemData(shown).toString() : QString();
    updateProjectViews();
}

// Refreshes what depends on FChosenProject. At most one of the two warnings shows: the first needs
// a missing project, the second an open one without a project file.
void TFrameExternalProjectEffectOptions::refreshProjectDependents()
{
    lableProjectNotLoaded->setVisible(FChosenProject == nullptr);
    // The effect reads the other project from its project file: one never saved as a project
    // file (untitled, or read from a picture or animation) has none yet.
    labelSaveToProjectFileRequired->setVisible(FChosenProject && !FChosenProject->hasProjectFile());
    fillLayerComboBox();
}

void TFrameExternalProjectEffectOptions::fillLayerComboBox()
{
    TExternalProjectEffectRenderer *external = effect();
    // The former state is put back at the end instead of false, so a caller that is itself loading
    // would not lose its guard.
    const bool wasLoading = FLoading;
    // Clearing a filled box reports index -1. Unguarded, that would empty FPreselectedLayerId
    // before the loop compares the layers with it.
    FLoading = true;
    ComboBoxExternalProjectLayers->clear();
    int32_t selected = -1;
    if (FChosenProject && external)
        for (const std::unique_ptr<TProjectLayer> &layer : FChosenProject->getLayerStack().layers()) {
            // When the chosen project is the effect's own, the layer carrying the effect is left
            // out, so it cannot be chosen as its own source.
            if (layer.get() == external->layer())
                continue;
            ComboBoxExternalProjectLayers->addItem(layer->caption(), layer->id());
            if (layer->id() == external->FPreselectedLayerId)
                selected = ComboBoxExternalProjectLayers->count() - 1;
        }
    // Tells two cases apart: an empty id means that no layer was set yet, and the first one is
    // offered. An id that matches no layer leaves the box without a selection, and
    // ComboBoxProjectChange deals with that after a change of project.
    if (selected < 0 && external && external->FPreselectedLayerId.isEmpty() &&
        ComboBoxExternalProjectLayers->count() > 0)
        selected = 0;
    ComboBoxExternalProjectLayers->setCurrentIndex(selected);
    FLoading = wasLoading;
    ComboBoxExternalProjectLayers->setEnabled(external && external->FLayerSelection == flsPredefined &&
                                              ComboBoxExternalProjectLayers->count() > 0);
}

void TFrameExternalProjectEffectOptions::ComboBoxExternalProjectLayersChange(int32_t index)
{
    TExternalProjectEffectRenderer *external = effect();
    if (FLoading || !external)
        return;
    // Layers are remembered by id and not by position, so reordering the other project's layers
    // does not change the choice.
    external->FPreselectedLayerId = index >= 0 ? ComboBoxExternalProjectLayers->itemData(index).toString() : QString();
    updateProjectViews();
}

// Serves both offset boxes and stores them as one point.
void TFrameExternalProjectEffectOptions::storeDisplayOffset()
{
    if (FLoading || !effect())
        return;
    effect()->FDisplayOffset = TPoint(spinEditDisplayOffsetX->value(), spinEditDisplayOffsetY->value());
    updateProjectViews();
}

void TFrameExternalProjectEffectOptions::storeMultipliedOffset()
{
    if (FLoading || !effect())
        return;
    const QLocale locale;
    // The same flag serves both conversions, so each result has to be tested before the next call
    // overwrites it.
    bool ok = false;
    double x = locale.toDouble(editFrameMultipliedOffsetX->text().trimmed(), &ok);
    // Text that is no number, such as a lone "-" while typing, counts as 0, and so do infinity and
    // NaN. Each coordinate falls back by itself: "2" and "-" give (2, 0). The field keeps the
    // typed text, so typing can go on.
    if (!ok || !std::isfinite(x))
        x = 0;
    double y = locale.toDouble(editFrameMultipliedOffsetY->text().trimmed(), &ok);
    if (!ok || !std::isfinite(y))
        y = 0;
    effect()->FFrameMultipliedOffset = TFloatPoint::from(x, y);
    updateProjectViews();
}

// --- registration ------------------------------------------------------------------------------

void registerEffectRendererOptionFrames()
{
    // The panel is created without a parent, so whoever asks for it must give it a parent or
    // delete it. For a type not listed here the answer is null, meaning that the effect has no
    // option panel.
    registerEffectSettingsFrameFactory([](TLayerEffectRenderer &effect) -> TFrameEffectRendererOptions * {
        TFrameEffectRendererOptions *frame = nullptr;
        const QString id = effect.getTypeIdentifier();
        if (id == TLayerEffectTypeIds::stroke)
            frame = new TFrameStrokeEffectOptions();
        else if (id == TLayerEffectTypeIds::indexAdd)
            frame = new TFrameIndexAddEffectOptions();
        else if (id == TLayerEffectTypeIds::dropShadow)
            frame = new TFrameDropShadowEffectOptions();
        else if (id == TLayerEffectTypeIds::externalProject)
            frame = new TFrameExternalProjectEffectOptions();
        // The panel is filled before it is handed out. It keeps a pointer to the effect, not a
        // copy, so the effect must outlive it or be detached by initialize(nullptr).
        if (frame)
            frame->initialize(&effect);
        return frame;
    });
}
