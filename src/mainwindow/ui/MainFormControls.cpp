// The main window's menu and control state: the project lock, the animation controls, the
// drawing-state displays, project-dependent items, the brush tips and the small commands that
// go with them.
#include "mainwindow/ui/MainForm.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "canvas/CanvasWindowState.h"
#include "canvas/ui/AnimationWindow.h"
#include "canvas/ui/DrawingAreaFrame.h"
#include "canvas/ui/FrameTimeLine.h"
#include "canvas/ui/MagnifyWindow.h"
#include "commands/ui/DlgFloatingPalette.h"
#include "commands/ProcessingUtil.h"
#include "image/ColorTable.h"
#include "core/Notifications.h"
#include "core/Preferences.h"
#include "core/SharedGlobalUIValues.h"
#include "core/StringUtils.h"
#include "core/TextTable.h"
#include "core/ApplicationState.h"
#include "core/ui/DelayedSubMenu.h"
#include "history/OperationHistory.h"
#include "mainwindow/MainFormState.h"
#include "painting/BitmapBrush.h"
#include "painting/PaintModeSettings.h"
#include "project/CurrentProject.h"
#include "project/GridSettings.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectSettings.h"
#include "project/TimeLine.h"
#include "tilemap/FrameClipboard.h"
#include "tools/CanvasTool.h"
#include "tools/DrawTool.h"
#include "tools/ToolManager.h"
#include "tools/ui/Toolbox.h"

namespace {

// Locked while a tool must be finished first: the File menu and the project menus.
const char *const unfinishedToolMenus[] = {"miFile",     "miEdit",      "miBrush",      "miPaintMode",
                                           "miFrame",    "miAnimation", "miLayers",     "miColors",
                                           "miSelection", "miProcessing", "miTileMapping", "miPlugins"};
// The File menu is not in this list: the project lock leaves it usable and switches single entries
// through projectSpecificItems instead.
const char *const projectSpecificMenus[] = {"miEdit",   "miBrush",    "miPaintMode", "miFrame",       "miAnimation", "miLayers",
                                            "miColors", "miSelection", "miProcessing", "miTileMapping", "miPlugins"};
// No state is stored for these items. The lock turns them off by name, and the unlock asks
// isCommandAvailable for each one again.
const char *const projectSpecificItems[] = {"miProjectSettings", "miSaveProject",     "miSaveProjectas",
                                            "miSaveProjectCopy", "miSaveModifiedProjects", "miSaveImage",
                                            "miSaveImageAs",     "miSaveAnimation",   "miSaveAnimationAs",
                                            "miPrint",           "miOtherShortcuts",  "miImportExportAnimation",
                                            "miZoomGrid",        "miSaveAnimationAsSingleImages"};
// Playback entries that setAnimationControlsEnabled switches along with the buttons. They belong
// to a menu the tool lock stores as well, so both paths touch them.
const char *const animationMenuItems[] = {"miPlayAnimationForward",  "miPlayAnimationBackward", "miPlayAnimationPingPong",
                                          "miLoopAnimationForward",  "miLoopBackward",          "miStopAnimation"};

// Ties a paint mode to the object name of its menu item, so that a mode can be turned into a
// caption or an action without a switch.
struct TPaintModeItem {
    TPaintMode mode;
    const char *item;
};
// PMBackgroundColor has no entry here although alphaPaintModes accepts it. For such a mode
// getPaintModeMenuItem returns null and the label starts from an empty caption.
const TPaintModeItem paintModeItems[] = {
    {PMPaint, "miPaintModePaint"},             {PMHalftone, "miPaintModeHalftone"},
    {PMFormula, "miPaintModeFormula"},         {PMErase, "miPaintModeErase"},
    {PMBrighten, "miPaintModeBrighten"},       {PMTranslucent, "miPaintModeTranslucent"},
    {PMCycle, "miPaintModeColorCycle"},        {PMColorize, "miPaintModeColorize"},
    {PMShiftHue, "miPaintModeShiftHue"},       {PMShiftSaturation, "miPaintModeSaturation"},
    {PMDifference, "miPaintModeDifference"},   {PMHighPass, "miPaintModeHighPass"},
    {PMLowPass, "miPaintModeSoften"},          {PMBlur, "miPaintModeSoftenMore"},
    {PMLightEdgesSE, "miPaintModeLightEdgesSE"}, {PMLightEdgesNW, "miPaintModeLightEdgesNW"},
    {PMEmboss, "miPaintModeEmboss1"},          {PMEmboss2, "miPaintModeEmboss2"},
    {PMGray, "miPaintModeGray"},               {PMRub, "miPaintModeRubthrough"},
    {PMSingleColor, "miPaintModeSingleColor"}, {PMInvert, "miPaintModeInvert"},
    {PMShade, "miPaintModeShade"},             {PMMultiShade, "miPaintModeMultiShade"},
    {PMReplace, "miPaintModeReplace"},         {PMSmear, "miPaintModeSmear"},
    {PMBlend, "miPaintModeBlend"},             {PMSelection, "miPaintModeSelection"},
    {PMHue, "miPaintModeBlendHue"},
};

// The modes that may stay active while the alpha plane is edited. With a mode outside this list,
// enablePlaneSpecificFunctions falls back to PMPaint.
const TPaintMode alphaPaintModes[] = {PMPaint,      PMHalftone,     PMFormula,      PMErase,    PMBackgroundColor,
                                      PMBrighten,   PMCycle,        PMDifference,   PMHighPass, PMLowPass,
                                      PMBlur,       PMLightEdgesSE, PMLightEdgesNW, PMEmboss,   PMEmboss2,
                                      PMRub,        PMSingleColor,  PMInvert,       PMShade,    PMReplace,
                                      PMSelection};

// Items that are switched off while the main edit plane is alpha, whatever isCommandAvailable says
// about them.
const char *const colorOnlyItems[] = {"miPaintModeShiftHue",   "miPaintModeSaturation", "miPaintModeColorize",
                                      "miPaintModeGray",       "miPaintModeErase",      "miPaintModeMultiShade",
                                      "miPaintModeTranslucent", "miPaintModeSmear",     "miPaintModeBlend"};

// The shape codes go into the top four bits of a brush tip code. Both are nonzero, so the code of
// a real tip cannot be 0, which marks an empty history slot.
constexpr int32_t tipSquare = 1;
constexpr int32_t tipRound = 2;

// One built-in tip, equally wide and high. An entry with a null name stands for a separator in the
// menu, and its other fields are not read.
struct TFixedBrushTip {
    const char *name;
    int32_t shape;
    int32_t size;
};
const TFixedBrushTip fixedBrushTips[] = {
    {"miSinglePixelRound", tipRound, 1},   {"miRoundBrush2x2", tipRound, 2},    {"miRoundBrush3x3", tipRound, 3},
    {"miRoundBrush7x7", tipRound, 7},      {"miRoundBrush15x15", tipRound, 15}, {nullptr, 0, 0},
    {"miSinglePixelSquare", tipSquare, 1}, {"miSquareBrush2x2", tipSquare, 2},  {"miSquareBrush4x4", tipSquare, 4},
    {"miSquareBrush8x8", tipSquare, 8},    {"miSquareBrush16x16", tipSquare, 16}, {nullptr, 0, 0},
};
// Ordered from newest to oldest. addBrushTipToHistory relies on this order when it moves the
// entries down.
const char *const brushHistoryItems[] = {"miBrushHistoryFirst", "miBrushHistory2", "miBrushHistory3", "miBrushHistory4",
                                         "miBrushHistory5",     "miBrushHistory6", "miBrushHistory7", "miBrushHistory8",
                                         "miBrushHistory9",     "miBrushHistoryLast"};

// Gives a list of one menu, or an empty list when the item is null or has no submenu, so the
// callers need no check for missing menu items.
TMenuItemArray subItemsOf(QAction *menuItem)
{
    TMenuItemArray menus;
    if (menuItem && menuItem->menu())
        menus.push_back(menuItem->menu());
    return menus;
}

QString keyText(const char *key)
{
    return getTextValue(QString::fromLatin1(key));
}

} // namespace

