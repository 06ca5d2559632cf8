// The RGB, HSL, contrast and stencil pages of the palette window, its colour field and its
// quick actions.
#include <algorithm>
#include <cmath>

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "canvas/CanvasDrawingFramework.h"
#include "commands/PaletteEditDisplay.h"
#include "commands/ProcessingUtil.h"
#include "commands/ui/DlgFloatingPalette.h"
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/DialogService.h"
#include "core/Folders.h"
#include "core/Preferences.h"
#include "core/ui/UiUtils.h"
#include "core/ui/VisualResources.h"
#include "image/ColorProcessing.h"
#include "image/ColorTable.h"
#include "image/Stencil.h"
#include "painting/DrawingFramework.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "tools/ToolManager.h"

namespace {

// Packs three channels into an opaque ARGB pixel. Each channel is masked to its low 8 bits, not
// clamped, so callers must pass 0 to 255: 255, 128, 0 gives 0xFFFF8000, while 256 would wrap to 0.
uint32_t argbOf(int32_t r, int32_t g, int32_t b)
{
    return 0xFF000000u | (uint32_t(r & 255) << 16) | (uint32_t(g & 255) << 8) | uint32_t(b & 255);
}

// Leaves the button as it is when the visual resources or their 20 x 20 icon set are absent, so a
// caller that needs a visible face must check the icon afterwards, as the stencil page does.
void assignMultiIcon(QToolButton *button, int32_t index)
{
    if (TDlgVisualResources *resources = visualResources(); resources && resources->iconHandlerMulti20x20)
        resources->iconHandlerMulti20x20->assignIcon(button, index);
}

void assignMultiIcon(QPushButton *button, int32_t index)
{
    if (TDlgVisualResources *resources = visualResources(); resources && resources->iconHandlerMulti20x20)
        resources->iconHandlerMulti20x20->assignIcon(button, index);
}

QScrollBar *makeBar(QWidget *parent, int32_t minimum, int32_t maximum)
{
    auto *bar = new QScrollBar(Qt::Horizontal, parent);
    bar->setRange(minimum, maximum);
    bar->setMinimumWidth(60);
    return bar;
}

// The minimum width is measured for a sign and three digits, enough for every bar range used here
// (-255 to 255), so the grid column does not jump while the number changes.
QLabel *makeValueLabel(QWidget *parent)
{
    auto *label = new QLabel(QStringLiteral("0"), parent);
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("-000")));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// The width of a horizontal bar's left arrow button as the bar's style draws it.
int32_t scrollArrowWidth(const QScrollBar *bar)
{
    // The option is filled by hand because QScrollBar keeps its own initStyleOption protected. The
    // style needs the orientation, range and position to lay out the bar's parts.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = Qt::Horizontal;
    option.state |= QStyle::State_Horizontal;
    option.subControls = QStyle::SC_All;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->value();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    // A bar wide enough for full-sized buttons: the inset does not change while the window is sized.
    option.rect = QRect(0, 0, std::max(bar->width(), 200), std::max(bar->height(), bar->sizeHint().height()));
    // A style without arrow buttons gives an empty rectangle for the left arrow; the general
    // scroll bar extent then serves as the inset.
    const QRect arrow = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSubLine, bar);
    if (arrow.width() > 0)
        return arrow.width();
    return bar->style()->pixelMetric(QStyle::PM_ScrollBarExtent, &option, bar);
}

// Does nothing while there is no canvas drawing framework, so the stencil code can call it at any
// time.
void updateViewsOfFramework(TViewUpdateMode mode)
{
    if (TDrawingFramework *framework = canvasDrawingFramework())
        framework->updateViews(mode);
}

} // namespace

// --- range strip

TColorRangeImage::TColorRangeImage(QWidget *parent) : QWidget(parent)
{
    setMinimumHeight(8);
    setMaximumHeight(10);
    setCursor(programCursor(28));
}

// Fills one pixel per widget column and asks for a repaint. The width is taken as at least 1, so
// that a widget not yet laid out still gets a valid image, and the image is allocated again only
// when the width differs. colorOf receives that same width, which it needs to scale the column.
void TColorRangeImage::redraw(const std::function<uint32_t(int32_t, int32_t)> &colorOf)
{
    const int32_t w = std::max(1, width());
    if (FStrip.width() != w)
        FStrip = QImage(w, 1, QImage::Format_ARGB32);
    for (int32_t i = 0; i < w; ++i)
        FStrip.setPixel(i, 0, colorOf(i, w));
    update();
}

// The strip holds one column per pixel of width, so a new size needs new colours and not just a
// stretched image. Until the owner has set onResized, the old strip stays.
void TColorRangeImage::resizeEvent(QResizeEvent *)
{
    if (onResized)
        onResized();
}

void TColorRangeImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Without smoothing the columns keep their exact colours, so the steps of a channel with a
    // reduced bit depth stay visible as hard edges.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (!FStrip.isNull())
        painter.drawImage(rect(), FStrip);
}

// The upper clamp is the width itself, not the last column, so that a position at or past the
// right edge maps to the bar's maximum: with width 200, x = 200 gives 200 * 255 / 200 = 255, while
// x = 199 gives only 253. The width is at least 1 because the receivers divide by it.
void TColorRangeImage::mousePressEvent(QMouseEvent *event)
{
    if (onPick)
        onPick(std::clamp(int32_t(event->position().x()), 0, std::max(1, width())), std::max(1, width()));
}

// Qt keeps sending moves to the pressed widget when the pointer leaves it, so x can be negative or
// beyond the width here; the clamp turns these into the two ends of the range.
void TColorRangeImage::mouseMoveEvent(QMouseEvent *event)
{
    if ((event->buttons() & Qt::LeftButton) && onPick)
        onPick(std::clamp(int32_t(event->position().x()), 0, std::max(1, width())), std::max(1, width()));
}

// --- RGB page

void TDlgFloatingPalette::buildRgbPage(QWidget *page)
{
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(4, 2, 4, 2);
    grid->setVerticalSpacing(0);
    // The arrays hold the addresses of the member pointers, since the members are still null here
    // and the loop stores the new widgets through them.
    QScrollBar **bars[] = {&scrollbarRGBRed, &scrollbarRGBGreen, &scrollbarRGBBlue};
    QLabel **labels[] = {&lblRGBRed, &lblRGBGreen, &lblRGBBlue};
    TColorRangeImage **ranges[] = {&imageRGBRedRange, &imageRGBGreenRange, &imageRGBBlueRange};
    const char *names[] = {"R", "G", "B"};
    for (int32_t channel = 0; channel < 3; ++channel) {
        *ranges[channel] = new TColorRangeImage(page);
        *bars[channel] = makeBar(page, 0, 255);
        *labels[channel] = makeValueLabel(page);
        // Each channel takes two grid rows, the strip above and the bar with its texts below:
        // channel 1 has its strip in row 2 and its bar in row 3.
        grid->addWidget(new QLabel(QString::fromLatin1(names[channel]), page), channel * 2 + 1, 0);
        addRangeStrip(grid, *ranges[channel], *bars[channel], channel * 2);
        grid->addWidget(*bars[channel], channel * 2 + 1, 1);
        grid->addWidget(*labels[channel], channel * 2 + 1, 2);
        // The lambdas outlive this method and its local arrays, so they capture the bar pointer
        // and the channel by value. A pick on the strip only sets the bar; the colour then changes
        // through the bar's valueChanged, and a pick that leaves the value the same does nothing.
        QScrollBar *bar = *bars[channel];
        connect(bar, &QScrollBar::valueChanged, this, [this, channel] { rgbBarChanged(channel); });
        (*ranges[channel])->onPick = [bar](int32_t x, int32_t width) { bar->setValue(x * 255 / width); };
    }
    grid->setColumnStretch(1, 1);
    // Row 6 is empty and takes all spare height, which keeps the strips close to their bars.
    grid->setRowStretch(6, 1);
}

// The side margins equal the bar's arrow button, so a column of the strip lies about where the
// thumb stands for that value. The strip's own width is therefore smaller than the bar's, and the
// pick arithmetic uses the strip's width. A resize of one strip redraws all three of the active
// page.
void TDlgFloatingPalette::addRangeStrip(QGridLayout *grid, TColorRangeImage *range, QScrollBar *bar, int32_t row)
{
    const int32_t inset = scrollArrowWidth(bar);
    auto *strip = new QHBoxLayout;
    strip->setContentsMargins(inset, 0, inset, 0);
    strip->addWidget(range);
    grid->addLayout(strip, row, 1);
    range->onResized = [this] { redrawActiveRanges(); };
}

// Recomputes the strips after a change of width. Neither call notifies or starts UpdateTimer,
// since a resize is no edit, and the HSL call keeps the bars where the user left them. On pages
// without strips nothing happens.
void TDlgFloatingPalette::redrawActiveRanges()
{
    // Strips are resized while the pages are still being built.
    if (!ImageBrightRange || !PageControlModes || !tabControlOverallEditSwitch)
        return;
    // While the edit area is inactive the index of the page control does not count, and the RGB
    // strips are the ones drawn.
    const int32_t page = isEditAreaActive() ? PageControlModes->currentIndex() : int32_t(pgRGB);
    if (page == pgRGB)
        updateRgbControls(nullptr, false);
    else if (page == pgHSL)
        updateHslControls(nullptr, true, false);
}

