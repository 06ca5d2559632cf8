/*
 * Edits a project's drawing grids in the project itself while the dialog is open, so the preview
 * and the open views can follow each change. FormShow takes a copy of the settings; cancelling
 * goes through reject, which puts the copy back, while OK drops it. A change in a control writes
 * the selected entry, refreshes its list line where that shows the value, and ends in
 * renderPreview. The other way round, fillList and fillControls load the widgets with signals
 * blocked, so that loading does not write back. A list row and an index into grids are the same
 * number, so code that reorders grids must refill the list.
 */
#include "canvas/ui/DlgDrawingGridSettings.h"

#include "canvas/CanvasCoordinates.h"
#include "canvas/GridOverlay.h"
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/DialogService.h"
#include "core/Preferences.h"
#include "core/PropertyContainerFacade.h"
#include "core/RegIniFile.h"
#include "core/TextTable.h"
#include "fileio/ProjectManager.h"
#include "image/ColorProcessing.h"
#include "image/Frame.h"
#include "image/ScreenBitmap.h"
#include "painting/BitmapBrush.h"
#include "project/CurrentProject.h"
#include "project/GridSettings.h"
#include "project/Project.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

constexpr int previewWidth = 240;
constexpr int previewHeight = 240;
constexpr int patternPictureWidth = 128;
constexpr int patternPictureHeight = 64;
constexpr uint32_t newEntryColor = 12632256; // $C0C0C0

// Built at first use, so it can be set in any order of the program's start. It is empty until
// setGridColorEditor fills it, and a click on the colour field does nothing until then.
TGridColorEditor &gridColorEditor()
{
    static TGridColorEditor editor;
    return editor;
}

// The copy is made whole before the destination changes: memory that runs short on the way
// leaves the destination's grids as they were.
void copyGridSettings(const TGridSettings &source, TGridSettings &dest, bool includeMasterSwitch)
{
    decltype(dest.grids) grids;
    grids.reserve(source.grids.size());
    for (const std::unique_ptr<TGridEntry> &entry : source.grids) {
        auto copy = std::make_unique<TGridEntry>();
        // Each entry is copied by value into a new object, so source and destination share none
        // and later edits to one do not reach the other.
        copy->assign(*entry);
        grids.push_back(std::move(copy));
    }
    // The backup includes the display switch; copies to other projects leave it out.
    if (includeMasterSwitch)
        dest.enabled = source.enabled;
    dest.showPatternRepeatGrid = source.showPatternRepeatGrid;
    dest.patternRepeatGridColor = source.patternRepeatGridColor;
    // The swap cannot fail. The old entries are destroyed with the local vector on return, so
    // pointers to entries of dest taken before the call are no longer valid.
    dest.grids.swap(grids);
}

// Grid colours are stored as blue-green-red words, while QColor wants red on top: 0x0000FF becomes
// 0xFF0000, pure red. The mask drops whatever stands in the top byte.
QColor colorOfWord(uint32_t color)
{
    return QColor::fromRgb(TColorProcessing::BGRToRGB(color) & 0xFFFFFF);
}

void setShapeColor(QLabel *shape, uint32_t color)
{
    shape->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid black;")
                             .arg(colorOfWord(color).name()));
}

// The lower bound is 0 for every box. For the zoom limits 0 means no limit; for the grid sizes the
// change handlers turn it into 1.
QSpinBox *makeSpinEdit(QWidget *parent, int maximum)
{
    auto *edit = new QSpinBox(parent);
    edit->setRange(0, maximum);
    return edit;
}

} // namespace

void setGridColorEditor(TGridColorEditor editor)
{
    gridColorEditor() = std::move(editor);
}

