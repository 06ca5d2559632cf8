/*
 * Generates a 256-entry palette from thirteen numbers and a check box, previews it, and on OK
 * stores it in the project's active frame. Each change of a control runs generate(), which refills
 * the table, the ramp ranges and the ramp count as one set; the preview and applyToProject() both
 * read that set. While FormShow restores the saved settings, FInitPhase holds regeneration back,
 * and a single generate() follows. OK commits typed text, regenerates, applies the result as a
 * combined history operation with optional gradients, and saves the settings. The project pointer
 * has to be set before OK, since without it nothing is applied.
 */
#include "commands/ui/DlgCreateColorPalette.h"

#include "core/DialogService.h"
#include "core/TextTable.h"
#include "core/ui/SpinEditTrackBar.h"
#include "history/FrameOperation.h"
#include "history/OperationHistory.h"
#include "history/OperationUtil.h"
#include "image/Frame.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

#include <memory>

namespace {

// A project holds at most this many gradients per plane (the gradient windows refuse more).
constexpr int32_t maxProjectGradients = 64;

QSpinBox *makeSpin(QWidget *parent, const char *name, int32_t minimum, int32_t maximum, int32_t value)
{
    auto *spin = new QSpinBox(parent);
    spin->setObjectName(QLatin1String(name));
    // The range has to come before the value, because setValue clamps to the current range. With
    // QSpinBox's default of 0 to 99, a start value of 360 for the hue would end up as 99.
    spin->setRange(minimum, maximum);
    spin->setValue(value);
    return spin;
}

QLabel *makeLabel(QWidget *parent, const char *name, const QString &caption, QWidget *buddy)
{
    auto *label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    label->setBuddy(buddy);
    return label;
}

// The cell edge of cell k of 16 over size pixels.
int32_t cellEdge(int32_t k, int32_t size, bool roundEdges)
{
    // For size 100, edge 2 is 200 / 16 = 12 when truncated and 208 / 16 = 13 when rounded. Edge 16
    // equals size either way, so the last cell always ends at the border. The 64-bit product
    // cannot overflow for a large size.
    const int64_t product = int64_t(k) * size;
    return int32_t(roundEdges ? (product + 8) / 16 : product / 16);
}

} // namespace

// Entry 0 is at the top left and the index grows by 1 per column and by 16 per row. Neighbouring
// cells use the same computed edge, so they neither overlap nor leave gaps. Below 16 pixels some
// cells get no width or height and are simply not drawn; a size of zero or less gives a null
// image.
QImage renderPaletteGridPreview(const TRGBTable8 &rgbTable, int32_t width, int32_t height, bool roundEdges)
{
    if (width <= 0 || height <= 0)
        return QImage();
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    for (int32_t row = 0; row < 16; ++row) {
        const int32_t top = cellEdge(row, height, roundEdges);
        const int32_t bottom = cellEdge(row + 1, height, roundEdges);
        for (int32_t column = 0; column < 16; ++column) {
            const int32_t left = cellEdge(column, width, roundEdges);
            const int32_t right = cellEdge(column + 1, width, roundEdges);
            const TRGBTableEntry &entry = rgbTable[size_t(16 * row + column)];
            const QRgb color = qRgb(entry.red, entry.green, entry.blue);
            for (int32_t y = top; y < bottom; ++y) {
                // The cast relies on Format_RGB32, where each pixel is one 32-bit QRgb. Another
                // image format would need different writing code.
                auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
                for (int32_t x = left; x < right; ++x)
                    line[x] = color;
            }
        }
    }
    // The frame is drawn after the cells and covers their outermost pixels. At 256 x 256, where
    // cells are 16 pixels wide, the cells in the first column therefore show 15 pixels of colour.
    const QRgb black = qRgb(0, 0, 0);
    for (int32_t x = 0; x < width; ++x) {
        image.setPixel(x, 0, black);
        image.setPixel(x, height - 1, black);
    }
    for (int32_t y = 0; y < height; ++y) {
        image.setPixel(0, y, black);
        image.setPixel(width - 1, y, black);
    }
    return image;
}

// Draws the generated palette at whatever size it has, so a change of the screen's resolution
// redraws it from scratch.
class TDlgCreateColorPalette::TPreview : public QWidget {
public:
    TPreview(TDlgCreateColorPalette *owner) : QWidget(owner), FOwner(owner)
    {
        setObjectName(QStringLiteral("imagePalettePreview"));
        // 256 pixels divide evenly by 16, so all cells are equally large.
        setFixedSize(256, 256);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The image is rendered from the owner's table at each paint, so a call of update() is
        // enough to show a new palette and no cached picture can go stale.
        painter.drawImage(0, 0, FOwner->previewImage());
    }

private:
    TDlgCreateColorPalette *FOwner;
};