// Runs for a bar moved by the user and also for one moved by updateRgbControls with notify set. It
// stores the channel first and then reads the colour back, so that the bar, the label and the
// strips show what the palette really holds. The nested calls end once the bars agree with the
// palette, because setValue emits nothing for an unchanged value.
void TDlgFloatingPalette::rgbBarChanged(int32_t channel)
{
    QScrollBar *bars[] = {scrollbarRGBRed, scrollbarRGBGreen, scrollbarRGBBlue};
    FEditArea.setForegroundChannel(channel, bars[channel]->value());
    updateRgbControls(bars[channel], true);
    // While the user types a colour code, webColorEdited moves the bars and so arrives here.
    // Rewriting the field at that moment would replace the text under the cursor.
    if (!editWebColor->hasFocus())
        updateWebColorEdit();
    lblColorDetails->setText(getSlotDetailsText(FEditArea.foregroundIndex()));
    paintPalette();
}

// Brings bars, labels and strips in line with the stored foreground colour. changedControl is the
// bar being moved, or null. With notify the other bars emit valueChanged and UpdateTimer is
// started; without it the update is silent, as a mere redraw needs.
void TDlgFloatingPalette::updateRgbControls(QObject *changedControl, bool notify)
{
    const TChannelBitDepthSettings &bits = FEditArea.currentPalette().channelBitDepthSettings();
    const int32_t steps[] = {TColorProcessing::getChannelBitStepSize(bits.redBits),
                             TColorProcessing::getChannelBitStepSize(bits.greenBits),
                             TColorProcessing::getChannelBitStepSize(bits.blueBits)};
    int32_t rgb[3];
    FEditArea.currentPalette().getColorRGB(uint8_t(FEditArea.foregroundIndex()), rgb[0], rgb[1], rgb[2]);
    QScrollBar *bars[] = {scrollbarRGBRed, scrollbarRGBGreen, scrollbarRGBBlue};
    QLabel *labels[] = {lblRGBRed, lblRGBGreen, lblRGBBlue};
    for (int32_t channel = 0; channel < 3; ++channel) {
        // One arrow click moves by the step size of the channel's bit depth, because a smaller
        // move could be rounded back to the old value. A page step is at least 30, or the step
        // size if that is larger.
        bars[channel]->setSingleStep(std::max(1, steps[channel]));
        bars[channel]->setPageStep(std::max(steps[channel], 30));
        if (bars[channel] != changedControl) {
            if (notify)
                bars[channel]->setValue(rgb[channel]);
            else
                setScrollBarWithoutEvent(bars[channel], rgb[channel]);
        } else if (bars[channel]->value() != rgb[channel]) {
            // A channel of fewer than 8 bits holds only some values: the moved thumb jumps to the
            // one stored, also while it is dragged.
            setScrollBarWithoutEvent(bars[channel], rgb[channel]);
        }
        labels[channel]->setText(QString::number(rgb[channel]));
    }
    // Read after the loop, when the bars have been set to the stored values.
    const int32_t greenPos = scrollbarRGBGreen->value();
    const int32_t bluePos = scrollbarRGBBlue->value();
    imageRGBRedRange->redraw([&](int32_t i, int32_t w) {
        // Scales the column to 0 to 255: at width 200, column 50 gives 63.75, rounded to 64. The
        // value is then reduced to the channel's bit depth, so the strip offers only colours the
        // palette can hold.
        const int32_t v = int32_t(std::lround(255.0 / w * i));
        return argbOf(TColorProcessing::rebit(v, bits.redBits), greenPos, bluePos);
    });
    imageRGBGreenRange->redraw([&](int32_t i, int32_t w) {
        const int32_t v = int32_t(std::lround(255.0 / w * i));
        return argbOf(rgb[0], TColorProcessing::rebit(v, bits.greenBits), rgb[2]);
    });
    imageRGBBlueRange->redraw([&](int32_t i, int32_t w) {
        const int32_t v = int32_t(std::lround(255.0 / w * i));
        return argbOf(rgb[0], rgb[1], TColorProcessing::rebit(v, bits.blueBits));
    });
    // Starting a running QTimer begins its interval again, so a quick series of changes keeps
    // postponing the timeout.
    if (notify)
        UpdateTimer->start();
}

// --- HSL page