// --- project lock ------------------------------------------------------------------------------

void TMainForm::lockProjectSpecificMenuEntries()
{
    // The flag keeps storing and restoring paired: a second lock in a row must not store the entry
    // states again while they are disabled, or the unlock would have nothing useful to bring back.
    if (FProjectSpecificMenuEntriesLocked)
        return;
    FProjectSpecificMenuEntriesLocked = true;
    for (const char *name : projectSpecificMenus)
        FMainMenuStateController->storeSubMenuEntryStatesAndDisable(subItemsOf(menuItem(QString::fromLatin1(name))));
    for (const char *name : projectSpecificItems)
        enableItem(name, false);
    // Closing is reachable through separate actions as well as through the named menu items, so
    // both sets must be switched together here and in the unlock.
    actionCloseProject->setEnabled(false);
    actionCloseAllProjects->setEnabled(false);
    actionCloseOtherProjects->setEnabled(false);
    enableItem("miCloseProject", false);
    enableItem("miCloseAllProjects", false);
    enableItem("miCloseOtherProjects", false);
    panelUpperControls->setEnabled(false);
    PanelAnimationControl->setEnabled(false);
}

// Looks the name up in the same table the lock uses, so an item added to projectSpecificItems is
// covered by both. The comparison is exact and case sensitive.
bool TMainForm::isProjectSpecificItem(const QString &name) const
{
    for (const char *item : projectSpecificItems)
        if (name == QLatin1String(item))
            return true;
    return false;
}

void TMainForm::unlockProjectSpecificMenuEntries()
{
    // Without a lock before it there are no stored states to restore, so the call does nothing.
    if (!FProjectSpecificMenuEntriesLocked)
        return;
    FProjectSpecificMenuEntriesLocked = false;
    for (const char *name : projectSpecificMenus)
        FMainMenuStateController->restoreSubMenuEntryStates(subItemsOf(menuItem(QString::fromLatin1(name))));
    // These are worked out afresh rather than restored, because what is available may differ
    // between the project that was left and the one now current.
    for (const char *name : projectSpecificItems)
        enableItem(name, isCommandAvailable(name));
    actionCloseProject->setEnabled(true);
    actionCloseAllProjects->setEnabled(true);
    actionCloseOtherProjects->setEnabled(true);
    enableItem("miCloseProject", true);
    enableItem("miCloseAllProjects", true);
    enableItem("miCloseOtherProjects", true);
    panelUpperControls->setEnabled(true);
    PanelAnimationControl->setEnabled(true);
}

// Switches the whole window between having a usable project and having none. The order matters:
// the tool lock is released first, then the project lock is changed, and the command states are
// refreshed at the end, on top of whatever the menus restored.
void TMainForm::enableProjectSpecificControls(bool enable)
{
    // The states the tool lock keeps belong to the project being left: they come back before
    // the project lock stores anything, and the next idle moment locks again where a tool waits.
    setUnfinishedToolLock(false);
    if (enable)
        unlockProjectSpecificMenuEntries();
    else
        lockProjectSpecificMenuEntries();
    // The animation window and the floating palette may not exist at this moment, so each is
    // checked; the time line and the toolbox are used without a check.
    if (FAnimationWindow) {
        FAnimationWindow->enableForUse(enable);
        FAnimationWindow->setEnabled(enable);
    }
    if (TDlgFloatingPalette *palette = TDlgFloatingPalette::instance())
        palette->setEnabled(enable);
    FFrameTimeLine->setVisible(enable);
    toolbox->setEnabled(enable);
    enableProjectToolWindows(enable);
    // The restored entry states date from the time of the lock, so the commands are evaluated
    // again after the unlock.
    updateMenuCommandStates();
    updatePrintMenuItem();
}