TDlgCreateColorPalette::TDlgCreateColorPalette(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgCreateColorPalette"));
    setBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("Generate palette"));

    spinEditNumGraysWanted = makeSpin(this, "spinEditNumGraysWanted", 2, 32, 16);
    SpinEditRedBits = makeSpin(this, "SpinEditRedBits", 2, 8, 8);
    SpinEditGreenBits = makeSpin(this, "SpinEditGreenBits", 2, 8, 8);
    SpinEditBlueBits = makeSpin(this, "SpinEditBlueBits", 2, 8, 8);
    spinEditSaturation = makeSpin(this, "spinEditSaturation", 0, 100, 50);
    // The "min" box is the start of the luminosity run and the "max" box its end. The defaults go
    // from 90 down to 10, so code here must not assume that the first is the smaller one.
    spinEditMinLuminosity = makeSpin(this, "spinEditMinLuminosity", 0, 100, 90);
    spinEditMaxLuminosity = makeSpin(this, "spinEditMaxLuminosity", 0, 100, 10);
    spinEditLuminositySteps = makeSpin(this, "spinEditLuminositySteps", 1, 50, 10);
    spinEditMinHue = makeSpin(this, "spinEditMinHue", 0, 360, 0);
    spinEditMaxHue = makeSpin(this, "spinEditMaxHue", 0, 360, 360);
    SpinEditHueSteps = makeSpin(this, "SpinEditHueSteps", 1, 64, 24);
    checkBoxPreventDuplicates = new QCheckBox(QStringLiteral("Prevent duplicate colors within a ramp"), this);
    checkBoxPreventDuplicates->setObjectName(QStringLiteral("checkBoxPreventDuplicates"));
    spinEditHueDelta = makeSpin(this, "spinEditHueDelta", 0, 20, 3);
    spinEditSaturationDelta = makeSpin(this, "spinEditSaturationDelta", 0, 20, 5);
    labelHueDelta = makeLabel(this, "labelHueDelta", QStringLiteral("Max. hue change"), spinEditHueDelta);
    labelSaturationDelta =
        makeLabel(this, "labelSaturationDelta", QStringLiteral("Max. saturation change"), spinEditSaturationDelta);
    checkBoxAddGradientsToManager = new QCheckBox(QStringLiteral("Add a gradient for every ramp"), this);
    checkBoxAddGradientsToManager->setObjectName(QStringLiteral("checkBoxAddGradientsToManager"));
    imagePalettePreview = new TPreview(this);
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));

    // Connected only after all controls exist and have their start values; otherwise the first
    // setValue would call generate(), which reads every control, while some pointers are still
    // unset.
    for (QSpinBox *spin : spinEdits())
        connect(spin, &QSpinBox::valueChanged, this, [this](int) {
            if (!FInitPhase)
                generate();
        });
    connect(checkBoxPreventDuplicates, &QCheckBox::toggled, this, [this](bool) {
        // The two delta boxes follow the check box even during FInitPhase; only the regeneration
        // is held back.
        updateEnabling();
        if (!FInitPhase)
            generate();
    });
    connect(OKBtn, &QPushButton::clicked, this, &TDlgCreateColorPalette::OKBtnClick);
    // Needs no rollback: until OK, generate() changes only members of the dialog.
    connect(CancelBtn, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });

    auto *grid = new QGridLayout;
    int32_t row = 0;
    // Places the caption in column 0 and up to two editors beside it, then advances the shared row
    // counter, so the order of the calls is the order on screen.
    auto addRow = [&](const char *name, const QString &caption, QSpinBox *first, QSpinBox *second = nullptr) {
        grid->addWidget(makeLabel(this, name, caption, first), row, 0);
        grid->addWidget(first, row, 1);
        if (second)
            grid->addWidget(second, row, 2);
        ++row;
    };
    addRow("labelNumGrays", QStringLiteral("Grays (black included)"), spinEditNumGraysWanted);
    grid->addWidget(makeLabel(this, "labelChannelBits", QStringLiteral("Bits red, green, blue"), SpinEditRedBits),
                    row, 0);
    auto *bits = new QHBoxLayout;
    bits->addWidget(SpinEditRedBits);
    bits->addWidget(SpinEditGreenBits);
    bits->addWidget(SpinEditBlueBits);
    grid->addLayout(bits, row, 1, 1, 2);
    ++row;
    addRow("labelSaturation", QStringLiteral("Saturation (%)"), spinEditSaturation);
    addRow("labelLuminosity", QStringLiteral("Luminosity from, to (%)"), spinEditMinLuminosity, spinEditMaxLuminosity);
    addRow("labelLuminositySteps", QStringLiteral("Colors per ramp"), spinEditLuminositySteps);
    addRow("labelHue", QStringLiteral("Hue from, to (degrees)"), spinEditMinHue, spinEditMaxHue);
    addRow("labelHueSteps", QStringLiteral("Number of hue ramps"), SpinEditHueSteps);
    grid->addWidget(checkBoxPreventDuplicates, row++, 0, 1, 3);
    grid->addWidget(labelHueDelta, row, 0);
    grid->addWidget(spinEditHueDelta, row++, 1);
    grid->addWidget(labelSaturationDelta, row, 0);
    grid->addWidget(spinEditSaturationDelta, row++, 1);
    grid->addWidget(checkBoxAddGradientsToManager, row++, 0, 1, 3);
    // The empty row after the last one takes up spare height, which keeps the rows together at the
    // top when the preview is taller than the grid.
    grid->setRowStretch(row, 1);

    auto *body = new QHBoxLayout;
    body->addLayout(grid);
    body->addSpacing(12);
    body->addWidget(imagePalettePreview, 0, Qt::AlignTop);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(body);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Fills the table from the default values, so it is valid before the dialog is shown. FormShow
    // generates again once the saved settings are loaded.
    generate();
    updateEnabling();
}

