/*
 * Shows a modal form for a project's audio settings and writes them back only on OK. The caller
 * sets the borrowed project before the dialog is executed, because the first show event copies the
 * time line's audio settings into the controls. From then on the file and frame buttons change
 * only the controls. OK reads the controls, limits the start frame to the project's frames, stores
 * the values in the time line and marks the project as changed if one of them differs. Cancel
 * leaves the project untouched.
 */
#include "commands/ui/DlgEditAudioFile.h"

#include <QCheckBox>
#include <QFileInfo>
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
#include "project/Project.h"
#include "project/TimeLine.h"

TDlgEditAudioFile::TDlgEditAudioFile(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgEditAudioFile"));
    setBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("Audio track"));

    auto *labelFile = new QLabel(QStringLiteral("Sound file:"), this);
    editFileName = new QLineEdit(this);
    editFileName->setObjectName(QStringLiteral("editFileName"));
    editFileName->setMinimumWidth(280);
    labelFile->setBuddy(editFileName);
    btnSelectFile = new QPushButton(QStringLiteral("..."), this);
    btnSelectFile->setObjectName(QStringLiteral("btnSelectFile"));
    btnSelectFile->setToolTip(QStringLiteral("Choose a sound file"));
    connect(btnSelectFile, &QPushButton::clicked, this, &TDlgEditAudioFile::btnSelectFileClick);
    auto *labelFrame = new QLabel(QStringLiteral("Starts at frame:"), this);
    spinEditFrameNumber = new QSpinBox(this);
    spinEditFrameNumber->setObjectName(QStringLiteral("spinEditFrameNumber"));
    // This range is fixed before the project is known; the real upper limit, the project's frame
    // count, is applied in OKBtnClick.
    spinEditFrameNumber->setRange(1, 9999);
    labelFrame->setBuddy(spinEditFrameNumber);
    btnCurrentFrame = new QPushButton(QStringLiteral("Current frame"), this);
    btnCurrentFrame->setObjectName(QStringLiteral("btnCurrentFrame"));
    connect(btnCurrentFrame, &QPushButton::clicked, this, &TDlgEditAudioFile::btnCurrentFrameClick);
    checkBoxMute = new QCheckBox(QStringLiteral("Mute"), this);
    checkBoxMute->setObjectName(QStringLiteral("checkBoxMute"));
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &TDlgEditAudioFile::OKBtnClick);
    BtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    connect(BtnCancel, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });

    auto *grid = new QGridLayout;
    grid->addWidget(labelFile, 0, 0);
    grid->addWidget(editFileName, 0, 1, 1, 2);
    grid->addWidget(btnSelectFile, 0, 3);
    grid->addWidget(labelFrame, 1, 0);
    grid->addWidget(spinEditFrameNumber, 1, 1);
    grid->addWidget(btnCurrentFrame, 1, 2, Qt::AlignLeft);
    grid->addWidget(checkBoxMute, 2, 1, 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(BtnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    // The layout dictates the window size, so the user cannot resize the dialog.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

TDlgEditAudioFile::~TDlgEditAudioFile() = default;

void TDlgEditAudioFile::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Loading again then would overwrite what the user has already typed.
    if (!event->spontaneous())
        FormShow();
}

void TDlgEditAudioFile::FormShow()
{
    TTimeLine *timeLine = project ? project->timeLine() : nullptr;
    // Without a project or time line there is nothing to edit: the fields stay as built and only
    // Cancel can close the form by button.
    if (!timeLine) {
        OKBtn->setEnabled(false);
        return;
    }
    const TAudioSettings &audio = timeLine->audio();
    editFileName->setText(audio.filePath);
    spinEditFrameNumber->setValue(audio.startFrame);
    checkBoxMute->setChecked(audio.mute);
}

void TDlgEditAudioFile::btnSelectFileClick()
{
    TFileDialogRequest request;
    request.title = QStringLiteral("Sound file");
    const QFileInfo current(editFileName->text().trimmed());
    // With an empty field the request keeps its own default folder and name.
    if (!editFileName->text().trimmed().isEmpty()) {
        request.folder = current.absolutePath();
        request.fileName = current.fileName();
    }
    request.filter = QStringLiteral("Wave files (*.wav)");
    request.defaultExtension = QStringLiteral("wav");
    // Only a file that exists can be played.
    while (dialogService().chooseFileName(request)) {
        // Choosing a file that does not exist opens the chooser again with that same request;
        // cancelling ends the loop and leaves the field as it was.
        if (QFileInfo(request.fileName).isFile()) {
            editFileName->setText(request.fileName);
            return;
        }
    }
}

void TDlgEditAudioFile::btnCurrentFrameClick()
{
    if (project)
        spinEditFrameNumber->setValue(project->getActiveFrameIndex());
}

void TDlgEditAudioFile::OKBtnClick()
{
    TTimeLine *timeLine = project ? project->timeLine() : nullptr;
    if (!timeLine)
        return;
    // Text typed into the spin box may not have become its value yet, so it is interpreted before
    // value() is read.
    spinEditFrameNumber->interpretText();
    TAudioSettings &audio = timeLine->audio();
    // A copy, not a reference: audio is overwritten below and the comparison needs the old values.
    const TAudioSettings before = audio;
    // With 12 frames an entry of 40 becomes 12. The inner max keeps the upper bound at 1 or more,
    // since std::clamp requires that it is not below the lower one.
    audio.startFrame = std::clamp(spinEditFrameNumber->value(), 1, std::max(project->getFrameCount(), 1));
    audio.filePath = editFileName->text().trimmed();
    audio.mute = checkBoxMute->isChecked();
    // The audio track is saved with the project.
    if (audio.filePath != before.filePath || audio.startFrame != before.startFrame || audio.mute != before.mute)
        project->setUnsavedChanges(true);
    setModalResult(mrOk);
}

void TDlgEditAudioFile::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter is consumed even while OK is disabled, so the base form never gets to act on it.
        if (OKBtn->isEnabled())
            OKBtn->click();
        return;
    }
    TBaseForm::keyPressEvent(event);
}

bool editAudioTrack(QWidget *owner, TProject &project)
{
    TDlgEditAudioFile dialog(owner);
    // Must precede exec(), whose show event reads the project.
    dialog.project = &project;
    return dialog.exec() == mrOk;
}
