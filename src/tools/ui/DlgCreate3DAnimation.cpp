/*
 * Moves a brush through 3-D space from a start pose to an end pose and paints the result into a
 * range of project frames. Edits flow one way: texts and frame numbers are read into points, the
 * points pose a start and an end quad, and the quads are drawn as wire frames in two boxes.
 * Preview and render interpolate between the same points, the preview as wire frames on a timer,
 * the render as mapped and painted pixels recorded in the undo history. Opening the dialog clones
 * the current brush and closing it drops the clone, so rendering only works in between. A single
 * kept instance serves repeated openings and so remembers the entered values.
 */
#include "tools/ui/DlgCreate3DAnimation.h"

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/DialogService.h"
#include "core/Log.h"
#include "core/MessageProcessingTimer.h"
#include "core/SharedGlobalUIValues.h"
#include "core/TextTable.h"
#include "core/ui/UiUtils.h"
#include "history/MultiLayerOperation.h"
#include "history/OperationHistory.h"
#include "history/PaletteOperation.h"
#include "image/FourPointTransformation.h"
#include "image/Frame.h"
#include "image/FrameFlattener.h"
#include "image/FramePlanes.h"
#include "image/FrameUtils.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "image/Scaling.h"
#include "image/TransformationMap.h"
#include "image/TransformationProviders.h"
#include "painting/BitmapBrush.h"
#include "painting/DrawingFramework.h"
#include "painting/PaintModeDrawHandler.h"
#include "painting/PaintModeSettings.h"
#include "platform/InputUtils.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "tools/FourPointTransformationHandler.h"
#include "tools/ToolManager.h"
#include "tools/ui/DialogHooks.h"
#include "tools/ui/DlgRotationPosition.h"
#include "tools/ui/PaintBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSpinBox>

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Set by editState while its modal editor is open and null again afterwards; a non-null value also
// makes editState refuse to open a second editor.
TDlgRotationPosition *dlgRotationPosition = nullptr;
// Does not own the dialog. keptDialog does, and the destructor clears this pointer when it refers
// to the object being destroyed.
TDlgCreate3DAnimation *dlgCreate3DAnimation = nullptr;

namespace {

// Keeps the dialog alive between openings, so positions, rotations and options stay as entered
// until freeCreate3DAnimationDialog destroys it.
std::unique_ptr<TDlgCreate3DAnimation> keptDialog;

constexpr int32_t designWidth = 803;
constexpr int32_t designHeight = 570;
// Design size of the three picture boxes. FormShow keeps one side and derives the other from the
// project's aspect ratio, each time starting from these constants.
constexpr int32_t boxWidth = 240;
constexpr int32_t boxHeight = 180;
// Time per preview step; 40 ms gives 25 steps a second.
constexpr int32_t previewStepMs = 40;

// The render's progress reports; one id for the run.
int32_t progressId()
{
    // Drawn on the first call and reused from then on, so the start, running and end reports of a
    // render all carry the same id.
    static const int32_t id = newProgressId();
    return id;
}

QLineEdit *makeEdit(QWidget *parent, const char *name, int x, int y)
{
    auto *edit = new QLineEdit(QStringLiteral("0"), parent);
    edit->setObjectName(QString::fromLatin1(name));
    init3dValueEdit(edit);
    edit->setGeometry(x, y, 50, 22);
    return edit;
}

QLabel *makeLabel(const QString &text, QWidget *parent, int x, int y)
{
    auto *label = new QLabel(text, parent);
    // Moved down 3 pixels so that the caption lines up with the text inside the 22 pixel high edit
    // placed at the same y.
    label->move(x, y + 3);
    return label;
}

QPushButton *makeButton(const QString &text, const char *name, QWidget *parent, int x, int y, int w, int h = 24)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    // In a Qt dialog an auto-default button takes over the Enter key when it gets the focus.
    // Switching this off leaves Enter to btnRender, the one button made the default explicitly.
    button->setAutoDefault(false);
    button->setGeometry(x, y, w, h);
    return button;
}

// A row of X, Y and Z edits with their captions.
void makeXyzRow(QWidget *parent, const QString &caption, int y, QLineEdit *&xEdit, QLineEdit *&yEdit,
                QLineEdit *&zEdit, const char *xName, const char *yName, const char *zName)
{
    makeLabel(caption, parent, 8, y);
    makeLabel(QStringLiteral("X"), parent, 70, y);
    xEdit = makeEdit(parent, xName, 82, y);
    makeLabel(QStringLiteral("Y"), parent, 136, y);
    yEdit = makeEdit(parent, yName, 148, y);
    makeLabel(QStringLiteral("Z"), parent, 202, y);
    zEdit = makeEdit(parent, zName, 214, y);
}

// Passes true to set3dEditText, and the clear buttons do nothing further themselves. The swap
// buttons and editState pass false instead and recompute once after their last text is set.
void setEditsToZero(std::initializer_list<QLineEdit *> edits)
{
    for (QLineEdit *edit : edits)
        set3dEditText(edit, QStringLiteral("0"), true);
}

TPoint3 readPoint(const QLineEdit *x, const QLineEdit *y, const QLineEdit *z)
{
    return TPoint3::fromValues(parse3dEditValue(x->text()), parse3dEditValue(y->text()), parse3dEditValue(z->text()));
}

// Goes from start at f = 0 to end at f = 1, each axis on its own and without clamping f: from 10
// to 30, f = 0.25 gives 15. For rotations this means the entered numbers are followed, not the
// shortest turn: from 0 to 720 the value passes 360 halfway.
TPoint3 interpolate(const TPoint3 &start, const TPoint3 &end, double f)
{
    return TPoint3::fromValues(start.x + (end.x - start.x) * f, start.y + (end.y - start.y) * f,
                               start.z + (end.z - start.z) * f);
}

void postUiUpdate(TUiUpdateElementsSet elements)
{
    dispatchAppEventIfRunning(std::make_unique<TUiUpdateEvent>(elements));
}

