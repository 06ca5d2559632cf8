/*
 * Builds the option panels for the lock grid, the symmetry and the mouse wheel, and writes each
 * change straight into the project or the global preferences. The grid and symmetry panels work on
 * FProject, which their event handlers replace when the project changes; while it is null, edits
 * do not reach a project. Values travel the other way with signals suppressed, so that loading
 * does not count as an edit. The constructors create and connect the controls, and initialize()
 * must follow to register the handlers or to show the stored values.
 */
#include "tools/ui/OverallSettingsPanels.h"

#include "core/MathUtils.h"
#include "core/Preferences.h"
#include "core/Symmetry.h"
#include "core/ui/UiUtils.h"
#include "painting/BitmapBrush.h"
#include "painting/DrawingFramework.h"
#include "project/CurrentProject.h"
#include "project/Project.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

namespace {

// The function-local static is built on first use, so the hook can be registered at any point of
// start-up. All symmetry panels share it.
std::function<void()> &symmetryCenterHook()
{
    static std::function<void()> hook;
    return hook;
}

// The group must already have a layout. It becomes the parent of the box and so deletes it.
QCheckBox *addCheckBox(QWidget *group, const QString &name, const QString &caption)
{
    auto *box = new QCheckBox(caption, group);
    box->setObjectName(name);
    group->layout()->addWidget(box);
    return box;
}

void addLabel(QWidget *group, const QString &caption)
{
    group->layout()->addWidget(new QLabel(caption, group));
}

} // namespace

// A new hook replaces the previous one; an empty function removes it.
void registerSymmetryCenterPlacementHook(std::function<void()> hook)
{
    symmetryCenterHook() = std::move(hook);
}

// --- lock grid ----------------------------------------------------------------------------------

TFrameLockGridSettings::TFrameLockGridSettings(QWidget *parent) : TFrameOptionPanel(parent, tr("Lock grid"))
{
    FHelpContext = 47;
    QWidget *size = addGroup(QStringLiteral("panelSize"));
    addLabel(size, tr("Width"));
    spinEditWidth = createSpinEdit(size, QStringLiteral("spinEditWidth"), 1, 1024, 16, 4);
    size->layout()->addWidget(spinEditWidth);
    addLabel(size, tr("Height"));
    spinEditHeight = createSpinEdit(size, QStringLiteral("spinEditHeight"), 1, 768, 16, 3);
    size->layout()->addWidget(spinEditHeight);
    FromBrush = new QPushButton(tr("From brush"), size);
    FromBrush->setObjectName(QStringLiteral("FromBrush"));
    size->layout()->addWidget(FromBrush);
    QWidget *alignment = addGroup(QStringLiteral("panelAlignment"));
    addLabel(alignment, tr("Offset left"));
    ALeft = createSpinEdit(alignment, QStringLiteral("ALeft"), -1000, 1000, 0);
    alignment->layout()->addWidget(ALeft);
    addLabel(alignment, tr("Offset top"));
    ATop = createSpinEdit(alignment, QStringLiteral("ATop"), -1000, 1000, 0);
    alignment->layout()->addWidget(ATop);
    QWidget *last = addGroup(QStringLiteral("panelLast"));
    CheckBoxDotLines = addCheckBox(last, QStringLiteral("CheckBoxDotLines"), tr("Dotted lines"));
    checkBoxInbound = addCheckBox(last, QStringLiteral("checkBoxInbound"), tr("Inbound"));
    checkBoxShowGrid = addCheckBox(last, QStringLiteral("checkBoxShowGrid"), tr("Show grid"));
    updateTimer = new QTimer(this);
    updateTimer->setInterval(50);
    // Each start() begins the 50 ms anew, so a quick run of steps in a spin edit leads to one
    // update after the last step, while the grid itself takes every value at once.
    updateTimer->setSingleShot(true);

    // The grid never gets a step below 1.
    connect(spinEditWidth, &QSpinBox::valueChanged, this, [this](int value) {
        if (FProject == nullptr)
            return;
        FProject->lockGrid().setWidth(std::max(1, value));
        updateTimer->start();
    });
    connect(spinEditHeight, &QSpinBox::valueChanged, this, [this](int value) {
        if (FProject == nullptr)
            return;
        FProject->lockGrid().setHeight(std::max(1, value));
        updateTimer->start();
    });
    connect(ALeft, &QSpinBox::valueChanged, this, [this](int value) {
        if (FProject == nullptr)
            return;
        FProject->lockGrid().setAlignLeft(value);
        updateTimer->start();
    });
    connect(ATop, &QSpinBox::valueChanged, this, [this](int value) {
        if (FProject == nullptr)
            return;
        FProject->lockGrid().setAlignTop(value);
        updateTimer->start();
    });
    connect(FromBrush, &QPushButton::clicked, this, [this] {
        // setValue fires valueChanged, so the two handlers above store the size in the grid. A
        // side that already has the brush's value fires nothing. Without a bitmap brush the click
        // has no effect.
        if (TBitmapBrush *brush = bitmapBrush()) {
            spinEditWidth->setValue(brush->width());
            spinEditHeight->setValue(brush->height());
        }
    });
    connect(CheckBoxDotLines, &QCheckBox::toggled, this, [this](bool on) {
        if (FProject == nullptr)
            return;
        FProject->lockGrid().dotLines = on;
        // Dotted lines and inbound exclude each other. Unchecking the other box runs its handler,
        // which clears the inbound flag in the grid and enables this box again; only then is the
        // other box disabled.
        if (on && checkBoxInbound->isChecked())
            checkBoxInbound->setChecked(false);
        checkBoxInbound->setEnabled(!on);
        updateTimer->start();
    });
    connect(checkBoxInbound, &QCheckBox::toggled, this, [this](bool on) {
        if (FProject == nullptr)
            return;
        FProject->lockGrid().setInbound(on);
        // The mirror image of the handler above. The nested call arrives with on false, so it does
        // not uncheck anything in turn and the two handlers cannot loop.
        if (on && CheckBoxDotLines->isChecked())
            CheckBoxDotLines->setChecked(false);
        CheckBoxDotLines->setEnabled(!on);
        updateTimer->start();
    });
    connect(checkBoxShowGrid, &QCheckBox::toggled, this, [this](bool on) {
        if (FProject == nullptr)
            return;
        FProject->lockGrid().showGrid = on;
        // Visibility changes only the drawing, so the overlays are redrawn at once, without the
        // timer or a settings update.
        redrawOverlays();
    });
    connect(updateTimer, &QTimer::timeout, this, &TFrameLockGridSettings::updateTimerTimer);
}

