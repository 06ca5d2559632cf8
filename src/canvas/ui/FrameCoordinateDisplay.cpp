/*
 * Turns the cursor, start/end and size/angle events of the application event queue into short
 * texts, and lays out the sub-panels that carry them. The local handler picks out its event types
 * and forwards each to the matching show method. That method asks tileMode for the current tile
 * settings, fills or hides its sub-panels and ends in arrangePanels, which also sets the width of
 * the whole widget. Events arrive only after initialize has run with the queue in place; tearDown
 * ends this, and the destructor calls it as well.
 */
#include "canvas/ui/FrameCoordinateDisplay.h"

#include <cmath>
#include <utility>

#include <QLabel>
#include <QLocale>

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/Preferences.h"
#include "core/TextTable.h"
#include "core/ui/VisualResources.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "tilemap/TileMapEngine.h"

namespace {

// Leaves 2 pixels above and below an icon: 2 + 13 + 2 = 17.
constexpr int32_t panelHeight = 17;
// The 13 pixel wide icon sits at x = 0, so the text starts 3 pixels to its right.
constexpr int32_t labelLeft = 16;
// The sub-panels' icons in the 13 x 13 sheet.
constexpr int32_t canvasPositionIcon = 4;
constexpr int32_t startPositionIcon = 3;
constexpr int32_t endPositionIcon = 5;
constexpr int32_t objectSizeIcon = 0;
constexpr int32_t angleIcon = 10;

// Owned by the queue once it is added, while FFrame is a plain pointer back to the display; the
// handler therefore has to be removed before the display goes away.
class TLocalAppEventHandler : public TAppEventHandler {
public:
    explicit TLocalAppEventHandler(TFrameCoordinateDisplay *frame) : FFrame(frame) {}

    bool canProcess(TAppEvent &event) override
    {
        // Keep this list in step with the branches of process: a type accepted here without a
        // branch there would be silently ignored.
        return dynamic_cast<TCursorPositionInfoEvent *>(&event) || dynamic_cast<TObjectStartEndInfoEvent *>(&event) ||
               dynamic_cast<TObjectSizeInfoEvent *>(&event);
    }
    void process(TAppEvent &event) override
    {
        if (auto *cursor = dynamic_cast<TCursorPositionInfoEvent *>(&event))
            FFrame->showCursorPosition(*cursor);
        else if (auto *size = dynamic_cast<TObjectSizeInfoEvent *>(&event))
            FFrame->showObjectSize(*size);
        else if (auto *startEnd = dynamic_cast<TObjectStartEndInfoEvent *>(&event))
            FFrame->showStartEndPositions(*startEnd);
    }

private:
    TFrameCoordinateDisplay *FFrame;
};

// Without a project, with tile mapping off or without an engine the default mode is returned. Its
// flags are false and its sizes 0, which makes the show methods use plain pixels.
TCoordinateTileMode currentProjectTileMode()
{
    TCoordinateTileMode mode;
    if (!currentProject || !currentProject->isTileMappingEnabled() || !currentProject->tileMapEngine())
        return mode;
    const TTileMapEngine &engine = *currentProject->tileMapEngine();
    mode.placeTiles = engine.updateMode() == tmumPlaceTiles;
    mode.modifyTiles = engine.updateMode() == tmumModifyTiles;
    mode.tileWidth = engine.tileWidth();
    mode.tileHeight = engine.tileHeight();
    return mode;
}

// Keeps the user's decimal separator but drops the group separator, so that 1234.5 reads 1234,5
// and not 1.234,5 under a German locale.
QLocale numberLocale()
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale;
}

} // namespace