// The project is settled here: without one given it is the project current at this moment, and a
// later switch of the current project does not reach the dialog.
TDlgDrawingGridSettings::TDlgDrawingGridSettings(QWidget *parent, TProject *project)
    : TBaseForm(parent), FProject(project ? project : currentProject)
{
    setObjectName(QStringLiteral("DlgDrawingGridSettings"));
    setWindowTitle(tr("Drawing Grids"));
    setBorderStyle(bsDialog);

    CheckListBoxLayers = new QListWidget(this);
    btnAdd = new QPushButton(tr("Add"), this);
    btnDelete = new QPushButton(tr("Delete"), this);
    btnUp = new QPushButton(tr("Up"), this);
    BtnDown = new QPushButton(tr("Down"), this);
    imagePreview = new QLabel(this);
    imagePreview->setFixedSize(previewWidth, previewHeight);

    GroupBox1 = new QGroupBox(tr("Grid"), this);
    radioBoxGrid = new QRadioButton(tr("Box grid"), GroupBox1);
    spinEditBoxGridWidth = makeSpinEdit(GroupBox1, 32767);
    spinEditBoxGridHeight = makeSpinEdit(GroupBox1, 32767);
    checkBoxHorizontalRule = new QCheckBox(tr("Horizontal lines"), GroupBox1);
    checkBoxVerticalRule = new QCheckBox(tr("Vertical lines"), GroupBox1);
    btnUseBrushSizeRules = new QPushButton(tr("Brush size"), GroupBox1);
    radioPatternGrid = new QRadioButton(tr("Pattern grid"), GroupBox1);
    btnGetPattern = new QPushButton(tr("Use brush as pattern"), GroupBox1);
    imagePattern = new QLabel(GroupBox1);
    imagePattern->setFixedSize(patternPictureWidth, patternPictureHeight);
    GridColorShape = new QLabel(GroupBox1);
    GridColorShape->setFixedSize(40, 20);
    // A QLabel has no click signal, so eventFilter watches for the mouse release on it.
    GridColorShape->installEventFilter(this);
    spinEditZoomLimitStart = makeSpinEdit(GroupBox1, 64);
    spinEditZoomLimitEnd = makeSpinEdit(GroupBox1, 64);
    spinEditZoomLimitStart->setToolTip(tr("Smallest zoom factor showing the grid; 0: no limit"));
    spinEditZoomLimitEnd->setToolTip(tr("Largest zoom factor showing the grid; 0: no limit"));

    btnSaveAsDefault = new QPushButton(tr("Save as default"), this);
    CheckBoxUseAsGlobalDefault = new QCheckBox(tr("Apply to all unsaved projects"), this);
    OkBtn = new QPushButton(tr("OK"), this);
    OkBtn->setDefault(true);
    Button2 = new QPushButton(tr("Cancel"), this);

    auto *groupLayout = new QGridLayout(GroupBox1);
    groupLayout->addWidget(radioBoxGrid, 0, 0, 1, 2);
    groupLayout->addWidget(new QLabel(tr("Width"), GroupBox1), 1, 0);
    groupLayout->addWidget(spinEditBoxGridWidth, 1, 1);
    groupLayout->addWidget(new QLabel(tr("Height"), GroupBox1), 2, 0);
    groupLayout->addWidget(spinEditBoxGridHeight, 2, 1);
    groupLayout->addWidget(checkBoxHorizontalRule, 3, 0, 1, 2);
    groupLayout->addWidget(checkBoxVerticalRule, 4, 0, 1, 2);
    groupLayout->addWidget(btnUseBrushSizeRules, 5, 0, 1, 2);
    groupLayout->addWidget(radioPatternGrid, 6, 0, 1, 2);
    groupLayout->addWidget(btnGetPattern, 7, 0, 1, 2);
    groupLayout->addWidget(imagePattern, 8, 0, 1, 2);
    groupLayout->addWidget(new QLabel(tr("Colour"), GroupBox1), 9, 0);
    groupLayout->addWidget(GridColorShape, 9, 1);
    groupLayout->addWidget(new QLabel(tr("Zoom from"), GroupBox1), 10, 0);
    groupLayout->addWidget(spinEditZoomLimitStart, 10, 1);
    groupLayout->addWidget(new QLabel(tr("Zoom to"), GroupBox1), 11, 0);
    groupLayout->addWidget(spinEditZoomLimitEnd, 11, 1);

    auto *listButtons = new QHBoxLayout;
    for (QPushButton *button : {btnAdd, btnDelete, btnUp, BtnDown})
        listButtons->addWidget(button);
    auto *left = new QVBoxLayout;
    left->addWidget(CheckListBoxLayers);
    left->addLayout(listButtons);
    left->addWidget(imagePreview);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(btnSaveAsDefault);
    bottom->addWidget(CheckBoxUseAsGlobalDefault);
    bottom->addStretch();
    bottom->addWidget(OkBtn);
    bottom->addWidget(Button2);
    auto *top = new QHBoxLayout;
    top->addLayout(left);
    top->addWidget(GroupBox1);
    auto *main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addLayout(bottom);

    // The screen bitmap shows the colour ramp behind the grid lines; transparent pixels would show
    // the checkerboard of the preferences.
    FScreenBitmap = std::make_unique<TScreenBitmap>();
    // The top byte is set to 255, so the checkerboard colours are opaque whatever the preference
    // holds there.
    FScreenBitmap->setTransparencyColor1(
        TPixel::fromDword(TColorProcessing::BGRToRGB(preferences.transparencyPatternColor1) | 0xFF000000u));
    FScreenBitmap->setTransparencyColor2(
        TPixel::fromDword(TColorProcessing::BGRToRGB(preferences.transparencyPatternColor2) | 0xFF000000u));
    FScreenBitmap->resize(previewWidth, previewHeight, true);

    connect(CheckListBoxLayers, &QListWidget::currentRowChanged, this, [this] { CheckListBoxLayersClick(); });
    // itemChanged fires for a new text as well as for a new check mark, which is why code that
    // sets texts blocks the list's signals.
    connect(CheckListBoxLayers, &QListWidget::itemChanged, this,
            [this](QListWidgetItem *item) { CheckListBoxLayersClickCheck(item); });
    connect(btnAdd, &QPushButton::clicked, this, [this] { btnAddClick(); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { btnDeleteClick(); });
    connect(btnUp, &QPushButton::clicked, this, [this] { btnUpClick(); });
    connect(BtnDown, &QPushButton::clicked, this, [this] { BtnDownClick(); });
    // clicked comes from the user and not from setChecked, so the code can set buttons and check
    // boxes without running these handlers.
    connect(radioBoxGrid, &QRadioButton::clicked, this, [this] { radioBoxGridClick(); });
    connect(radioPatternGrid, &QRadioButton::clicked, this, [this] { radioPatternGridClick(); });
    connect(checkBoxHorizontalRule, &QCheckBox::clicked, this, [this] { checkBoxHorizontalRuleClick(); });
    connect(checkBoxVerticalRule, &QCheckBox::clicked, this, [this] { checkBoxVerticalRuleClick(); });
    // Unlike clicked, valueChanged also fires on setValue. fillControls has to block it, while
    // btnUseBrushSizeRulesClick relies on it.
    connect(spinEditBoxGridWidth, &QSpinBox::valueChanged, this, [this](int v) { spinEditBoxGridWidthChange(v); });
    connect(spinEditBoxGridHeight, &QSpinBox::valueChanged, this, [this](int v) { spinEditBoxGridHeightChange(v); });
    connect(spinEditZoomLimitStart, &QSpinBox::valueChanged, this, [this](int v) { spinEditZoomLimitStartChange(v); });
    connect(spinEditZoomLimitEnd, &QSpinBox::valueChanged, this, [this](int v) { spinEditZoomLimitEndChange(v); });
    connect(btnUseBrushSizeRules, &QPushButton::clicked, this, [this] { btnUseBrushSizeRulesClick(); });
    connect(btnGetPattern, &QPushButton::clicked, this, [this] { btnGetPatternClick(); });
    connect(btnSaveAsDefault, &QPushButton::clicked, this, [this] { btnSaveAsDefaultClick(); });
    connect(OkBtn, &QPushButton::clicked, this, [this] { OkBtnClick(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    // Focusing a box-grid control makes the entry a box grid.
    for (QWidget *control : {static_cast<QWidget *>(checkBoxHorizontalRule), static_cast<QWidget *>(checkBoxVerticalRule),
                             static_cast<QWidget *>(spinEditBoxGridWidth), static_cast<QWidget *>(spinEditBoxGridHeight)})
        control->installEventFilter(this);
}

TDlgDrawingGridSettings::~TDlgDrawingGridSettings() = default;

// The dialog hands itself to the grid renderer as the view; this id tells which view it is.
QString TDlgDrawingGridSettings::getCanvasId() const
{
    return canvasIdDrawingGridSettings;
}

TRectangle TDlgDrawingGridSettings::previewArea() const
{
    return TRectangle{0, 0, imagePreview->width(), imagePreview->height()};
}

// Null when there was no project at construction or when the project has no grid settings; callers
// have to allow for that.
TGridSettings *TDlgDrawingGridSettings::gridSettings() const
{
    return FProject ? FProject->gridSettings() : nullptr;
}

// A 16 x 8 box grid with the colour word 0x0000FF ends in "16x8; #FF0000". The colour is padded to
// six digits, so pure green reads 00FF00 and not FF00.
QString TDlgDrawingGridSettings::getListLine(const TGridEntry &entry)
{
    QString line;
    if (entry.mode == grBox)
        line = getTextValue(QStringLiteral("STRING_CONST.drawGrid.mode.box")) + QLatin1Char(' ') +
               QString::number(entry.boxWidth) + QLatin1Char('x') + QString::number(entry.boxHeight);
    else
        line = getTextValue(QStringLiteral("STRING_CONST.drawGrid.mode.pattern")) + QStringLiteral(" X=") +
               QString::number(entry.patternWidth) + QStringLiteral("; Y=") + QString::number(entry.patternHeight);
    return line + QStringLiteral("; #") +
           QStringLiteral("%1").arg(TColorProcessing::BGRToRGB(entry.color) & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

// Null covers no settings, no current row (-1) and a row beyond the grid list. The entry belongs
// to the settings and is gone once deleted, so the pointer must not be kept across anything that
// can change the list.
TGridEntry *TDlgDrawingGridSettings::selectedEntry() const
{
    const TGridSettings *settings = gridSettings();
    const int32_t index = CheckListBoxLayers->currentRow();
    if (!settings || index < 0 || index >= maxGridCount || index >= int32_t(settings->grids.size()))
        return nullptr;
    return settings->grids[size_t(index)].get();
}

// --- showing ------------------------------------------------------------------------------------

bool TDlgDrawingGridSettings::event(QEvent *event)
{
    const bool result = TBaseForm::event(event);
    // Qt sends this when the window has moved to another screen. The new screen is watched from
    // now on, and the pictures are drawn again for it.
    if (event->type() == QEvent::ScreenChangeInternal) {
        watchScreenDensity();
        FormAfterMonitorDpiChanged();
    }
    return result;
}

void TDlgDrawingGridSettings::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    watchScreenDensity();
    // Spontaneous show events come from the window system, for instance after minimising. Running
    // FormShow then would replace the backup with settings already edited, and cancelling could no
    // longer undo those edits.
    if (!event->spontaneous())
        FormShow();
}

void TDlgDrawingGridSettings::watchScreenDensity()
{
    QScreen *current = screen();
    if (current == FWatchedScreen)
        return;
    // One screen is watched at a time, so the old connection is cut before the new one is made;
    // with nothing connected yet this has no effect.
    disconnect(FScreenDensityConnection);
    FWatchedScreen = current;
    if (current)
        FScreenDensityConnection = connect(current, &QScreen::logicalDotsPerInchChanged, this,
                                           [this] { FormAfterMonitorDpiChanged(); });
}

void TDlgDrawingGridSettings::FormAfterMonitorDpiChanged()
{
    // Before the dialog is visible there is nothing to redraw; FormShow draws everything when it
    // appears.
    if (!isVisible())
        return;
    imagePreview->clear();
    imagePattern->clear();
    renderPreview();
    // Also draws the pattern picture again, which was cleared above.
    fillControls();
}

void TDlgDrawingGridSettings::FormShow()
{
    // Emptied first: without settings it stays empty, and reject then has nothing to put back.
    gridSettingsBackup.reset();
    if (const TGridSettings *settings = gridSettings()) {
        gridSettingsBackup = std::make_unique<TGridSettings>();
        copyGridSettings(*settings, *gridSettingsBackup, true);
    }
    // fillList has to come before fillControls, which reads the list's current row. On the first
    // show no row is selected, so the entry's controls start out disabled.
    fillList();
    fillControls();
    // Must follow the backup: renderPreview turns the grid display on, and the backup has to hold
    // the switch as it was before.
    renderPreview();
}

void TDlgDrawingGridSettings::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OkBtn->click();
        return;
    }
    TBaseForm::keyPressEvent(event);
}

bool TDlgDrawingGridSettings::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == GridColorShape && event->type() == QEvent::MouseButtonRelease) {
        GridColorShapeMouseUp();
        return true;
    }
    // The focus event itself is passed on, so the control still takes the focus after the entry
    // has become a box grid.
    if (event->type() == QEvent::FocusIn &&
        (watched == checkBoxHorizontalRule || watched == checkBoxVerticalRule || watched == spinEditBoxGridWidth ||
         watched == spinEditBoxGridHeight))
        makeBoxGrid();
    return TBaseForm::eventFilter(watched, event);
}

// Rebuilds all rows in the order of grids. The row number is kept, not the entry, so after an
// insertion, deletion or swap the caller has to select the right row itself.
void TDlgDrawingGridSettings::fillList()
{
    // Clearing the list and setting marks would otherwise run the row and check mark handlers on a
    // half-built list.
    const QSignalBlocker blocker(CheckListBoxLayers);
    const int32_t current = CheckListBoxLayers->currentRow();
    CheckListBoxLayers->clear();
    if (const TGridSettings *settings = gridSettings()) {
        for (const std::unique_ptr<TGridEntry> &entry : settings->grids) {
            // Giving the list as parent appends the item, which keeps row and grid index equal.
            auto *item = new QListWidgetItem(getListLine(*entry), CheckListBoxLayers);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(entry->enabled ? Qt::Checked : Qt::Unchecked);
        }
    }
    // If the list has become shorter than the old row, no row is selected. A previous -1 passes
    // the test and keeps the selection empty.
    if (current < CheckListBoxLayers->count())
        CheckListBoxLayers->setCurrentRow(current);
}

// With the signals blocked the controls are not refilled; a caller that selects a different entry
// has to call fillControls afterwards.
void TDlgDrawingGridSettings::selectIndex(int32_t index)
{
    const QSignalBlocker blocker(CheckListBoxLayers);
    CheckListBoxLayers->setCurrentRow(index);
}

void TDlgDrawingGridSettings::updateListLine()
{
    const TGridEntry *entry = selectedEntry();
    QListWidgetItem *item = CheckListBoxLayers->currentItem();
    if (!entry || !item)
        return;
    // A new text fires itemChanged, which would be taken for a click on the check mark and draw
    // the preview a second time.
    const QSignalBlocker blocker(CheckListBoxLayers);
    item->setText(getListLine(*entry));
}

// Loads the controls from the selected entry. Without one they are disabled and keep their last
// values; the colour field is not among them, and its handler tests for an entry itself.
void TDlgDrawingGridSettings::fillControls()
{
    const TGridEntry *entry = selectedEntry();
    const bool selected = entry != nullptr;
    for (QWidget *control :
         {static_cast<QWidget *>(radioBoxGrid), static_cast<QWidget *>(checkBoxHorizontalRule),
          static_cast<QWidget *>(checkBoxVerticalRule), static_cast<QWidget *>(spinEditBoxGridWidth),
          static_cast<QWidget *>(spinEditBoxGridHeight), static_cast<QWidget *>(btnUseBrushSizeRules),
          static_cast<QWidget *>(radioPatternGrid), static_cast<QWidget *>(btnGetPattern),
          static_cast<QWidget *>(spinEditZoomLimitStart), static_cast<QWidget *>(spinEditZoomLimitEnd)})
        control->setEnabled(selected);
    if (entry) {
        // Filled without their change handlers, which would write the values back.
        const QSignalBlocker b1(radioBoxGrid), b2(radioPatternGrid), b3(checkBoxHorizontalRule),
            b4(checkBoxVerticalRule), b5(spinEditBoxGridWidth), b6(spinEditBoxGridHeight), b7(spinEditZoomLimitStart),
            b8(spinEditZoomLimitEnd);
        // Both buttons are set because Qt refuses to uncheck the checked button of an exclusive
        // group. For a pattern entry it is the second call that clears the first button.
        radioBoxGrid->setChecked(entry->mode == grBox);
        radioPatternGrid->setChecked(entry->mode != grBox);
        checkBoxHorizontalRule->setChecked(entry->horizontalRule);
        checkBoxVerticalRule->setChecked(entry->verticalRule);
        spinEditBoxGridWidth->setValue(entry->boxWidth);
        spinEditBoxGridHeight->setValue(entry->boxHeight);
        spinEditZoomLimitStart->setValue(entry->zoomStartLimit);
        spinEditZoomLimitEnd->setValue(entry->zoomEndLimit);
        setShapeColor(GridColorShape, entry->color);
    }
    // Also called without an entry, so that the pattern of the last selected one does not stay on
    // show.
    drawPatternPicture();
}

// Draws the pattern one cell to a pixel from the top left over a hatched ground; for a box grid or
// no selection just the hatching remains.
void TDlgDrawingGridSettings::drawPatternPicture()
{
    QImage picture(imagePattern->size(), QImage::Format_ARGB32);
    picture.fill(Qt::white);
    {
        // The inner block ends the painter before setPixel writes to the same image.
        QPainter painter(&picture);
        painter.fillRect(picture.rect(), QBrush(Qt::lightGray, Qt::DiagCrossPattern));
    }
    const TGridEntry *entry = selectedEntry();
    if (entry && entry->mode == grPattern) {
        // Pattern cells are palette indices. They are shown with the palette of the selected
        // frame's indexed plane, or with the default palette where there is none.
        const TRGBTable8 *palette = &defaultColorPalette;
        if (FProject)
            if (const TFrame *frame = FProject->getSelectedFramePlane(fctIndexedColor))
                palette = frame->getRgbTablePtr();
        // Patterns larger than the picture are cut off, not scaled down.
        const int32_t width = std::min(entry->patternWidth, int32_t(picture.width()));
        const int32_t height = std::min(entry->patternHeight, int32_t(picture.height()));
        const int64_t cells = int64_t(entry->patternWidth) * entry->patternHeight;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                // Rows follow each other by the full pattern width, not by the clipped one. In a
                // pattern 200 wide, x = 5 and y = 2 is cell 405, though only 128 columns are
                // drawn.
                const int64_t k = int64_t(y) * entry->patternWidth + x;
                // Keeps the read inside the pattern's storage even if an entry carries sizes that
                // multiply to more than it holds.
                if (k >= cells || k >= TGridEntry::maxPatternCells)
                    continue;
                const TRGBTableEntry &color = (*palette)[entry->pattern[size_t(k)]];
                picture.setPixel(x, y, qRgb(color.red, color.green, color.blue));
            }
    }
    imagePattern->setPixmap(QPixmap::fromImage(picture));
}

