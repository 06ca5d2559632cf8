/*
 * Lets the user type or drag a brush's 3-D position and rotation and shows the posed brush as a
 * wire frame over a project frame or black. Typing and dragging meet in the same two vectors: an
 * edit change parses all six texts into them, while a drag sets them and then writes the texts
 * without events. Both paths go on to calculateWireFramePosition and renderPreview. FormShow
 * supplies what those steps read, namely the box size, the two scales and the centred brush quad.
 * The free functions before the class handle number texts and wire-frame drawing without needing a
 * dialog.
 */
#include "tools/ui/DlgRotationPosition.h"

#include "core/DialogService.h"
#include "core/Preferences.h"
#include "core/ui/UiUtils.h"
#include "image/BaseBitmap.h"
#include "image/ColorProcessing.h"
#include "image/ScreenBitmap.h"
#include "painting/BitmapBrush.h"
#include "painting/DrawingFramework.h"
#include "project/Project.h"
#include "render/LayerRenderer.h"
#include "tools/ui/DialogHooks.h"
#include "tools/ui/PaintBox.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t designWidth = 621;
constexpr int32_t designHeight = 455;
// Height of the control strip; layoutForProject subtracts it from the client height again, so both
// layouts must use this one value.
constexpr int32_t oPanelHeight = 120;
constexpr int32_t cPanelWidth = 540;

QLineEdit *makeEdit(QWidget *parent, int x, int y)
{
    auto *edit = new QLineEdit(QStringLiteral("0"), parent);
    init3dValueEdit(edit);
    edit->setGeometry(x, y, 56, 22);
    return edit;
}

QLabel *makeLabel(const QString &text, QWidget *parent, int x, int y)
{
    auto *label = new QLabel(text, parent);
    // The 3 pixels bring the caption level with an edit placed at the same y.
    label->move(x, y + 3);
    return label;
}

QToolButton *makeControlButton(const QString &text, QWidget *parent, QButtonGroup *group, int x, int y)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setCheckable(true);
    button->setAutoRaise(false);
    button->setGeometry(x, y, 44, 24);
    // The group must be exclusive: PaintBoxMouseMove takes the first checked button it finds.
    group->addButton(button);
    return button;
}

TProject *frameworkProject()
{
    // Null without a framework, and possibly null with one, so callers test the result.
    IDrawingFramework *framework = getDrawingFramework();
    return framework ? framework->getProject() : nullptr;
}

TBitmapBrush *frameworkBrush()
{
    IDrawingFramework *framework = getDrawingFramework();
    return framework ? framework->brush() : nullptr;
}

QPoint toBoxPoint(const TFloatPoint &point, double scaleX, double scaleY, int32_t boxWidth, int32_t boxHeight)
{
    // Rounds with floor because a plain int cast rounds towards zero and would shift points left
    // of or above the box differently from those inside. With a box of 800 x 600 and scales of 1,
    // the point (100, 50) lands at (500, 250): the origin is the box centre and y is flipped.
    return QPoint(int(std::floor(point.Fx * scaleX + boxWidth / 2.0)),
                  int(std::floor(-point.Fy * scaleY + boxHeight / 2.0)));
}

} // namespace

double parse3dEditValue(const QString &text)
{
    bool ok = false;
    // The C locale keeps the decimal point independent of the user's settings, matching
    // format3dEditValue. Half-typed text such as "-" fails to parse and gives 0, and the finite
    // check does the same for infinities and NaN, which would otherwise spread through the pose.
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

QString format3dEditValue(double value)
{
    // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 is written as 0.3.
    // QString::number ignores the user's locale, so parse3dEditValue can read the text back.
    return QString::number(value, 'g', 15);
}

void init3dValueEdit(QLineEdit *edit)
{
    edit->setMaxLength(value3dEditTypedLength);
    // textEdited comes from user edits only, not from setText, so a long written value keeps its
    // room until the user touches it. Deleting one character of "123.456" lowers the limit from 7
    // to 6, and further deletions lower it until it rests at 5. Call this once per edit, as each
    // call adds another connection.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString &text) {
        // Never below what the edit holds: a smaller limit would cut the text.
        edit->setMaxLength(std::max<int>(value3dEditTypedLength, int(text.size())));
    });
}