void TFrameLockGridSettings::initialize()
{
    resize(50, 50);
    registerHandler(std::make_unique<TFrameLockGridSettingsAppEventHandler>(
        this,
        [this](TAppEvent &event) {
            // A project event counts only if it carries peProjectChanged; any other event must be
            // an update of the snap grid settings.
            if (auto *project = dynamic_cast<TProjectEvent *>(&event))
                return project->elements().contains(peProjectChanged);
            return isUiUpdateWith(event, {ueSnapGridSettings}, this);
        },
        [this](TAppEvent &event) {
            // A settings update brings no project along, so the controls are read again from the
            // one already held.
            if (auto *project = dynamic_cast<TProjectEvent *>(&event))
                loadSettingsFromProject(project->project());
            else
                loadSettingsFromProject(FProject);
        }));
    // Only the pointer is set here; the controls get their values when loadSettingsFromProject
    // runs.
    FProject = currentProject;
}

// With a null project the panel is disabled and the controls keep their last values. FProject is
// set first, so the handlers stop writing to the previous project.
void TFrameLockGridSettings::loadSettingsFromProject(TProject *project)
{
    FProject = project;
    setEnabled(project != nullptr);
    if (project == nullptr)
        return;
    const TSnapGrid &grid = project->lockGrid();
    // Ordinary setters would run the handlers above, writing the values back to the grid and
    // starting the timer.
    setSpinEditWithoutEvent(spinEditWidth, grid.width());
    setSpinEditWithoutEvent(spinEditHeight, grid.height());
    setSpinEditWithoutEvent(ALeft, grid.alignLeft());
    setSpinEditWithoutEvent(ATop, grid.alignTop());
    setCheckBoxWithoutEvent(CheckBoxDotLines, grid.dotLines);
    setCheckBoxWithoutEvent(checkBoxInbound, grid.inbound());
    setCheckBoxWithoutEvent(checkBoxShowGrid, grid.showGrid);
}

