/*
 * Two modal dialogs ask for the grid of a sprite sheet: one takes the number of rows for a known
 * number of frames, the other divides a sheet of known size into frames. The show functions copy a
 * request into the dialog's fields, run it and copy the answer back only after OK. Each dialog
 * reads those fields when it is shown, so they must be set between construction and exec. The
 * registration functions at the end hand the show functions to the sprite-sheet code and the
 * project commands, which reach the dialogs through them.
 */
#include "fileio/ui/DlgAnimStrip.h"

#include "core/ui/ReadableColors.h"

#include "commands/ProjectCommands.h"
#include "core/DialogService.h"
#include "core/TextTable.h"
#include "core/ui/UiUtils.h"
#include "fileio/SpriteSheet.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

QSpinBox *makeSpinEdit(QWidget *parent, const char *name)
{
    auto *spin = new QSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    // The lower limit of 1 keeps zero out of the divisions the slots make with these values. The
    // value is set here, before a caller connects valueChanged, so no slot runs while its dialog
    // is half built.
    spin->setRange(1, 16384);
    spin->setValue(1);
    spin->setMinimumWidth(80);
    return spin;
}

QLabel *makeLabel(QWidget *parent, const char *name, const QString &caption)
{
    auto *label = new QLabel(caption, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QFrame *makeBevel(QWidget *parent)
{
    auto *bevel = new QFrame(parent);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameShape(QFrame::StyledPanel);
    bevel->setFrameShadow(QFrame::Sunken);
    return bevel;
}

QHBoxLayout *buttonRow(QPushButton *ok, QPushButton *cancel)
{
    // The row starts without a parent; the addLayout call of the dialog's constructor takes it
    // over. The stretch in front pushes both buttons to the end of the row.
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

void showError(const QString &key)
{
    messageDlg(getTextValue(key), mtError, TMsgDlgButtons{mbOK});
}

// Runs the rows dialog modally and returns its modal result. After Cancel the request is as it
// was.
int32_t showLayoutDialog(TAnimStripLayoutRequest &request)
{
    TDlgAnimStripLayout dialog(applicationMainForm());
    dialog.frameRows = request.frameRows;
    dialog.frameCount = request.frameCount;
    const int32_t result = dialog.exec();
    if (result == mrOk)
        request.frameRows = dialog.frameRows;
    return result;
}

// The sheet size goes in and the frame size comes out. The frame fields of the request change only
// on OK, when the dialog has checked that the frames fill the sheet.
int32_t showSizeDialog(TAnimStripSizeRequest &request)
{
    TDlgAnimStripSize dialog(applicationMainForm());
    dialog.animStripWidth = request.animStripWidth;
    dialog.animStripHeight = request.animStripHeight;
    const int32_t result = dialog.exec();
    if (result == mrOk) {
        request.frameWidth = dialog.frameWidth;
        request.frameHeight = dialog.frameHeight;
    }
    return result;
}

// Adapts the project command's request type to showLayoutDialog. The rows can be copied back
// without looking at the result, because after Cancel the layout still holds the value it was
// given.
int32_t showCommandLayoutDialog(TAnimStripLayoutDialogRequest &request)
{
    TAnimStripLayoutRequest layout;
    layout.frameCount = request.frameCount;
    layout.frameRows = request.frameRows;
    const int32_t result = showLayoutDialog(layout);
    request.frameRows = layout.frameRows;
    return result;
}

} // namespace

// --- TDlgAnimStripLayout --------------------------------------------------------------------------

TDlgAnimStripLayout::TDlgAnimStripLayout(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgAnimStripLayout"));
    setBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("Sprite sheet layout"));

    Bevel1 = makeBevel(this);
    Label1 = makeLabel(Bevel1, "Label1", QStringLiteral("Number of frame rows in the sprite-sheet image:"));
    Label1->setWordWrap(true);
    Label2 = makeLabel(Bevel1, "Label2", QStringLiteral("Rows:"));
    Label4 = makeLabel(Bevel1, "Label4", QStringLiteral("Frame layout (columns x rows):"));
    LabelAnimStripLayout = makeLabel(Bevel1, "LabelAnimStripLayout", QString());
    SpinEditRows = makeSpinEdit(Bevel1, "SpinEditRows");
    // Connected after the label exists, since the slot writes to it.
    connect(SpinEditRows, &QSpinBox::valueChanged, this, &TDlgAnimStripLayout::SpinEditRowsChange);

    auto *grid = new QGridLayout(Bevel1);
    grid->addWidget(Label1, 0, 0, 1, 2);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(SpinEditRows, 1, 1);
    grid->addWidget(Label4, 2, 0);
    grid->addWidget(LabelAnimStripLayout, 2, 1);

    OkBtn = new QPushButton(QStringLiteral("OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setDefault(true);
    // OK goes through the slot, which may refuse and leave the dialog open, while Cancel ends the
    // dialog directly.
    connect(OkBtn, &QPushButton::clicked, this, &TDlgAnimStripLayout::OkBtnClick);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    connect(Button2, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Bevel1);
    layout->addLayout(buttonRow(OkBtn, Button2));
    SpinEditRows->setFocus();
}

void TDlgAnimStripLayout::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    FormShow();
}

void TDlgAnimStripLayout::FormShow()
{
    SpinEditRows->setValue(1);
    // Called directly because setValue(1) emits nothing when the value is already 1, and because
    // frameCount arrives only after construction; without it the label would stay empty on first
    // show.
    SpinEditRowsChange();
    SpinEditRows->setFocus();
}

// Shows the columns rounded up, so a partly filled last row still counts. With 10 frames in 4
// rows, (4 + 10 - 1) / 4 gives 3 columns and the label reads "3 x 4" in the bad colour, as 10 % 4
// leaves 2; 12 frames give the same text in the good colour.
void TDlgAnimStripLayout::SpinEditRowsChange()
{
    // The spin box starts at 1 already; the floor keeps the divisor above zero even if that range
    // changes.
    const int32_t rows = std::max(SpinEditRows->value(), 1);
    const int32_t columns = (rows + frameCount - 1) / rows;
    LabelAnimStripLayout->setText(QString::number(columns) + QStringLiteral(" x ") + QString::number(rows));
    const bool whole = frameCount % rows == 0;
    setSignalTextColor(LabelAnimStripLayout, whole ? tsGood : tsBad);
}

void TDlgAnimStripLayout::OkBtnClick()
{
    const int32_t rows = std::max(SpinEditRows->value(), 1);
    // Repeats the test behind the label's colour. A refusal returns without a modal result, so the
    // dialog stays open and the rows can be corrected.
    if (frameCount % rows != 0) {
        showError(QStringLiteral("STRING_CONST.general.error.animStripRowsDontMatch"));
        return;
    }
    frameRows = rows;
    setModalResult(mrOk);
}

// --- TDlgAnimStripSize ----------------------------------------------------------------------------

TDlgAnimStripSize::TDlgAnimStripSize(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgAnimStripSize"));
    setBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("Sprite sheet"));

    Bevel1 = makeBevel(this);
    Label1 = makeLabel(Bevel1, "Label1",
                       QStringLiteral("No sprite-sheet details were found for this image. Give the number of "
                                      "columns and rows, or the size of one frame."));
    Label1->setWordWrap(true);
    // A wrapped text needs a width to take its full height; at any greater width it needs fewer
    // lines, so the height at the least width is always enough.
    Label1->setMinimumWidth(380);
    Label1->setMinimumHeight(Label1->heightForWidth(380));
    Label2 = makeLabel(Bevel1, "Label2", QStringLiteral("Columns:"));
    Label3 = makeLabel(Bevel1, "Label3", QStringLiteral("Rows:"));
    Label7 = makeLabel(Bevel1, "Label7", QStringLiteral("Frame width:"));
    Label8 = makeLabel(Bevel1, "Label8", QStringLiteral("Frame height:"));
    Label4 = makeLabel(Bevel1, "Label4", QStringLiteral("Sheet size:"));
    Label5 = makeLabel(Bevel1, "Label5", QStringLiteral("Number of frames:"));
    LabelAnimStripSize = makeLabel(Bevel1, "LabelAnimStripSize", QString());
    lblNumFrames = makeLabel(Bevel1, "lblNumFrames", QString());
    labelError = makeLabel(Bevel1, "labelError",
                           QStringLiteral("The sheet cannot be divided into frames of this definition."));
    setSignalTextColor(labelError, tsBad);
    labelError->setWordWrap(true);
    // Hidden until check() finds a grid that does not fit.
    labelError->setVisible(false);
    SpinEditColumns = makeSpinEdit(Bevel1, "SpinEditColumns");
    SpinEditRows = makeSpinEdit(Bevel1, "SpinEditRows");
    SpinEditFrameWidth = makeSpinEdit(Bevel1, "SpinEditFrameWidth");
    SpinEditFrameHeight = makeSpinEdit(Bevel1, "SpinEditFrameHeight");
    // Columns and rows share one slot and the two frame sizes the other, so an edit on one side
    // recomputes both values of the opposite side.
    connect(SpinEditColumns, &QSpinBox::valueChanged, this, &TDlgAnimStripSize::SpinEditColumnsChange);
    connect(SpinEditRows, &QSpinBox::valueChanged, this, &TDlgAnimStripSize::SpinEditColumnsChange);
    connect(SpinEditFrameWidth, &QSpinBox::valueChanged, this, &TDlgAnimStripSize::SpinEditFrameWidthChange);
    connect(SpinEditFrameHeight, &QSpinBox::valueChanged, this, &TDlgAnimStripSize::SpinEditFrameWidthChange);

    auto *grid = new QGridLayout(Bevel1);
    grid->addWidget(Label1, 0, 0, 1, 4);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(SpinEditColumns, 1, 1);
    grid->addWidget(Label7, 1, 2);
    grid->addWidget(SpinEditFrameWidth, 1, 3);
    grid->addWidget(Label3, 2, 0);
    grid->addWidget(SpinEditRows, 2, 1);
    grid->addWidget(Label8, 2, 2);
    grid->addWidget(SpinEditFrameHeight, 2, 3);
    grid->addWidget(Label4, 3, 0);
    grid->addWidget(LabelAnimStripSize, 3, 1);
    grid->addWidget(Label5, 3, 2);
    grid->addWidget(lblNumFrames, 3, 3);
    grid->addWidget(labelError, 4, 0, 1, 4);

    OkBtn = new QPushButton(QStringLiteral("OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setDefault(true);
    connect(OkBtn, &QPushButton::clicked, this, &TDlgAnimStripSize::OkBtnClick);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    connect(Button2, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });

    auto *layout = new QVBoxLayout(this);
    // Lets the window's least size follow the layout: labelError takes no room while hidden, and
    // the window must grow when it appears.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    layout->addWidget(Bevel1);
    layout->addLayout(buttonRow(OkBtn, Button2));
}

void TDlgAnimStripSize::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    FormShow();
}

void TDlgAnimStripSize::FormShow()
{
    LabelAnimStripSize->setText(QString::number(animStripWidth) + QStringLiteral("x") +
                                QString::number(animStripHeight));
    // Both are set silently so that the single call below works on the complete pair. The dialog
    // thus opens with one frame as large as the sheet.
    setSpinEditWithoutEvent(SpinEditColumns, 1);
    setSpinEditWithoutEvent(SpinEditRows, 1);
    SpinEditColumnsChange();
}

void TDlgAnimStripSize::SpinEditColumnsChange()
{
    // Set without events, as otherwise the frame-size slot would answer and overwrite the user's
    // entry: on a sheet 100 wide, 30 columns give a frame width of 3, which would turn the columns
    // into 100 / 3 = 33.
    setSpinEditWithoutEvent(SpinEditFrameWidth, animStripWidth / std::max(SpinEditColumns->value(), 1));
    setSpinEditWithoutEvent(SpinEditFrameHeight, animStripHeight / std::max(SpinEditRows->value(), 1));
    check();
}

// The opposite direction: a frame width of 32 on a sheet 128 wide gives 4 columns. The division
// drops any remainder, which check() then finds.
void TDlgAnimStripSize::SpinEditFrameWidthChange()
{
    setSpinEditWithoutEvent(SpinEditColumns, animStripWidth / std::max(SpinEditFrameWidth->value(), 1));
    setSpinEditWithoutEvent(SpinEditRows, animStripHeight / std::max(SpinEditFrameHeight->value(), 1));
    check();
}

// Decides whether the four values describe one exact grid, and keeps the answer in FInvalid for
// OkBtnClick. Both change slots end here, so the answer belongs to the values on display.
void TDlgAnimStripSize::check()
{
    const int32_t columns = SpinEditColumns->value();
    const int32_t rows = SpinEditRows->value();
    // The tests for zero come first to guard the modulo. The products are needed besides the
    // remainders: a frame width of 30 on a sheet 64 wide gives 2 columns, and 64 % 2 is 0, but 30
    // * 2 is only 60. They also catch a frame size beyond the spin box's limit: one column of a
    // sheet 20000 wide does not fit into 16384.
    const bool valid = columns > 0 && rows > 0 && animStripWidth % columns == 0 && animStripHeight % rows == 0 &&
                       SpinEditFrameWidth->value() * columns == animStripWidth &&
                       SpinEditFrameHeight->value() * rows == animStripHeight;
    // A valid grid shows its frame count, 4 columns by 2 rows giving 8; otherwise a text from the
    // table takes its place.
    lblNumFrames->setText(valid ? QString::number(columns * rows) : getTextValue(QStringLiteral("STRING_CONST.102d")));
    labelError->setVisible(valid ? false : true);
    FInvalid = !valid;
}

void TDlgAnimStripSize::OkBtnClick()
{
    if (FInvalid) {
        showError(QStringLiteral("STRING_CONST.DlgAnimStripSize.error.sizeMismatch"));
        return;
    }
    // Reached only with a valid grid, so the frame size handed out divides the sheet without a
    // rest.
    frameWidth = SpinEditFrameWidth->value();
    frameHeight = SpinEditFrameHeight->value();
    setModalResult(mrOk);
}

// --- registration ---------------------------------------------------------------------------------

void registerAnimStripDialogs()
{
    TSpriteSheetDialogs dialogs;
    dialogs.showAnimStripLayout = showLayoutDialog;
    dialogs.showAnimStripSize = showSizeDialog;
    registerSpriteSheetDialogs(std::move(dialogs));
    // Starts from a copy of the current hooks and changes one, so the hooks set by others are
    // handed back as they were.
    TProjectCommandHooks hooks = projectCommandHooks();
    hooks.showAnimStripLayoutDialog = showCommandLayoutDialog;
    registerProjectCommandHooks(std::move(hooks));
}

void unregisterAnimStripDialogs()
{
    // An empty set takes the place of both sprite-sheet dialogs; the command hook is then cleared
    // on its own, again keeping the other hooks.
    registerSpriteSheetDialogs({});
    TProjectCommandHooks hooks = projectCommandHooks();
    hooks.showAnimStripLayoutDialog = nullptr;
    registerProjectCommandHooks(std::move(hooks));
}