void set3dEditText(QLineEdit *edit, const QString &text, bool fireEvents)
{
    // setText cuts to the limit, and lowering the limit below the text held cuts that: room for
    // both first, then the limit of the new text.
    const int textLength = int(text.size());
    // Replacing "123.4567" with "12" sets the limit to 8 here and to 5 at the end; replacing "0"
    // with "-1234.5" uses 7 both times.
    edit->setMaxLength(std::max({value3dEditTypedLength, textLength, int(edit->text().size())}));
    if (fireEvents)
        edit->setText(text);
    else
        setEditTextWithoutEvent(edit, text);
    edit->setMaxLength(std::max(value3dEditTypedLength, textLength));
}

void drawBrushWireFrame(QImage &box, const TBrush3dPos &position, double scaleX, double scaleY)
{
    if (!position.isVisible() || box.isNull())
        return;
    const TBrush2dPos projected = position.to2d();
    const int32_t w = box.width();
    const int32_t h = box.height();
    const QPoint topLeft = toBoxPoint(projected.topLeft, scaleX, scaleY, w, h);
    const QPoint topRight = toBoxPoint(projected.topRight, scaleX, scaleY, w, h);
    const QPoint bottomRight = toBoxPoint(projected.bottomRight, scaleX, scaleY, w, h);
    const QPoint bottomLeft = toBoxPoint(projected.bottomLeft, scaleX, scaleY, w, h);
    const QPoint center = toBoxPoint(projected.center, scaleX, scaleY, w, h);
    const QPoint front = toBoxPoint(projected.centerFrontDirection, scaleX, scaleY, w, h);

    QPainter painter(&box);
    // Source mode makes the pen colour replace the pixels outright instead of blending with what
    // the picture holds.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // The top and right edges in white show which way up the brush is.
    painter.setPen(QPen(Qt::white, 1, Qt::SolidLine));
    painter.drawLine(topLeft, topRight);
    painter.drawLine(topRight, bottomRight);
    painter.setPen(QPen(QColor(0, 255, 255), 1, Qt::SolidLine));
    painter.drawLine(bottomRight, bottomLeft);
    painter.drawLine(bottomLeft, topLeft);
    painter.drawLine(topLeft, bottomRight);
    painter.drawLine(topRight, bottomLeft);
    // Drawn last so that the line showing the brush's front direction stays visible over the
    // diagonals.
    painter.setPen(QPen(Qt::white, 1, Qt::SolidLine));
    painter.drawLine(center, front);
}