void TFrameLockGridSettings::redrawOverlays()
{
    if (IDrawingFramework *framework = getDrawingFramework())
        framework->updateViews(vumOverlaysOnly);
}

// Runs once per burst of edits: first announces the new grid settings, then redraws the overlays.
void TFrameLockGridSettings::updateTimerTimer()
{
    updateTimer->stop();
    postUiUpdate({ueSnapGridSettings});
    redrawOverlays();
}

// --- symmetry -----------------------------------------------------------------------------------

TFrameSymmetrySettings::TFrameSymmetrySettings(QWidget *parent) : TFrameOptionPanel(parent, tr("Symmetry"))
{
    FHelpContext = 47;
    QWidget *center = addGroup(QStringLiteral("panelCenter"));
    btnPlaceSymmetryCenter = new QPushButton(tr("Place centre"), center);
    btnPlaceSymmetryCenter->setObjectName(QStringLiteral("btnPlaceSymmetryCenter"));
    center->layout()->addWidget(btnPlaceSymmetryCenter);
    addLabel(center, tr("Centre x"));
    editSymmetryX = new QLineEdit(center);
    editSymmetryX->setObjectName(QStringLiteral("editSymmetryX"));
    center->layout()->addWidget(editSymmetryX);
    addLabel(center, tr("Centre y"));
    editSymmetryY = new QLineEdit(center);
    editSymmetryY->setObjectName(QStringLiteral("editSymmetryY"));
    center->layout()->addWidget(editSymmetryY);
    QWidget *mode = addGroup(QStringLiteral("panelMode"));
    addLabel(mode, tr("Mode"));
    ComboBoxMode = new QComboBox(mode);
    ComboBoxMode->setObjectName(QStringLiteral("ComboBoxMode"));
    // The order is fixed: initialize() gives item i the number i as its data, and that number is
    // cast to TSymmetryType. A new or moved item must match the enumeration.
    ComboBoxMode->addItems({tr("X mirror"), tr("Y mirror"), tr("X/Y mirror"), tr("Multi-dot mirror"),
                            tr("Multi-dot cyclic")});
    mode->layout()->addWidget(ComboBoxMode);
    panelDots = addGroup(QStringLiteral("panelDots"));
    addLabel(panelDots, tr("Dots"));
    NumSymmetryDotsSpin = createSpinEdit(panelDots, QStringLiteral("NumSymmetryDotsSpin"), 1, 40, 6, 2);
    panelDots->layout()->addWidget(NumSymmetryDotsSpin);
    QWidget *ruler = addGroup(QStringLiteral("panelRuler"));
    checkBoxShowRulerOnCanvas = addCheckBox(ruler, QStringLiteral("checkBoxShowRulerOnCanvas"),
                                            tr("Show the symmetry axis on the canvas"));

    connect(btnPlaceSymmetryCenter, &QPushButton::clicked, this, [] {
        // Calling an empty std::function throws, so without a registered hook the click does
        // nothing.
        if (symmetryCenterHook())
            symmetryCenterHook()();
    });
    // textChanged fires on every keystroke, so the centre follows while the number is still being
    // typed.
    connect(editSymmetryX, &QLineEdit::textChanged, this, [this] { editSymmetryChange(true); });
    connect(editSymmetryY, &QLineEdit::textChanged, this, [this] { editSymmetryChange(false); });
    // activated fires only for a choice by the user, not for setCurrentIndex. switchProject
    // therefore calls ComboBoxModeChange itself, with false.
    connect(ComboBoxMode, &QComboBox::activated, this, [this] { ComboBoxModeChange(true); });
    connect(NumSymmetryDotsSpin, &QSpinBox::valueChanged, this, [this](int value) {
        if (FProject == nullptr || FProject->symmetry() == nullptr)
            return;
        FProject->symmetry()->setNumDots(std::max(1, value));
        postUiUpdate({ueSymmetrySettings});
    });
    connect(checkBoxShowRulerOnCanvas, &QCheckBox::toggled, this, [this](bool on) {
        // The axis display belongs to the presets, not to the project, so it is stored even when
        // no project is open.
        appPresets.showSymmetryAxis = on;
        redrawProjectOverlays();
    });
}

