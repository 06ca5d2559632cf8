#pragma once

#include <cstdint>

#include <QString>

#include "core/FloatPoint.h"
#include "core/HashMap.h"
#include "core/Point.h"
#include "core/Rectangle.h"
#include "core/RectangleList.h"

class ICanvasViewInformation;

// The canvas ids of the views; elements decide per id whether they are drawn.
inline const QString canvasIdWorkWindow = QStringLiteral("workWindow");
inline const QString canvasIdFullScreenWindow = QStringLiteral("fullScreenWindow");
inline const QString canvasIdPreviewWindow = QStringLiteral("previewWindow");
inline const QString canvasIdDrawingGridSettings = QStringLiteral("drawingGridSettings");

// A snapshot of one view's geometry with the conversions between project and canvas pixels.
// Rounding is half away from zero; results beyond the 32-bit range saturate.
struct TCanvasCoordinateCalculator {
    enum TPixelCountOrientation : uint8_t { pcoHorizontal, pcoVertical };

    TRectangle FViewPortCanvas;
    TRectangle FViewPortProject;
    double FScale = 0.0;
    TPoint FPixelSize{0, 0};

    static TCanvasCoordinateCalculator build(const TRectangle &viewPortCanvas, const TRectangle &viewPortProject,
                                             double scale, TPoint pixelSize);
    static TCanvasCoordinateCalculator build(const ICanvasViewInformation &canvasInformation);

    TPoint projectToCanvas(TPoint position) const;
    // The empty position gives (MaxInt, MaxInt); round false truncates toward zero.
    TPoint projectToCanvas(TFloatPoint position, bool round) const;
    // Every canvas pixel the project pixels cover (not the inverse of canvasToProject).
    TRectangle projectToCanvas(const TRectangle &projectArea) const;
    int32_t projectToCanvas(int32_t projectPixelCount, TPixelCountOrientation orientation) const;

    // Unrounded; (0, 0) while the pixel size is 0 or the scale is (nearly) 0.
    TFloatPoint canvasToProject(TPoint position) const;
    // The project pixels the canvas area touches (both corners floored).
    TRectangle canvasToProject(const TRectangle &canvasArea) const;
    int32_t canvasToProject(int32_t canvasPixelCount, TPixelCountOrientation orientation) const;

private:
    bool isDegenerate() const;
};

// The project areas that canvas elements want redrawn, per canvas id; the empty id holds the
// areas of no particular view. A key has a list only once something was added since clear().
class TCanvasUpdateAreaRecorder {
public:
    TCanvasUpdateAreaRecorder() = default;
    TCanvasUpdateAreaRecorder(const TCanvasUpdateAreaRecorder &) = delete;
    TCanvasUpdateAreaRecorder &operator=(const TCanvasUpdateAreaRecorder &) = delete;

    void clear();
    void add(const TRectangle &area);
    void add(const QString &canvasId, const TRectangle &area);
    void add(const TRectangleList &areas);
    // The recorder keeps the lists; null when nothing was added for the key.
    const TRectangleList *get() const;
    const TRectangleList *get(const QString &canvasId) const;

private:
    TRectangleList &getOrCreate(const QString &canvasId);

    TObjectHashMap<QString, TRectangleList> FCanvasAreasMap{0};
};