TDlgRotationPosition::TDlgRotationPosition(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgRotationPosition"));
    setWindowTitle(tr("Brush position and rotation"));
    setBorderStyle(bsDialog);
    setFixedSize(designWidth, designHeight);

    ppanel = new QWidget(this);
    ppanel->setObjectName(QStringLiteral("ppanel"));
    ppanel->setGeometry(0, 0, designWidth, designHeight - oPanelHeight);
    PaintBox = new TPaintBox(ppanel);
    PaintBox->setObjectName(QStringLiteral("PaintBox"));
    PaintBox->setGeometry(ppanel->rect());

    OPanel = new QWidget(this);
    OPanel->setObjectName(QStringLiteral("OPanel"));
    OPanel->setGeometry(0, designHeight - oPanelHeight, designWidth, oPanelHeight);
    CPanel = new QWidget(OPanel);
    CPanel->setObjectName(QStringLiteral("CPanel"));
    CPanel->setGeometry((designWidth - cPanelWidth) / 2, 0, cPanelWidth, oPanelHeight);

    // PosCheck and RotCheck need no button group: radio buttons with the same parent exclude each
    // other in Qt. Moving one to another parent would break that.
    PosCheck = new QRadioButton(tr("Position"), CPanel);
    PosCheck->setObjectName(QStringLiteral("PosCheck"));
    PosCheck->setGeometry(0, 4, 100, 20);
    PosCheck->setChecked(true);
    makeLabel(QStringLiteral("X"), CPanel, 4, 28);
    makeLabel(QStringLiteral("Y"), CPanel, 4, 54);
    makeLabel(QStringLiteral("Z"), CPanel, 4, 80);
    editPosX = makeEdit(CPanel, 20, 28);
    editPosY = makeEdit(CPanel, 20, 54);
    editPosZ = makeEdit(CPanel, 20, 80);

    RotCheck = new QRadioButton(tr("Rotation"), CPanel);
    RotCheck->setObjectName(QStringLiteral("RotCheck"));
    RotCheck->setGeometry(100, 4, 100, 20);
    makeLabel(QStringLiteral("X"), CPanel, 104, 28);
    makeLabel(QStringLiteral("Y"), CPanel, 104, 54);
    makeLabel(QStringLiteral("Z"), CPanel, 104, 80);
    editRotationX = makeEdit(CPanel, 120, 28);
    editRotationY = makeEdit(CPanel, 120, 54);
    editRotationZ = makeEdit(CPanel, 120, 80);
    editPosX->setObjectName(QStringLiteral("editPosX"));
    editPosY->setObjectName(QStringLiteral("editPosY"));
    editPosZ->setObjectName(QStringLiteral("editPosZ"));
    editRotationX->setObjectName(QStringLiteral("editRotationX"));
    editRotationY->setObjectName(QStringLiteral("editRotationY"));
    editRotationZ->setObjectName(QStringLiteral("editRotationZ"));

    auto *mouseLabel = new QLabel(tr("Mouse control"), CPanel);
    mouseLabel->move(204, 6);
    auto *bevel = new QFrame(CPanel);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setGeometry(204, 24, 150, 2);
    FControlGroup = new QButtonGroup(this);
    // Exclusive, together with the button checked below, means one mouse mode is in force from the
    // start.
    FControlGroup->setExclusive(true);
    btnControlXY = makeControlButton(QStringLiteral("XY"), CPanel, FControlGroup, 204, 32);
    btnControlXZ = makeControlButton(QStringLiteral("XZ"), CPanel, FControlGroup, 252, 32);
    btnControlZY = makeControlButton(QStringLiteral("ZY"), CPanel, FControlGroup, 300, 32);
    btnControlX = makeControlButton(QStringLiteral("X"), CPanel, FControlGroup, 204, 60);
    btnControlY = makeControlButton(QStringLiteral("Y"), CPanel, FControlGroup, 252, 60);
    btnControlZ = makeControlButton(QStringLiteral("Z"), CPanel, FControlGroup, 300, 60);
    btnControlXY->setChecked(true);

    checkBoxShowFrame = new QCheckBox(tr("Show frame"), CPanel);
    checkBoxShowFrame->setObjectName(QStringLiteral("checkBoxShowFrame"));
    checkBoxShowFrame->setGeometry(372, 4, 160, 20);
    OkBtn = new QPushButton(tr("OK"), CPanel);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setGeometry(372, 80, 78, 26);
    OkBtn->setDefault(true);
    Button1 = new QPushButton(tr("Cancel"), CPanel);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(456, 80, 78, 26);

    connect(OkBtn, &QPushButton::clicked, this, [this] { setModalResult(mrOk); });
    connect(Button1, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });
    connect(checkBoxShowFrame, &QCheckBox::toggled, this, [this] { checkBoxShowFrameClick(); });
    for (QLineEdit *edit : {editPosX, editPosY, editPosZ, editRotationX, editRotationY, editRotationZ}) {
        // textChanged also fires for text set by the program, so code that writes several edits at
        // once has to suppress it, as PaintBoxMouseMove does.
        connect(edit, &QLineEdit::textChanged, this, [this] { editChanged(); });
        connect(edit, &QLineEdit::returnPressed, this, [this] { editChanged(); });
        // Lets eventFilter see when an edit gets the focus.
        edit->installEventFilter(this);
    }

    // Must be drawPreview and not renderPreview: the latter calls update, so each paint would ask
    // for the next one without end.
    PaintBox->onPaint = [this] { drawPreview(); };
    PaintBox->onMouseDown = [this](QMouseEvent *event) {
        const QPoint p = event->position().toPoint();
        PaintBoxMouseDown(event->button(), p.x(), p.y());
    };
    PaintBox->onMouseMove = [this](QMouseEvent *event) {
        const QPoint p = event->position().toPoint();
        PaintBoxMouseMove(event->buttons(), p.x(), p.y());
    };
}