// Decides whether the tool lock applies right now and hands the result to setUnfinishedToolLock,
// which ignores an unchanged value. That makes it cheap to call repeatedly.
void TMainForm::updateUnfinishedToolLock()
{
    bool unfinished = false;
    // While the project lock is on, the result stays false, so the two locks do not store the
    // states of the same menus on top of each other.
    if (currentProject && !applicationClosing && !FProjectSpecificMenuEntriesLocked) {
        TToolManager *tools = toolManager();
        TCanvasTool *tool = tools ? tools->getActiveTool(true) : nullptr;
        // A tool still working on another project does not lock the menus of the current one.
        unfinished = tool && tool->getActiveProject() == currentProject && tool->mustBeFinishedFirst();
    }
    setUnfinishedToolLock(unfinished);
}

// Stores and disables the menus, or restores them, only when the lock really changes. Unlike the
// project lock it hands over all menus in one call, and the same list is built for both
// directions.
void TMainForm::setUnfinishedToolLock(bool lock)
{
    if (lock == FUnfinishedToolLocked)
        return;
    TMenuItemArray menus;
    // A name without a menu item, or an item without a submenu, is left out of the list.
    for (const char *name : unfinishedToolMenus)
        if (QAction *item = menuItem(QString::fromLatin1(name)); item && item->menu())
            menus.push_back(item->menu());
    if (lock) {
        FMainMenuStateController->storeSubMenuEntryStatesAndDisable(menus);
        // The playback items were stored with their menu: they are disabled here without taking
        // their stored states along.
        setAnimationControlsEnabled(false);
        FUnfinishedToolLocked = true;
    } else {
        // The flag has to be cleared before setAnimationControlsEnabled runs, because that method
        // reads it: with the flag still set the buttons would stay disabled after the lock has
        // ended.
        FUnfinishedToolLocked = false;
        FMainMenuStateController->restoreSubMenuEntryStates(menus);
        // Runs after the restore so that the playback items end up with their present availability
        // and not with the one stored when the lock began.
        setAnimationControlsEnabled(currentProject != nullptr);
    }
}

// --- animation controls ------------------------------------------------------------------------

void TMainForm::DisableAnimationControls()
{
    setAnimationControlsEnabled(false);
}

void TMainForm::EnableAnimationControls()
{
    setAnimationControlsEnabled(true);
}

// The one place that switches the playback controls. Widgets follow the usable flag, which
// respects the tool lock, while the menu items follow the requested state combined with
// isCommandAvailable.
void TMainForm::setAnimationControlsEnabled(bool enabled)
{
    // While a tool must be finished first the controls stay off whatever updates them; the menu
    // items keep the new state for the end of the lock.
    const bool usable = enabled && !FUnfinishedToolLocked;
    StartBtn->setEnabled(usable);
    EndBtn->setEnabled(usable);
    for (QToolButton *button : playbackButtons) {
        const QString name = button->objectName();
        // These two buttons share the list with the playback buttons, but their state is not
        // decided here and is left as it is.
        if (name == QLatin1String("DeleteFrameBtn") || name == QLatin1String("InsertFrameBtn"))
            continue;
        button->setEnabled(usable);
    }
    DelayBtn->setEnabled(usable);
    AllDelayBtn->setEnabled(usable);
    spinEditFrameDelay->setEnabled(usable);
    FFrameTimeLine->setEnabled(usable);
    for (const char *name : animationMenuItems)
        enableItem(name, enabled && isCommandAvailable(name));
}

// Brings the frame range, the delay field and the frame number in line with the current project,
// or shows dashes and disables the controls when there is none. The window title and the time line
// are refreshed in both cases.
void TMainForm::UpdateAnimationControls()
{
    if (currentProject) {
        TTimeLine *timeLine = currentProject->timeLine();
        // Without a time line the range covers the whole animation: from frame 1 to the frame
        // count.
        StartBtn->setText(QString::number(timeLine ? timeLine->playbackStartFrame() : 1));
        EndBtn->setText(QString::number(timeLine ? timeLine->playbackEndFrame() : currentProject->getFrameCount()));
        EnableAnimationControls();
        const int32_t frame = currentProject->getActiveFrameIndex();
        // The index is checked against the size of the delays array before it is used. An index
        // outside gives 0, which the millisecond field shows as its minimum of 1.
        const int32_t delay = frame >= 0 && frame < TProject::delayCount ? currentProject->delays[size_t(frame)] : 0;
        // Changing the limits or the value would otherwise emit valueChanged, as if the user had
        // entered a new delay for the frame.
        const QSignalBlocker blocker(spinEditFrameDelay);
        spinEditFrameDelay->setMinimum(1);
        // The limits are set before the value because a spin box clamps to its current range.
        // Coming from the fps display with a maximum of 100, a delay of 250 ms would be cut to 100
        // if the maximum were raised to 64000 only afterwards.
        if (currentProject->projectSettings() && currentProject->projectSettings()->useFps()) {
            spinEditFrameDelay->setMaximum(100);
            spinEditFrameDelay->setValue(frameDelayAsFps(delay));
            DelayBtn->setText(QStringLiteral("fps"));
        } else {
            spinEditFrameDelay->setMaximum(64000);
            spinEditFrameDelay->setValue(delay);
            DelayBtn->setText(QStringLiteral("ms"));
        }
        // A negative playback frame means there is none to show, and the label falls back to the
        // active frame.
        const int32_t playbackFrame = currentProject->playbackFrame();
        LabelFrameNumber->setText(QString::number(playbackFrame >= 0 ? playbackFrame : frame));
    } else {
        StartBtn->setText(QStringLiteral("---"));
        EndBtn->setText(QStringLiteral("---"));
        LabelFrameNumber->setText(QStringLiteral("---"));
        DisableAnimationControls();
    }
    // Paints the label at once instead of waiting for the next paint event, so the number keeps up
    // when frames change quickly.
    LabelFrameNumber->repaint();
    if (FAnimationWindow)
        FAnimationWindow->updateTitle();
    FFrameTimeLine->updateFromProject(currentProject);
}