TFrameCoordinateDisplay::TFrameCoordinateDisplay(QWidget *parent) : QWidget(parent)
{
    // The hints come from the text table by name, so that a language file reaches them.
    const auto makePanel = [this](QWidget *&panel, QLabel *&image, QLabel *&label, const char *name,
                                  const char *hintKey, const QString &initialText) {
        const QString labelName = QString::fromLatin1(name);
        panel = new QWidget(this); // owned by this widget
        // mid(5) cuts off the five letters "label", so labelCanvasPosition gives
        // panelCanvasPosition. The spelling "lable" is five letters long too, so lableAngle gives
        // panelAngle.
        panel->setObjectName(QStringLiteral("panel") + labelName.mid(5));
        image = new QLabel(panel);
        image->setObjectName(QStringLiteral("image") + labelName.mid(5));
        image->setGeometry(0, 2, 13, 13);
        label = new QLabel(panel);
        label->setObjectName(labelName);
        label->setToolTip(getTextValue(QString::fromLatin1(hintKey)));
        label->move(labelLeft, 0);
        label->setText(initialText);
        label->adjustSize();
        // This first width, measured on the initial text, is also the panel's minimum, since
        // showPanelText only lets a panel grow.
        panel->setGeometry(0, 0, labelLeft + label->width(), panelHeight);
        // The order of the makePanel calls is the order from left to right in arrangePanels.
        FPanels.push_back(panel);
    };
    // The icons come from the shared icon list (initialize).
    makePanel(panelCanvasPosition, imageCanvasPosition, labelCanvasPosition, "labelCanvasPosition",
              "STRING_CONST.coordinateDisplay.hint.cursorPosition", QStringLiteral("0:0"));
    makePanel(panelStartPosition, imageStartPosition, labelStartPosition, "labelStartPosition",
              "STRING_CONST.coordinateDisplay.hint.startPosition", QStringLiteral("0:0"));
    makePanel(panelEndPosition, imageEndPosition, labelEndPosition, "labelEndPosition",
              "STRING_CONST.coordinateDisplay.hint.endPosition", QStringLiteral("0:0"));
    makePanel(panelObjectSize, imageObjectSize, labelObjectSize, "labelObjectSize",
              "STRING_CONST.coordinateDisplay.hint.objectSize", QStringLiteral("0x0"));
    makePanel(panelAngle, imageAngle, lableAngle, "lableAngle", "STRING_CONST.coordinateDisplay.hint.angle",
              QStringLiteral("0.00°"));
    setFixedHeight(panelHeight);
    arrangePanels();
}

TFrameCoordinateDisplay::~TFrameCoordinateDisplay()
{
    // A display freed without tearDown must not leave the queue calling into it.
    tearDown();
}

// May be called again: the icons are assigned anew, but a second handler is not added. A call made
// before the queue runs loads the icons only, and a later call can still register.
void TFrameCoordinateDisplay::initialize()
{
    loadIcons();
    if (FLocalAppEventHandler || !isAppEventQueueInitialized())
        return;
    FLocalAppEventHandler = appEventQueue().addHandler(std::make_unique<TLocalAppEventHandler>(this));
}

void TFrameCoordinateDisplay::loadIcons()
{
    TDlgVisualResources *resources = visualResources();
    const TIconHandler *icons = resources ? resources->iconHandlerSingle13x13.get() : nullptr;
    if (!icons)
        return;
    const std::pair<QLabel *, int32_t> images[] = {
        {imageCanvasPosition, canvasPositionIcon}, {imageStartPosition, startPositionIcon},
        {imageEndPosition, endPositionIcon},       {imageObjectSize, objectSizeIcon},
        {imageAngle, angleIcon},
    };
    for (const auto &[image, index] : images)
        icons->assignIcon(image, index);
}

// Safe to repeat, because the pointer is cleared. It is cleared even when the queue is already
// gone, as there is then nothing left to remove the handler from.
void TFrameCoordinateDisplay::tearDown()
{
    if (FLocalAppEventHandler && isAppEventQueueInitialized())
        appEventQueue().removeHandler(FLocalAppEventHandler);
    FLocalAppEventHandler = nullptr;
}

// Guarantees that a mode with placeTiles or modifyTiles set has tile sizes of at least 1. The
// callers rely on this and divide without a check of their own.
TCoordinateTileMode TFrameCoordinateDisplay::tileMode() const
{
    TCoordinateTileMode mode = tileModeQuery ? tileModeQuery() : currentProjectTileMode();
    // Without a usable tile size there is nothing to divide by: show plain pixels.
    if (mode.tileWidth <= 0 || mode.tileHeight <= 0)
        mode = TCoordinateTileMode{};
    return mode;
}

// An empty position gives an empty string. The shift for coordinates that start with one is
// applied here, so it reaches tile numbers and positions inside a tile as well as pixels; callers
// must pass zero-based values.
QString TFrameCoordinateDisplay::formatPosition(TFloatPoint position, bool withFraction) const
{
    if (position.isEmpty())
        return QString();
    if (preferences.coordinatesStartWithOne)
        position = position.add(1, 1);
    if (withFraction) {
        const QLocale locale = numberLocale();
        // 15 significant digits hide binary rounding noise, so that 0.1 + 0.2 reads 0.3, and the
        // 'g' format omits trailing zeros.
        return locale.toString(position.Fx, 'g', 15) + QStringLiteral(":") + locale.toString(position.Fy, 'g', 15);
    }
    // floor, not a plain cast, puts -0.5 into pixel -1 instead of merging it with pixel 0.
    return QString::number(int64_t(std::floor(position.Fx))) + QStringLiteral(":") +
           QString::number(int64_t(std::floor(position.Fy)));
}