void TDlgFloatingPalette::buildHslPage(QWidget *page)
{
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(4, 2, 4, 2);
    grid->setVerticalSpacing(0);
    scrollbarHSLHue = makeBar(page, 0, 359);
    scrollbarHSLSaturation = makeBar(page, 0, 100);
    scrollbarHSLLightness = makeBar(page, 0, 100);
    HueLabel = makeValueLabel(page);
    SatLabel = makeValueLabel(page);
    BrightLabel = makeValueLabel(page);
    ImageHueRange = new TColorRangeImage(page);
    ImageSatRange = new TColorRangeImage(page);
    ImageBrightRange = new TColorRangeImage(page);
    // The table repeats each bar's maximum because a pick scales to it: x = 100 on a strip 200
    // wide gives 179 for the hue and 50 for saturation or lightness.
    const struct {
        QScrollBar *bar;
        QLabel *label;
        TColorRangeImage *range;
        const char *name;
        int32_t maximum;
    } rows[] = {{scrollbarHSLHue, HueLabel, ImageHueRange, "H", 359},
                {scrollbarHSLSaturation, SatLabel, ImageSatRange, "S", 100},
                {scrollbarHSLLightness, BrightLabel, ImageBrightRange, "L", 100}};
    int32_t row = 0;
    for (const auto &r : rows) {
        grid->addWidget(new QLabel(QString::fromLatin1(r.name), page), row + 1, 0);
        addRangeStrip(grid, r.range, r.bar, row);
        grid->addWidget(r.bar, row + 1, 1);
        grid->addWidget(r.label, row + 1, 2);
        // r refers to the local table, which is gone when the signals arrive, so the pointer and
        // the maximum are copied for the lambdas.
        QScrollBar *bar = r.bar;
        const int32_t maximum = r.maximum;
        connect(bar, &QScrollBar::valueChanged, this, [this, bar] { hslBarChanged(bar); });
        r.range->onPick = [bar, maximum](int32_t x, int32_t width) { bar->setValue(x * maximum / width); };
        row += 2;
    }
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(6, 1);
}

// Hands over all three bars, not just the moved one, since together they are the colour the user
// has set. The bars are not moved to the values read back from the palette, so dragging the
// saturation to 0 leaves the hue bar in place and dragging it up again returns to that hue.
void TDlgFloatingPalette::hslBarChanged(QScrollBar *bar)
{
    FEditArea.setForegroundHSL(scrollbarHSLHue->value(), scrollbarHSLSaturation->value(),
                               scrollbarHSLLightness->value());
    updateHslControls(bar, true, true);
    if (!editWebColor->hasFocus())
        updateWebColorEdit();
    lblColorDetails->setText(getSlotDetailsText(FEditArea.foregroundIndex()));
    paintPalette();
}

// The moved bar's label shows the bar's own value. With keepBars the other bars and their labels
// stay untouched; without it they follow the stored colour silently. A null changedControl with
// keepBars set therefore redraws only the strips.
void TDlgFloatingPalette::updateHslControls(QObject *changedControl, bool keepBars, bool timer)
{
    int32_t h = 0, s = 0, l = 0;
    FEditArea.currentPalette().getColorHSL(uint8_t(FEditArea.foregroundIndex()), h, s, l);
    const int32_t values[] = {h, s, l};
    QScrollBar *bars[] = {scrollbarHSLHue, scrollbarHSLSaturation, scrollbarHSLLightness};
    QLabel *labels[] = {HueLabel, SatLabel, BrightLabel};
    for (int32_t i = 0; i < 3; ++i) {
        if (bars[i] == changedControl) {
            labels[i]->setText(QString::number(bars[i]->value()));
        } else if (!keepBars) {
            setScrollBarWithoutEvent(bars[i], values[i]);
            labels[i]->setText(QString::number(values[i]));
        }
    }
    const TChannelBitDepthSettings &bits = FEditArea.currentPalette().channelBitDepthSettings();
    auto colorOf = [&bits](int32_t hue, int32_t sat, int32_t light) {
        int32_t r = 0, g = 0, b = 0;
        TColorProcessing::HSL2RGB(hue, sat, light, r, g, b);
        return argbOf(TColorProcessing::rebit(r, bits.redBits), TColorProcessing::rebit(g, bits.greenBits),
                      TColorProcessing::rebit(b, bits.blueBits));
    };
    // The strips are computed from the bars and not from h, s and l, so they match the thumbs even
    // where the stored colour was rounded.
    const int32_t hue = scrollbarHSLHue->value(), sat = scrollbarHSLSaturation->value(),
                  light = scrollbarHSLLightness->value();
    // Hue runs to 359, as the bar does: at width 200, column 20 gives 35.9, rounded to 36. The two
    // strips below scale to 100 in the same way.
    ImageHueRange->redraw(
        [&](int32_t i, int32_t w) { return colorOf(int32_t(std::lround(359.0 / w * i)), sat, light); });
    ImageSatRange->redraw(
        [&](int32_t i, int32_t w) { return colorOf(hue, int32_t(std::lround(100.0 / w * i)), light); });
    ImageBrightRange->redraw(
        [&](int32_t i, int32_t w) { return colorOf(hue, sat, int32_t(std::lround(100.0 / w * i))); });
    if (timer)
        UpdateTimer->start();
}

// --- colour field

