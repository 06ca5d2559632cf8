/*
 * Computes contrast between colours from their relative luminance and shifts a text colour until
 * it reads on a given background. The signal functions pick a base colour by how light the
 * background is, then pass it through readableTextColor. setSignalTextColor takes the background
 * from the widget's own palette and writes the result back there.
 */
#include "core/ui/ReadableColors.h"

#include <QPalette>
#include <QWidget>

#include <cmath>

namespace {

double channelLuminance(int value)
{
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double relativeLuminance(const QColor &color)
{
    const QColor rgb = color.toRgb();
    return 0.2126 * channelLuminance(rgb.red()) + 0.7152 * channelLuminance(rgb.green()) +
           0.0722 * channelLuminance(rgb.blue());
}

} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableTextColor(const QColor &wanted, const QColor &background)
{
    // A little above the rule: the thin and slanted strokes of small text come out lighter than
    // their colour once smoothed.
    constexpr double wantedContrast = minimumTextContrast + 0.5;
    // Towards black on a light background, towards white on a dark one, in small steps, so the
    // colour keeps as much of its hue as the background allows.
    const bool lightBackground = relativeLuminance(background) > 0.18;
    // At 0.18 both ends do about equally well: black gives 0.23 / 0.05 = 4.6 and white 1.05 / 0.23
    // = 4.57.
    const QColor target = lightBackground ? QColor(Qt::black) : QColor(Qt::white);
    const QColor from = wanted.toRgb();
    QColor color = from;
    // The test comes before the first blend, so a colour that already reads is returned unchanged.
    // Each step blends from the original colour, not the previous result, and step 20 (t = 1) is
    // pure black or white.
    for (int step = 1; step <= 20 && contrastRatio(color, background) < wantedContrast; ++step) {
        const double t = step / 20.0;
        color = QColor::fromRgbF(float(from.redF() + (target.redF() - from.redF()) * t),
                                 float(from.greenF() + (target.greenF() - from.greenF()) * t),
                                 float(from.blueF() + (target.blueF() - from.blueF()) * t));
    }
    return color;
}

QColor signalTextColor(TTextSignal signal, const QColor &background)
{
    const bool lightBackground = relativeLuminance(background) > 0.18;
    QColor wanted;
    switch (signal) {
    case tsGood: wanted = lightBackground ? QColor(0x00, 0x7A, 0x00) : QColor(0x5C, 0xD6, 0x5C); break;
    case tsWarning: wanted = lightBackground ? QColor(0x9A, 0x50, 0x00) : QColor(0xFF, 0xB0, 0x40); break;
    case tsBad: wanted = lightBackground ? QColor(0xC0, 0x00, 0x00) : QColor(0xFF, 0x7A, 0x7A); break;
    }
    return readableTextColor(wanted, background);
}

QColor signalTextColor(TTextSignal signal, const QPalette &palette)
{
    return signalTextColor(signal, palette.color(QPalette::Active, QPalette::Window));
}

void setSignalTextColor(QWidget *widget, TTextSignal signal)
{
    QPalette palette = widget->palette();
    const QColor color = signalTextColor(signal, palette);
    // The Disabled group keeps its colour, so a disabled widget still looks disabled.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::WindowText, color);
    widget->setPalette(palette);
}