// Draws a colour ramp with the project's enabled grids over it, then has the open views updated
// too. Entry handlers call it last, since it shows the settings as they stand at that moment.
void TDlgDrawingGridSettings::renderPreview()
{
    TGridSettings *settings = gridSettings();
    const int32_t w = imagePreview->width();
    const int32_t h = imagePreview->height();
    if (w <= 0 || h <= 0)
        return;
    TScreenBitmap &bitmap = *FScreenBitmap;
    bitmap.resize(w, h, false);
    std::vector<uint32_t> row(size_t(w), 0);
    const int64_t area = int64_t(w) * h;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            // Blue grows to the right, green downwards and red towards the bottom right corner, so
            // a grid line can be judged against many colours. At 240 x 240 the pixel 120, 60 gets
            // blue 127, green 63 and red 31, each rounded down.
            const uint32_t blue = uint32_t(int64_t(x) * 255 / w);
            const uint32_t green = uint32_t(int64_t(y) * 255 / h);
            const uint32_t red = uint32_t(int64_t(x) * y * 255 / area);
            row[size_t(x)] = (red << 16) | (green << 8) | blue;
        }
        bitmap.setPixels(0, y, w, row.data());
    }
    if (settings && FProject) {
        // Written to the project itself, so the open views show the grids as well. OK and cancel
        // settle afterwards whether the switch stays on.
        settings->enabled = true;
        TGridRenderer renderer(FProject);
        renderer.render(bitmap, TRectangle{0, 0, w, h}, TRectangle{0, 0, w, h}, *this, false);
    }
    // The ramp's alpha is 0: the preview shows the colours as they are.
    QImage picture(w, h, QImage::Format_RGB32);
    // A 32-bit image has no padding between its rows' pixels, so each scan line takes exactly w
    // words.
    for (int32_t y = 0; y < h; ++y)
        bitmap.getPixels(0, y, w, reinterpret_cast<uint32_t *>(picture.scanLine(y)));
    imagePreview->setPixmap(QPixmap::fromImage(picture));
    // The edits live in the project, so its open views are out of date after each of them.
    if (IDrawingFramework *framework = getDrawingFramework())
        framework->updateViews(vumAll);
}