void TDlgFloatingPalette::updateWebColorEdit()
{
    const int32_t color = FEditArea.currentPalette().getWebColor(uint8_t(FEditArea.foregroundIndex()));
    // Six upper-case hex digits padded with zeros: 0x00FF0A is shown as 00FF0A. The text is set
    // without an event so that this update is not taken for typing.
    setEditTextWithoutEvent(editWebColor, QStringLiteral("%1").arg(color, 6, 16, QLatin1Char('0')).toUpper());
    // With the focus in the field the whole code is selected, so the next key replaces it.
    if (editWebColor->hasFocus())
        editWebColor->selectAll();
}

// Applies the text of the colour field. The changed flag is set before the text is tried, so it
// also stands for text that cannot be applied; in that case the colour and the controls stay as
// they were, which lets the user go on typing.
void TDlgFloatingPalette::webColorEdited()
{
    FWebCodeChanged = true;
    if (!FEditArea.applyWebColorText(editWebColor->text()))
        return;
    // The HSL page sets its bars silently from the new colour. The RGB branch notifies instead, so
    // each bar that differs passes through rgbBarChanged. It also serves the pages without colour
    // bars and the inactive edit area.
    if (PageControlModes->currentIndex() == pgHSL && isEditAreaActive())
        updateHslControls(nullptr, false, false);
    else
        updateRgbControls(nullptr, true);
    lblColorDetails->setText(getSlotDetailsText(FEditArea.foregroundIndex()));
    // The HSL call above did not start the timer, so it is started here for both branches.
    UpdateTimer->start();
    render();
}

// --- quick actions

void TDlgFloatingPalette::runQuickActionTrigger(int32_t action)
{
    FEditArea.setQuickAction(TQuickPaletteAction(action));
    // The position (-1, -1) lies outside the grid: the cursor is brought up to date for the new
    // action without a mouse event to take a place from.
    updateCursor(-1, -1, false);
}

// --- contrast page

void TDlgFloatingPalette::buildContrastPage(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 2, 4, 2);
    auto *buttons = new QHBoxLayout;
    // Builds one of three buttons whose actions share a group. A QActionGroup is exclusive by
    // default, so choosing one mode unchecks the others.
    auto makeSelectButton = [this, page, buttons](int32_t icon, TColorSelectionMode mode, QActionGroup *group) {
        auto *button = new QToolButton(page);
        auto *action = new QAction(group);
        action->setCheckable(true);
        button->setDefaultAction(action);
        button->setAutoRaise(true);
        assignMultiIcon(button, icon);
        buttons->addWidget(button);
        // Connected to triggered, which setChecked does not emit: checking the range button below
        // changes only the button and does not set the grid's mode.
        connect(action, &QAction::triggered, this, [this, mode] {
            FEditArea.grid().setSelectionMode(mode);
            render();
        });
        return button;
    };
    auto *group = new QActionGroup(this);
    btnSingleSelectCT = makeSelectButton(64, csmSingle, group);
    btnRangeSelectionCT = makeSelectButton(68, csmFloating, group);
    btnRectangleSelectionCT = makeSelectButton(72, csmRectangle, group);
    btnRangeSelectionCT->defaultAction()->setChecked(true);
    btnSingleSelectCT->setToolTip(QStringLiteral("Select single colours"));
    btnRangeSelectionCT->setToolTip(QStringLiteral("Select a range of colours"));
    btnRectangleSelectionCT->setToolTip(QStringLiteral("Select a rectangle of colours"));
    buttons->addStretch(1);
    btnResetHSBC = new QPushButton(QStringLiteral("Reset"), page);
    btnOkCt = new QPushButton(QStringLiteral("OK"), page);
    btnCancelCt = new QPushButton(QStringLiteral("Cancel"), page);
    assignMultiIcon(btnOkCt, 124);
    assignMultiIcon(btnCancelCt, 128);
    buttons->addWidget(btnResetHSBC);
    buttons->addWidget(btnOkCt);
    buttons->addWidget(btnCancelCt);
    // OK and Cancel appear only while an adjustment is pending; contrastChanged decides that.
    btnOkCt->hide();
    btnCancelCt->hide();
    layout->addLayout(buttons);

    auto *grid = new QGridLayout;
    grid->setVerticalSpacing(1);
    // All four ranges are symmetric around 0, the resting position to which the reset returns
    // them.
    HueScrollCT = makeBar(page, -180, 180);
    SaturationScrollCT = makeBar(page, -100, 100);
    BrightnessScrollCT = makeBar(page, -100, 100);
    ContrastScrollCT = makeBar(page, -255, 255);
    lblHueCT = makeValueLabel(page);
    lblSaturationCT = makeValueLabel(page);
    lblBrightnessCT = makeValueLabel(page);
    lblContrastCT = makeValueLabel(page);
    const std::tuple<const char *, QScrollBar *, QLabel *> rows[] = {{"Hue", HueScrollCT, lblHueCT},
                                                                      {"Saturation", SaturationScrollCT, lblSaturationCT},
                                                                      {"Brightness", BrightnessScrollCT, lblBrightnessCT},
                                                                      {"Contrast", ContrastScrollCT, lblContrastCT}};
    int32_t row = 0;
    for (const auto &[name, bar, label] : rows) {
        grid->addWidget(new QLabel(QString::fromLatin1(name), page), row, 0);
        grid->addWidget(bar, row, 1);
        grid->addWidget(label, row, 2);
        // One handler serves all bars, because the preview takes the four values together.
        connect(bar, &QScrollBar::valueChanged, this, [this] { contrastChanged(); });
        ++row;
    }
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    layout->addStretch(1);

    connect(btnResetHSBC, &QPushButton::clicked, this, [this] {
        // The bars are zeroed without events so that the preview is computed once, by the call to
        // contrastChanged at the end, and not after each bar with a mix of old and new values.
        for (QScrollBar *bar : {HueScrollCT, SaturationScrollCT, BrightnessScrollCT, ContrastScrollCT})
            setScrollBarWithoutEvent(bar, 0);
        FEditArea.currentPalette().setPalette(FEditArea.grid().renderPalette().rgbTable());
        contrastChanged();
    });
    connect(btnOkCt, &QPushButton::clicked, this, [this] {
        // The commit has to come before resetContrastControls, which clears the grid's adjustment.
        FEditArea.commitHsbc();
        render();
        resetContrastControls();
    });
    connect(btnCancelCt, &QPushButton::clicked, this, [this] {
        FEditArea.cancelHsbc();
        FEditArea.setQuickAction(qpaNone);
        render();
        resetContrastControls();
        // resetContrastControls does not repaint; this call hands over the zeros as the preview
        // and paints the grid.
        contrastChanged();
    });

    PopupMenuContrast = new QMenu(this);
    // The menu takes the action pointers as they are now, so the code that creates the selection
    // and stencil actions has to run before this page is built.
    PopupMenuContrast->addAction(ActionSelectAll);
    PopupMenuContrast->addAction(ActionSelectNone);
    PopupMenuContrast->addAction(ActionInvertSelection);
    PopupMenuContrast->addSeparator();
    PopupMenuContrast->addAction(actionApplyStencilToColorSelection);
    PopupMenuContrast->addAction(actionApplyColorSelectionToStencil);
}