// Defined here because FScreenBitmap is a unique_ptr to a type the header only declares; deleting
// it needs the full class.
TDlgRotationPosition::~TDlgRotationPosition() = default;

void TDlgRotationPosition::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored; they must not run the set-up again.
    if (!event->spontaneous())
        FormShow();
}

void TDlgRotationPosition::keyPressEvent(QKeyEvent *event)
{
    // F1 falls through to the base class when no help was shown.
    if (event->key() == Qt::Key_F1 && showHelpContext(helpContext))
        return;
    TBaseForm::keyPressEvent(event);
}

bool TDlgRotationPosition::eventFilter(QObject *watched, QEvent *event)
{
    // Focusing an edit selects the matching radio button, so the next drag changes the group the
    // user was just typing in. The event itself is passed on, so the edit still gets its focus.
    if (event->type() == QEvent::FocusIn) {
        if (watched == editPosX || watched == editPosY || watched == editPosZ)
            PosCheck->setChecked(true);
        else if (watched == editRotationX || watched == editRotationY || watched == editRotationZ)
            RotCheck->setChecked(true);
    }
    return TBaseForm::eventFilter(watched, event);
}

void TDlgRotationPosition::FormShow()
{
    TProject *project = frameworkProject();
    // Set without the toggled reaction, because that would draw before the layout below. The frame
    // picture takes the paint box's size when it is first made and is then kept, so it should not
    // be made before the box has its final size.
    setCheckBoxWithoutEvent(checkBoxShowFrame, appPresets.showFrameIn3dAnimationCreator);
    if (!project || project->getFrameCount() < FrameNr) {
        // Through the box's own reaction, so that the preset is switched off as well.
        checkBoxShowFrame->setChecked(false);
        // If the box was already unchecked, setChecked above fires nothing, but then the preset is
        // off anyway.
        checkBoxShowFrame->setEnabled(false);
    } else {
        checkBoxShowFrame->setEnabled(true);
    }
    // Has to come before the scales below, which are computed from the paint box's new size.
    layoutForProject(project);
    PaintBox->clear();

    const TBitmapBrush *brush = frameworkBrush();
    // Without a brush a quad of 1 x 1 stands in, so posing and drawing still have something to
    // work on.
    FCenteredPreviewBrushPos3d = TBrush3dPos::from(brush ? brush->width() : 1, brush ? brush->height() : 1);
    // The lower bound of 1 prevents a division by zero in the scales. Without a project the box's
    // own size is used, which makes both scales 1.
    const int32_t projectWidth = project ? std::max(project->getWidth(), 1) : PaintBox->width();
    const int32_t projectHeight = project ? std::max(project->getHeight(), 1) : PaintBox->height();
    FBrushWireFrameScaleX = double(PaintBox->width()) / projectWidth;
    FBrushWireFrameScaleY = double(PaintBox->height()) / projectHeight;
    // The edits may have been filled before showing, so the vectors are read from them first, then
    // the pose, then the picture.
    updateedits();
    calculateWireFramePosition();
    renderPreview();
}