// --- drawing-state displays --------------------------------------------------------------------

QPixmap TMainForm::drawColorSwatch(QSize size, int32_t colorIndex, bool transparent)
{
    // A size with a negative side is replaced by a single pixel, so that there is an image to
    // paint on.
    QImage image(size.isValid() ? size : QSize(1, 1), QImage::Format_RGB32);
    if (transparent) {
        const uint32_t color1 = preferences.transparencyPatternColor1 & 0xFFFFFF;
        const uint32_t color2 = preferences.transparencyPatternColor2 & 0xFFFFFF;
        for (int y = 0; y < image.height(); ++y) {
            auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                // Builds a checkerboard of squares eight pixels wide. At x = 8, y = 0 the column
                // and row parities are 1 and 0, which gives color2; at x = 8, y = 8 both are 1,
                // which gives color1.
                const uint32_t word = ((x / 8) % 2 != (y / 8) % 2) ? color2 : color1;
                // The preference colours keep red in the lowest byte, the reverse of QRgb, so the
                // channels are taken apart and put together again: 0x0000FF becomes pure red.
                row[x] = qRgb(int(word & 0xFF), int((word >> 8) & 0xFF), int((word >> 16) & 0xFF));
            }
        }
    } else {
        // Black remains when there is no colour table, when the index lies outside 0 to 255, or
        // when fetching the table throws a runtime_error. A display refresh should not fail over a
        // missing table.
        QColor fill(Qt::black);
        try {
            const TColorTable *table = getCurrentColorTable();
            if (table && colorIndex >= 0 && colorIndex < 256) {
                const TRGBTableEntry &entry = (*table->rgbTable())[colorIndex];
                fill = QColor(entry.red, entry.green, entry.blue);
            }
        } catch (const std::runtime_error &) {
        }
        image.fill(fill);
    }
    QPainter painter(&image);
    painter.setPen(Qt::black);
    // drawRect with a one pixel pen covers one pixel more than the given width and height, hence
    // the minus one: for a 40 pixel wide image it reaches columns 0 to 39.
    painter.drawRect(0, 0, image.width() - 1, image.height() - 1);
    painter.setPen(Qt::white);
    // The inner white frame needs at least three pixels in each direction; on anything smaller its
    // width or height would be zero or negative.
    if (image.width() > 2 && image.height() > 2)
        painter.drawRect(1, 1, image.width() - 3, image.height() - 3);
    painter.end();
    return QPixmap::fromImage(image);
}

// Repaints the foreground swatch, the background swatch or both. A swatch shows the checkerboard
// only if the edited planes or layer allow transparency and the colour itself is marked
// transparent.
void TMainForm::updateColorSelectors(bool foreground, bool background)
{
    bool mayBeTransparent = false;
    if (currentProject) {
        TProjectLayerStack *layers = &currentProject->getLayerStack();
        const TPlaneEditMode mode = layers->planeEditMode();
        // Alpha-only editing in a project without alpha does not count here and falls through to
        // the layer test, where a transparent colour of -1 means the layer has none.
        if (mode == pemColorAndAlpha || (mode == pemAlphaOnly && currentProject->isAlphaEnabled()))
            mayBeTransparent = true;
        else if (TProjectLayer *layer = layers->getActiveLayerWithFrames(); layer && layer->transparentColor() != -1)
            mayBeTransparent = true;
    }
    if (!sharedGlobalUIValues)
        return;
    if (foreground) {
        const int32_t color = sharedGlobalUIValues->getForegroundDrawingColor();
        FG->setPixmap(drawColorSwatch(FG->size(), color,
                                      mayBeTransparent && sharedGlobalUIValues->isForegroundColorTransparent()));
        // The tag holds the colour index that the swatch shows, since the index cannot be read
        // back from the pixmap.
        FG->setProperty("tag", color);
    }
    if (background) {
        const int32_t color = sharedGlobalUIValues->getBackgroundDrawingColor();
        BG->setPixmap(drawColorSwatch(BG->size(), color,
                                      mayBeTransparent && sharedGlobalUIValues->isBackgroundColorTransparent()));
        BG->setProperty("tag", color);
    }
}

// The opacity controls show only when the project has alpha, the indexed colour plane is the main
// edit plane, and the active tool is a draw tool that supports alpha.
void TMainForm::updateOpacityControls()
{
    bool visible = false;
    if (currentProject && currentProject->isAlphaEnabled() &&
        currentProject->getLayerStack().getMainEditPlane() == fctIndexedColor && toolManager()) {
        // For a tool that is not a TDrawTool the cast gives null and the controls stay hidden.
        if (auto *tool = dynamic_cast<TDrawTool *>(toolManager()->getActiveTool(false)))
            visible = tool->supportsAlpha();
    }
    checkBoxUseOpacity->setVisible(visible);
    spinEditOpacityForDrawing->setVisible(visible);
}

// To be called after the edit plane has changed: it updates the opacity controls, announces the
// drawing colours again, adapts the menus to the plane and finally recolours the brush.
void TMainForm::updatePlaneEditModeControls()
{
    updateOpacityControls();
    if (isAppEventQueueInitialized()) {
        TDrawingColorChangedEvent event;
        appEventQueue().process(event);
    }
    enablePlaneSpecificFunctions();
    TBitmapBrush *brush = bitmapBrush();
    // A picture brush has colours of its own and is left alone. Other brushes take the present
    // foreground index and keep their transparent colour.
    if (brush && brush->brushType() != BtPicture && sharedGlobalUIValues)
        brush->setColors(uint8_t(sharedGlobalUIValues->getForegroundDrawingColor()), brush->transparentColor());
}

