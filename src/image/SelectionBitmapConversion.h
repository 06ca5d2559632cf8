#pragma once

class QImage;
class TBooleanMap;

// Conversions between a selection mask and a 1-bit-per-pixel bitmap (QImage::Format_Mono): each
// scan line holds one mask row, most significant bit first, a set bit (palette index 1) meaning a
// selected pixel. The colours of the bitmap's palette play no part.

// False, the map untouched, when the bitmap is not 1 bit per pixel (Format_Mono or
// Format_MonoLSB). Otherwise copies the rows and columns the map and the bitmap have in common;
// map pixels beyond the bitmap keep their values.
bool fillSelectionFrom1BppBitmap(TBooleanMap &booleanMap, const QImage &bitmap1BitPP);

// A new Format_Mono bitmap of the map's size holding its rows (palette: black, white), the bits
// past the width cleared. A null image when the map is empty or the bitmap cannot be allocated.
QImage selectionTo1BppBitmap(const TBooleanMap &booleanMap);