void TDlgRotationPosition::layoutForProject(TProject *project)
{
    if (!project)
        return;
    const int32_t projectWidth = std::max(project->getWidth(), 1);
    const int32_t projectHeight = std::max(project->getHeight(), 1);
    QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // The available geometry leaves out task bars and the like; the fixed rectangle serves only
    // when no screen is known.
    const QRect workArea = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);

    int32_t clientWidth = 0;
    int32_t clientHeight = 0;
    if (workArea.width() >= projectWidth && workArea.height() >= projectHeight + oPanelHeight + 48) {
        // The project fits: shown 1:1, centred in the panel above the controls.
        clientWidth = std::max(designWidth + 6, projectWidth + 16);
        // A project of 320 x 200 gives a client area of 627 x 352 and puts the paint box at (153,
        // 16).
        clientHeight = projectHeight + oPanelHeight + 32;
        setFixedSize(clientWidth, clientHeight);
        ppanel->setGeometry(0, 0, clientWidth, clientHeight - oPanelHeight);
        PaintBox->setGeometry((clientWidth - projectWidth) / 2, (ppanel->height() - projectHeight) / 2, projectWidth,
                              projectHeight);
    } else {
        // Too large: the window fills the work area in the project's aspect ratio.
        const double ratio = double(projectWidth) / projectHeight;
        int32_t left = workArea.left();
        int32_t top = workArea.top();
        // Tests whether the full work-area width leaves enough height. For a 1920 x 1080 project
        // on a 1920 x 1040 work area, 1920 / ratio is 1080, which is too high, so the height stays
        // 1040, the width becomes 1848 and left moves by 36.
        if (workArea.height() >= workArea.width() / ratio) {
            clientWidth = workArea.width();
            clientHeight = int32_t(std::trunc(workArea.width() / ratio));
            top += (workArea.height() - clientHeight) / 2;
        } else {
            clientHeight = workArea.height();
            clientWidth = int32_t(std::trunc(ratio * workArea.height()));
            left += (workArea.width() - clientWidth) / 2;
        }
        // The controls need their minimum size even for very narrow or very flat projects, so the
        // aspect ratio gives way here.
        clientWidth = std::max(clientWidth, designWidth);
        clientHeight = std::max(clientHeight, oPanelHeight + 16);
        setFixedSize(clientWidth, clientHeight);
        move(left, top);
        ppanel->setGeometry(0, 0, clientWidth, clientHeight - oPanelHeight);
        // The box loses the control strip's height, so horizontal and vertical scale can differ;
        // this is why two are kept. In the example above they are 1848 / 1920 and 920 / 1080.
        PaintBox->setGeometry(ppanel->rect());
    }
    // Common to both branches: the control strip goes to the bottom, with its fixed-width inner
    // panel centred.
    OPanel->setGeometry(0, clientHeight - oPanelHeight, clientWidth, oPanelHeight);
    CPanel->move((clientWidth - CPanel->width()) / 2, 0);
}

void TDlgRotationPosition::updateedits()
{
    // Both vectors are replaced as a whole, so a cleared or half-typed edit counts as 0 at once,
    // while the user is still typing.
    FDeltaPosition3d = TPoint3::fromValues(parse3dEditValue(editPosX->text()), parse3dEditValue(editPosY->text()),
                                           parse3dEditValue(editPosZ->text()));
    FDeltaRotation3d =
        TPoint3::fromValues(parse3dEditValue(editRotationX->text()), parse3dEditValue(editRotationY->text()),
                            parse3dEditValue(editRotationZ->text()));
}