// Switches the colour-only items and buttons by the main edit plane. If the active paint mode
// cannot work on alpha, it also changes that mode, so the call can do more than update the
// display.
void TMainForm::enablePlaneSpecificFunctions()
{
    if (!currentProject)
        return;
    const bool colorPlane = currentProject->getLayerStack().getMainEditPlane() != fctAlpha;
    for (const char *name : colorOnlyItems)
        enableItem(name, colorPlane && isCommandAvailable(name));
    // Colour cycling and multi-shade work on colour indices: nothing of theirs applies to alpha.
    for (QToolButton *button : {btnPlayColorCycling, btnGradientColorCyclingEnabled, btnGradientEnabledForMultiShade})
        if (button)
            button->setEnabled(colorPlane);
    if (!colorPlane && canvasDrawingFramework()) {
        const TPaintMode mode = canvasDrawingFramework()->getPaintMode();
        // For example, PMSmear is not in the list, so switching to the alpha plane while smearing
        // ends in PMPaint.
        if (std::find(std::begin(alphaPaintModes), std::end(alphaPaintModes), mode) == std::end(alphaPaintModes)) {
            // Triggering the menu action runs whatever is connected to choosing it by hand. Only
            // when the item is missing or disabled is the mode set directly.
            if (QAction *paint = menuItem(QStringLiteral("miPaintModePaint")); paint && paint->isEnabled())
                paint->trigger();
            else
                canvasDrawingFramework()->setPaintMode(PMPaint);
            updatePaintModeLabel();
        }
    }
}

// Searches the table from the start and stops at the first match. The result can be null, so
// callers must check it.
QAction *TMainForm::getPaintModeMenuItem(TPaintMode paintMode)
{
    for (const TPaintModeItem &entry : paintModeItems) {
        if (entry.mode != paintMode)
            continue;
        return menuItem(QString::fromLatin1(entry.item));
    }
    return nullptr;
}

// Composes the label from the menu caption of the mode and its suffixes. Halftone at level 128
// gives the caption followed by 128; another mode with dithering on gets the dither text after a
// slash, and the transparency lock is appended to either.
void TMainForm::updatePaintModeLabel()
{
    const TPaintMode mode = canvasDrawingFramework() ? canvasDrawingFramework()->getPaintMode() : PMPaint;
    QString caption;
    if (QAction *item = getPaintModeMenuItem(mode))
        caption = item->text();
    if (paintModeSettings) {
        if (mode == PMHalftone)
            caption += QStringLiteral(" ") + QString::number(paintModeSettings->getActiveHalfToneLevel256());
        else if (paintModeSettings->ditherWhileDrawing)
            caption += QStringLiteral(" / ") + keyText("STRING_CONST.paintMode.dither.additionalLabel");
        if (paintModeSettings->transparencyLockEnabled)
            caption += QStringLiteral(" / ") +
                       keyText(paintModeSettings->transparencyLockType == tlImage
                                   ? "STRING_CONST.paintMode.transparencyLockEnabled.imageLocked"
                                   : "STRING_CONST.paintMode.transparencyLockEnabled.transparencyLocked");
    }
    // Menu texts mark their shortcut letter with an ampersand, which a label should not show. It
    // is removed last, so the translated suffixes are covered too.
    caption.remove(QLatin1Char('&'));
    lblPaintMode->setText(caption);
}

// --- project-dependent items -------------------------------------------------------------------

void TMainForm::applyCurrentProjectSettings()
{
    // With no project there is nothing to read settings from, so the window is cleared instead and
    // the remaining updates are skipped.
    if (!currentProject) {
        clearCurrentProject();
        return;
    }
    const bool alpha = currentProject->isAlphaEnabled();
    spinEditOpacityForDrawing->setVisible(alpha);
    checkBoxUseOpacity->setVisible(alpha);
    // Mixing applies to plain painting only, so this box needs PMPaint as well as alpha.
    checkBoxMixPaintWhenAlpha->setVisible(
        alpha && canvasDrawingFramework() && canvasDrawingFramework()->getPaintMode() == PMPaint);
    checkItem("miShowZoomGrid", currentProject->gridSettings() && currentProject->gridSettings()->enabled);
    checkItem("miAlphaLayerEnabled", alpha);
    toolbox->update(currentProject);
    updateStereoDrawingMenuItems();
    updateTileMappingMenus();
    updateLayerDependentMenuItems();
    updateBrushTransparencyMenuItems();
}

// Without a project the items are disabled and their check marks are left as they were.
void TMainForm::updateStereoDrawingMenuItems()
{
    const bool project = currentProject != nullptr;
    for (const char *name : {"miStereoDrawSettings", "miEnableStereoDrawingMode", "miEnable3DView", "miCreate3dProjectCopy"})
        enableItem(name, project && isCommandAvailable(name));
    if (project)
        checkStereoDrawingItems();
}

void TMainForm::updateLayerDependentMenuItems()
{
    // The active layer's own frames: a group has none, and these commands must not fall through
    // to a layer beside it.
    TProjectLayer *layer = currentProject ? currentProject->getLayerStack().getActiveLayer() : nullptr;
    const bool withFrames = layer != nullptr && layer->hasFrames();
    // Also false when there is no project. The import and 3D animation commands need it in
    // addition to a layer with frames; the palette commands below need only the layer.
    const bool noTileMap = currentProject && !currentProject->isTileMappingEnabled();
    for (const char *name : {"miLoadAnimationAsSingleImages", "miImportImage", "miAppedAnimationFile", "miCreate3dAnimation"})
        enableItem(name, withFrames && noTileMap && isCommandAvailable(name));
    for (const char *name : {"shortCutBackgroundFixed", "miEnableSpareFrame", "miResetColorPaletteToDefault",
                             "miGetColorPalettefromBrush", "miImportColorsfromBrush", "miToggleColorConstraintsIndication",
                             "miGenerateColorPalette", "miLoadColorPalette", "miSaveColorPalette"})
        enableItem(name, withFrames && isCommandAvailable(name));
    updateMenuCommandStates();
}

