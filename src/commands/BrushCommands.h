#pragma once

#include <QString>

#include <cstdint>

#include "core/Point.h"

class TAnimationFileAccessor;
class TBitmapBrush;
class TImageFileAccessor;

// The brush's size after one step of the brush-size keys. w0 x h0 is the brush as it is, wr x hr
// the reference the step scales (the pen-tip brush of a text or picture brush, else the brush
// itself); brushScale is the step in per cent of the longer side. A step changes that side by at
// least one pixel; each side stays within 1..32767.
TPoint calculateBrushSizeStep(int32_t w0, int32_t h0, int32_t wr, int32_t hr, int32_t brushScale, bool up);

// Reads the image the accessor describes (file information read, quantisation set) into a new
// picture brush with the settings of brush, and replaces brush by it only when the whole image
// was read: a file that is damaged or too large leaves brush as it was. The transparent colour is
// the file's (0 when it has none); with an alpha plane it is an index no visible pixel uses (the
// file's when it can be), zero-alpha pixels take it, and the plane is kept only with
// importAlphaData. An error text, empty on success; the size guard shows its own box first.
QString loadBrushImageFromAccessor(TBitmapBrush &brush, TImageFileAccessor &accessor, bool importAlphaData);

// The same for every frame of an animation file (an animated brush); the file's transparent
// colour is taken when it has one, else the brush keeps its own.
QString loadAnimBrushFromAccessor(TBitmapBrush &brush, TAnimationFileAccessor &accessor, bool importAlphaData);
