/*
 * Collects the choices for writing animation frames as numbered image files. Showing the dialog
 * fills the controls from the project's export settings and asks the file accessor manager for the
 * formats that can hold an animation frame. OK then checks the format, the folder and the embedded
 * export settings frame in that order, and writes the remaining choices back only when none of
 * them refuses. The entries of Filters and of fileAccessors share one index, which is how the
 * chosen line leads to the writer that askSaveAnimationAsSingleImages returns.
 */
#include "commands/ui/DlgSaveAnimationAsSingleImages.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QValidator>
#include <QVBoxLayout>

#include "core/DialogService.h"
#include "core/Preferences.h"
#include "fileio/FileAccessorManager.h"
#include "fileio/ImageFileAccessor.h"
#include "project/Project.h"
#include "project/ProjectSettings.h"
#include "project/ui/FrameFrameExportSettings.h"

namespace {

// Keeps the start index to the characters it may hold, in upper case, whether typed or pasted.
class TStartIndexValidator : public QValidator {
public:
    using QValidator::QValidator;

    // Changes the text in place, which QValidator permits, so lower case becomes upper case while
    // typing. A single refused character makes the whole input Invalid, so pasting 12a inserts
    // nothing rather than 12.
    State validate(QString &input, int &pos) const override
    {
        (void)pos;
        for (QChar &c : input) {
            if (!TDlgSaveAnimationAsSingleImages::startIndexCharAllowed(c))
                return Invalid;
            // The upper case form can leave the permitted range: the code 255 (y with diaeresis)
            // maps to 376. Such a character is kept as it was entered.
            const QChar upper = c.toUpper();
            if (TDlgSaveAnimationAsSingleImages::startIndexCharAllowed(upper))
                c = upper;
        }
        return Acceptable;
    }
};

} // namespace

TDlgSaveAnimationAsSingleImages::TDlgSaveAnimationAsSingleImages(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgSaveAnimationAsSingleImages"));
    setBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("Save frames as single images"));

    frameExportSettings = new TFrameFrameExportSettings(this);

    panelLowerArea = new QFrame(this);
    panelLowerArea->setObjectName(QStringLiteral("panelLowerArea"));
    labelCaptionFolder = new QLabel(QStringLiteral("Folder:"), panelLowerArea);
    labelCaptionFolder->setObjectName(QStringLiteral("labelCaptionFolder"));
    DirLabel = new QLabel(panelLowerArea);
    DirLabel->setObjectName(QStringLiteral("DirLabel"));
    DirLabel->setMinimumWidth(260);
    // With the Ignored policy the length of the path has no say in the width of the label.
    // Otherwise a long folder name would widen this fixed-size dialog.
    DirLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    btnChooseFolder = new QPushButton(QStringLiteral("Choose..."), panelLowerArea);
    btnChooseFolder->setObjectName(QStringLiteral("btnChooseFolder"));
    connect(btnChooseFolder, &QPushButton::clicked, this, &TDlgSaveAnimationAsSingleImages::btnChooseFolderClick);
    auto *labelPrefix = new QLabel(QStringLiteral("File name prefix:"), panelLowerArea);
    editFileNamePrefix = new QLineEdit(panelLowerArea);
    editFileNamePrefix->setObjectName(QStringLiteral("editFileNamePrefix"));
    editFileNamePrefix->setMaxLength(255);
    labelPrefix->setBuddy(editFileNamePrefix);
    auto *labelStart = new QLabel(QStringLiteral("Start index:"), panelLowerArea);
    EditStartIndex = new QLineEdit(panelLowerArea);
    EditStartIndex->setObjectName(QStringLiteral("EditStartIndex"));
    EditStartIndex->setMaxLength(10);
    EditStartIndex->setValidator(new TStartIndexValidator(EditStartIndex));
    EditStartIndex->setToolTip(QStringLiteral("Optional; its length sets the number of digits, such as 0005"));
    labelStart->setBuddy(EditStartIndex);
    auto *labelType = new QLabel(QStringLiteral("File type:"), panelLowerArea);
    Filters = new QComboBox(panelLowerArea);
    Filters->setObjectName(QStringLiteral("Filters"));
    labelType->setBuddy(Filters);
    OKBtn = new QPushButton(QStringLiteral("OK"), panelLowerArea);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &TDlgSaveAnimationAsSingleImages::OKBtnClick);
    Button2 = new QPushButton(QStringLiteral("Cancel"), panelLowerArea);
    Button2->setObjectName(QStringLiteral("Button2"));
    connect(Button2, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });

    auto *lower = new QGridLayout(panelLowerArea);
    lower->setContentsMargins(0, 0, 0, 0);
    lower->addWidget(labelCaptionFolder, 0, 0);
    lower->addWidget(DirLabel, 0, 1);
    lower->addWidget(btnChooseFolder, 0, 2);
    lower->addWidget(labelPrefix, 1, 0);
    lower->addWidget(editFileNamePrefix, 1, 1, 1, 2);
    lower->addWidget(labelStart, 2, 0);
    lower->addWidget(EditStartIndex, 2, 1, 1, 2);
    lower->addWidget(labelType, 3, 0);
    lower->addWidget(Filters, 3, 1, 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(Button2);
    lower->addLayout(buttons, 4, 0, 1, 3);
    lower->setColumnStretch(1, 1);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(frameExportSettings);
    layout->addWidget(panelLowerArea);
    // Ties the window to the size hint of its contents, so it follows when the export settings
    // frame grows or shrinks and cannot be resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

TDlgSaveAnimationAsSingleImages::~TDlgSaveAnimationAsSingleImages() = default;

bool TDlgSaveAnimationAsSingleImages::startIndexCharAllowed(QChar c)
{
    // For example 7 (code 55) passes, A (65) does not, and a code of 228 does. Control characters
    // pass as well.
    const char16_t code = c.unicode();
    return code < 32 || (code >= u'0' && code <= u'9') || (code >= 128 && code <= 255);
}

void TDlgSaveAnimationAsSingleImages::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // Spontaneous show events come from the window system, for example on restoring a minimised
    // window. Filling the controls again then would throw away what the user has entered.
    if (!event->spontaneous())
        FormShow();
}

