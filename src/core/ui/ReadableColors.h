#pragma once

#include <QColor>

class QPalette;
class QWidget;

// Text colours that stay readable on the background they are drawn on, whichever style (light or
// dark) the program runs in. Readable means the usual contrast rule for text: at least 4.5:1.
constexpr double minimumTextContrast = 4.5;

// The contrast ratio of two colours (1 to 21), from their relative luminances.
double contrastRatio(const QColor &a, const QColor &b);

// What a text colour tells: all is well, take care, something is wrong.
enum TTextSignal : uint8_t { tsGood, tsWarning, tsBad };

// The signal's colour for text on the background: a green, orange or red of the right lightness,
// darkened or lightened further where the background needs it.
QColor signalTextColor(TTextSignal signal, const QColor &background);
// The same on the window colour of the palette (a dialog's labels sit on it).
QColor signalTextColor(TTextSignal signal, const QPalette &palette);
// Gives the label (or any widget drawing its text in the window-text role) the signal's colour on
// its own window background.
void setSignalTextColor(QWidget *widget, TTextSignal signal);

// The colour nearest to the wanted one (same hue) that reads on the background.
QColor readableTextColor(const QColor &wanted, const QColor &background);