// A brush brought close to the eye's plane projects to a quad of millions of pixels a side, whose
// pixel processing would need tables of many gigabytes; such a frame is left as it is, with the
// limit the on-canvas transformations keep. Measured as doubles, so that corners far outside the
// integer range do not wrap into a small area.
bool isQuadTooLarge(const TFourPointTransformation &transformation)
{
    for (const auto corner : {TFourPointTransformation::hetTopLeft, TFourPointTransformation::hetTopRight,
                              TFourPointTransformation::hetBottomRight, TFourPointTransformation::hetBottomLeft}) {
        const TFloatPoint position = transformation.getPosition(corner);
        // One corner that is infinite or not a number is enough to reject the quad, before any
        // size is computed from it.
        if (!std::isfinite(position.Fx) || !std::isfinite(position.Fy))
            return true;
    }
    const TFloatPoint topLeft = transformation.getTargetAreaTopLeft();
    const TFloatPoint bottomRight = transformation.getTargetAreaBottomRight();
    // Counts whole pixels including both ends: an area from -0.5 to 9.2 covers pixels -1 to 9, so
    // 9 - (-1) + 1 = 11.
    const double width = std::floor(bottomRight.Fx) - std::floor(topLeft.Fx) + 1;
    const double height = std::floor(bottomRight.Fy) - std::floor(topLeft.Fy) + 1;
    // Written as a negated "fits" test because comparisons with a value that is not a number are
    // false; such a width or height then counts as too large instead of slipping through.
    return !(width <= TFourPointTransformationHandler::maxTargetSide) ||
           !(height <= TFourPointTransformationHandler::maxTargetSide);
}

} // namespace

