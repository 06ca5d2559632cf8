/*
 * Runs the modal dialog that edits one key frame of a project's timeline and hooks it, together
 * with the audio-track dialog, into the timeline. The caller sets project and frameIndex before
 * exec(); showing the dialog then finds or creates the key frame and fills the controls from it.
 * The controls work on copies: the key frame itself is written in OKBtnClick(). Closing with
 * another result than OK is cleaned up in done(), which relies on what FormShow() noted about the
 * key frame being new.
 */
#include "commands/ui/DlgEditKeyFrame.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

#include "core/DialogService.h"
#include "canvas/ui/FrameTimeLine.h"
#include "commands/ui/DlgEditAudioFile.h"
#include "commands/ui/EffectRendererOptions.h"
#include "project/Project.h"
#include "project/TimeLine.h"

namespace {

// Key frames keep red in the low byte; the swatch and the colour chooser use 0x00RRGGBB.
uint32_t swapRedBlue(uint32_t color)
{
    // 0x123456 becomes 0x563412. The swap is its own inverse, so this one function converts in
    // both directions; bits above the lower 24 are dropped.
    return ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
}

} // namespace

TDlgEditKeyFrame::TDlgEditKeyFrame(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgEditKeyFrame"));
    setBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("Key frame"));

    auto *labelCaption = new QLabel(QStringLiteral("Title:"), this);
    editCaption = new QLineEdit(this);
    editCaption->setObjectName(QStringLiteral("editCaption"));
    editCaption->setMaxLength(100);
    editCaption->setMinimumWidth(220);
    labelCaption->setBuddy(editCaption);
    auto *labelColor = new QLabel(QStringLiteral("Colour:"), this);
    shapeColor = new TColorSwatch(this);
    shapeColor->setObjectName(QStringLiteral("shapeColor"));
    shapeColor->setFixedSize(40, 20);
    connect(shapeColor, &TColorSwatch::clicked, this, &TDlgEditKeyFrame::shapeColorMouseUp);
    auto *labelFrame = new QLabel(QStringLiteral("Frame:"), this);
    spinEditFrameNumber = new QSpinBox(this);
    spinEditFrameNumber->setObjectName(QStringLiteral("spinEditFrameNumber"));
    // Frame numbers count from 1. The upper end is provisional: FormShow() replaces it with the
    // project's frame count.
    spinEditFrameNumber->setRange(1, 9999);
    labelFrame->setBuddy(spinEditFrameNumber);
    checkBoxMainKeyFrame = new QCheckBox(QStringLiteral("Main key frame"), this);
    checkBoxMainKeyFrame->setObjectName(QStringLiteral("checkBoxMainKeyFrame"));
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &TDlgEditKeyFrame::OKBtnClick);
    BtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    connect(BtnCancel, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });

    auto *grid = new QGridLayout;
    grid->addWidget(labelCaption, 0, 0);
    grid->addWidget(editCaption, 0, 1);
    grid->addWidget(labelColor, 1, 0);
    grid->addWidget(shapeColor, 1, 1, Qt::AlignLeft);
    grid->addWidget(labelFrame, 2, 0);
    grid->addWidget(spinEditFrameNumber, 2, 1, Qt::AlignLeft);
    grid->addWidget(checkBoxMainKeyFrame, 3, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(BtnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    // Ties the dialog to the size its layout asks for, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

TDlgEditKeyFrame::~TDlgEditKeyFrame() = default;

void TDlgEditKeyFrame::setColor(uint32_t color)
{
    FColor = color & 0xFFFFFF;
    const uint32_t rgb = swapRedBlue(FColor);
    // Six digits padded with zeros keep the style sheet's colour valid: a pure blue of 0x0000FF is
    // written as 0000ff, not as ff.
    shapeColor->setStyleSheet(QStringLiteral("background-color: #%1; border: 1px solid black;")
                                  .arg(rgb, 6, 16, QLatin1Char('0')));
}

void TDlgEditKeyFrame::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // Spontaneous show events come from the window system, such as when a minimised window
    // returns. Filling the controls again then would discard what was typed, and a key frame made
    // for this dialog would no longer count as new.
    if (!event->spontaneous())
        FormShow();
}

void TDlgEditKeyFrame::FormShow()
{
    TTimeLine *timeLine = project ? project->timeLine() : nullptr;
    if (!timeLine) {
        OKBtn->setEnabled(false);
        return;
    }
    // Asked without creating first: after the creating call below nobody could tell whether the
    // key frame had been there before.
    keyFrameIsNew = timeLine->getKeyFrame(frameIndex, false) == nullptr;
    keyFrame = timeLine->getKeyFrame(frameIndex, true);
    if (!keyFrame) {
        // A frame outside the animation has no key frame to edit.
        keyFrameIsNew = false;
        OKBtn->setEnabled(false);
        return;
    }
    editCaption->setText(keyFrame->title);
    setColor(keyFrame->color);
    // The maximum is set before the value, since a spin box clamps a value to its current range.
    // With 12 frames the field takes 1 to 12; with none it still has the valid range 1 to 1.
    spinEditFrameNumber->setMaximum(std::max(project->getFrameCount(), 1));
    spinEditFrameNumber->setValue(frameIndex);
    checkBoxMainKeyFrame->setChecked(keyFrame->isMain);
    editCaption->setFocus();
    editCaption->selectAll();
}

void TDlgEditKeyFrame::shapeColorMouseUp()
{
    const TLayerColorChooser &chooser = layerColorChooser();
    if (!chooser)
        return;
    // The chooser works on a copy in 0x00RRGGBB, so a declined choice leaves FColor alone. An
    // accepted one changes the swatch; the key frame gets it with OK.
    uint32_t rgb = swapRedBlue(FColor);
    if (chooser(this, rgb, QStringLiteral("colorEdit.picks.keyFrames")))
        setColor(swapRedBlue(rgb));
}

void TDlgEditKeyFrame::OKBtnClick()
{
    TTimeLine *timeLine = project ? project->timeLine() : nullptr;
    if (!timeLine || !keyFrame)
        return;
    // Takes over digits that are typed but not yet committed, as when Enter confirms the dialog
    // while the cursor is still in the frame field.
    spinEditFrameNumber->interpretText();
    const int32_t position = std::clamp(spinEditFrameNumber->value(), 1, std::max(project->getFrameCount(), 1));
    // Compared before the assignments below, which would make both sides equal. A new key frame
    // counts as a change even if nothing was edited.
    bool changed = keyFrameIsNew || keyFrame->title != editCaption->text() || keyFrame->color != FColor;
    keyFrame->title = editCaption->text();
    keyFrame->color = FColor;
    if (position != frameIndex && timeLine->getKeyFramePosition(keyFrame) >= 0) {
        timeLine->moveKeyFrame(keyFrame, position);
        changed = true;
    }
    // The timeline is asked only when the check box differs from the key frame's flag, so
    // confirming without a change does not mark the project as unsaved.
    if (checkBoxMainKeyFrame->isChecked() && !keyFrame->isMain) {
        timeLine->setMainKeyFrame(keyFrame);
        changed = true;
    } else if (!checkBoxMainKeyFrame->isChecked() && keyFrame->isMain) {
        timeLine->setMainKeyFrame(nullptr);
        changed = true;
    }
    // Key frames are saved with the project.
    if (changed)
        project->setUnsavedChanges(true);
    setModalResult(mrOk);
}

void TDlgEditKeyFrame::done(int r)
{
    // A key frame made only for this dialog goes again unless the dialog was confirmed.
    if (r != mrOk && keyFrameIsNew && keyFrame && project && project->timeLine())
        project->timeLine()->removeKeyFrame(keyFrame);
    // Pointer and flag are cleared together, so that a second call finds nothing left to remove.
    if (r != mrOk && keyFrameIsNew) {
        keyFrame = nullptr;
        keyFrameIsNew = false;
    }
    TBaseForm::done(r);
}

void TDlgEditKeyFrame::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Without an editable key frame OK is disabled; Enter is then swallowed instead of being
        // passed on.
        if (OKBtn->isEnabled())
            OKBtn->click();
        return;
    }
    TBaseForm::keyPressEvent(event);
}

bool editKeyFrameOfActiveFrame(QWidget *owner, TProject &project)
{
    TDlgEditKeyFrame dialog(owner);
    // Both must be set before exec(), because the show event inside it reads them.
    dialog.project = &project;
    dialog.frameIndex = project.getActiveFrameIndex();
    return dialog.exec() == mrOk;
}

void registerTimeLineDialogs()
{
    TFrameTimeLineDialogHooks hooks;
    hooks.editKeyFrame = [](QWidget *owner, TProject &project) { editKeyFrameOfActiveFrame(owner, project); };
    hooks.editAudio = [](QWidget *owner, TProject &project) { editAudioTrack(owner, project); };
    registerFrameTimeLineDialogHooks(std::move(hooks));
}

void unregisterTimeLineDialogs()
{
    registerFrameTimeLineDialogHooks({});
}