void TDlgRotationPosition::calculateWireFramePosition()
{
    // Starts from the untouched centred quad each time; posing the previous result again would add
    // up the rotations and offsets.
    FFinalBrushPosition3d = FCenteredPreviewBrushPos3d;
    FFinalBrushPosition3d.pose(brushHandle3d, FDeltaRotation3d, FDeltaPosition3d);
}

void TDlgRotationPosition::makeFramePicture(TProject &project)
{
    const int32_t projectWidth = project.getWidth();
    const int32_t projectHeight = project.getHeight();
    TBaseBitmap framePicture;
    // On failure FScreenBitmap stays null, so drawPreview falls back to black and tries again at
    // the next draw.
    if (!framePicture.resize(projectWidth, projectHeight, true))
        return;
    framePicture.fill(TPixel::fromDword(0xFFFFFFFF));
    TLayerRenderer renderer(project);
    renderer.setRenderElements(TLayerRenderElements{lrePixels, lreEffects});
    renderer.setFrameIndex(project.getActiveFrameIndex());
    renderer.render(framePicture, project.getSizeAsRectangle(), 0, 0);

    auto screenBitmap = std::make_unique<TScreenBitmap>();
    // Colour words carry no alpha; the checkerboard is opaque.
    screenBitmap->setTransparencyColor1(
        TPixel::fromDword(TColorProcessing::BGRToRGB(preferences.transparencyPatternColor1) | 0xFF000000u));
    screenBitmap->setTransparencyColor2(
        TPixel::fromDword(TColorProcessing::BGRToRGB(preferences.transparencyPatternColor2) | 0xFF000000u));
    const int32_t boxWidth = PaintBox->width();
    const int32_t boxHeight = PaintBox->height();
    if (!screenBitmap->resize(boxWidth, boxHeight, true) && screenBitmap->getWidth() != boxWidth)
        return;
    screenBitmap->fill(TPixel::fromDword(0xFFFFFFFF));
    // These factors equal the wire-frame scales set in FormShow, which keeps the brush outline
    // aligned with the picture beneath it.
    screenBitmap->setPixels(screenBitmap->getSizeAsRectangle(), TPoint(0, 0), framePicture, TPoint(0, 0),
                            double(boxWidth) / projectWidth, double(boxHeight) / projectHeight, rmAlignedBilinear);
    screenBitmap->applyTransparencyPattern(screenBitmap->getSizeAsRectangle(), 0, 0);
    // Stored only once finished, so drawPreview never finds a half-made picture.
    FScreenBitmap = std::move(screenBitmap);
}

void TDlgRotationPosition::renderPreview()
{
    // Draws at once so the canvas is current when this returns; the paint requested next runs
    // drawPreview again, which is harmless because it redraws everything.
    drawPreview();
    PaintBox->update();
}

void TDlgRotationPosition::drawPreview()
{
    QImage &box = PaintBox->canvas();
    TProject *project = frameworkProject();
    bool background = false;
    // Reads the preset, not the check box, so the preset has to be up to date before any drawing.
    if (appPresets.showFrameIn3dAnimationCreator && project) {
        if (!FScreenBitmap)
            makeFramePicture(*project);
        if (FScreenBitmap) {
            // This painter must end with the block: Qt allows one active painter per image, and
            // drawBrushWireFrame opens its own on the same box.
            QPainter painter(&box);
            FScreenBitmap->copyToDc(painter, 0, 0, 0, 0, FScreenBitmap->getWidth(), FScreenBitmap->getHeight());
            background = true;
        }
    }
    if (!background)
        box.fill(Qt::black);
    drawBrushWireFrame(box, FFinalBrushPosition3d, FBrushWireFrameScaleX, FBrushWireFrameScaleY);
}

void TDlgRotationPosition::checkBoxShowFrameClick()
{
    // The preset goes first because drawPreview decides by it.
    appPresets.showFrameIn3dAnimationCreator = checkBoxShowFrame->isChecked();
    renderPreview();
}

void TDlgRotationPosition::editChanged()
{
    updateedits();
    calculateWireFramePosition();
    renderPreview();
}