// Passes the four bar values to the edit area as a preview and shows OK and Cancel according to
// whether the edit area then reports something pending. The mouse handlers call it too, since a
// changed selection needs the same values applied again.
void TDlgFloatingPalette::contrastChanged()
{
    const int32_t values[] = {HueScrollCT->value(), SaturationScrollCT->value(), BrightnessScrollCT->value(),
                              ContrastScrollCT->value()};
    QLabel *labels[] = {lblHueCT, lblSaturationCT, lblBrightnessCT, lblContrastCT};
    for (int32_t i = 0; i < 4; ++i)
        labels[i]->setText(QString::number(values[i]));
    FEditArea.setHsbcPreview(values[0], values[1], values[2], values[3]);
    const bool pending = FEditArea.isHsbcPending();
    btnOkCt->setVisible(pending);
    btnCancelCt->setVisible(pending);
    paintPalette();
}

// Puts the adjustment back to rest without touching the palette. The bars send no events here, so
// the labels and buttons have to be reset by hand, and repainting is left to the caller.
void TDlgFloatingPalette::resetContrastControls()
{
    FEditArea.grid().clearHSBC();
    for (QScrollBar *bar : {HueScrollCT, SaturationScrollCT, BrightnessScrollCT, ContrastScrollCT})
        setScrollBarWithoutEvent(bar, 0);
    for (QLabel *label : {lblHueCT, lblSaturationCT, lblBrightnessCT, lblContrastCT})
        label->setText(QStringLiteral("0"));
    btnOkCt->hide();
    btnCancelCt->hide();
}