void TFrameSymmetrySettings::initialize()
{
    resize(50, 50);
    // switchProject finds the mode through this data, and ComboBoxModeChange treats an item
    // without it as no selection.
    for (int i = 0; i < ComboBoxMode->count(); ++i)
        ComboBoxMode->setItemData(i, i);
    registerHandler(std::make_unique<TFrameSymmetrySettingsAppEventHandler>(
        this,
        [](TAppEvent &event) {
            // Nothing but project events passes this test, which the static_cast in the second
            // function relies on. A picked centre also reloads the whole panel, which brings the
            // new coordinates into the edits.
            auto *project = dynamic_cast<TProjectEvent *>(&event);
            return project != nullptr && (project->elements().contains(peProjectChanged) ||
                                          project->elements().contains(peSymmetryCenterPicked));
        },
        [this](TAppEvent &event) { switchProject(static_cast<TProjectEvent &>(event).project()); }));
    FProject = currentProject;
}

// Fills the controls from the project's symmetry. A null project disables the panel; a project
// without a symmetry leaves it enabled with the old values.
void TFrameSymmetrySettings::switchProject(TProject *project)
{
    FProject = project;
    setEnabled(project != nullptr);
    if (project == nullptr || project->symmetry() == nullptr)
        return;
    const TSymmetry &symmetry = *project->symmetry();
    setSpinEditWithoutEvent(NumSymmetryDotsSpin, symmetry.numDots());
    // editSymmetryChange parses with the default locale too, so the decimal separator written here
    // is the one it reads.
    const QLocale locale;
    setEditTextWithoutEvent(editSymmetryX, locale.toString(symmetry.center().Fx));
    setEditTextWithoutEvent(editSymmetryY, locale.toString(symmetry.center().Fy));
    setCheckBoxWithoutEvent(checkBoxShowRulerOnCanvas, appPresets.showSymmetryAxis);
    // findData returns -1 for a type that has no item. The box then shows no selection, and
    // ComboBoxModeChange disables the dots edit.
    const int index = ComboBoxMode->findData(static_cast<int>(symmetry.symmetryType()));
    if (index != ComboBoxMode->currentIndex()) {
        const QSignalBlocker blocker(ComboBoxMode);
        ComboBoxMode->setCurrentIndex(index);
        ComboBoxModeChange(false);
    }
}

// Serves both a choice by the user and a mode loaded from the project. Only the first writes the
// type; both set whether the dots edit is usable, redraw the overlays and announce the settings.
// The dot count can be edited only in the two multi-dot modes.
void TFrameSymmetrySettings::ComboBoxModeChange(bool userChange)
{
    const QVariant data = ComboBoxMode->currentData();
    const bool selected = ComboBoxMode->currentIndex() >= 0 && data.isValid();
    const auto type = static_cast<TSymmetryType>(selected ? data.toInt() : 0);
    NumSymmetryDotsSpin->setEnabled(selected && (type == stMultiDotMirror || type == stMultiDotCyclic));
    if (FProject == nullptr || FProject->symmetry() == nullptr)
        return;
    if (userChange && selected)
        FProject->symmetry()->setSymmetryType(type);
    redrawProjectOverlays();
    postUiUpdate({ueSymmetrySettings});
}

void TFrameSymmetrySettings::editSymmetryChange(bool xCoordinate)
{
    if (FProject == nullptr || FProject->symmetry() == nullptr)
        return;
    TSymmetry &symmetry = *FProject->symmetry();
    bool ok = false;
    const QLineEdit *edit = xCoordinate ? editSymmetryX : editSymmetryY;
    double value = QLocale().toDouble(edit->text().trimmed(), &ok);
    // -99999 marks text that is not a number, such as an empty edit or a lone minus sign. The
    // coordinate then keeps its old value, and typing -99999 itself has the same effect.
    if (!ok)
        value = -99999;
    // Works on a copy of the centre, with a reference to the one coordinate being edited, so the
    // other one goes back unchanged.
    TFloatPoint center = symmetry.center();
    double &coordinate = xCoordinate ? center.Fx : center.Fy;
    if (value != -99999)
        coordinate = roundToHalf(value);
    // The edit keeps the text as typed; the value that went through roundToHalf shows up there
    // only at the next switchProject.
    symmetry.setCenter(center);
    redrawProjectOverlays();
    postUiUpdate({ueSymmetrySettings});
}