// --- list ---------------------------------------------------------------------------------------

void TDlgDrawingGridSettings::CheckListBoxLayersClick()
{
    // While this is set, CheckListBoxLayersClickCheck returns at once, so nothing that filling the
    // controls sets off is taken for a click on a check mark.
    skipCheckBoxUpdate = true;
    fillControls();
    skipCheckBoxUpdate = false;
}

void TDlgDrawingGridSettings::CheckListBoxLayersClickCheck(QListWidgetItem *item)
{
    TGridSettings *settings = gridSettings();
    if (skipCheckBoxUpdate || !settings || !item)
        return;
    // The entry of the item whose mark was clicked, which need not be the selected one.
    const int32_t index = CheckListBoxLayers->row(item);
    // A row without an entry behind it is ignored rather than used as an index.
    if (index < 0 || index >= int32_t(settings->grids.size()))
        return;
    settings->grids[size_t(index)]->enabled = item->checkState() == Qt::Checked;
    renderPreview();
}

void TDlgDrawingGridSettings::btnAddClick()
{
    TGridSettings *settings = gridSettings();
    // At most maxGridCount grids; selectedEntry does not accept rows beyond that number either.
    if (!settings || int32_t(settings->grids.size()) >= maxGridCount)
        return;
    auto entry = std::make_unique<TGridEntry>();
    entry->color = newEntryColor;
    entry->enabled = true;
    entry->mode = grBox;
    // Starts as the smallest box grid with both line directions on, so the new entry is visible at
    // once.
    entry->boxWidth = entry->boxHeight = 1;
    entry->horizontalRule = entry->verticalRule = true;
    // Goes to the front, which moves every other entry down by one row.
    settings->grids.insert(settings->grids.begin(), std::move(entry));
    fillList();
    // fillList has kept the old row number, which now stands for another entry, so row 0 is
    // selected before the controls are filled.
    selectIndex(0);
    fillControls();
    renderPreview();
}