// The right button opens the menu and leaves the selection alone. The left one remembers the slot
// as the anchor of a drag; in single mode Shift and Ctrl are passed on to the grid, while the
// other modes start again with a range of one slot.
void TDlgFloatingPalette::contrastMousePress(QMouseEvent *event, int32_t slot)
{
    TPaletteEditDisplay &grid = FEditArea.grid();
    if (event->button() == Qt::RightButton) {
        PopupMenuContrast->popup(event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    FContrastDragStart = slot;
    if (grid.getSelectionMode() == csmSingle) {
        TShiftState shift;
        if (event->modifiers() & Qt::ShiftModifier)
            shift.include(ssShift);
        if (event->modifiers() & Qt::ControlModifier)
            shift.include(ssCtrl);
        grid.selectSingle(shift, true, slot);
    } else {
        grid.selectRange(slot, slot);
    }
    contrastChanged();
    render();
}

// Extends the selection while a button is held. Other moves return before the preview and the
// rendering, so hovering over the grid costs nothing.
void TDlgFloatingPalette::contrastMouseMove(QMouseEvent *event)
{
    TPaletteEditDisplay &grid = FEditArea.grid();
    const QPoint p = event->position().toPoint();
    const int32_t slot = grid.getColorIndex(p.x(), p.y(), true);
    if (event->buttons() & Qt::LeftButton) {
        if (grid.getSelectionMode() == csmSingle) {
            TShiftState shift;
            // The drag passes Ctrl as if it were held, whatever the keyboard says. Slots already
            // selected are skipped, because many move events arrive for the same slot.
            shift.include(ssCtrl);
            if (!grid.inSelection(slot))
                grid.selectSingle(shift, true, slot);
        } else {
            // The range is always taken from the slot of the press, so it can shrink again: from
            // 20 a drag to 35 gives 20 to 35, and back to 30 gives 20 to 30.
            grid.selectRange(FContrastDragStart, slot);
        }
    } else if ((event->buttons() & Qt::MiddleButton) && grid.getSelectionMode() == csmSingle) {
        // The middle button works the other way round from the left: it handles only slots that
        // are in the selection and passes false where the left drag passes true.
        if (grid.inSelection(slot)) {
            TShiftState shift;
            shift.include(ssCtrl);
            grid.selectSingle(shift, false, slot);
        }
    } else {
        return;
    }
    contrastChanged();
    render();
}

// --- stencil page

void TDlgFloatingPalette::buildStencilPage(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 2, 4, 2);
    auto *row1 = new QHBoxLayout;
    auto makeButton = [page, row1](int32_t icon, const QString &hint) {
        auto *button = new QToolButton(page);
        button->setAutoRaise(true);
        button->setToolTip(hint);
        assignMultiIcon(button, icon);
        // Without an icon the button shows the first letter of its hint, here I, C or P, so that
        // it does not stay blank.
        if (button->icon().isNull())
            button->setText(hint.left(1));
        row1->addWidget(button);
        return button;
    };
    btnInvertStencil = makeButton(148, QStringLiteral("Invert the stencil"));
    btnClearStencil = makeButton(152, QStringLiteral("Clear the stencil"));
    btnPickFromCanvas = makeButton(156, QStringLiteral("Pick the stencil colours on the canvas"));
    row1->addStretch(1);
    btnLoadStencil = new QPushButton(QStringLiteral("Load..."), page);
    Button1 = new QPushButton(QStringLiteral("Save..."), page);
    row1->addWidget(btnLoadStencil);
    row1->addWidget(Button1);
    layout->addLayout(row1);
    auto *row2 = new QHBoxLayout;
    row2->addWidget(new QLabel(QStringLiteral("Tolerance"), page));
    spinEditTolerance = new QSpinBox(page);
    spinEditTolerance->setRange(0, 255);
    spinEditTolerance->setValue(0);
    row2->addWidget(spinEditTolerance);
    row2->addStretch(1);
    layout->addLayout(row2);
    checkBoxUpdateStencil = new QCheckBox(QStringLiteral("Update the selection from the stencil on a frame change"), page);
    layout->addWidget(checkBoxUpdateStencil);
    layout->addStretch(1);

    actionClearStencil = new QAction(QStringLiteral("Clear stencil"), this);
    actionInvertStencil = new QAction(QStringLiteral("Invert stencil"), this);
    actionLoadStencil = new QAction(QStringLiteral("Load stencil..."), this);
    actionSaveStencil = new QAction(QStringLiteral("Save stencil..."), this);
    addActions({actionClearStencil, actionInvertStencil, actionLoadStencil, actionSaveStencil});
    // For clearing and inverting, the work is connected to the buttons and the actions click them.
    // Loading and saving go the opposite way, with the buttons triggering the actions. Connecting
    // either pair in both directions would make a loop.
    connect(actionClearStencil, &QAction::triggered, btnClearStencil, &QToolButton::click);
    connect(actionInvertStencil, &QAction::triggered, btnInvertStencil, &QToolButton::click);
    connect(actionLoadStencil, &QAction::triggered, this, [this] { loadStencilFile(); });
    connect(actionSaveStencil, &QAction::triggered, this, [this] { saveStencilFile(); });
    connect(btnLoadStencil, &QPushButton::clicked, actionLoadStencil, &QAction::trigger);
    connect(Button1, &QPushButton::clicked, actionSaveStencil, &QAction::trigger);
    connect(btnInvertStencil, &QToolButton::clicked, this, [this] {
        FEditArea.invertStencil();
        render();
        // Applied at once, without the delay used while painting a stencil; the call also stops a
        // timer still running, so the same stencil is not applied a second time.
        stencilTimerWork();
    });
    connect(btnClearStencil, &QToolButton::clicked, this, [this] {
        FEditArea.clearStencil();
        render();
        stencilTimerWork();
    });
    connect(btnPickFromCanvas, &QToolButton::clicked, this, [] {
        if (TToolManager *manager = toolManager())
            manager->setActiveTool(tlStencilDefinition);
    });
    // Connected to clicked, which comes from the user; a setChecked from code emits only toggled
    // and leaves the preference alone.
    connect(checkBoxUpdateStencil, &QCheckBox::clicked, this,
            [this](bool checked) { appPresets.autoUpdateStencilOnSwitch = checked; });

    StencilUpdateTimer = new QTimer(this);
    // Each press or move on the stencil starts the 300 ms again, so the stencil is applied once
    // after the last of them: with events at 0, 100 and 200 ms it runs at 500 ms.
    StencilUpdateTimer->setSingleShot(true);
    StencilUpdateTimer->setInterval(300);
    connect(StencilUpdateTimer, &QTimer::timeout, this, [this] { stencilTimerWork(); });
}

// Turns the stencil into the pixel selection and redraws only the overlays. It is called by the
// timer and directly by the invert and clear buttons, hence the stop at the start.
void TDlgFloatingPalette::stencilTimerWork()
{
    StencilUpdateTimer->stop();
    FEditArea.applyStencilToPixelSelection();
    updateViewsOfFramework(vumOverlaysOnly);
}

void TDlgFloatingPalette::stencilMouse(QMouseEvent *event, bool press)
{
    const QPoint p = event->position().toPoint();
    const int32_t slot = FEditArea.grid().getColorIndex(p.x(), p.y(), true);
    // A press counts only the button that caused it. A move event carries no such button, so the
    // held ones are used. With both held, left wins, because only the left flag is passed on.
    const Qt::MouseButtons buttons = press ? Qt::MouseButtons(event->button()) : event->buttons();
    const bool left = buttons & Qt::LeftButton;
    const bool right = buttons & Qt::RightButton;
    if (!left && !right)
        return;
    if (press)
        FEditArea.stencilPress(slot, left, spinEditTolerance->value());
    else
        FEditArea.stencilMove(slot, left, spinEditTolerance->value());
    // The grid shows the changed stencil immediately through render, while the pixel selection
    // waits for the timer, so a drag does not apply the stencil for every slot it crosses.
    StencilUpdateTimer->start();
    render();
}

void TDlgFloatingPalette::loadStencilFile()
{
    if (!FEditArea.project())
        return;
    // Runs before the file dialog opens, so the tooling is cancelled even if the user then cancels
    // the dialog.
    TProcessingUtil::cancelAnyTooling(FEditArea.project(), false, false, false);
    const QString fileName = askStencilLoadFile ? askStencilLoadFile(appPresets.stencilLoadFolder)
                                                : QFileDialog::getOpenFileName(this, QString(), appPresets.stencilLoadFolder,
                                                                               QStringLiteral("Stencil File (*.stn)"));
    if (fileName.isEmpty())
        return;
    // The result is an error text, and an empty one means success. After an error the message is
    // shown and the rest still runs.
    const QString error = FEditArea.loadStencil(fileName);
    if (!error.isEmpty()) {
        TMessageDlgRequest request;
        request.text = error;
        request.dlgType = mtError;
        dialogService().messageDlg(request);
    }
    // The folder is remembered after a failed load too, but not after a cancelled dialog, which
    // has returned above.
    appPresets.stencilLoadFolder = QFileInfo(fileName).absolutePath();
    render();
}

void TDlgFloatingPalette::saveStencilFile()
{
    if (!FEditArea.project())
        return;
    // The dialog's own overwrite question is switched off because the name may still change below;
    // asking about the name as typed could concern the wrong file.
    QString fileName = askStencilSaveFile ? askStencilSaveFile(appPresets.stencilSaveFolder)
                                          : QFileDialog::getSaveFileName(this, QString(), appPresets.stencilSaveFolder,
                                                                         QStringLiteral("Stencil File (*.stn)"), nullptr,
                                                                         QFileDialog::DontConfirmOverwrite);
    if (fileName.isEmpty())
        return;
    // The extension is forced before the existence check: a choice of mask.txt becomes mask.stn,
    // and the question about overwriting is then asked for mask.stn. A refusal skips the saving,
    // but the folder is still remembered.
    fileName = changeFileExtension(fileName, QStringLiteral(".stn"));
    if (!QFileInfo::exists(fileName) || confirmOverwrite(fileName)) {
        const QString error = FEditArea.saveStencil(fileName);
        if (!error.isEmpty()) {
            TMessageDlgRequest request;
            request.text = error;
            request.dlgType = mtError;
            dialogService().messageDlg(request);
        }
    }
    appPresets.stencilSaveFolder = QFileInfo(fileName).absolutePath();
}