// Marks the whole project area, since an axis can cross all of it, and processes the update at
// once. Without a framework or a project it does nothing.
void TFrameSymmetrySettings::redrawProjectOverlays()
{
    IDrawingFramework *framework = getDrawingFramework();
    if (framework == nullptr || FProject == nullptr)
        return;
    framework->includeForViewUpdate(vumOverlaysOnly, FProject->getSizeAsRectangle());
    framework->processPendingViewUpdates();
}

// --- mouse control ------------------------------------------------------------------------------

TFrameMouseControl::TFrameMouseControl(QWidget *parent) : TFrameOptionPanel(parent, tr("Mouse wheel"))
{
    FHelpContext = 47;
    // The index of an item is stored directly as a TMouseWheelOptions value, so the order must
    // follow that enumeration from mwoZoom to mwoSwitchGradientColor.
    const QStringList items = {tr("Zoom"),
                               tr("Zoom and centre"),
                               tr("Switch colour"),
                               tr("Brush size"),
                               tr("Switch frame"),
                               tr("Switch animated-brush frame"),
                               tr("Cycle brushes of the brush container"),
                               tr("Cycle tiles"),
                               tr("Change halftone slot"),
                               tr("Cycle gradient colour")};
    // Each row holds the address of the member pointer, because the combo box itself is created
    // only in the loop, and the address of the preference it edits.
    const std::tuple<QComboBox **, const char *, QString, TMouseWheelOptions *> rows[] = {
        {&ComboBoxMouseWheel, "ComboBoxMouseWheel", tr("Wheel"), &preferences.mouseWheelOption},
        {&comboBoxMouseWheelShift, "comboBoxMouseWheelShift", tr("Shift + wheel"), &preferences.mouseWheelOptionShift},
        {&comboBoxMouseWheelCtrl, "comboBoxMouseWheelCtrl", tr("Ctrl + wheel"), &preferences.mouseWheelOptionCtrl},
        {&comboBoxMouseWheelAlt, "comboBoxMouseWheelAlt", tr("Alt + wheel"), &preferences.mouseWheelOptionAlt}};
    for (const auto &[combo, name, caption, setting] : rows) {
        QWidget *group = addGroup(QStringLiteral("panel") + QString::fromLatin1(name));
        addLabel(group, caption);
        *combo = new QComboBox(group);
        (*combo)->setObjectName(QString::fromLatin1(name));
        (*combo)->addItems(items);
        (*combo)->setMaxVisibleItems(15);
        group->layout()->addWidget(*combo);
        // Connected after addItems, because filling an empty box selects its first item and that
        // signal would overwrite the stored preference. The lambda copies the pointer to the
        // preference, not the table row, which is gone once the constructor ends.
        connect(*combo, &QComboBox::currentIndexChanged, this, [setting = setting](int index) {
            // An index of -1, which means no selection, leaves the preference as it is.
            if (index >= mwoZoom && index <= mwoSwitchGradientColor)
                *setting = static_cast<TMouseWheelOptions>(index);
        });
    }
}

void TFrameMouseControl::initialize()
{
    resize(50, 50);
    // The preferences are read here and not in the constructor, so the boxes show the values in
    // force when initialize() runs.
    const std::pair<QComboBox *, TMouseWheelOptions> rows[] = {{ComboBoxMouseWheel, preferences.mouseWheelOption},
                                                               {comboBoxMouseWheelShift, preferences.mouseWheelOptionShift},
                                                               {comboBoxMouseWheelCtrl, preferences.mouseWheelOptionCtrl},
                                                               {comboBoxMouseWheelAlt, preferences.mouseWheelOptionAlt}};
    for (const auto &[combo, value] : rows) {
        // Blocks one box for one pass of the loop, so showing a value does not store it again.
        const QSignalBlocker blocker(combo);
        combo->setCurrentIndex(value);
    }
}