// Takes the check mark from the project and centres the drawing area again in both the animation
// and the canvas window, each only if it exists. With no project nothing changes.
void TMainForm::updatePatternDrawingState()
{
    if (!currentProject)
        return;
    checkItem("miEnablePatternDrawing", currentProject->isPatternDrawingEnabled());
    if (FAnimationWindow && FAnimationWindow->drawingAreaFrame)
        FAnimationWindow->drawingAreaFrame->centerDrawingArea();
    if (FCanvasWindow && FCanvasWindow->drawingAreaFrame)
        FCanvasWindow->drawingAreaFrame->centerDrawingArea();
}

// Sets the preset and the check mark together so that the menu agrees with what is displayed.
void TMainForm::enableMaskSelectionDisplay()
{
    appPresets.showMaskSelection = true;
    checkItem("miShowMaskSelection", true);
}

// A brush has either a transparent colour or alpha, so the first two items and the last one are
// not enabled together. Without a brush, brushAlpha is false and only the first two can be
// enabled.
void TMainForm::updateBrushTransparencyMenuItems()
{
    const bool project = currentProject != nullptr;
    const bool brushAlpha = bitmapBrush() && bitmapBrush()->isAlphaEnabled();
    enableItem("miChangeBrushTransparentColor", project && !brushAlpha && isCommandAvailable("miChangeBrushTransparentColor"));
    enableItem("miCurrentBackgroundColorAsBrushTransparentColor",
               project && !brushAlpha && isCommandAvailable("miCurrentBackgroundColorAsBrushTransparentColor"));
    enableItem("miRemoveBrushAlpha", project && brushAlpha && isCommandAvailable("miRemoveBrushAlpha"));
}

void TMainForm::updateGradientDisplay()
{
    updateGradientBar();
}

// --- menu-open handlers ------------------------------------------------------------------------

void TMainForm::miFileClick()
{
    updatePrintMenuItem();
}

// Refreshes the clipboard, undo and redo items when the menu is opened, so their state is worked
// out at the moment it is seen. A missing clipboard counts as empty.
void TMainForm::miEditClick()
{
    if (!currentProject)
        return;
    const bool clipboardFilled = frameClipboard() && !frameClipboard()->isEmpty();
    for (const char *name : {"miPasteToFloatingSelectionFromClipboard", "miPasteToNewLayersFromClipboard",
                             "miGetBrushfromClipboard", "miEmptyClipboard"})
        enableItem(name, clipboardFilled && isCommandAvailable(name));
    TOperationHistory *history = currentProject->operationHistory();
    // Entry 0 of the history is its starting point: the newest step is the last entry, with nothing
    // ahead to redo.
    enableItem("miRedo", history && history->getPosition() < history->getCount() - 1 && isCommandAvailable("miRedo"));
    // With four entries, position 3 allows undo but not redo, and position 0 the reverse. A
    // history holding just its starting point allows neither.
    enableItem("miUndo", history && history->getPosition() > 0 && isCommandAvailable("miUndo"));
}

void TMainForm::miOptionsClick()
{
    checkItem("miShowHome", homeScreenVisible);
}

// --- brush tips --------------------------------------------------------------------------------

int32_t TMainForm::encodeBrushTip(int32_t shape, int32_t width, int32_t height)
{
    // Packs a tip into one integer: shape in bits 28 to 31, width in bits 16 to 27, height in bits
    // 0 to 11. A round 7 by 7 tip becomes 0x20070007. Each side has 12 bits, so sizes up to 4095
    // survive and 4096 would wrap to 0.
    return int32_t((uint32_t(shape) << 28) + (uint32_t(width & 0xFFF) << 16) + uint32_t(height & 0xFFF));
}

// The reverse of encodeBrushTip. It splits code 0 into shape 0 and size 0 by 0, which is not a
// usable tip, so callers check for 0 where it can occur.
void TMainForm::decodeBrushTip(int32_t code, int32_t &shape, int32_t &width, int32_t &height)
{
    // Shifting as unsigned keeps the sign bit from being copied down into the shape. For width and
    // height the mask removes such bits.
    shape = int32_t(uint32_t(code) >> 28);
    width = (code >> 16) & 0xFFF;
    height = code & 0xFFF;
}

// Draws a tip centred on a transparent w by h image. Tips that fit keep their real size, larger
// ones are scaled down in proportion. Only w is used as the limit, which suits the square icons
// requested here, 16 by 16 and 23 by 23.
QPixmap TMainForm::createBrushTipBitmap(int32_t w, int32_t h, int32_t shape, int32_t tipWidth, int32_t tipHeight)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    if (tipWidth >= tipHeight && w < tipWidth) {
        // The shorter side must be computed before the longer one is overwritten. A 100 by 50 tip
        // on a 16 pixel icon gives a height of 8 and then a width of 16.
        tipHeight = int32_t(std::trunc(double(tipHeight) / tipWidth * w));
        tipWidth = w;
    } else if (tipWidth < tipHeight && w < tipHeight) {
        tipWidth = int32_t(std::trunc(double(tipWidth) / tipHeight * w));
        tipHeight = w;
    }
    // Scaling a very thin tip can truncate a side to 0: 1 by 200 on 16 pixels gives a width of
    // 0.08. One pixel is kept so the tip remains visible.
    tipWidth = std::max(tipWidth, 1);
    tipHeight = std::max(tipHeight, 1);
    QPainter painter(&image);
    // The palette's button text colour keeps the icon readable in light and dark themes.
    const QColor color = QApplication::palette().color(QPalette::ButtonText);
    const int left = (w - tipWidth) / 2;
    const int top = (h - tipHeight) / 2;
    // A round tip of a single pixel is filled as a rectangle, since an ellipse has no shape at
    // that size.
    if (shape == tipRound && (tipWidth > 1 || tipHeight > 1)) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRect(left, top, tipWidth, tipHeight));
    } else {
        painter.fillRect(QRect(left, top, tipWidth, tipHeight), color);
    }
    painter.end();
    return QPixmap::fromImage(image);
}