void TDlgDrawingGridSettings::btnDeleteClick()
{
    TGridSettings *settings = gridSettings();
    // The last remaining entry cannot be deleted.
    if (!settings || settings->grids.size() < 2 || !selectedEntry())
        return;
    const int32_t index = CheckListBoxLayers->currentRow();
    settings->grids.erase(settings->grids.begin() + index);
    fillList();
    // The entry that moved up into the gap gets selected, or the new last one if the end was
    // deleted. Deleting index 2 of three leaves two, and min(2, 1) selects row 1.
    selectIndex(std::min(index, int32_t(settings->grids.size()) - 1));
    fillControls();
    renderPreview();
}

void TDlgDrawingGridSettings::btnUpClick()
{
    TGridSettings *settings = gridSettings();
    const int32_t index = CheckListBoxLayers->currentRow();
    // A selected entry implies that settings is not null, so the pointer needs no test of its own
    // here or in BtnDownClick.
    if (!selectedEntry() || index < 1)
        return;
    // Only the owning pointers change places; the entries stay where they are in memory.
    std::swap(settings->grids[size_t(index)], settings->grids[size_t(index - 1)]);
    fillList();
    // The selection moves along with its entry, so the controls already show the right values and
    // need no refill.
    selectIndex(index - 1);
    renderPreview();
}

