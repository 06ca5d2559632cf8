/*
 * Asks one question with three radio buttons and hands the answer back as a TSaveProjectOption.
 * The constructor builds the controls, checks a default button and then loads the stored state
 * over it. OK translates the checked button into saveProjectOption, stores the state and closes
 * with mrOk. Callers use askSaveAllOptionWithDialog, which copies the answer out only after OK.
 */
#include "commands/ui/DlgSaveAllOptions.h"

#include "core/DialogService.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// The buttons get the dialog itself as their parent, and Qt keeps radio buttons of one parent
// mutually exclusive, so no button group is needed.
QRadioButton *makeRadio(QWidget *parent, const char *name, const QString &caption)
{
    auto *radio = new QRadioButton(caption, parent);
    radio->setObjectName(QLatin1String(name));
    return radio;
}

} // namespace

TDlgSaveAllOptions::TDlgSaveAllOptions(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgSaveAllOptions"));
    setBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("Save all"));

    Label1 = new QLabel(QStringLiteral("Some of the open files have no project file name yet. "
                                       "Please choose how they are to be saved:"),
                        this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    rbCreateProject = makeRadio(this, "rbCreateProject",
                                QStringLiteral("Always create new project files where no project name is given yet"));
    rbCreateProjectIfNeeded =
        makeRadio(this, "rbCreateProjectIfNeeded",
                  QStringLiteral("Save image and animation files where a file is given, else create new project files"));
    rbNoProjects = makeRadio(this, "rbNoProjects",
                             QStringLiteral("Save image and animation files where a file is given, else ask for an "
                                            "image or animation file name"));
    rbCreateProject->setChecked(true);

    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    connect(btnOk, &QPushButton::clicked, this, &TDlgSaveAllOptions::btnOkClick);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnCancel, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addSpacing(6);
    layout->addWidget(rbCreateProject);
    layout->addWidget(rbCreateProjectIfNeeded);
    layout->addWidget(rbNoProjects);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    setMinimumWidth(520);

    // Runs last, when the buttons exist and the default is checked, so that a remembered choice
    // can replace the default.
    loadFromRegistry(QString());
}

TDlgSaveAllOptions::~TDlgSaveAllOptions() = default;

void TDlgSaveAllOptions::btnOkClick()
{
    // The last branch needs no test: it covers rbCreateProject and also the case that no button is
    // checked.
    if (rbNoProjects->isChecked())
        saveProjectOption = spNoProjects;
    else if (rbCreateProjectIfNeeded->isChecked())
        saveProjectOption = spCreateProjectIfNeeded;
    else
        saveProjectOption = spCreateProject;
    storeToRegistry(QString());
    setModalResult(mrOk);
}

void TDlgSaveAllOptions::keyPressEvent(QKeyEvent *event)
{
    // Sees the keys that the focused control left unhandled. Return and Enter end here even while
    // OK is disabled, so the base form does not act on them a second time.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (btnOk->isEnabled())
            btnOk->click();
        return;
    }
    TBaseForm::keyPressEvent(event);
}

bool askSaveAllOptionWithDialog(QWidget *parent, TSaveProjectOption &option)
{
    TDlgSaveAllOptions dialog(parent);
    // Any result other than mrOk leaves option as the caller set it.
    if (dialog.exec() != mrOk)
        return false;
    option = dialog.saveProjectOption;
    return true;
}