// Any shape other than tipRound gets the square text. A round 7 by 7 tip reads as the translated
// word followed by 7x7.
QString TMainForm::getBrushTipCaption(int32_t shape, int32_t width, int32_t height)
{
    return keyText(shape == tipRound ? "STRING_CONST.tool.brushTip.round" : "STRING_CONST.tool.brushTip.square") +
           QStringLiteral(" ") + QString::number(width) + QStringLiteral("x") + QString::number(height);
}

// Builds the brush tip menu from the fixed tips followed by the history slots. Call it once: each
// call adds a new group, appends to FBrushTipItems and connects the handlers again.
void TMainForm::fillBrushTipMenu()
{
    auto *group = new QActionGroup(popupMenuBrushTips); // owned by the menu
    group->setExclusive(true);
    auto addItem = [&](const QString &name, int32_t code, const QString &caption, bool visible) {
        // An action that already exists under this name is reused, so only the missing ones are
        // created.
        QAction *item = menuItem(name);
        if (!item) {
            item = new QAction(caption, this); // owned by the window
            item->setObjectName(name);
        }
        item->setText(caption);
        item->setCheckable(true);
        item->setEnabled(true);
        // The code stored here is what selectBrushTipItem later turns into a brush and what
        // addBrushTipToHistory compares.
        item->setData(code);
        item->setVisible(visible);
        // History slots start with code 0 and have no tip to draw yet; they get their icon when
        // the history fills.
        if (code != 0) {
            int32_t shape = 0, width = 0, height = 0;
            decodeBrushTip(code, shape, width, height);
            item->setIcon(QIcon(createBrushTipBitmap(16, 16, shape, width, height)));
        }
        // Fixed tips and history share one exclusive group, so a single tick moves through the
        // whole menu.
        group->addAction(item);
        popupMenuBrushTips->addAction(item);
        // The triggered signal comes from a user's choice and not from setChecked, so ticking an
        // item in code does not build the brush again.
        connect(item, &QAction::triggered, this, [this, item] {
            selectBrushTipItem(item);
            gotoLastBrushDrawTool();
        });
        FBrushTipItems.push_back(item);
    };
    for (const TFixedBrushTip &tip : fixedBrushTips) {
        if (!tip.name) {
            popupMenuBrushTips->addSeparator();
            continue;
        }
        addItem(QString::fromLatin1(tip.name), encodeBrushTip(tip.shape, tip.size, tip.size),
                getBrushTipCaption(tip.shape, tip.size, tip.size), true);
    }
    // The slots are created hidden and empty. addBrushTipToHistory shows them once they carry a
    // code.
    for (const char *name : brushHistoryItems)
        addItem(QString::fromLatin1(name), 0, QString(), false);
}

// Reshapes the existing brush and does nothing without one. Every shape other than tipRound
// becomes a rectangle.
void TMainForm::createBrushFromTip(int32_t code)
{
    TBitmapBrush *brush = bitmapBrush();
    if (!brush)
        return;
    int32_t shape = 0, width = 0, height = 0;
    decodeBrushTip(code, shape, width, height);
    if (shape == tipRound)
        brush->createCircle(width, height);
    else
        brush->createRectangle(width, height);
}

// Makes the tip of a menu item the current brush and tells the rest of the program. The handle is
// set after the shape and before the event, so that listeners see the finished brush.
void TMainForm::selectBrushTipItem(QAction *item)
{
    if (!item)
        return;
    createBrushFromTip(item->data().toInt());
    item->setChecked(true);
    TBitmapBrush *brush = bitmapBrush();
    if (!brush)
        return;
    brush->handle.handleType = bhtCenter;
    if (isAppEventQueueInitialized()) {
        TBrushRedefinitionEvent event(brush);
        appEventQueue().process(event);
    }
    // Shape and size are read back from the brush and not from the item, so the button shows what
    // was really created.
    updateBrushTipButton(brush->brushType() == BtOval ? tipRound : tipSquare, brush->width(), brush->height());
    if (canvasDrawingFramework())
        canvasDrawingFramework()->cursorRefresh(false);
}

// Ticks the tip in the menu, adding it to the history if no item has it yet, and updates the
// button and the size field. A tip that is already a fixed entry or in the history is only ticked;
// the order of the history does not change.
void TMainForm::addBrushTipToHistory(int32_t shape, int32_t width, int32_t height)
{
    if (shape != tipSquare && shape != tipRound)
        return;
    const int32_t code = encodeBrushTip(shape, width, height);
    QAction *found = nullptr;
    // Fixed tips come first in FBrushTipItems, so a standard size such as round 7 by 7 is found
    // there and takes up no history slot.
    for (QAction *item : FBrushTipItems)
        if (item->data().toInt() == code) {
            found = item;
            break;
        }
    if (!found) {
        // The history moves down by one; the new tip goes first.
        std::vector<QAction *> history;
        for (const char *name : brushHistoryItems)
            if (QAction *item = menuItem(QString::fromLatin1(name)))
                history.push_back(item);
        if (history.empty())
            return;
        // Runs from the end so that each entry is copied before it is overwritten: A, B, C becomes
        // A, A, B, then the new tip replaces the first A and C drops out. Running forwards would
        // fill every slot with A.
        for (size_t i = history.size() - 1; i > 0; --i) {
            history[i]->setData(history[i - 1]->data());
            history[i]->setIcon(history[i - 1]->icon());
            history[i]->setText(history[i - 1]->text());
        }
        found = history.front();
        found->setData(code);
        found->setText(getBrushTipCaption(shape, width, height));
        found->setIcon(QIcon(createBrushTipBitmap(16, 16, shape, width, height)));
        // Slots not yet filled still carry code 0 and stay hidden.
        for (QAction *item : history)
            item->setVisible(item->data().toInt() != 0);
    }
    updateBrushTipButton(shape, width, height);
    // The field holds one number, so a tip with unequal sides leaves it as it is. The blocker
    // keeps this update from being taken for a size entered by the user.
    if (width == height) {
        const QSignalBlocker blocker(spinEditBrushSize);
        spinEditBrushSize->setValue(width);
    }
    found->setChecked(true);
}

