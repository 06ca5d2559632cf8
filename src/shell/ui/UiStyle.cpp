/*
 * Chooses the program's colours for the dark or the standard look and hands them to the shared
 * colour variables and the canvas. applyUiStyle() installs the palette built by darkUiPalette()
 * when the dark preference is set and derives most shared colours from it; otherwise it leaves the
 * application's style and palette alone and uses mostly fixed values. Both ways end by reading the
 * application palette back for the canvas.
 */
#include "shell/ui/UiStyle.h"

#include "canvas/ToolInteroperatorOverlays.h"
#include "core/Preferences.h"
#include "core/ui/ToolingForm.h"
#include "shell/SharedUiColors.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace {

// Platform colour words carry red in the low byte.
uint32_t colorWord(const QColor &color)
{
    // Alpha is dropped. The highlight 0x00, 0x7A, 0xCC becomes 0xCC7A00, the reverse of the usual
    // RGB notation.
    return uint32_t(color.red()) | uint32_t(color.green()) << 8 | uint32_t(color.blue()) << 16;
}

} // namespace

QPalette darkUiPalette()
{
    QPalette palette;
    const QColor window(0x2D, 0x2D, 0x30);
    const QColor base(0x1E, 0x1E, 0x1E);
    const QColor text(0xE6, 0xE6, 0xE6);
    const QColor disabledText(0x80, 0x80, 0x80);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, disabledText);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x3C, 0x3C, 0x3F));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Light, QColor(0x50, 0x50, 0x54));
    palette.setColor(QPalette::Midlight, QColor(0x46, 0x46, 0x4A));
    palette.setColor(QPalette::Mid, QColor(0x33, 0x33, 0x36));
    palette.setColor(QPalette::Dark, QColor(0x1A, 0x1A, 0x1C));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(0x00, 0x7A, 0xCC));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x4E, 0x9C, 0xE6));
    // setColor without a group writes all groups, so these overrides for single groups must come
    // after the general colours or they would be overwritten.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    // These two also become the title bar and title text of inactive windows in applyUiStyle().
    palette.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0x3F, 0x3F, 0x46));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, QColor(0xC8, 0xC8, 0xC8));
    return palette;
}

void applyUiStyle()
{
    listCurrentEntryHighlightColor = 0xA88437;
    frameSelectionHighlightColor = 0x6E5A3F;
    mainWindowAccentColor = 0xEAAC05;
    if (preferences.useDarkSkin) {
        // The application takes ownership of the style object, so nothing here deletes it.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        const QPalette palette = darkUiPalette();
        QApplication::setPalette(palette);
        activeTitleBarColor = colorWord(palette.color(QPalette::Active, QPalette::Highlight));
        activeTitleTextColor = colorWord(palette.color(QPalette::Active, QPalette::HighlightedText));
        inactiveTitleBarColor = colorWord(palette.color(QPalette::Inactive, QPalette::Highlight));
        inactiveTitleTextColor = colorWord(palette.color(QPalette::Inactive, QPalette::HighlightedText));
        workspaceBackgroundColor = colorWord(palette.color(QPalette::Dark));
        timeLineActiveFrameBorderColor = 0xFFFFFF;
        timeLineActiveFrameDashColor = 0x000000;
    } else {
        // These literals have red in the low byte as well: 0xC08600 is red 0x00, green 0x86, blue
        // 0xC0.
        activeTitleBarColor = 0xC08600;
        activeTitleTextColor = 0xFFFFFF;
        inactiveTitleBarColor = 0x803838;
        inactiveTitleTextColor = 0xFFFFFF;
        // The colour the system gives the background of a work area with child windows.
        workspaceBackgroundColor = colorWord(QApplication::palette().color(QPalette::Dark));
        timeLineActiveFrameBorderColor = 0x000000;
        timeLineActiveFrameDashColor = 0xFFFFFF;
    }
    // The canvas paints its surroundings and its sunken frame in the style's colours.
    const QPalette palette = QApplication::palette();
    TCanvasStyleColors canvasColors;
    // rgba() puts alpha in the top byte and blue in the lowest, so colorWord() would swap red and
    // blue here. The dark window colour arrives as 0xFF2D2D30.
    canvasColors.window = TPixel::fromDword(palette.color(QPalette::Window).rgba());
    canvasColors.darkShadow3D = TPixel::fromDword(palette.color(QPalette::Shadow).rgba());
    canvasColors.light3D = TPixel::fromDword(palette.color(QPalette::Light).rgba());
    setCanvasStyleColors(canvasColors);
}