namespace {

// Zero-based column and row of the tile: with 16 x 16 tiles, 35:20 lies in tile 2:1. The mode must
// come from tileMode with one of its flags set, otherwise the division may be by zero.
TFloatPoint tilePosition(TFloatPoint position, const TCoordinateTileMode &mode)
{
    return TFloatPoint::from(int64_t(std::trunc(position.Fx)) / mode.tileWidth,
                             int64_t(std::trunc(position.Fy)) / mode.tileHeight);
}

// The remainder that belongs to tilePosition: 35:20 with 16 x 16 tiles is pixel 3:4 of its tile.
TFloatPoint positionInTile(TFloatPoint position, const TCoordinateTileMode &mode)
{
    return TFloatPoint::from(int64_t(std::trunc(position.Fx)) % mode.tileWidth,
                             int64_t(std::trunc(position.Fy)) % mode.tileHeight);
}

} // namespace

void TFrameCoordinateDisplay::showCursorPosition(const TCursorPositionInfoEvent &event)
{
    const TFloatPoint position = event.canvasPosition();
    if (position.isEmpty()) {
        panelCanvasPosition->hide();
    } else {
        const TCoordinateTileMode mode = tileMode();
        QString text;
        // Modifying takes precedence over placing. With 16 x 16 tiles, 35:20 reads "35:20 (2:1,
        // 3:4)" here, or "36:21 (3:2, 4:5)" when coordinates start with one. Placing shows the
        // tile alone, and a fraction can appear only in the plain pixel case.
        if (mode.modifyTiles)
            text = formatPosition(position, false) + QStringLiteral(" (") +
                   formatPosition(tilePosition(position, mode), false) + QStringLiteral(", ") +
                   formatPosition(positionInTile(position, mode), false) + QStringLiteral(")");
        else if (mode.placeTiles)
            text = formatPosition(tilePosition(position, mode), false);
        else
            text = formatPosition(position, event.showFraction());
        showPanelText(labelCanvasPosition, panelCanvasPosition, text);
    }
    arrangePanels();
}

void TFrameCoordinateDisplay::showStartEndPositions(const TObjectStartEndInfoEvent &event)
{
    // Read once, so that start and end are shown in the same unit.
    const TCoordinateTileMode mode = tileMode();
    const auto show = [&](TFloatPoint position, QLabel *label, QWidget *panel) {
        if (position.isEmpty()) {
            panel->hide();
            return;
        }
        if (mode.placeTiles)
            position = tilePosition(position, mode);
        showPanelText(label, panel, formatPosition(position, false));
    };
    show(event.startPosition(), labelStartPosition, panelStartPosition);
    show(event.endPosition(), labelEndPosition, panelEndPosition);
    arrangePanels();
}

void TFrameCoordinateDisplay::showObjectSize(const TObjectSizeInfoEvent &event)
{
    // Size and angle are independent: an event that lacks one of them hides that sub-panel,
    // whatever it showed before.
    if (event.elements().contains(osieSize)) {
        int32_t width = event.width();
        int32_t height = event.height();
        const TCoordinateTileMode mode = tileMode();
        if (mode.placeTiles) {
            // Whole tiles only: 40 pixels at a tile width of 16 count as 2.
            width /= mode.tileWidth;
            height /= mode.tileHeight;
        }
        showPanelText(labelObjectSize, panelObjectSize, QString::number(width) + QStringLiteral("x") +
                                                            QString::number(height));
    } else {
        panelObjectSize->hide();
    }
    if (event.elements().contains(osieAngle)) {
        const QLocale locale = numberLocale();
        const double angle = event.angle();
        // Fixed notation as long as 7 significant digits hold the whole part.
        const QString number =
            std::fabs(angle) < 1e7 ? locale.toString(angle, 'f', 2) : locale.toString(angle, 'e', 6);
        showPanelText(lableAngle, panelAngle, number + QStringLiteral("°"));
    } else {
        panelAngle->hide();
    }
    arrangePanels();
}

void TFrameCoordinateDisplay::showPanelText(QLabel *label, QWidget *panel, const QString &text)
{
    // Must come before the comparison of texts, because a hidden panel may come back with the text
    // it had before.
    panel->setVisible(true);
    if (label->text() == text)
        return;
    label->setText(text);
    label->adjustSize();
    label->update();
    // Rounds up to a multiple of 10: 43 becomes 50, while 40 stays 40. Together with the max
    // below, which never shrinks a panel, this keeps the neighbours from shifting with each
    // changed digit.
    const int32_t roundedWidth = (label->width() + 9) / 10 * 10;
    panel->resize(std::max(panel->width(), label->x() + roundedWidth), panelHeight);
}

void TFrameCoordinateDisplay::arrangePanels()
{
    int32_t x = 0;
    for (QWidget *panel : FPanels) {
        // isVisibleTo ignores whether this widget itself is on screen. isVisible would be false
        // for the panels during construction, and the strip would get no width.
        if (!panel->isVisibleTo(this))
            continue;
        panel->move(x, 0);
        x += panel->width();
    }
    setFixedWidth(x + 4);
}