void TMainForm::updateBrushTipButton(int32_t shape, int32_t width, int32_t height)
{
    brushTipBtn->setIcon(QIcon(createBrushTipBitmap(23, 23, shape, width, height)));
    const QString caption = getBrushTipCaption(shape, width, height);
    brushTipBtn->setToolTip(caption);
    brushTipBtn->setStatusTip(caption);
    // The tag is the button's memory: applyBrushTipButton decodes it to build the brush, so it
    // must be set along with the icon.
    brushTipBtn->setProperty("tag", encodeBrushTip(shape, width, height));
}

// Shows a new size in the field and on the button without changing the brush. The size takes
// effect through the button's tag: with an oval brush, size 5 leaves the code 0x20050005 for
// applyBrushTipButton.
void TMainForm::setBrushTipSize(int32_t size)
{
    {
        const QSignalBlocker blocker(spinEditBrushSize);
        spinEditBrushSize->setValue(size);
    }
    TBitmapBrush *brush = bitmapBrush();
    updateBrushTipButton(brush && brush->brushType() == BtOval ? tipRound : tipSquare, size, size);
}

// Makes the tip shown on the button the current brush, records it in the history and returns to
// the last brush drawing tool.
void TMainForm::applyBrushTipButton()
{
    const int32_t code = brushTipBtn->property("tag").toInt();
    // A tag that was not set yet reads as 0, and there is no tip to apply.
    if (code == 0)
        return;
    createBrushFromTip(code);
    int32_t shape = 0, width = 0, height = 0;
    decodeBrushTip(code, shape, width, height);
    addBrushTipToHistory(shape, width, height);
    if (TBitmapBrush *brush = bitmapBrush()) {
        // Sets the handle before the event goes out, in the same order as selectBrushTipItem.
        brush->handle.handleType = bhtCenter;
        if (isAppEventQueueInitialized()) {
            TBrushRedefinitionEvent event(brush);
            appEventQueue().process(event);
        }
    }
    gotoLastBrushDrawTool();
}

void TMainForm::gotoLastBrushDrawTool()
{
    if (toolManager())
        toolManager()->gotoLastBrushDrawTool(true);
}

// --- commands ----------------------------------------------------------------------------------

void TMainForm::modifyPixelColumnOrRow(bool column, bool insert)
{
    // Inserts or deletes the pixel column or row under the mouse pointer. The conditions are
    // checked before the project is touched, and some of them end the command with a message to
    // the user.
    if (!currentProject)
        return;
    TProjectLayerStack *layers = &currentProject->getLayerStack();
    // Counts the selected, unlocked layers with one or several frames, including those inside
    // selected groups. With a count of 0 the command would have nothing to change.
    if (layers->getLayerCount(flsSelected, TProjectLayer::TLayerTypes{TProjectLayer::ltSingleFrame, TProjectLayer::ltMultiFrame},
                              TProjectLayerStack::TFilterOptions{TProjectLayerStack::foNotLocked,
                                                                 TProjectLayerStack::foIncludeLayersOfSelectedGroups}) == 0) {
        showNotification(keyText("STRING_CONST.layerModification.error.allLayersLocked"), nkError, false, QString(),
                         QString(), 5000);
        return;
    }
    if (currentProject->isPatternDrawingEnabled()) {
        messageDlg(keyText("STRING_CONST.general.error.disablePatternDrawingBeforeUsingThisFunction"), mtInformation,
                   {mbOK});
        return;
    }
    TDrawingFramework *framework = canvasDrawingFramework();
    if (!framework)
        return;
    const TFloatPoint position = framework->getMouseProjectPos();
    // Passed to the column and row functions as the fill colour; 0 is used when there are no
    // shared drawing values.
    const int32_t fill = sharedGlobalUIValues ? sharedGlobalUIValues->backgroundColor() : 0;
    if (column) {
        // The fraction is dropped to get the pixel under the pointer: 12.7 means column 12. A
        // position outside the project ends the command silently, for columns here and for rows
        // below.
        const int32_t x = int32_t(std::trunc(position.Fx));
        if (x < 0 || x >= currentProject->getWidth(false))
            return;
        TProcessingUtil::modifyPixelColumn(*currentProject, x, insert, fill);
    } else {
        const int32_t y = int32_t(std::trunc(position.Fy));
        if (y < 0 || y >= currentProject->getHeight(false))
            return;
        TProcessingUtil::modifyPixelRow(*currentProject, y, insert, fill);
    }
    // The views are refreshed only after a change was carried out, as the earlier returns skip
    // this line.
    framework->updateViews(vumAll);
}

// Shows or hides the alpha plane next to the indexed colour plane. It does nothing in a project
// without alpha.
void TMainForm::toggleAlphaPlane()
{
    if (!currentProject || !currentProject->isAlphaEnabled())
        return;
    TProjectLayerStack *layers = &currentProject->getLayerStack();
    TPlaneTypeSet visible = layers->visiblePlanes();
    // Requires the colour plane to be visible, so that hiding alpha cannot leave the project with
    // no visible plane.
    if (!visible.contains(fctIndexedColor))
        return;
    if (visible.contains(fctAlpha))
        visible.exclude(fctAlpha);
    else
        visible.include(fctAlpha);
    // The set above is a local copy, so the change takes effect only when it is written back, and
    // the display update has to follow it.
    layers->setVisiblePlanes(visible);
    handleUiUpdateEvent(TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueLayers});
}