void TDlgDrawingGridSettings::BtnDownClick()
{
    TGridSettings *settings = gridSettings();
    const int32_t index = CheckListBoxLayers->currentRow();
    // Stops at the last row, whose lower neighbour would lie past the end of the vector.
    if (!selectedEntry() || index + 1 >= int32_t(settings->grids.size()))
        return;
    std::swap(settings->grids[size_t(index)], settings->grids[size_t(index + 1)]);
    fillList();
    selectIndex(index + 1);
    renderPreview();
}

// --- entry settings -----------------------------------------------------------------------------

void TDlgDrawingGridSettings::radioBoxGridClick()
{
    if (TGridEntry *entry = selectedEntry()) {
        // Only the mode changes. Box size and pattern both stay in the entry, so switching back
        // and forth loses neither.
        entry->mode = grBox;
        updateListLine();
        renderPreview();
    }
}

void TDlgDrawingGridSettings::radioPatternGridClick()
{
    if (TGridEntry *entry = selectedEntry()) {
        entry->mode = grPattern;
        updateListLine();
        drawPatternPicture();
        renderPreview();
    }
}

void TDlgDrawingGridSettings::checkBoxHorizontalRuleClick()
{
    if (TGridEntry *entry = selectedEntry()) {
        entry->horizontalRule = checkBoxHorizontalRule->isChecked();
        renderPreview();
    }
}