// Builds all controls first and connects their signals afterwards. The defaults set on the way
// therefore do not reach valuesChanged, which reads every edit and would meet pointers not yet
// assigned. Brush and project are not touched here; FormShow fetches them for each opening.
TDlgCreate3DAnimation::TDlgCreate3DAnimation(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgCreate3DAnimation"));
    setWindowTitle(tr("Create 3-D brush animation"));
    setBorderStyle(bsDialog);
    // All controls sit at absolute coordinates, with no layout to move them, so the window must
    // keep the design size.
    setFixedSize(designWidth, designHeight);

    // --- the three boxes and the frame range
    labelFirstFrame = new QLabel(tr("First frame"), this);
    labelFirstFrame->setGeometry(10, 8, boxWidth, 18);
    labelPreview = new QLabel(tr("Preview"), this);
    labelPreview->setAlignment(Qt::AlignHCenter);
    labelPreview->setGeometry(281, 8, boxWidth, 18);
    labelLastFrame = new QLabel(tr("Last frame"), this);
    labelLastFrame->setAlignment(Qt::AlignRight);
    labelLastFrame->setGeometry(553, 8, boxWidth, 18);

    StartBox = new TPaintBox(this);
    StartBox->setObjectName(QStringLiteral("StartBox"));
    StartBox->setGeometry(10, 28, boxWidth, boxHeight);
    StartBox->setToolTip(tr("Click to edit the start position and rotation"));
    PreviewBox = new TPaintBox(this);
    PreviewBox->setObjectName(QStringLiteral("PreviewBox"));
    PreviewBox->setGeometry(281, 28, boxWidth, boxHeight);
    EndBox = new TPaintBox(this);
    EndBox->setObjectName(QStringLiteral("EndBox"));
    EndBox->setGeometry(553, 28, boxWidth, boxHeight);
    EndBox->setToolTip(tr("Click to edit the end position and rotation"));

    spinEditFirstFrame = new QSpinBox(this);
    spinEditFirstFrame->setObjectName(QStringLiteral("spinEditFirstFrame"));
    // The spin box limit is not the only one: readValues also compares the larger frame number
    // with maxFrameNumber and disables the buttons when it is exceeded.
    spinEditFirstFrame->setRange(1, 32000);
    spinEditFirstFrame->setValue(1);
    spinEditFirstFrame->setGeometry(10, 214, 80, 24);
    // btnPreviewClick replaces this caption with the running step number and puts the same text
    // back at the end, so the two places must use the same text key.
    btnPreview = makeButton(getTextValue(QStringLiteral("STRING_CONST.0009")), "btnPreview", this, 341, 214, 120);
    spinEditLastFrame = new QSpinBox(this);
    spinEditLastFrame->setObjectName(QStringLiteral("spinEditLastFrame"));
    spinEditLastFrame->setRange(1, 32000);
    spinEditLastFrame->setValue(1);
    spinEditLastFrame->setGeometry(713, 214, 80, 24);

    // --- start and end states
    auto *startGroup = new QGroupBox(tr("Start (first frame)"), this);
    startGroup->setGeometry(10, 250, 272, 128);
    makeXyzRow(startGroup, tr("Position"), 26, px1edit, py1edit, pz1edit, "px1edit", "py1edit", "pz1edit");
    makeXyzRow(startGroup, tr("Rotation"), 54, rx1edit, ry1edit, rz1edit, "rx1edit", "ry1edit", "rz1edit");
    btnClearStartPosition = makeButton(tr("0 position"), "btnClearStartPosition", startGroup, 8, 88, 80);
    btnClearStartRotation = makeButton(tr("0 rotation"), "btnClearStartRotation", startGroup, 92, 88, 80);
    btnGetLastCanvasBrushUsePositionForStart =
        makeButton(QStringLiteral("B"), "btnGetLastCanvasBrushUsePositionForStart", startGroup, 176, 88, 30);
    btnGetLastCanvasBrushUsePositionForStart->setToolTip(tr("Take X and Y from the last position used on the canvas"));

    auto *endGroup = new QGroupBox(tr("End (last frame)"), this);
    endGroup->setGeometry(521, 250, 272, 128);
    makeXyzRow(endGroup, tr("Position"), 26, px2edit, py2edit, pz2edit, "px2edit", "py2edit", "pz2edit");
    makeXyzRow(endGroup, tr("Rotation"), 54, rx2edit, ry2edit, rz2edit, "rx2edit", "ry2edit", "rz2edit");
    btnClearEndPosition = makeButton(tr("0 position"), "btnClearEndPosition", endGroup, 8, 88, 80);
    btnClearEndRotation = makeButton(tr("0 rotation"), "btnClearEndRotation", endGroup, 92, 88, 80);
    btnGetLastCanvasBrushUsePositionForEnd =
        makeButton(QStringLiteral("B"), "btnGetLastCanvasBrushUsePositionForEnd", endGroup, 176, 88, 30);
    btnGetLastCanvasBrushUsePositionForEnd->setToolTip(tr("Take X and Y from the last position used on the canvas"));

    btnSwapStartEndPosition = makeButton(tr("<> position"), "btnSwapStartEndPosition", this, 291, 262, 106);
    btnSwapRotation = makeButton(tr("<> rotation"), "btnSwapRotation", this, 405, 262, 106);

    auto *handleGroup = new QGroupBox(tr("Brush handle"), this);
    handleGroup->setGeometry(291, 294, 220, 84);
    makeLabel(QStringLiteral("X"), handleGroup, 8, 26);
    editBrushHandleX = makeEdit(handleGroup, "editBrushHandleX", 20, 26);
    makeLabel(QStringLiteral("Y"), handleGroup, 76, 26);
    editBrushHandleY = makeEdit(handleGroup, "editBrushHandleY", 88, 26);
    makeLabel(QStringLiteral("Z"), handleGroup, 144, 26);
    editBrushHandleZ = makeEdit(handleGroup, "editBrushHandleZ", 156, 26);
    btnClearBrushHandle = makeButton(tr("0 handle"), "btnClearBrushHandle", handleGroup, 8, 54, 80);

    // --- movement and rendering options
    auto *movementGroup = new QGroupBox(tr("Movement"), this);
    movementGroup->setGeometry(10, 388, 272, 128);
    radioLinear = new QRadioButton(tr("Linear"), movementGroup);
    radioLinear->setObjectName(QStringLiteral("radioLinear"));
    radioLinear->setGeometry(8, 24, 200, 20);
    radioLinear->setChecked(true);
    radioAccelerate = new QRadioButton(tr("Accelerate"), movementGroup);
    radioAccelerate->setObjectName(QStringLiteral("radioAccelerate"));
    radioAccelerate->setGeometry(8, 46, 200, 20);
    radioDecelerate = new QRadioButton(tr("Decelerate"), movementGroup);
    radioDecelerate->setObjectName(QStringLiteral("radioDecelerate"));
    radioDecelerate->setGeometry(8, 68, 200, 20);
    checkBoxCycle = new QCheckBox(tr("Loopable animation"), movementGroup);
    checkBoxCycle->setObjectName(QStringLiteral("checkBoxCycle"));
    checkBoxCycle->setGeometry(8, 96, 250, 20);

    auto *renderGroup = new QGroupBox(tr("Rendering"), this);
    renderGroup->setGeometry(291, 388, 502, 128);
    makeLabel(tr("Pre-processing"), renderGroup, 8, 24);
    comboBoxPreProcessing = new QComboBox(renderGroup);
    comboBoxPreProcessing->setObjectName(QStringLiteral("comboBoxPreProcessing"));
    // Render code tests for index 1, so the order of these items matters; the same holds for the
    // post-processing box below.
    comboBoxPreProcessing->addItems({tr("None"), QStringLiteral("Scale3x")});
    comboBoxPreProcessing->setGeometry(110, 24, 120, 24);
    makeLabel(tr("Post-processing"), renderGroup, 8, 54);
    comboBoxPostProcessing = new QComboBox(renderGroup);
    comboBoxPostProcessing->setObjectName(QStringLiteral("comboBoxPostProcessing"));
    comboBoxPostProcessing->addItems({tr("None"), tr("Bilinear")});
    comboBoxPostProcessing->setGeometry(110, 54, 120, 24);
    makeLabel(tr("Focal length"), renderGroup, 8, 84);
    spinEditFocalLength = new QSpinBox(renderGroup);
    spinEditFocalLength->setObjectName(QStringLiteral("spinEditFocalLength"));
    spinEditFocalLength->setRange(50, 500);
    spinEditFocalLength->setValue(500);
    spinEditFocalLength->setGeometry(110, 84, 80, 24);
    checkBoxPerspectiveRendering = new QCheckBox(tr("Perspective rendering"), renderGroup);
    checkBoxPerspectiveRendering->setObjectName(QStringLiteral("checkBoxPerspectiveRendering"));
    checkBoxPerspectiveRendering->setGeometry(250, 24, 240, 20);
    checkBoxClearFrames = new QCheckBox(tr("Clear frames before rendering"), renderGroup);
    checkBoxClearFrames->setObjectName(QStringLiteral("checkBoxClearFrames"));
    checkBoxClearFrames->setGeometry(250, 54, 240, 20);

    btnRender = makeButton(tr("Render"), "btnRender", this, 611, 530, 88, 28);
    // Makes Enter start the render from most of the dialog, which is why eventFilter has to hold
    // that key back in the two frame number boxes.
    btnRender->setDefault(true);
    btnCancel = makeButton(tr("Cancel"), "btnCancel", this, 705, 530, 88, 28);

    // --- reactions
    for (QLineEdit *edit : {px1edit, py1edit, pz1edit, rx1edit, ry1edit, rz1edit, px2edit, py2edit, pz2edit, rx2edit,
                            ry2edit, rz2edit, editBrushHandleX, editBrushHandleY, editBrushHandleZ})
        connect(edit, &QLineEdit::textChanged, this, [this] { valuesChanged(); });
    for (QSpinBox *spin : {spinEditFirstFrame, spinEditLastFrame}) {
        connect(spin, &QSpinBox::valueChanged, this, [this] { valuesChanged(); });
        connect(spin, &QSpinBox::editingFinished, this, [this] { valuesChanged(); });
        // Lets eventFilter see the key presses of the box before the box itself does.
        spin->installEventFilter(this);
    }
    connect(spinEditFocalLength, &QSpinBox::valueChanged, this, [this](int value) {
        // The value has to be stored before posing and drawing. The edits have not changed, so
        // readValues is not needed here.
        focalLength = value;
        poseStates();
        drawStates();
    });
    connect(btnClearStartPosition, &QPushButton::clicked, this, [this] { setEditsToZero({px1edit, py1edit, pz1edit}); });
    connect(btnClearStartRotation, &QPushButton::clicked, this, [this] { setEditsToZero({rx1edit, ry1edit, rz1edit}); });
    connect(btnClearEndPosition, &QPushButton::clicked, this, [this] { setEditsToZero({px2edit, py2edit, pz2edit}); });
    connect(btnClearEndRotation, &QPushButton::clicked, this, [this] { setEditsToZero({rx2edit, ry2edit, rz2edit}); });
    connect(btnClearBrushHandle, &QPushButton::clicked, this,
            [this] { setEditsToZero({editBrushHandleX, editBrushHandleY, editBrushHandleZ}); });
    // Exchanges the texts themselves, so nothing is rounded or reformatted on the way. All pairs
    // are swapped before the single recompute, so no state with only some axes swapped is drawn.
    // The lambda is local to the constructor, hence the click handlers capture it by value.
    const auto swapTexts = [this](std::initializer_list<std::pair<QLineEdit *, QLineEdit *>> pairs) {
        for (const auto &[a, b] : pairs) {
            const QString text = a->text();
            set3dEditText(a, b->text(), false);
            set3dEditText(b, text, false);
        }
        readValues();
        poseStates();
        drawStates();
    };
    connect(btnSwapStartEndPosition, &QPushButton::clicked, this,
            [swapTexts, this] { swapTexts({{px1edit, px2edit}, {py1edit, py2edit}, {pz1edit, pz2edit}}); });
    connect(btnSwapRotation, &QPushButton::clicked, this,
            [swapTexts, this] { swapTexts({{rx1edit, rx2edit}, {ry1edit, ry2edit}, {rz1edit, rz2edit}}); });
    connect(btnGetLastCanvasBrushUsePositionForStart, &QPushButton::clicked, this,
            [this] { takeLastCanvasPosition(true); });
    connect(btnGetLastCanvasBrushUsePositionForEnd, &QPushButton::clicked, this,
            [this] { takeLastCanvasPosition(false); });
    connect(btnPreview, &QPushButton::clicked, this, [this] { btnPreviewClick(); });
    connect(btnRender, &QPushButton::clicked, this, [this] { btnRenderClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });

    // A paint of either box refills both pictures. That works without endless repainting because
    // paintStates only writes to the canvases and does not request another paint.
    StartBox->onPaint = [this] { paintStates(); };
    EndBox->onPaint = [this] { paintStates(); };
    // A running preview keeps its current step in the box's picture; otherwise a paint clears it.
    PreviewBox->onPaint = [this] {
        if (!FPreviewIsRunning)
            PreviewBox->canvas().fill(Qt::black);
    };
    StartBox->onClick = [this] { StartBoxClick(); };
    EndBox->onClick = [this] { EndBoxClick(); };
}

