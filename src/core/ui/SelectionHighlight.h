#pragma once

#include <QColor>

#include <cstdint>

// The program-wide colour that marks the selected row of the gradient, halftone-pattern and
// palette-file lists and the selected slots of the gradient editor. A platform colour word (red in
// the low byte); start-up may set another.
inline uint32_t selectionHighlightColor = 0xA88437;

inline QColor selectionHighlightQColor()
{
    return QColor(int(selectionHighlightColor & 0xFF), int((selectionHighlightColor >> 8) & 0xFF),
                  int((selectionHighlightColor >> 16) & 0xFF));
}
