/*
 * Asks for a name and stores a set of window positions under it as a layout, optionally tying that
 * layout to the current project or to kinds of projects. The caller's data is put into the dialog
 * before it runs, showing it fills the controls from that data and the shared layout manager, and
 * each change of the name refreshes the check boxes. Confirming runs all checks before the first
 * write, so a refused name leaves the manager and the project untouched and the dialog open.
 */
#include "mainwindow/ui/DlgAddWindowLayout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/DialogService.h"
#include "core/TextTable.h"
#include "project/Project.h"

namespace {

constexpr size_t maximumLayoutCount = 10;

} // namespace

TDlgAddWindowLayout::TDlgAddWindowLayout(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgAddWindowLayout"));
    setBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("Save window layout"));
    auto *label = new QLabel(QStringLiteral("Layout name:"), this);
    comboBoxLayouts = new QComboBox(this);
    comboBoxLayouts->setObjectName(QStringLiteral("comboBoxLayouts"));
    comboBoxLayouts->setEditable(true);
    // Enter in the edit field must not add the typed text to the list, which shows stored layouts
    // only.
    comboBoxLayouts->setInsertPolicy(QComboBox::NoInsert);
    comboBoxLayouts->setMinimumWidth(240);
    label->setBuddy(comboBoxLayouts);
    checkBoxAssignToCurrentProject = new QCheckBox(QStringLiteral("Use for the current project"), this);
    checkBoxAssignToCurrentProject->setObjectName(QStringLiteral("checkBoxAssignToCurrentProject"));
    checkBoxAssignToTileMapProjects = new QCheckBox(QStringLiteral("Use for tile-map projects"), this);
    checkBoxAssignToTileMapProjects->setObjectName(QStringLiteral("checkBoxAssignToTileMapProjects"));
    checkBoxAssignToFontProjects = new QCheckBox(QStringLiteral("Use for bitmap-font projects"), this);
    checkBoxAssignToFontProjects->setObjectName(QStringLiteral("checkBoxAssignToFontProjects"));
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(comboBoxLayouts, &QComboBox::currentTextChanged, this, [this] { comboBoxLayoutsChange(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(comboBoxLayouts);
    layout->addWidget(checkBoxAssignToCurrentProject);
    layout->addWidget(checkBoxAssignToTileMapProjects);
    layout->addWidget(checkBoxAssignToFontProjects);
    layout->addLayout(buttons);
    // Ties the dialog's size to the layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

bool TDlgAddWindowLayout::process(const TAppWindowPositions &newWindowPositions, const QString &currentLayout,
                                  TProject *currentProject)
{
    // The fields must be set before exec(), because showing the dialog already reads them. The
    // project pointer is only borrowed while the dialog runs.
    TDlgAddWindowLayout dialog;
    dialog.FNewPositions = newWindowPositions;
    dialog.FCurrentLayout = currentLayout;
    dialog.FCurrentProject = currentProject;
    return dialog.exec() == mrOk;
}

void TDlgAddWindowLayout::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    FormShow();
}

void TDlgAddWindowLayout::FormShow()
{
    // Clearing and filling the list changes the current text, which would refresh the check boxes
    // for names in between. The signal stays blocked until the end, hence the direct call in the
    // last line.
    const QSignalBlocker blocker(comboBoxLayouts);
    comboBoxLayouts->clear();
    if (TWindowLayoutManager *manager = windowLayoutManager())
        for (const TWindowLayout &layout : manager->layouts())
            comboBoxLayouts->addItem(layout.name);
    // A current layout that is not in the list gives index -1, which selects nothing; its name is
    // then put into the edit field as plain text. The match is case-sensitive.
    const int index = comboBoxLayouts->findText(FCurrentLayout, Qt::MatchExactly | Qt::MatchCaseSensitive);
    comboBoxLayouts->setCurrentIndex(index);
    if (index < 0)
        comboBoxLayouts->setEditText(FCurrentLayout);
    checkBoxAssignToCurrentProject->setEnabled(FCurrentProject != nullptr);
    comboBoxLayoutsChange();
}

// The ticks show who uses the named layout now, so each change of the text replaces ticks set by
// hand. Without a project or a manager the boxes concerned stay clear.
void TDlgAddWindowLayout::comboBoxLayoutsChange()
{
    const QString name = comboBoxLayouts->currentText();
    const TWindowLayoutManager *manager = windowLayoutManager();
    checkBoxAssignToCurrentProject->setChecked(FCurrentProject && FCurrentProject->windowLayoutName == name);
    checkBoxAssignToTileMapProjects->setChecked(manager && manager->tileMapProjectLayoutName() == name);
    checkBoxAssignToFontProjects->setChecked(manager && manager->fontProjectLayoutName() == name);
}

void TDlgAddWindowLayout::btnOKClick()
{
    TWindowLayoutManager *manager = windowLayoutManager();
    const QString name = comboBoxLayouts->currentText().trimmed();
    // Without a name nothing could be recalled: the dialog stays open.
    if (!manager || name.isEmpty())
        return;
    // Saving over the current layout needs no question; replacing another existing one does, and
    // any answer but Yes returns to the dialog.
    if (name != FCurrentLayout && manager->exists(name) &&
        messageDlg(getTextValueWithArgs(QStringLiteral("STRING_CONST.dlgAddWindowLayout.confirm.overwrite"), {name}),
                   mtConfirmation, {mbYes, mbNo}) != mrYes)
        return;
    // The limit holds for new names only: with 10 layouts stored an eleventh is refused, but one
    // of the 10 can still be replaced.
    if (!manager->exists(name) && manager->layouts().size() >= maximumLayoutCount) {
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.dlgAddWindowLayout.error.tooManyEntries")), mtError, {mbOK});
        return;
    }
    // The layout name is part of the project's own data, so assigning it marks the project as
    // changed. An unticked box writes nothing here or below.
    if (FCurrentProject && checkBoxAssignToCurrentProject->isChecked()) {
        FCurrentProject->setWindowLayoutName(name);
        FCurrentProject->setUnsavedChanges(true);
    }
    manager->add(name, FNewPositions);
    manager->setSelectedLayoutName(name);
    if (checkBoxAssignToTileMapProjects->isChecked())
        manager->setTileMapProjectLayoutName(name);
    if (checkBoxAssignToFontProjects->isChecked())
        manager->setFontProjectLayoutName(name);
    manager->save(name);
    // Ends the modal run, which makes process() answer true; this is reached only after the layout
    // was handed to the manager.
    setModalResult(mrOk);
}