TDlgCreate3DAnimation::~TDlgCreate3DAnimation()
{
    // Hiding a dialog freed while shown takes the focus from its controls; a frame number that
    // loses it must not read the values of a dialog that is half gone.
    for (QSpinBox *spin : {spinEditFirstFrame, spinEditLastFrame, spinEditFocalLength})
        spin->disconnect(this);
    // Compared first, so that destroying some other instance leaves the pointer to the kept dialog
    // alone.
    if (dlgCreate3DAnimation == this)
        dlgCreate3DAnimation = nullptr;
}

void TDlgCreate3DAnimation::clearDisplayBox(TPaintBox *PBox)
{
    if (PBox)
        PBox->clear(Qt::black);
}

void TDlgCreate3DAnimation::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored. Running FormShow for them would clone the brush again and overwrite the handle the
    // user has entered.
    if (!event->spontaneous())
        FormShow();
}

// Prepares everything that depends on the current project and brush. The order matters: the brush
// gives the reference quad and the handle texts, readValues turns the texts into points, and only
// then can the states be posed and drawn.
void TDlgCreate3DAnimation::FormShow()
{
    addSpinEditTrackBar(spinEditFocalLength);
    IDrawingFramework *framework = getDrawingFramework();
    FProject = framework ? framework->getProject() : nullptr;
    const TBitmapBrush *currentBrush = framework ? framework->brush() : nullptr;
    // The dialog keeps its own copy until FormClose, and the render advances the animation of this
    // copy. With no current brush it stays null and btnRenderClick returns early.
    FBrush = currentBrush ? currentBrush->clone() : nullptr;

    // The boxes in the project's aspect ratio, measured from their design size so that opening
    // the dialog again does not shrink them further.
    int32_t width = boxWidth;
    int32_t height = boxHeight;
    if (FProject && FProject->getWidth() > 0 && FProject->getHeight() > 0) {
        const int32_t projectWidth = FProject->getWidth();
        const int32_t projectHeight = FProject->getHeight();
        // A 320 x 200 project keeps the width of 240 and gets a height of 200 / 320 * 240 = 150; a
        // 100 x 200 project keeps the height of 180 and gets a width of 90. The lower bound of 1
        // keeps an extremely narrow project from producing an empty box.
        if (projectWidth < projectHeight)
            width = std::max(1, int32_t(std::trunc(double(projectWidth) / projectHeight * boxHeight)));
        else
            height = std::max(1, int32_t(std::trunc(double(projectHeight) / projectWidth * boxWidth)));
        // Box pixels per project pixel, taken from the truncated box size so that the drawing fits
        // the box on both axes. At 100 x 33 the box is 240 x 79, giving 2.4 across and about 2.394
        // down.
        FBrushWireFrameScaleX = float(width) / float(projectWidth);
        FBrushWireFrameScaleY = float(height) / float(projectHeight);
    }
    StartBox->resize(width, height);
    EndBox->resize(width, height);
    PreviewBox->resize(width, height);
    // The preview box is centred under its caption and the end box is aligned to the right edge of
    // its own. With a width of 90 they land at x = 281 + 75 = 356 and x = 553 + 240 - 90 = 703.
    // Both start from the labels, which do not move, so repeated openings do not add up.
    PreviewBox->move(labelPreview->x() + (labelPreview->width() - width) / 2, PreviewBox->y());
    EndBox->move(labelLastFrame->x() + labelLastFrame->width() - width, EndBox->y());

    // The unposed reference quad, 1 x 1 when there is no brush. poseStates and the preview copy it
    // before posing, so it stays unchanged while the dialog is open.
    FCenteredPreviewBrushPos3d = TBrush3dPos::from(FBrush ? FBrush->width() : 1, FBrush ? FBrush->height() : 1);
    FPaintModeDrawHandler = std::make_unique<TPaintModeDrawHandler>();
    clearDisplayBox(StartBox);
    clearDisplayBox(EndBox);
    clearDisplayBox(PreviewBox);

    if (FBrush) {
        const int32_t w = FBrush->width();
        const int32_t h = FBrush->height();
        int32_t x = 0;
        int32_t y = 0;
        // Expresses the brush's handle as an offset from its centre with y pointing up. A 20 x 10
        // brush gives (-10, 5) for the top left and (10, -5) for the bottom right; odd sizes round
        // toward zero, so a width of 21 also gives 10. The centre keeps 0, 0 and a custom offset
        // is taken as it is.
        switch (FBrush->handle.handleType) {
        case bhtTopLeft:
            x = -w / 2;
            y = h / 2;
            break;
        case bhtCenter:
            break;
        case bhtBottomRight:
            x = w / 2;
            y = -h / 2;
            break;
        case bhtCustom:
            x = FBrush->handle.customCenterOffset.x;
            y = FBrush->handle.customCenterOffset.y;
            break;
        case bhtTopRight:
            x = w / 2;
            y = h / 2;
            break;
        case bhtBottomLeft:
            x = -w / 2;
            y = -h / 2;
            break;
        }
        // X and Y are replaced at every opening with a brush, while Z keeps what was entered
        // before. No recompute is needed at this point because it follows below.
        set3dEditText(editBrushHandleX, QString::number(x), false);
        set3dEditText(editBrushHandleY, QString::number(y), false);
    }
    // The spin box signal only reports changes, so the value it already shows has to be fetched
    // here before the first posing.
    focalLength = spinEditFocalLength->value();
    readValues();
    poseStates();
    drawStates();
}