TDlgCreateColorPalette::~TDlgCreateColorPalette()
{
    // Track bars are added in FormShow, so for a dialog that was never shown this runs on spin
    // boxes that never got one.
    for (QSpinBox *spin : spinEdits())
        removeSpinEditTrackBar(spin);
}

// This list drives the change signals, the track bars and the committing of typed text on OK. A
// new spin box has to be added here, with the array size raised, and also read in generate(); left
// out here, it would not refresh the preview.
std::array<QSpinBox *, 13> TDlgCreateColorPalette::spinEdits() const
{
    return {spinEditNumGraysWanted, SpinEditRedBits,  SpinEditGreenBits,       SpinEditBlueBits,
            spinEditSaturation,     spinEditMinLuminosity, spinEditMaxLuminosity, spinEditLuminositySteps,
            spinEditMinHue,         spinEditMaxHue,   SpinEditHueSteps,        spinEditHueDelta,
            spinEditSaturationDelta};
}

void TDlgCreateColorPalette::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // Only a show requested by the program loads the settings. Restoring a minimised window sends
    // a spontaneous event, and loading then would overwrite the user's entries.
    if (!event->spontaneous())
        FormShow();
}

void TDlgCreateColorPalette::FormShow()
{
    // Each restored value can send valueChanged; without this flag the palette would be generated
    // repeatedly from a mixture of old and restored settings.
    FInitPhase = true;
    // Only enabled controls are restored: let the two deltas be read, then enable by the box.
    for (QWidget *control : {static_cast<QWidget *>(spinEditHueDelta), static_cast<QWidget *>(spinEditSaturationDelta)})
        control->setEnabled(true);
    loadFromRegistry(QString());
    FInitPhase = false;
    for (QSpinBox *spin : spinEdits())
        addSpinEditTrackBar(spin);
    // Makes up for the changes that were ignored while FInitPhase was set.
    generate();
    // Needed even though the check box has a handler: toggled is not sent if loading leaves its
    // state as it was, and the deltas enabled above would then stay enabled with the box
    // unchecked.
    updateEnabling();
}

void TDlgCreateColorPalette::updateEnabling()
{
    // Disabling only blocks input. generate() still passes both delta values on, together with the
    // check box state.
    const bool deltas = checkBoxPreventDuplicates->isChecked();
    labelHueDelta->setEnabled(deltas);
    spinEditHueDelta->setEnabled(deltas);
    labelSaturationDelta->setEnabled(deltas);
    spinEditSaturationDelta->setEnabled(deltas);
}

void TDlgCreateColorPalette::generate()
{
    // A fresh generator is filled each time, so the result depends on the controls alone and not
    // on earlier runs.
    TPaletteGenerator generator;
    generator.FNumGraysWanted = spinEditNumGraysWanted->value();
    generator.FRedBits = SpinEditRedBits->value();
    generator.FGreenBits = SpinEditGreenBits->value();
    generator.FBlueBits = SpinEditBlueBits->value();
    generator.FSaturation = spinEditSaturation->value();
    generator.FMinLuminosity = spinEditMinLuminosity->value();
    generator.FMaxLuminosity = spinEditMaxLuminosity->value();
    generator.FLuminositySteps = spinEditLuminositySteps->value();
    generator.FMinHue = spinEditMinHue->value();
    generator.FMaxHue = spinEditMaxHue->value();
    generator.FHueSteps = SpinEditHueSteps->value();
    generator.FPreventDuplicates = checkBoxPreventDuplicates->isChecked();
    generator.FHueDelta = spinEditHueDelta->value();
    generator.FSaturationDelta = spinEditSaturationDelta->value();
    // The three outputs belong together: the ranges are indices into this very table, so
    // applyToProject() must not combine them with a table from another run.
    generator.generate(FRgbTable, FGradientRanges, FNumGradients);
    imagePalettePreview->update();
}

