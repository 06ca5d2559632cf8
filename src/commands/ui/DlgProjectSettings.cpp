/*
 * Runs the project-settings panel as a modal dialog and writes the outcome back to a project. The
 * settings travel as copies: editProjectSettings fills the dialog, showing the dialog fills the
 * panel, and OK copies them back along the same path. The project is therefore changed only after
 * exec() has answered mrOk. The palette, the alpha flag and the mode must be set before exec(),
 * because FormShow hands them to the panel.
 */
#include "commands/ui/DlgProjectSettings.h"

#include "commands/ui/FrameProjectSettings.h"
#include "core/DialogService.h"
#include "image/ColorTable.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/ProjectSettings.h"
#include "tilemap/TileMapEngine.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <stdexcept>

TDlgProjectSettings::TDlgProjectSettings(QWidget *parent)
    : TBaseForm(parent), FProjectSettings(std::make_unique<TProjectSettings>())
{
    setObjectName(QStringLiteral("DlgProjectSettings"));
    setBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("Project settings"));

    frameProjectSettings = new TFrameProjectSettings(this);
    PanelLowerButtons = new QFrame(this);
    PanelLowerButtons->setObjectName(QStringLiteral("PanelLowerButtons"));
    OkBtn = new QPushButton(QStringLiteral("OK"), PanelLowerButtons);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("Cancel"), PanelLowerButtons);
    Button2->setObjectName(QStringLiteral("Button2"));
    auto *buttons = new QHBoxLayout(PanelLowerButtons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    buttons->addWidget(OkBtn);
    buttons->addWidget(Button2);
    connect(OkBtn, &QPushButton::clicked, this, &TDlgProjectSettings::OkBtnClick);
    connect(Button2, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });

    // The client area is the panel with the button row below it.
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(frameProjectSettings, 1);
    layout->addWidget(PanelLowerButtons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

TDlgProjectSettings::~TDlgProjectSettings() = default;

void TDlgProjectSettings::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Running FormShow for them would overwrite the user's edits with the caller's
    // values.
    if (!event->spontaneous())
        FormShow();
}

void TDlgProjectSettings::FormShow()
{
    TFrameProjectSettings &panel = *frameProjectSettings;
    panel.projectSettings().assign(*FProjectSettings, true);
    panel.projectRGBTable = projectRGBTable;
    panel.projectUsesAlphaTransparency = projectUsesAlphaTransparency;
    panel.defaultSettingsMode = defaultSettingsMode;
    panel.initialize();
}

void TDlgProjectSettings::OkBtnClick()
{
    // The panel is finalized before its settings are copied; the reverse order would miss anything
    // finalize() still writes to them.
    frameProjectSettings->finalize();
    FProjectSettings->assign(frameProjectSettings->projectSettings(), true);
    setModalResult(mrOk);
}

void TDlgProjectSettings::keyPressEvent(QKeyEvent *event)
{
    // Return and the keypad's Enter are consumed even when OK is disabled, so the base form does
    // not see them.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (OkBtn->isEnabled())
            OkBtn->click();
        return;
    }
    TBaseForm::keyPressEvent(event);
}

bool editProjectSettings(QWidget *owner, TProject &project)
{
    TProjectSettings *settings = project.projectSettings();
    if (settings == nullptr)
        return false;
    TDlgProjectSettings dialog(owner);
    dialog.projectSettings().assign(*settings, false);
    TRGBTable8 palette{};
    // The shared colour table is used for the current project only; for another one
    // projectRGBTable stays null. The dialog keeps just a pointer, so palette has to live in this
    // function until exec() returns.
    if (&project == currentProject) {
        try {
            palette = *getCurrentColorTable()->rgbTable();
            dialog.projectRGBTable = &palette;
        } catch (const std::runtime_error &) {
            // No shared colour table (a test without the start-up): the panel does not need it.
        }
    }
    dialog.projectUsesAlphaTransparency = project.isAlphaEnabled();
    if (dialog.exec() != mrOk)
        return false;
    settings->assign(dialog.projectSettings(), true);
    // With tile mapping enabled but no engine present, only this project is marked.
    if (project.isTileMappingEnabled() && project.tileMapEngine() != nullptr)
        project.tileMapEngine()->setUnsavedChangesToAllProjects();
    else
        project.setUnsavedChanges(true);
    return true;
}