void TDlgCreate3DAnimation::FormClose()
{
    removeSpinEditTrackBar(spinEditFocalLength);
    // A preview may still be inside its loop when the dialog closes; this ends it after the
    // current wait. The loop works with the stored quad and points, so it can finish although the
    // brush is released below.
    FStopPreviewRequested = true;
    FBrush.reset();
    FPaintModeDrawHandler.reset();
    TBaseForm::FormClose();
}

void TDlgCreate3DAnimation::keyPressEvent(QKeyEvent *event)
{
    // While a preview runs, Escape only stops it. Returning here keeps the key from the base
    // class, so the dialog's own handling of Escape applies only when no preview is running.
    if (event->key() == Qt::Key_Escape && FPreviewIsRunning) {
        FStopPreviewRequested = true;
        return;
    }
    // When no help could be shown, F1 goes on to the base class like other keys.
    if (event->key() == Qt::Key_F1 && showHelpContext(helpContext))
        return;
    TBaseForm::keyPressEvent(event);
}

bool TDlgCreate3DAnimation::eventFilter(QObject *watched, QEvent *event)
{
    // Enter in a frame number only takes the value; it must not start the render.
    if (event->type() == QEvent::KeyPress && (watched == spinEditFirstFrame || watched == spinEditLastFrame)) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Commits the typed text first, since value() would otherwise still give the number
            // from before the typing. Returning true then swallows the key, so it does not get
            // through to the default button.
            static_cast<QSpinBox *>(watched)->interpretText();
            readValues();
            return true;
        }
    }
    return TBaseForm::eventFilter(watched, event);
}

// Radio buttons with the same parent exclude each other, so at most one test succeeds; linear is
// also the answer when neither of the other two is checked.
TAnimationMovement TDlgCreate3DAnimation::movement() const
{
    if (radioAccelerate->isChecked())
        return amAccelerate;
    if (radioDecelerate->isChecked())
        return amDecelerate;
    return amLinear;
}

// Copies the controls into the stored points and updates which buttons can be used. It neither
// poses nor draws, so callers that want to see the change call poseStates and drawStates after it,
// in that order.
void TDlgCreate3DAnimation::readValues()
{
    const int32_t first = spinEditFirstFrame->value();
    const int32_t last = spinEditLastFrame->value();
    const bool framesValid = first >= 1 && last >= 1 && std::max(first, last) <= maxFrameNumber;
    btnRender->setEnabled(framesValid);
    // With equal frame numbers, such as 5 and 5, there is one frame to render but no movement to
    // preview. During a preview the button stays enabled regardless, because clicking it again is
    // how the preview is stopped.
    btnPreview->setEnabled(framesValid && (first != last || FPreviewIsRunning));
    FStartPosition3d = readPoint(px1edit, py1edit, pz1edit);
    FStartRotation3d = readPoint(rx1edit, ry1edit, rz1edit);
    FEndPosition3d = readPoint(px2edit, py2edit, pz2edit);
    FEndRotation3d = readPoint(rx2edit, ry2edit, rz2edit);
    FBrushHandle3d = readPoint(editBrushHandleX, editBrushHandleY, editBrushHandleZ);
}

// Both states start from a fresh copy of the reference quad. pose changes the quad it is called
// on, so posing the previous result again would add the new rotation and position to the old ones.
void TDlgCreate3DAnimation::poseStates()
{
    FStartFrameBrushPos3d = FCenteredPreviewBrushPos3d;
    FStartFrameBrushPos3d.pose(FBrushHandle3d, FStartRotation3d, FStartPosition3d);
    FEndFrameBrushPos3d = FCenteredPreviewBrushPos3d;
    FEndFrameBrushPos3d.pose(FBrushHandle3d, FEndRotation3d, FEndPosition3d);
}

void TDlgCreate3DAnimation::drawStates()
{
    paintStates();
    // The boxes show their pictures at their next paint.
    StartBox->update();
    EndBox->update();
}

// Fills the two canvases from the posed quads without calling update(). The boxes call this from
// their own paint handlers, where a request for another paint would keep them repainting.
void TDlgCreate3DAnimation::paintStates()
{
    QImage &start = StartBox->canvas();
    start.fill(Qt::black);
    drawBrushWireFrame(start, FStartFrameBrushPos3d, FBrushWireFrameScaleX, FBrushWireFrameScaleY);
    QImage &end = EndBox->canvas();
    end.fill(Qt::black);
    drawBrushWireFrame(end, FEndFrameBrushPos3d, FBrushWireFrameScaleX, FBrushWireFrameScaleY);
}

void TDlgCreate3DAnimation::valuesChanged()
{
    readValues();
    poseStates();
    drawStates();
}

void TDlgCreate3DAnimation::StartBoxClick()
{
    editState(true);
}

void TDlgCreate3DAnimation::EndBoxClick()
{
    editState(false);
}

// Opens the modal editor for one of the two states, with copies of the texts and the shared brush
// handle. The dialog's own edits are written only after OK, so cancelling leaves them as they
// were; a switch of the active frame is not taken back.
void TDlgCreate3DAnimation::editState(bool start)
{
    if (dlgRotationPosition)
        return;
    const int32_t frame = start ? spinEditFirstFrame->value() : spinEditLastFrame->value();
    // Shows the frame being edited when it exists. A last frame of 12 in a project of 10 frames is
    // allowed, since the render adds frames, and then the active frame stays where it is.
    if (FProject && FProject->getFrameCount() >= frame) {
        FProject->setActiveFrameIndex(frame);
        postUiUpdate(TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueAnimationSettings, ueColorPalettes});
    }
    QLineEdit *const positionEdits[3] = {start ? px1edit : px2edit, start ? py1edit : py2edit,
                                         start ? pz1edit : pz2edit};
    QLineEdit *const rotationEdits[3] = {start ? rx1edit : rx2edit, start ? ry1edit : ry2edit,
                                         start ? rz1edit : rz2edit};

    auto editor = std::make_unique<TDlgRotationPosition>(this);
    dlgRotationPosition = editor.get();
    editor->FrameNr = frame;
    editor->brushHandle3d = FBrushHandle3d;
    QLineEdit *const editorPosition[3] = {editor->editPosX, editor->editPosY, editor->editPosZ};
    QLineEdit *const editorRotation[3] = {editor->editRotationX, editor->editRotationY, editor->editRotationZ};
    for (int i = 0; i < 3; ++i) {
        set3dEditText(editorPosition[i], positionEdits[i]->text(), true);
        set3dEditText(editorRotation[i], rotationEdits[i]->text(), true);
    }
    if (editor->exec() == mrOk) {
        // The texts are written with false so that the six changes lead to one valuesChanged at
        // the end.
        for (int i = 0; i < 3; ++i) {
            set3dEditText(positionEdits[i], editorPosition[i]->text(), false);
            set3dEditText(rotationEdits[i], editorRotation[i]->text(), false);
        }
        valuesChanged();
    }
    // Cleared before the editor is destroyed at the end of the scope. A pointer left behind would
    // dangle and also block every later attempt to open the editor.
    dlgRotationPosition = nullptr;
}

