#pragma once

#include <cstdint>
#include <functional>

#include "core/FloatPoint.h"
#include "core/Point.h"
#include "core/Rectangle.h"
#include "core/ShiftState.h"

class QImage;
class TBooleanMap;
class TDrawingFramework;
class TProject;
class TProjectLayer;

// How a mask is combined into the pixel selection.
enum TSelectionModificationMode : uint8_t { smmAdd, smmRemove, smmSet, smmAnd };

// Operations on a project's pixel selection that need no user interface.
class TSelectionUtils {
public:
    TSelectionUtils() = delete;

    // The non-transparent pixels of the layer at the project's active frame (of a group: of its
    // visible single- and multi-frame children, in order) combined into the selection. Nothing
    // when the selection cannot be enabled. A layer with neither an alpha plane in an alpha
    // project nor a transparent colour leaves the work mask as the layer before left it.
    static void selectByTransparency(TProject &project, TProjectLayer &layer, TSelectionModificationMode mode);

    // False, the map untouched, when the bitmap is not 1 bit per pixel; otherwise the rows and
    // columns both have in common are copied (most significant bit first, set = selected).
    static bool fillSelectionFrom1BppBitmap(TBooleanMap &booleanMap, const QImage &bitmap1BitPP);
    // A 1-bit bitmap of the map's size holding its rows.
    static QImage selectionTo1BppBitmap(const TBooleanMap &booleanMap);

    // While pattern drawing and the selection are both on: the selection is cut to the pattern
    // cell holding the position (truncated to whole pixels), recorded for undo and backed up.
    static void reduceSelectionToMainPattern(TProject &project, const TFloatPoint &screenCenterProjectPos);

    // Records the selection for undo over the smallest rectangle holding its set pixels, switches
    // it off (freeing its maps) and announces the change, also when it was empty. When the undo
    // data cannot be written the selection is kept, so it is never lost without a way back;
    // answers whether it was removed.
    static bool removeSelection(TProject &project);

    // Handles no key.
    static bool processKeyToggle(TProject &project, TDrawingFramework *drawingFramework, uint16_t key,
                                 TShiftState extraKeys, bool down);

    // The pattern cell holding a project position. The pattern-drawing processor belongs to the
    // painting engine above; it registers this at start-up. Without it no selection is reduced.
    using TPatternAreaLookup = std::function<TRectangle(TProject &project, TPoint position)>;
    static void registerPatternAreaLookup(TPatternAreaLookup lookup);
};

// Selection by transparency for the user: with undo, events and an error when the selection
// cannot be enabled.
class TSelectionUtilsUI {
public:
    TSelectionUtilsUI() = delete;

    static void selectByTransparency(TProject &project, TProjectLayer &layer, TSelectionModificationMode mode);
};