QImage TDlgCreateColorPalette::previewImage() const
{
    return renderPaletteGridPreview(FRgbTable, imagePalettePreview->width(), imagePalettePreview->height(), false);
}

// Stores the generated palette in the active frame and, if wanted, adds a gradient for each
// non-empty ramp. All checks that can end the method early come before the combined operation is
// opened, so it is never left open.
void TDlgCreateColorPalette::applyToProject()
{
    if (!project)
        return;
    const TProjectLayer *layer = project->getLayerStack().getActiveLayerWithFrames();
    TOperationHistory *history = project->operationHistory();
    if (!layer || !history)
        return;
    const QString layerId = layer->id();
    const int32_t frameIndex = project->getActiveFrameIndex();
    // The result tells whether this call opened the combined operation. Only then is it closed
    // below; one that was already open is left for its opener to close.
    const bool opened = history->openCombinedOperation();
    // Has to precede setColorPalette, since afterwards the frame no longer holds the palette that
    // undo must bring back.
    TOperationUtil::savePaletteOperation(*project, layerId, frameIndex, false);
    project->setColorPalette(layerId, frameIndex, &FRgbTable, fpsBackupCurrent, true);

    bool limitReached = false;
    if (checkBoxAddGradientsToManager->isChecked()) {
        TGradientCollection *gradients = project->getGradients(fctIndexedColor);
        // Also ends at once if the project has no gradient collection, and never reads past the
        // stored ranges even if the ramp count is larger.
        for (int32_t i = 0; gradients && i < FNumGradients && i < int32_t(FGradientRanges.size()); ++i) {
            const TGradientRange &range = FGradientRanges[size_t(i)];
            // A ramp that took no colour has its end below its start: a gradient over it would
            // run over the neighbouring ramps' entries.
            if (range.end < range.start)
                continue;
            // Checked before each addition: with 60 gradients present and 24 usable ramps, four
            // are added and the fifth stops the loop. The palette and those four remain.
            if (gradients->getCount() >= maxProjectGradients) {
                limitReached = true;
                break;
            }
            // The range is set first, then the colours are taken from the new table, and only
            // after that is the operation stored, so it is recorded for a finished gradient.
            // Ownership of the operation passes to the history.
            TGradient *gradient = gradients->addGradient();
            gradient->setRange(range.start, range.end);
            gradient->update(&FRgbTable);
            auto operation = std::make_unique<TGradientOperation>(history, QString(), gradient->id(),
                                                                  gradients->planeType(), gopAdd);
            operation->store();
            history->append(std::move(operation));
        }
        // Called once after the loop instead of per gradient, and also when the limit ended the
        // loop early.
        TGradientOperation::forwardProjectGradients(*project);
    }
    if (opened)
        history->closeCombinedOperation();
    // Shown only after the combined operation is closed, so the history is not held open while the
    // user reads the message.
    if (limitReached)
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.gradient.maxReached")), mtError, TMsgDlgButtons{mbOK});
}

void TDlgCreateColorPalette::OKBtnClick()
{
    // Enter can trigger OK while a box still holds unfinished text. interpretText commits it; text
    // that is not acceptable, such as 1 for the grays, falls back to the last valid number.
    for (QSpinBox *spin : spinEdits())
        spin->interpretText();
    // Brings the table in line with the committed numbers before applyToProject() uses it.
    generate();
    applyToProject();
    // Settings are saved on OK only, so after Cancel the next dialog starts from the earlier ones.
    storeToRegistry(QString());
    setModalResult(mrOk);
}

void TDlgCreateColorPalette::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Goes through the button so that Enter and a mouse click share OKBtnClick; with the
        // button disabled the key is consumed without effect.
        if (OKBtn->isEnabled())
            OKBtn->click();
        return;
    }
    TBaseForm::keyPressEvent(event);
}

bool showCreateColorPaletteDialog(QWidget *owner, TProject *project)
{
    // Refused before the dialog opens, because applyToProject() would do nothing without such a
    // layer and the dialog would still return mrOk.
    if (!project || !project->getLayerStack().getActiveLayerWithFrames())
        return false;
    TDlgCreateColorPalette dialog(owner);
    dialog.project = project;
    return dialog.exec() == mrOk;
}