// Turns the last cursor position from project pixels, with the origin at the top left and y down,
// into the dialog's coordinates, with the origin at the centre and y up. In a 320 x 200 project,
// (200, 50) becomes x = 200 - 160 = 40 and y = 100 - 50 = 50. Fractions are cut toward zero and Z
// is left alone.
void TDlgCreate3DAnimation::takeLastCanvasPosition(bool start)
{
    IDrawingFramework *framework = getDrawingFramework();
    if (!framework || !FProject)
        return;
    const TFloatPoint position = framework->latestProjectCursorUpPosition();
    const double x = std::trunc(position.Fx - FProject->getWidth() / 2.0);
    const double y = std::trunc(FProject->getHeight() / 2.0 - position.Fy);
    set3dEditText(start ? px1edit : px2edit, QString::number(int64_t(x)), true);
    set3dEditText(start ? py1edit : py2edit, QString::number(int64_t(y)), true);
}

// Draws one step into the preview picture. FPreviewIsRunning has to be set by then, because the
// paint that follows would otherwise fill the box with black.
void TDlgCreate3DAnimation::drawPreviewState(const TBrush3dPos &position)
{
    QImage &box = PreviewBox->canvas();
    box.fill(Qt::black);
    drawBrushWireFrame(box, position, FBrushWireFrameScaleX, FBrushWireFrameScaleY);
    PreviewBox->update();
}

// Runs the whole preview inside the click handler and handles events during each wait. A second
// click therefore enters this method again while the first call is still looping; it only sets the
// stop flag, which the loop checks after its wait.
void TDlgCreate3DAnimation::btnPreviewClick()
{
    if (FPreviewIsRunning) {
        FStopPreviewRequested = true;
        return;
    }
    readValues();
    // n is the number of steps after the first picture: frames 1 to 10 give n = 9 and ten
    // pictures, k = 0 to 9. For a loopable animation the easing gets m = 10 instead of 9, matching
    // the additional step the render counts.
    const int32_t n = std::abs(spinEditLastFrame->value() - spinEditFirstFrame->value());
    const int32_t m = checkBoxCycle->isChecked() && n > 0 ? n + 1 : n;
    FPreviewIsRunning = true;
    // FormClose sets this flag even when no preview is running. Left set, it would end the new
    // preview after its first step.
    FStopPreviewRequested = false;
    TMessageProcessingTimer ownTimer;
    // Uses the shared timer when there is one; the local one only serves when there is none.
    TMessageProcessingTimer *timer = messageProcessingTimer() ? messageProcessingTimer() : &ownTimer;
    timer->start();
    int64_t t = timer->getMs();
    for (int32_t k = 0; k <= n; ++k) {
        btnPreview->setText(QString::number(k + 1));
        const double c = getEasedProgress(movement(), k, m, n);
        // The eased progress is measured on a scale of n, so dividing gives the fraction between
        // the poses. With n = 0 the division is skipped and the start pose is shown.
        const double f = n > 0 ? c / n : 0.0;
        TBrush3dPos position = FCenteredPreviewBrushPos3d;
        position.pose(FBrushHandle3d, interpolate(FStartRotation3d, FEndRotation3d, f),
                      interpolate(FStartPosition3d, FEndPosition3d, f));
        drawPreviewState(position);
        // Deadlines add up from the start time instead of from the end of each drawing: a start at
        // 1000 ms gives 1040, 1080 and so on, so drawing time does not slow the animation down.
        t += previewStepMs;
        timer->waitUntil(uint32_t(t), true, previewStepMs);
        // The dialog may have been closed while the events were handled.
        if (FStopPreviewRequested || !isVisible())
            break;
    }
    btnPreview->setText(getTextValue(QStringLiteral("STRING_CONST.0009")));
    FPreviewIsRunning = false;
    FStopPreviewRequested = false;
}

// Maps the brush onto the transformed quad and leaves the part inside the project in renderBrush,
// with its position in topLeft. False means there is nothing to paint and topLeft is not set: the
// quad is too large, lies outside the project, or memory ran out. Only the last case sets
// FRenderOutOfMemory, which the caller reports once after all frames. FBrush must not be null.
bool TDlgCreate3DAnimation::renderTransformedBrush(TProject &project, TFourPointTransformation &transformation,
                                                   TBitmapBrush &renderBrush, TPoint &topLeft)
{
    if (isQuadTooLarge(transformation))
        return false;
    const TRectangle target = transformation.getTargetArea();
    // Only the visible part is computed. A quad reaching from x = -50 to x = 49 in the project
    // needs a brush 50 pixels wide, painted at x = 0.
    const TRectangle clipped = project.getSizeAsRectangle().getOverlay(target);
    if (clipped.isEmpty())
        return false;

    TStandardFrameProvider frameProvider;
    frameProvider.setSourceFramePlanes(FBrush->framePlanes(), false);
    frameProvider.setTransparentColorIndex(FBrush->transparentColor());
    frameProvider.setActiveFrameIndex(FBrush->currentFrameIndex());
    if (comboBoxPreProcessing->currentIndex() == 1)
        frameProvider.setFrameProcessor(std::make_shared<TScale3xFrameProcessor>());
    frameProvider.refresh();

    // The source size is taken from the provider after its refresh, because Scale3x triples the
    // frame: a 20 x 10 brush is then read as 60 x 30. Keeping the old size would map only part of
    // the enlarged picture. Working on a clone leaves the caller's transformation with the brush's
    // own size.
    std::unique_ptr<TFourPointTransformation> sourceSized = transformation.clone();
    sourceSized->setSourceSize(TPoint(frameProvider.getFrameWidth(), frameProvider.getFrameHeight()));
    TFreeFourPointTransformationProvider provider(
        *sourceSized, checkBoxPerspectiveRendering->isChecked() ? ttPerspective : ttLinear);
    provider.update(clipped, true);
    // Without its map the mapper would put down the brush untransformed.
    if (provider.isOutOfMemory()) {
        FRenderOutOfMemory = true;
        return false;
    }

    std::unique_ptr<ITransformationMapper> mapper;
    if (comboBoxPostProcessing->currentIndex() == 1)
        mapper = std::make_unique<TBilinearTransformationMapper>();
    else
        mapper = std::make_unique<TNearestNeighbourTransformationMapper>();

    const TFrame *targetFrame = project.getSelectedFramePlane(fctIndexedColor);
    if (!renderBrush.resize(clipped.width, clipped.height, 1, FBrush->framePlanes()->enabledPlaneTypes())) {
        FRenderOutOfMemory = true;
        return false;
    }
    // Gives the brush's indexed frame the palette of the frame it will be painted on. This comes
    // after the resize, which sets up the frame, and is skipped when either side has no indexed
    // plane.
    if (targetFrame)
        if (TFrame *brushFrame = renderBrush.getFrame(fctIndexedColor, 1))
            brushFrame->setPalette(targetFrame->getRgbTablePtr(), fpsOverrideBackup);
    // renderBrush is reused from step to step, so the pixels of the previous step have to go
    // before the mapper writes the new ones.
    renderBrush.clearFrames();
    mapper->transform(provider, frameProvider, *renderBrush.framePlanes(), 1);
    topLeft = clipped.getTopLeft();
    return true;
}

