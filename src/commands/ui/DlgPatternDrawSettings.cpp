/*
 * Edits how a pattern tile is repeated and shifted, with a live preview. loadSettings fills the
 * controls without firing their signals; later changes to repeat or shift go through handlers that
 * end in renderPreview. The preview and OK both take their values from readSettings, but the
 * preview works on local objects, and the project's settings are written only in OkBtnClick. The
 * project may be null, in which case default settings are shown and the tile size counts as 0.
 */
#include "commands/ui/DlgPatternDrawSettings.h"

#include "canvas/GridOverlay.h"
#include "commands/ui/DlgSingleColorEdit.h"
#include "commands/ui/EffectRendererOptions.h"
#include "core/DialogService.h"
#include "core/TextTable.h"
#include "core/ui/UiUtils.h"
#include "image/ScreenBitmap.h"
#include "project/GridSettings.h"
#include "project/Project.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Entries of the shift-mode box: horizontal is listed before vertical.
enum TShiftModeEntry : int { smeNone, smeHorizontal, smeVertical };

// Red sits in the low byte here, the reverse of Qt's own order: 0x0000FF is pure red and 0xFF0000
// pure blue.
QColor platformColor(uint32_t color)
{
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

} // namespace

TDlgPatternDrawSettings::TDlgPatternDrawSettings(QWidget *owner, TProject *project)
    : TBaseForm(owner), FProject(project), screenBitmap(std::make_unique<TScreenBitmap>())
{
    setObjectName(QStringLiteral("DlgPatternDrawSettings"));
    setWindowTitle(tr("Pattern drawing settings"));
    setBorderStyle(bsDialog);
    resize(534, 275);

    auto *main = new QHBoxLayout(this);
    auto *left = new QVBoxLayout;
    auto *repeatGroup = new QGroupBox(tr("Repeat"), this);
    auto *repeatGrid = new QGridLayout(repeatGroup);
    auto makeSpin = [this](const char *name, int minimum, int maximum, int value) {
        auto *box = new QSpinBox(this);
        box->setObjectName(QString::fromLatin1(name));
        // The range goes first, because setValue clips to the range in force at that moment.
        box->setRange(minimum, maximum);
        box->setValue(value);
        return box;
    };
    SpinEditHorizontalRepeat = makeSpin("SpinEditHorizontalRepeat", 1, 100, 2);
    SpinEditVerticalRepeat = makeSpin("SpinEditVerticalRepeat", 1, 100, 2);
    LabelPreviewSize = new QLabel(repeatGroup);
    LabelPreviewSize->setObjectName(QStringLiteral("LabelPreviewSize"));
    repeatGrid->addWidget(new QLabel(tr("Horizontal:"), repeatGroup), 0, 0);
    repeatGrid->addWidget(SpinEditHorizontalRepeat, 0, 1);
    repeatGrid->addWidget(new QLabel(tr("Vertical:"), repeatGroup), 1, 0);
    repeatGrid->addWidget(SpinEditVerticalRepeat, 1, 1);
    repeatGrid->addWidget(LabelPreviewSize, 2, 0, 1, 2);
    left->addWidget(repeatGroup);

    auto *shiftGroup = new QGroupBox(tr("Shift"), this);
    auto *shiftGrid = new QGridLayout(shiftGroup);
    ComboBoxShiftMode = new QComboBox(shiftGroup);
    ComboBoxShiftMode->setObjectName(QStringLiteral("ComboBoxShiftMode"));
    // The order has to match TShiftModeEntry, since the current index is compared with its values.
    ComboBoxShiftMode->addItems({tr("None"), tr("Horizontal"), tr("Vertical")});
    ComboBoxShiftDeltaPresets = new QComboBox(shiftGroup);
    ComboBoxShiftDeltaPresets->setObjectName(QStringLiteral("ComboBoxShiftDeltaPresets"));
    // The position carries the meaning: index n above 0 stands for 1/(n + 1), so "1/2" is 1 and
    // "1/8" is 7. loadSettings and readSettings convert by this rule, and a new fraction has to
    // continue the series at the end.
    ComboBoxShiftDeltaPresets->addItems({tr("Individual value"), QStringLiteral("1/2"), QStringLiteral("1/3"),
                                         QStringLiteral("1/4"), QStringLiteral("1/5"), QStringLiteral("1/6"),
                                         QStringLiteral("1/7"), QStringLiteral("1/8")});
    SpinEditShiftValue = makeSpin("SpinEditShiftValue", 1, 20, 1);
    shiftGrid->addWidget(ComboBoxShiftMode, 0, 0, 1, 2);
    shiftGrid->addWidget(ComboBoxShiftDeltaPresets, 1, 0);
    shiftGrid->addWidget(SpinEditShiftValue, 1, 1);
    left->addWidget(shiftGroup);

    auto *gridRow = new QHBoxLayout;
    GridColorShape = new TColorSwatch(this);
    GridColorShape->setObjectName(QStringLiteral("GridColorShape"));
    GridColorShape->setFixedSize(15, 15);
    // setGridColor shows the colour through the Window role, which is painted only with this on.
    GridColorShape->setAutoFillBackground(true);
    CheckBox1ShowGrid = new QCheckBox(tr("Show grid while drawing"), this);
    CheckBox1ShowGrid->setObjectName(QStringLiteral("CheckBox1ShowGrid"));
    gridRow->addWidget(GridColorShape);
    gridRow->addWidget(CheckBox1ShowGrid);
    gridRow->addStretch(1);
    left->addLayout(gridRow);
    left->addStretch(1);
    main->addLayout(left);

    auto *right = new QVBoxLayout;
    imagePreview = new QLabel(this);
    imagePreview->setObjectName(QStringLiteral("imagePreview"));
    // The fixed size takes effect at once, so width() and height() are already right when the
    // constructor sizes the bitmap and renders, before any layout has run.
    imagePreview->setFixedSize(256, 208);
    right->addWidget(imagePreview);
    auto *buttons = new QHBoxLayout;
    OkBtn = new QPushButton(tr("OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setDefault(true);
    CancelBtn = new QPushButton(tr("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    buttons->addStretch(1);
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    right->addLayout(buttons);
    main->addLayout(right);

    // Connected before loadSettings runs, which is why that method blocks signals or uses setters
    // without events; otherwise the handlers would run while the controls are half filled.
    connect(SpinEditHorizontalRepeat, &QSpinBox::valueChanged, this,
            [this](int) { SpinEditHorizontalRepeatChange(); });
    connect(SpinEditVerticalRepeat, &QSpinBox::valueChanged, this, [this](int) { SpinEditVerticalRepeatChange(); });
    connect(ComboBoxShiftMode, &QComboBox::currentIndexChanged, this, [this](int) { ComboBoxShiftModeChange(true); });
    connect(ComboBoxShiftDeltaPresets, &QComboBox::currentIndexChanged, this,
            [this](int) { ComboBoxShiftDeltaPresetsChange(true); });
    connect(SpinEditShiftValue, &QSpinBox::valueChanged, this, [this](int) { renderPreview(); });
    connect(GridColorShape, &TColorSwatch::clicked, this, &TDlgPatternDrawSettings::GridColorShapeMouseUp);
    connect(OkBtn, &QPushButton::clicked, this, &TDlgPatternDrawSettings::OkBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });

    screenBitmap->resize(imagePreview->width(), imagePreview->height(), true);
    loadSettings();
    // loadSettings sets the repeat counts without events, so limitRepeat has not filled the size
    // label yet.
    updatePreviewSize();
    renderPreview();
}

// Placed here because screenBitmap's unique_ptr needs the complete TScreenBitmap to delete it.
TDlgPatternDrawSettings::~TDlgPatternDrawSettings() = default;

TRectangle TDlgPatternDrawSettings::previewArea() const
{
    return TRectangle{0, 0, imagePreview->width(), imagePreview->height()};
}

void TDlgPatternDrawSettings::setGridColor(uint32_t color)
{
    // Keeps the three colour bytes only; a set top byte never reaches the preview or the project.
    FGridColor = color & 0xFFFFFF;
    QPalette palette = GridColorShape->palette();
    palette.setColor(QPalette::Window, platformColor(FGridColor));
    GridColorShape->setPalette(palette);
}

void TDlgPatternDrawSettings::loadSettings()
{
    TPatternDrawProcessor *processor = FProject ? FProject->patternDrawProcessor() : nullptr;
    const TPatternRepeatSettings settings = processor ? processor->getSettings() : TPatternRepeatSettings{};
    setSpinEditWithoutEvent(SpinEditHorizontalRepeat, settings.patternRepeatX);
    setSpinEditWithoutEvent(SpinEditVerticalRepeat, settings.patternRepeatY);
    // Stored counts (the defaults too) may be too many for a large tile: the same limit applies.
    const int32_t tileWidth = FProject ? FProject->getWidth(true) : 0;
    const int32_t tileHeight = FProject ? FProject->getHeight(true) : 0;
    // The product is taken in 64 bits so that a huge tile cannot overflow it. With a limit of
    // 4000, three copies of a 1500-pixel tile make 4500 and are cut to 4000 / 1500 = 2; a
    // 5000-pixel tile would give 0, which max raises to 1.
    if (tileWidth > 0 && int64_t(SpinEditHorizontalRepeat->value()) * tileWidth > maxCanvasSize)
        setSpinEditWithoutEvent(SpinEditHorizontalRepeat, std::max(1, maxCanvasSize / tileWidth));
    if (tileHeight > 0 && int64_t(SpinEditVerticalRepeat->value()) * tileHeight > maxCanvasSize)
        setSpinEditWithoutEvent(SpinEditVerticalRepeat, std::max(1, maxCanvasSize / tileHeight));
    {
        const QSignalBlocker blocker(ComboBoxShiftMode);
        ComboBoxShiftMode->setCurrentIndex(settings.shiftMode == prsmHorizontal ? smeHorizontal
                                           : settings.shiftMode == prsmVertical ? smeVertical
                                                                                : smeNone);
    }
    // The blocked signal did not run the handler, so it is called by hand. It has to come before
    // the shift value is loaded, because it sets that box's maximum: with a 64-pixel tile the
    // maximum becomes 63, while the initial 20 would clip a stored shift of 30.
    ComboBoxShiftModeChange(false);
    {
        const QSignalBlocker blocker(ComboBoxShiftDeltaPresets);
        // The count is 8, so dividers 2 to 8 have an entry, one place below their number: divider
        // 4 is index 3, "1/4". Other dividers, 0 among them, mean an individual value in pixels.
        if (settings.shiftDivider >= 2 && settings.shiftDivider <= ComboBoxShiftDeltaPresets->count()) {
            ComboBoxShiftDeltaPresets->setCurrentIndex(settings.shiftDivider - 1);
            // A fraction leaves nothing to type. In the other branch the box keeps the enabled
            // state that the shift mode gave it.
            SpinEditShiftValue->setEnabled(false);
        } else {
            ComboBoxShiftDeltaPresets->setCurrentIndex(0);
            setSpinEditWithoutEvent(SpinEditShiftValue, settings.shiftValue);
        }
    }
    const TGridSettings *grid = FProject ? FProject->gridSettings() : nullptr;
    // Without grid settings the swatch is black and the box below is unchecked.
    setGridColor(grid ? grid->patternRepeatGridColor : 0);
    setCheckBoxWithoutEvent(CheckBox1ShowGrid, grid && grid->showPatternRepeatGrid);
    renderPreview();
}

TPatternRepeatSettings TDlgPatternDrawSettings::readSettings() const
{
    TPatternRepeatSettings settings;
    // Without a project the size fields keep the defaults of TPatternRepeatSettings.
    if (FProject) {
        settings.patternWidth = FProject->getWidth(true);
        settings.patternHeight = FProject->getHeight(true);
    }
    settings.patternRepeatX = SpinEditHorizontalRepeat->value();
    settings.patternRepeatY = SpinEditVerticalRepeat->value();
    switch (ComboBoxShiftMode->currentIndex()) {
    case smeHorizontal:
        settings.shiftMode = prsmHorizontal;
        break;
    case smeVertical:
        settings.shiftMode = prsmVertical;
        break;
    default:
        settings.shiftMode = prsmNone;
        break;
    }
    const int preset = ComboBoxShiftDeltaPresets->currentIndex();
    // Divider and pixel value exclude each other, and the one not in use is written as 0. Index 3
    // gives divider 4 and value 0; index 0 gives divider 0 and the number in the spin edit.
    if (preset > 0) {
        settings.shiftDivider = preset + 1;
        settings.shiftValue = 0;
    } else {
        settings.shiftValue = SpinEditShiftValue->value();
        settings.shiftDivider = 0;
    }
    return settings;
}

void TDlgPatternDrawSettings::updatePreviewSize()
{
    const int32_t tileWidth = FProject ? FProject->getWidth(true) : 0;
    const int32_t tileHeight = FProject ? FProject->getHeight(true) : 0;
    // Multiplied in 64 bits, as the product of tile size and count may not fit in 32.
    LabelPreviewSize->setText(QStringLiteral("%1x%2")
                                  .arg(int64_t(tileWidth) * SpinEditHorizontalRepeat->value())
                                  .arg(int64_t(tileHeight) * SpinEditVerticalRepeat->value()));
}

// Shared by both repeat boxes. The count is corrected without an event, so the valueChanged that
// led here is not raised again; the size label and the preview are then refreshed once, from the
// corrected count.
void TDlgPatternDrawSettings::limitRepeat(QSpinBox *box, int32_t tileSize)
{
    // The enlarged canvas stays within 4000 pixels; a tile that alone is wider still gets one copy.
    if (tileSize > 0 && int64_t(box->value()) * tileSize > maxCanvasSize)
        setSpinEditWithoutEvent(box, std::max(1, maxCanvasSize / tileSize));
    updatePreviewSize();
    renderPreview();
}

void TDlgPatternDrawSettings::SpinEditHorizontalRepeatChange()
{
    limitRepeat(SpinEditHorizontalRepeat, FProject ? FProject->getWidth(true) : 0);
}

void TDlgPatternDrawSettings::SpinEditVerticalRepeatChange()
{
    limitRepeat(SpinEditVerticalRepeat, FProject ? FProject->getHeight(true) : 0);
}

void TDlgPatternDrawSettings::ComboBoxShiftModeChange(bool withSender)
{
    const int mode = ComboBoxShiftMode->currentIndex();
    ComboBoxShiftDeltaPresets->setEnabled(mode != smeNone);
    SpinEditShiftValue->setEnabled(ComboBoxShiftDeltaPresets->isEnabled());
    // The largest shift is one pixel less than the tile along the shift, because a full tile would
    // land on the pattern again: a 16-pixel tile allows 1 to 15. max keeps 1 for a tile of one
    // pixel. Lowering the maximum may clip the present value, which then fires valueChanged and
    // renders.
    if (FProject && mode == smeHorizontal)
        SpinEditShiftValue->setMaximum(std::max(1, FProject->getWidth(true) - 1));
    else if (FProject && mode == smeVertical)
        SpinEditShiftValue->setMaximum(std::max(1, FProject->getHeight(true) - 1));
    // Only a change made through the box renders here; loadSettings passes false and renders once
    // at its end.
    if (withSender)
        renderPreview();
}

void TDlgPatternDrawSettings::ComboBoxShiftDeltaPresetsChange(bool withSender)
{
    // Index 0 is the individual value, the one entry that needs the spin edit.
    SpinEditShiftValue->setEnabled(ComboBoxShiftDeltaPresets->currentIndex() == 0);
    if (withSender)
        renderPreview();
}

void TDlgPatternDrawSettings::GridColorShapeMouseUp()
{
    // The new colour goes to the swatch and FGridColor only, so Cancel leaves the project's grid
    // colour alone.
    setGridColor(editColor(FGridColor, QStringLiteral("colorEdit.picks.rulers")));
    renderPreview();
}

void TDlgPatternDrawSettings::renderPreview()
{
    const int32_t w = imagePreview->width();
    const int32_t h = imagePreview->height();
    if (w <= 0 || h <= 0)
        return;
    TScreenBitmap &bitmap = *screenBitmap;
    bitmap.resize(w, h, false);
    // One white row is built and copied to each line, which wipes the previous drawing, since the
    // same bitmap is used for each preview.
    const std::vector<uint32_t> white(size_t(w), 0xFFFFFF);
    for (int32_t y = 0; y < h; ++y)
        bitmap.setPixels(0, y, w, white.data());

    // A local object lets the preview show the repeat grid in the colour just picked, whatever the
    // check box says and without touching the project.
    TGridSettings grid;
    grid.enabled = false;
    grid.showPatternRepeatGrid = true;
    grid.patternRepeatGridColor = FGridColor;
    // The preview shows a 64 x 32 tile; a shift in pixels is scaled to it.
    TPatternRepeatSettings settings = readSettings();
    // The real tile size is the divisor in the scaling below, so it is kept at 1 or more; without
    // a project it could be 0.
    const int32_t tileWidth = std::max(1, settings.patternWidth);
    const int32_t tileHeight = std::max(1, settings.patternHeight);
    // Only the axis of the shift counts. A horizontal shift of 5 on a tile 20 wide becomes 5 * 64
    // / 20 = 16 preview pixels, the same quarter of a tile. A fraction preset has shiftValue 0,
    // which stays 0, and its divider needs no scaling.
    if (settings.shiftMode == prsmVertical)
        settings.shiftValue = int32_t(std::lround(double(settings.shiftValue) * previewTileHeight / tileHeight));
    else if (settings.shiftMode == prsmHorizontal)
        settings.shiftValue = int32_t(std::lround(double(settings.shiftValue) * previewTileWidth / tileWidth));
    settings.patternWidth = previewTileWidth;
    settings.patternHeight = previewTileHeight;
    TPatternDrawProcessor processor;
    // This processor is separate from the project's, so trying out values changes nothing there.
    processor.updateSettings(settings, nullptr);
    TGridRenderer renderer(&grid);
    // The renderer gets plain pointers to grid and processor; both are declared before it and so
    // outlive it.
    renderer.patternDrawProcessor = &processor;
    renderer.render(bitmap, previewArea(), previewArea(), *this, true);

    // This format takes four bytes a pixel, so a scan line holds w 32-bit words and getPixels can
    // write straight into it.
    QImage picture(w, h, QImage::Format_RGB32);
    for (int32_t y = 0; y < h; ++y)
        bitmap.getPixels(0, y, w, reinterpret_cast<uint32_t *>(picture.scanLine(y)));
    imagePreview->setPixmap(QPixmap::fromImage(picture));
}

void TDlgPatternDrawSettings::OkBtnClick()
{
    if (FProject) {
        // New settings start from the single cell; while the enlarged picture cannot be cropped
        // to it the old settings stay, and the dialog stays open for Cancel.
        if (!FProject->enablePatternDrawing(false)) {
            messageDlg(getTextValue(QStringLiteral("STRING_CONST.000D")), mtError, TMsgDlgButtons{mbOK});
            return;
        }
        // Read only after pattern drawing has been switched off, because the tile size is asked
        // from the project at this point.
        const TPatternRepeatSettings settings = readSettings();
        if (TPatternDrawProcessor *processor = FProject->patternDrawProcessor())
            processor->updateSettings(settings, nullptr);
        // The processor and the grid settings are checked one by one, so a missing one does not
        // keep the other from being stored.
        if (TGridSettings *grid = FProject->gridSettings()) {
            grid->patternRepeatGridColor = FGridColor;
            grid->showPatternRepeatGrid = CheckBox1ShowGrid->isChecked();
        }
    }
    setModalResult(mrOk);
}

void TDlgPatternDrawSettings::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter means OK wherever the focus is, even on Cancel. It goes through the button, so a
        // disabled button would ignore it.
        OkBtn->click();
        return;
    }
    TBaseForm::keyPressEvent(event);
}