void TDlgDrawingGridSettings::checkBoxVerticalRuleClick()
{
    if (TGridEntry *entry = selectedEntry()) {
        entry->verticalRule = checkBoxVerticalRule->isChecked();
        renderPreview();
    }
}

// Reached from eventFilter when one of the box controls takes the focus. An entry that already is
// a box grid returns early, so moving through the controls causes no redraw.
void TDlgDrawingGridSettings::makeBoxGrid()
{
    TGridEntry *entry = selectedEntry();
    if (!entry || entry->mode == grBox)
        return;
    entry->mode = grBox;
    const QSignalBlocker blocker(radioBoxGrid);
    radioBoxGrid->setChecked(true);
    updateListLine();
    drawPatternPicture();
    renderPreview();
}

void TDlgDrawingGridSettings::spinEditBoxGridWidthChange(int value)
{
    if (TGridEntry *entry = selectedEntry()) {
        // A typed 0 is stored as 1, so a cell is at least one pixel wide; the same holds for the
        // height below.
        entry->boxWidth = std::max(1, value);
        updateListLine();
        renderPreview();
    }
}

void TDlgDrawingGridSettings::spinEditBoxGridHeightChange(int value)
{
    if (TGridEntry *entry = selectedEntry()) {
        entry->boxHeight = std::max(1, value);
        updateListLine();
        renderPreview();
    }
}

void TDlgDrawingGridSettings::spinEditZoomLimitStartChange(int value)
{
    TGridEntry *entry = selectedEntry();
    if (entry && value >= 0) {
        // The list line does not show the zoom limits, so only the preview is drawn again here and
        // in spinEditZoomLimitEndChange.
        entry->zoomStartLimit = value;
        renderPreview();
    }
}

void TDlgDrawingGridSettings::spinEditZoomLimitEndChange(int value)
{
    TGridEntry *entry = selectedEntry();
    if (entry && value >= 0) {
        entry->zoomEndLimit = value;
        renderPreview();
    }
}

void TDlgDrawingGridSettings::GridColorShapeMouseUp()
{
    TGridEntry *entry = selectedEntry();
    const TGridColorEditor &editor = gridColorEditor();
    if (!entry || !editor)
        return;
    // The editor works on a copy; when it returns false, the entry keeps its colour.
    uint32_t color = entry->color;
    if (!editor(QStringLiteral("colorEdit.picks.rulers"), color))
        return;
    // The editor may have changed the list behind the dialog's back only through the dialog.
    entry = selectedEntry();
    if (!entry)
        return;
    entry->color = color;
    setShapeColor(GridColorShape, color);
    updateListLine();
    renderPreview();
}

void TDlgDrawingGridSettings::btnUseBrushSizeRulesClick()
{
    IDrawingFramework *framework = getDrawingFramework();
    const TBitmapBrush *brush = framework ? framework->brush() : nullptr;
    TGridEntry *entry = selectedEntry();
    if (!entry || !brush)
        return;
    // The change handlers store the values.
    spinEditBoxGridWidth->setValue(brush->width());
    spinEditBoxGridHeight->setValue(brush->height());
    // The size handlers above ran while the entry could still be a pattern grid. Once the mode is
    // set, the list line, the pattern picture and the preview are therefore made again.
    entry->mode = grBox;
    {
        const QSignalBlocker blocker(radioBoxGrid);
        radioBoxGrid->setChecked(true);
    }
    updateListLine();
    drawPatternPicture();
    renderPreview();
}