// Renders in a fixed order: add missing frames, optionally clear the range, paint one pose per
// frame, then close the history step. Once the combined operation is open, each way out closes it
// and posts the final progress value, including the early return; a new exit has to do the same.
void TDlgCreate3DAnimation::btnRenderClick()
{
    readValues();
    TProject *project = FProject;
    // The button is tested again because readValues has just updated it and may have disabled it
    // for an invalid frame range.
    if (!project || !FBrush || !FPaintModeDrawHandler || !btnRender->isEnabled())
        return;
    TOperationHistory *history = project->operationHistory();
    const int32_t first = spinEditFirstFrame->value();
    const int32_t last = spinEditLastFrame->value();
    // First 8 and last 3 give count = 6, needed = 8 and a step of -1, so the frames run 8, 7, 6,
    // 5, 4, 3. Equal numbers give one frame and a step of 0.
    const int32_t count = std::abs(first - last) + 1;
    const int32_t needed = std::max(first, last);
    // A range given backwards is rendered backwards, one frame per step.
    const int32_t frameStep = last > first ? 1 : (last < first ? -1 : 0);

    postProgress(progressId(), 1);
    FRenderOutOfMemory = false;
    history->openCombinedOperation();

    if (project->getFrameCount() < needed) {
        // With 5 frames present and 8 needed, frames 6 to 8 are added, three in all.
        const int32_t firstAdded = project->getFrameCount() + 1;
        auto insertOperation =
            std::make_unique<TMultiLayerOperation>(history, QString(), firstAdded, needed - firstAdded + 1, mlotInsertFrame);
        // The undo data is stored first, and if that fails the frame count is not touched. On
        // either failure the operation is dropped rather than appended, so the history gets no
        // insertion that did not take place.
        if (!insertOperation->store() || !project->setFrameCount(needed)) {
            insertOperation.reset();
            messageDlg(getTextValue(QStringLiteral("STRING_CONST.000C")), mtError, TMsgDlgButtons{mbOK});
            history->closeCombinedOperation();
            postProgress(progressId(), -1);
            return;
        }
        history->append(std::move(insertOperation));
        TFrameUtils::clearFrames(project, firstAdded, project->getFrameCount(), flsAll, -1, true);
    }

    const TFloatPoint frameCenter = TFloatPoint::from(project->getWidth() / 2.0, project->getHeight() / 2.0);
    // The loop below makes each rendered frame the active one; this is what the user gets back at
    // the end.
    const int32_t rememberedFrame = project->getActiveFrameIndex();
    project->setUnsavedChanges(true);

    // The quad on pixel centres, so that its corners are the brush's corner pixels.
    const int32_t w = FBrush->width();
    const int32_t h = FBrush->height();
    TBrush3dPos renderQuad;
    // A 20 x 10 brush spans x from -10 to 9 and y from 5 to -4. The middle of these corners is
    // (-0.5, 0.5) rather than the origin, which is why quadCenter is read after update() and taken
    // into account when rotating.
    renderQuad.topLeft = TPoint3::fromValues(-w / 2.0, h / 2.0, 0);
    renderQuad.topRight = TPoint3::fromValues(renderQuad.topLeft.x + w - 1, h / 2.0, 0);
    renderQuad.bottomRight = TPoint3::fromValues(renderQuad.topRight.x, h / 2.0 - h + 1, 0);
    renderQuad.bottomLeft = TPoint3::fromValues(-w / 2.0, renderQuad.bottomRight.y, 0);
    renderQuad.update();
    const TPoint3 quadCenter = renderQuad.center;

    const bool cycle = checkBoxCycle->isChecked();
    // A loopable run of 10 frames is spread over 11 steps, so the divisor below is 10 and step 9
    // gives f = 0.9. The end pose is left out, since a loop whose end looks like its start would
    // otherwise show that pose twice. A single frame gets no additional step.
    const int32_t steps = count + (cycle && count > 1 ? 1 : 0);
    TFourPointTransformation transformation;
    TBitmapBrush renderBrush;
    // Takes over the brush's settings only; renderTransformedBrush sizes and fills the pixels for
    // each step.
    renderBrush.assignSettings(*FBrush);
    renderBrush.handle.handleType = bhtCenter;

    auto operation = std::make_unique<TMultiFrameOperation>(history, QString(), mfotModification, false);
    operation->beginStorage();
    // The whole range is cleared before the first step, with the bounds sorted because the range
    // may run backwards. If the loop ends early, the frames it has not reached are therefore
    // already cleared.
    if (checkBoxClearFrames->isChecked())
        TFrameUtils::clearFrames(project, std::min(first, last), std::max(first, last), flsCurrent, -1, true);

    TPaintModeDrawHandler &handler = *FPaintModeDrawHandler;
    IDrawingFramework *framework = getDrawingFramework();
    const TPaintMode paintMode = framework ? framework->paintMode() : PMPaint;
    handler.setPaintModeSettings(paintModeSettings.get());
    handler.setOpacity255(sharedGlobalUIValues ? sharedGlobalUIValues->getOpacity255(false) : 255);
    handler.setForegroundColor(FBrush->color());
    handler.setBackgroundColor(
        sharedGlobalUIValues ? static_cast<uint8_t>(sharedGlobalUIValues->backgroundDrawingColor()) : 0);
    // The strokes are computed and have no pen behind them, so no pressure is applied.
    handler.setPenPressureTranslator(nullptr);

    const TAnimationMovement kind = movement();
    for (int32_t s = 0; s < count; ++s) {
        // Counted against count + 1, so the value stays below the end of the scale even for the
        // last frame.
        postProgress(progressId(), runningProgressValue(s, int64_t(count) + 1));
        const int32_t u = getEasedStep(kind, s, steps);
        // In a loopable run steps - 1 equals count, so a step number of count would be f = 1, the
        // end pose that such a run leaves out.
        if (u >= count)
            break;
        const int32_t frame = first + s * frameStep;
        project->setActiveFrameIndex(frame);
        // The step's change is recorded against the frame as it is now (cleared or not).
        project->backupActiveFrameData();
        project->clearModificationMap();

        // A range of one frame uses the start pose and ignores the end pose.
        TPoint3 position = FStartPosition3d;
        TPoint3 rotation = FStartRotation3d;
        if (count >= 2) {
            // Two or more frames mean steps is at least 2, so the divisor cannot be zero.
            const double f = double(u) / (steps - 1);
            position = interpolate(FStartPosition3d, FEndPosition3d, f);
            rotation = interpolate(FStartRotation3d, FEndRotation3d, f);
        }
        TBrush3dPos posed = renderQuad;
        // Rotation turns around the origin, so the first two moves bring the handle point there
        // and the last two put it at the quad's centre plus the position. The handle offset is not
        // added back: with a handle of (10, 0, 0) and neither rotation nor position, the left edge
        // of a 20 pixel brush moves from -10 to -20. Changing the order would make the brush turn
        // around a different point.
        posed.translate(FBrushHandle3d.negate());
        posed.translate(quadCenter.negate());
        posed.rotate(rotation);
        posed.translate(quadCenter);
        posed.translate(position);

        if (posed.isVisible()) {
            const TBrush2dPos framePositions = posed.to2d().toFramePositions(frameCenter);
            // The transformation object is shared by all steps, so it is initialized and given all
            // four corners again each time.
            transformation.initialize(framePositions.topLeft, FBrush->getSizeAsPoint(), FBrush->getSizeAsPoint());
            transformation.setPosition(TFourPointTransformation::hetTopLeft, framePositions.topLeft);
            transformation.setPosition(TFourPointTransformation::hetTopRight, framePositions.topRight);
            transformation.setPosition(TFourPointTransformation::hetBottomRight, framePositions.bottomRight);
            transformation.setPosition(TFourPointTransformation::hetBottomLeft, framePositions.bottomLeft);
            TPoint topLeft;
            if (renderTransformedBrush(*project, transformation, renderBrush, topLeft)) {
                // Each frame gets a complete stroke of its own, prepared after renderBrush has
                // taken its new size and pixels.
                handler.prepare(project, &renderBrush, TPoint(0, 0), paintMode, false, false);
                handler.prepareStroke();
                handler.paintBrush(topLeft);
                handler.finalizeStroke();
                const TRectangle frameArea = project->getSizeAsRectangle();
                // Pixels outside the selection are put back before the change is stored, so the
                // undo data describes the frame as it finally looks. This relies on the backup
                // made at the start of the step.
                if (project->isPixelSelectionEnabled())
                    project->restoreNotInPixelSelection(frame, frameArea);
                TProjectLayer *layer = project->getLayerStack().getActiveLayer();
                if (layer && !operation->store(layer->id(), frame, frameArea, project->getLayerStack().enabledPlanes())) {
                    // A frame whose change undo could not take back keeps its pixels from before
                    // (the failure was reported); the frames rendered so far stay, with their step.
                    project->restoreFramePlanes(frameArea);
                    break;
                }
            }
            // In cycle mode the colour moves on after painting, so a new index can show from the
            // next step at the earliest. Without a gradient the index is -1 and the colours stay.
            if (paintMode == PMCycle) {
                const TGradientCollection *gradients = project->getGradients();
                TGradient *gradient = gradients ? gradients->selectedGradient() : nullptr;
                const int32_t next = gradient ? cycleGradientPaletteIndex(*gradient, true, true) : -1;
                if (next >= 0)
                    renderBrush.setColors(uint8_t(next), renderBrush.transparentColor());
            }
        }
        // Escape ends the run between frames. The code after the loop still executes, so the
        // finished frames remain and can be undone.
        if (TInputUtils::isEscapeDown())
            break;
        // Also reached by steps that painted nothing, so the picture of an animated brush depends
        // on the step number and not on how many frames were visible.
        FBrush->playAnimBrush();
    }

    // Storage ends before the operation is handed over, and the handover comes before the combined
    // operation closes. Added frames and painted pixels thus form a single undo step.
    operation->endStorage();
    history->append(std::move(operation));
    history->closeCombinedOperation();
    project->setActiveFrameIndex(rememberedFrame);
    // The backup still belongs to the last frame rendered, so it is renewed once the remembered
    // frame is active again.
    project->backupActiveFrameData();
    postProgress(progressId(), -1);
    // Frames whose brush could not be made are left as they were; once said.
    if (FRenderOutOfMemory)
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.000D")), mtError, TMsgDlgButtons{mbOK});
    dispatchAppEventIfRunning(TFrameModificationEvent::createForActiveFrame(project));
    postUiUpdate(TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueAnimationSettings});
    // Ends a modal run with the result. When the dialog was not shown modally no exec() is waiting
    // for that result, so it has to be closed here.
    setModalResult(mrOk);
    if (!shownModally())
        close();
}

// Returns mrNone without opening anything when there is no project or the active layer has no
// frames; otherwise returns the dialog's result. The dialog is built on first use and reused after
// that.
int32_t showCreate3DAnimationDialog()
{
    IDrawingFramework *framework = getDrawingFramework();
    TProject *project = framework ? framework->getProject() : nullptr;
    const TProjectLayer *layer = project ? project->getLayerStack().getActiveLayer() : nullptr;
    if (!layer || !layer->hasFrames())
        return mrNone;
    if (TToolManager *manager = toolManager())
        manager->stopActiveTool();
    if (!keptDialog) {
        keptDialog = std::make_unique<TDlgCreate3DAnimation>();
        dlgCreate3DAnimation = keptDialog.get();
    }
    const int32_t result = dlgCreate3DAnimation->exec();
    // Done for every result, since clicking a state box can change the active frame even if the
    // dialog is then cancelled.
    project->backupActiveFrameData();
    postUiUpdate(TUiUpdateElementsSet{ueActiveFramePixelDisplay});
    return result;
}

// Destroys the kept dialog along with the values entered in it; the next opening builds a new one
// with its defaults.
void freeCreate3DAnimationDialog()
{
    keptDialog.reset();
    dlgCreate3DAnimation = nullptr;
}