void TDlgRotationPosition::PaintBoxMouseDown(Qt::MouseButton button, int32_t x, int32_t y)
{
    if (button != Qt::LeftButton)
        return;
    // Keeps the mouse point and both vectors as they were at the press. Each move is computed from
    // these, so rounding does not build up and returning to the start point restores the start
    // values.
    FMouseDragStart = TPoint(x, y);
    FPositionDragStartValue = FDeltaPosition3d;
    FRotationDragStartValue = FDeltaRotation3d;
}

void TDlgRotationPosition::PaintBoxMouseMove(Qt::MouseButtons buttons, int32_t x, int32_t y)
{
    // Move events report the held buttons, not a single pressed one, hence the mask test.
    if (!(buttons & Qt::LeftButton))
        return;
    // Converts box pixels to whole project units, dropping the fraction towards zero. A drag of 7
    // pixels gives 14 units at scale 0.5 and 3 units at scale 2.
    const double dx = std::trunc((x - FMouseDragStart.x) / FBrushWireFrameScaleX);
    const double dy = std::trunc((y - FMouseDragStart.y) / FBrushWireFrameScaleY);
    TPoint3 position = FPositionDragStartValue;
    TPoint3 rotation = FRotationDragStartValue;
    const TPoint3 &p0 = FPositionDragStartValue;
    const TPoint3 &r0 = FRotationDragStartValue;
    // Screen y grows downwards, the 3-D y upwards; depth moves five times faster than the mouse.
    if (PosCheck->isChecked()) {
        if (btnControlXY->isChecked()) {
            position.x = p0.x + dx;
            position.y = p0.y - dy;
        } else if (btnControlXZ->isChecked()) {
            position.x = p0.x + dx;
            // Dragging up by 10 units makes dy -10, so z grows by 50.
            position.z = p0.z - 5 * dy;
        } else if (btnControlZY->isChecked()) {
            position.z = p0.z + dx;
            position.y = p0.y - 5 * dy;
        } else if (btnControlX->isChecked()) {
            position.x = p0.x + dx;
        } else if (btnControlY->isChecked()) {
            position.y = p0.y - dy;
        } else if (btnControlZ->isChecked()) {
            position.z = p0.z + 5 * dx;
        }
    } else if (RotCheck->isChecked()) {
        if (btnControlXY->isChecked()) {
            // A vertical drag turns about x and a horizontal one about y; dragging up by 10 units
            // adds 10 to the x rotation.
            rotation.x = r0.x - dy;
            rotation.y = r0.y + dx;
        } else if (btnControlXZ->isChecked()) {
            rotation.x = r0.x - dy;
            rotation.z = r0.z + dx;
        } else if (btnControlZY->isChecked()) {
            rotation.z = r0.z + dy;
            rotation.y = r0.y + dx;
        } else if (btnControlX->isChecked()) {
            rotation.x = r0.x - dy;
        } else if (btnControlY->isChecked()) {
            rotation.y = r0.y + dx;
        } else if (btnControlZ->isChecked()) {
            rotation.z = r0.z + dx;
        }
    }
    FDeltaPosition3d = position;
    FDeltaRotation3d = rotation;
    // Written without events: otherwise the first edit would trigger updateedits while the other
    // five still hold old texts, and the new vectors would be overwritten with those.
    set3dEditText(editPosX, format3dEditValue(position.x), false);
    set3dEditText(editPosY, format3dEditValue(position.y), false);
    set3dEditText(editPosZ, format3dEditValue(position.z), false);
    set3dEditText(editRotationX, format3dEditValue(rotation.x), false);
    set3dEditText(editRotationY, format3dEditValue(rotation.y), false);
    set3dEditText(editRotationZ, format3dEditValue(rotation.z), false);
    // Needed here because the silent writes above do not run editChanged.
    calculateWireFramePosition();
    renderPreview();
}