void TDlgSaveAnimationAsSingleImages::FormShow()
{
    if (!project) {
        OKBtn->setEnabled(false);
        return;
    }
    const TFrameExportSettings &settings = project->frameExportSettings;
    editFileNamePrefix->setText(settings.imageSeriesFileNamePrefix);
    EditStartIndex->setText(settings.imageSeriesFileNameStartIndex);
    showFolder();

    // Both lists are emptied together, because OKBtnClick uses the row in Filters as an index into
    // fileAccessors. Without a manager both stay empty and OK is disabled below.
    fileAccessors.clear();
    Filters->clear();
    if (TFileAccessorManager *manager = fileAccessorManager())
        fileAccessors = manager->getMatchingImageAccessors(TImageFileUsage{ifuAnimationFrame}, false, true);
    // The first format is preselected when the stored file type is not among those offered.
    int32_t selected = 0;
    for (size_t i = 0; i < fileAccessors.size(); ++i) {
        const TImageFileAccessor *accessor = fileAccessors[i];
        Filters->addItem(accessor->getFileBoxDescription() + QStringLiteral(" (*.") + accessor->getFileExtension() +
                         QLatin1Char(')'));
        if (accessor->getFileTypeId() == settings.imageSeriesExportFileType)
            selected = int32_t(i);
    }
    if (!fileAccessors.empty())
        Filters->setCurrentIndex(selected);
    OKBtn->setEnabled(!fileAccessors.empty());

    frameExportSettings->allowFrameRangeSelectionChange = true;
    frameExportSettings->allowLayerSelectionChange = true;
    frameExportSettings->initialize(project);
    frameExportSettings->setFocus();
}

void TDlgSaveAnimationAsSingleImages::showFolder()
{
    const QString folder = project ? project->frameExportSettings.imageSeriesExportFolder : QString();
    DirLabel->setToolTip(folder);
    // The label may still be very narrow before the layout has run, so at least 40 pixels are
    // assumed. The middle of the path is cut, which keeps its start and its last folder readable;
    // the tool tip holds the full path.
    DirLabel->setText(DirLabel->fontMetrics().elidedText(folder, Qt::ElideMiddle, std::max(DirLabel->width(), 40)));
}

void TDlgSaveAnimationAsSingleImages::resizeEvent(QResizeEvent *event)
{
    TBaseForm::resizeEvent(event);
    // The shortened text depends on the width of the label, so it is worked out again after a
    // change of size.
    showFolder();
}

void TDlgSaveAnimationAsSingleImages::btnChooseFolderClick()
{
    if (!project)
        return;
    QString folder = project->frameExportSettings.imageSeriesExportFolder;
    if (dialogService().selectFolder(QString(), folder)) {
        // The folder goes into the project's settings at once, because showFolder and the check in
        // OKBtnClick both read it from there.
        project->frameExportSettings.imageSeriesExportFolder = folder;
        showFolder();
    }
}

void TDlgSaveAnimationAsSingleImages::OKBtnClick()
{
    if (!project)
        return;
    const int32_t index = Filters->currentIndex();
    if (index < 0 || size_t(index) >= fileAccessors.size())
        return;
    // Without a folder the files would land wherever the program was started.
    if (project->frameExportSettings.imageSeriesExportFolder.isEmpty()) {
        btnChooseFolderClick();
        // Cancelling the folder choice leaves the folder empty. The dialog then stays open and
        // nothing has been stored.
        if (project->frameExportSettings.imageSeriesExportFolder.isEmpty())
            return;
    }
    imageFileAccessor = fileAccessors[size_t(index)];
    // A refusal by the settings frame keeps the dialog open. The writer is taken back, so
    // imageFileAccessor stays null until an OK goes through.
    if (!frameExportSettings->finalize()) {
        imageFileAccessor = nullptr;
        return;
    }
    TFrameExportSettings &settings = project->frameExportSettings;
    settings.imageSeriesFileNamePrefix = editFileNamePrefix->text();
    settings.imageSeriesFileNameStartIndex = EditStartIndex->text();
    settings.imageSeriesExportFileType = imageFileAccessor->getFileTypeId();
    // The folder is also kept in the application presets, outside this project.
    appPresets.animationSaveAsSingleImagesFolder = settings.imageSeriesExportFolder;
    setModalResult(mrOk);
}

void TDlgSaveAnimationAsSingleImages::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Return and Enter stand for OK and go no further, even when OK is disabled because there
        // is no project or no format.
        if (OKBtn->isEnabled())
            OKBtn->click();
        return;
    }
    TBaseForm::keyPressEvent(event);
}

TImageFileAccessor *askSaveAnimationAsSingleImages(QWidget *parent, TProject *project)
{
    if (!project)
        return nullptr;
    TDlgSaveAnimationAsSingleImages dialog(parent);
    dialog.project = project;
    if (dialog.exec() != mrOk)
        return nullptr;
    // The writer belongs to the registry and not to the dialog, so the pointer stays usable after
    // the dialog is destroyed here.
    return dialog.imageFileAccessor;
}