// Takes the current brush as the entry's pattern. The checks come before the first write to the
// entry, so a failed attempt leaves the entry unchanged, although the brush has been trimmed by
// then.
void TDlgDrawingGridSettings::btnGetPatternClick()
{
    IDrawingFramework *framework = getDrawingFramework();
    TBitmapBrush *brush = framework ? framework->brush() : nullptr;
    TGridEntry *entry = selectedEntry();
    if (!entry || !brush || !FProject)
        return;
    // Remembered before the trim, so that the change event goes out only if the trim really
    // altered the size.
    const int32_t oldWidth = brush->width();
    const int32_t oldHeight = brush->height();
    // Trims the user's brush itself, not a copy, so the smaller brush stays after the dialog
    // closes.
    brush->trim();
    const int32_t width = brush->width();
    const int32_t height = brush->height();
    // The brush itself got smaller: its outline on the canvas and its size display follow now,
    // not at the next brush event.
    if ((width != oldWidth || height != oldHeight) && isAppEventQueueInitialized()) {
        TBrushModificationEvent event(brush, true);
        appEventQueue().process(event);
    }
    // The product is taken in 64 bits, as two large sides could overflow 32 bits and slip under
    // the limit.
    if (int64_t(width) * height > TGridEntry::maxPatternCells) {
        showMessage(getTextValue(QStringLiteral("STRING_CONST.drawGrid.pattern.tooLarge")));
        return;
    }
    const TFrame *frame = brush->getCurrentFrame(fctIndexedColor);
    if (!frame || width < 1 || height < 1)
        return;
    // The sizes must match the cells copied below, since drawPatternPicture uses patternWidth to
    // find the start of a row.
    entry->patternWidth = width;
    entry->patternHeight = height;
    // Rows are packed without gaps: at a width of 10, row 3 starts at cell 30. The limit checked
    // above keeps the last row inside the array.
    for (int32_t y = 0; y < height; ++y)
        frame->getPixels(0, y, entry->pattern.data() + size_t(y) * size_t(width), width);
    entry->mode = grPattern;
    {
        const QSignalBlocker blocker(radioPatternGrid);
        radioPatternGrid->setChecked(true);
    }
    // Done before the preview is drawn, as the definitions held by the project still come from the
    // old entry.
    FProject->calculateGridLineDefinitions();
    fillControls();
    updateListLine();
    renderPreview();
}

// Stores the grids as they are edited at this moment. Cancelling later does not take this back,
// because reject restores the project and not the stored defaults.
void TDlgDrawingGridSettings::btnSaveAsDefaultClick()
{
    const TGridSettings *settings = gridSettings();
    if (!settings)
        return;
    TRegIniFile store(getRegistryBaseKey());
    TPropertyContainerFacade container(&store);
    writeGridSettings(container, QStringLiteral("Preferences"), *settings);
}

// --- closing ------------------------------------------------------------------------------------

void TDlgDrawingGridSettings::OkBtnClick()
{
    TGridSettings *settings = gridSettings();
    if (settings) {
        // Projects without a file take the grids over and keep their own grid display switch.
        if (CheckBoxUseAsGlobalDefault->isChecked())
            if (TProjectManager *manager = projectManager())
                for (int32_t i = 0; i < manager->getCount(); ++i) {
                    // The dialog's own project is passed over, as it already holds the settings
                    // being copied.
                    TProject *other = manager->getProject(i);
                    if (other && other != FProject && !other->hasProjectFile() && other->gridSettings())
                        copyGridSettings(*settings, *other->gridSettings(), false);
                }
        // The preview switched the display on; without an enabled entry it goes off again.
        if (settings->getEnabledGridCount() == 0)
            settings->enabled = false;
    }
    // With the backup gone, a later reject finds nothing to restore and the accepted edits stay.
    gridSettingsBackup.reset();
    setModalResult(mrOk);
}

void TDlgDrawingGridSettings::Button2Click()
{
    reject();
}

void TDlgDrawingGridSettings::reject()
{
    // Escape and closing the window cancel as the button does: every edit is taken back.
    TGridSettings *settings = gridSettings();
    // The display switch is restored along with the grids, as renderPreview had turned it on.
    if (settings && gridSettingsBackup)
        copyGridSettings(*gridSettingsBackup, *settings, true);
    // Dropped once used, so a second reject cannot write the old state over later changes.
    gridSettingsBackup.reset();
    TBaseForm::reject();
}
