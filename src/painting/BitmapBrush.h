#pragma once

#include <cstdint>
#include <memory>

#include <QFont>
#include <QString>
#include <QStringList>

#include "core/FloatPoint.h"
#include "image/BitmapFont.h" // TAlignment
#include "image/FrameContainer.h"
#include "core/GlobalDefinitions.h"
#include "core/Point.h"
#include "core/Rectangle.h"

class TBitmapFont;
class TBooleanMap;
class TFrame;
class TFramePlanes;
class TGradient;
class TProject;

// How the brush's pixels came about; it decides what a colour change does to them. Text,
// rectangle and oval brushes are single-coloured (brush colour or transparent index) and are
// recoloured whole; picture brushes keep their own pixels.
enum TBrushType : uint8_t { BtText, BtRectangle, BtOval, BtPicture };

// How playAnimBrush moves through the frames of an animated brush.
enum TAnimBrushPlaybackMode : uint8_t { abpBackward, abpNone, abpForward, abpPingPong, abpRandom };

// A multi-line text with its font and alignment, as the text-brush dialog hands it over.
struct TTextMemo {
    QStringList lines;
    QFont font;
    TAlignment alignment = taLeftJustify;
};

// Renders text with one of the program's bitmap fonts. The bitmap-font subsystem installs it;
// without one, text brushes in bitmap fonts cannot be made.
class IBitmapFontTextRenderer {
public:
    virtual ~IBitmapFontTextRenderer() = default;

    // Renders the lines into a new colour frame (filled with the font's transparent colour, with
    // the font's palette) and, when the font has alpha, a new alpha frame with a grey table. An
    // error text, empty on success.
    virtual QString createTextFrames(TBitmapFont &font, std::unique_ptr<TFrame> &destinationColorFrame,
                                     std::unique_ptr<TFrame> &destinationAlphaFrame, const QStringList &text,
                                     TAlignment textAlign) = 0;
    // The palette index that is transparent in the font's frames.
    virtual int32_t getTransparentColor(const TBitmapFont &font) const = 0;
};

// Borrowed; null removes it.
void setBitmapFontTextRenderer(IBitmapFontTextRenderer *renderer);
IBitmapFontTextRenderer *bitmapFontTextRenderer();

// The brush every painting tool stamps: a small indexed image of one or more frames (two or more
// make an animated brush), an optional alpha plane, one transparent palette index, the colour of
// a single-coloured brush, the handle (the point held under the cursor) and the playback settings
// of an animated brush.
//
// Frames are numbered from 1. Width and height are at least 1; every colour frame carries the
// same palette, every alpha frame a grey ramp. With an alpha plane a pixel is transparent exactly
// when its alpha is 0, without one exactly when its index is the transparent index.
class TBitmapBrush {
public:
    // Each of the four row work buffers holds one row of any brush (rows are at most 32768).
    static constexpr int32_t rowBufferSize = 33792;
    // More frames than this are never made.
    static constexpr int32_t maxFrameCount = 9999;
    // The largest width or height checkBrushSize lets through.
    static constexpr int32_t maxBrushSize = 32767;

    // A 10 x 10 picture brush of one frame, colour plane only, transparent index 0, colour 255,
    // handle centred, forward playback with step 1.
    TBitmapBrush();
    ~TBitmapBrush();
    TBitmapBrush(const TBitmapBrush &) = delete;
    TBitmapBrush &operator=(const TBitmapBrush &) = delete;

    // --- copying
    // Transparent index, colour, type, current frame, alpha bit depth, tile number and handle;
    // neither pixels nor playback settings.
    void assignSettings(const TBitmapBrush &other);
    // assignSettings, then a copy of the other's frames; false (own frames kept) when the copy
    // cannot be made.
    bool assign(const TBitmapBrush &other);
    // assignSettings, then the other's frames taken over (the other gets ours): needs no memory.
    void takeOver(TBitmapBrush &other) noexcept;
    // A copy of this brush; null when it cannot be made.
    std::unique_ptr<TBitmapBrush> clone() const;

    // --- properties
    int32_t width() const;
    int32_t height() const;
    uint8_t color() const { return FColor; }
    uint8_t transparentColor() const { return FTransparentColor; }
    void setTransparentColor(uint8_t value) { FTransparentColor = value; }
    TBrushType brushType() const { return FBrushtype; }
    void setBrushType(TBrushType value) { FBrushtype = value; }
    int32_t currentFrameIndex() const { return FCurrentFrameIndex; }
    TAnimBrushPlaybackMode playbackMode() const { return FAnimPlayMode; }
    void setPlaybackMode(TAnimBrushPlaybackMode value) { FAnimPlayMode = value; }
    int32_t playbackStep() const { return FAnimPlayStep; }
    void setPlaybackStep(int32_t value) { FAnimPlayStep = value; }
    // 0 forward, 1 backward (ping-pong).
    int32_t playbackDirection() const { return FAnimPlayDir; }
    void setPlaybackDirection(int32_t value) { FAnimPlayDir = value; }
    TFramePlanes *framePlanes() const { return FFramePlanes.get(); }
    int32_t alphaBitDepth() const { return FAlphaBitDepth; }
    uint16_t tileNumber() const { return FTileNumber; }
    void setTileNumber(uint16_t value) { FTileNumber = value; }
    // Borrowed; null makes the brush follow the current project.
    void setProject(TProject *value) { FProject = value; }
    // The size given to the last resize (scaling keeps it).
    TPoint unscaledSize() const { return FUnscaledSize; }
    // True exactly for picture brushes.
    bool isCustom() const { return FBrushtype == BtPicture; }

    // --- sizes and frames
    int32_t getFrameCount() const;
    TPoint getSizeAsPoint() const;
    TRectangle getSizeAsRectangle() const;
    bool isAnimBrush() const;
    // True when both sizes lie in 1..32767; otherwise shows the error box and answers false.
    static bool checkBrushSize(int32_t SizeX, int32_t SizeY);
    // New frames of the size (frames capped at 9999) with the palette of the old first frame (or
    // of the current colour table), cleared to the transparent index (alpha 0); current frame 1,
    // picture type. When the planes cannot be made the brush becomes 16 x 16 of one frame and the
    // answer is false.
    bool resize(int32_t width, int32_t height, int32_t NumFrames, TPlaneTypeSet enabledPlaneTypes);
    // The frame of the plane with the index wrapped into 1..count (0 gives the last frame, count
    // + 1 the first); null without that plane.
    TFrame *getFrame(TFrameContainerType planeType, int32_t index) const;
    // The current frame of the plane; null without that plane.
    TFrame *getCurrentFrame(TFrameContainerType planeType) const;
    // Stores the index wrapped into 1..count as getFrame wraps it.
    void setCurrentFrameIndex(int32_t NumFrame);
    // One step by the playback settings.
    void playAnimBrush();
    void playAnimBrush(int32_t step, bool resetFirst);
    // Colour frames to the transparent index, alpha frames to 0.
    void clearFrames();
    // Sets the mask (of the brush's size, made by the caller) at every visible pixel of the frame.
    void getFrameTransparency(TBooleanMap &mask, int32_t index) const;

    // --- shape and colour
    // A filled rectangle in the foreground drawing colour on the background colour.
    bool createRectangle(int32_t SizeX, int32_t SizeY);
    // A filled oval in a SizeX x SizeY box.
    bool createCircle(int32_t SizeX, int32_t SizeY);
    // A text brush in a system font, in the foreground drawing colour: 0 on success, 2 when no
    // bitmap or brush of the size could be made, 3 for an empty text, 4 for a text wider than
    // 32768 pixels. The brush is unchanged for 3 and 4, and for 2 unless the brush itself could
    // not be sized (it is then the 16 x 16 brush a failed resize leaves).
    int32_t createText(const TTextMemo &Memo);
    // A text brush in a bitmap font through the installed renderer: an error text, empty on
    // success. The brush is unchanged when there is no renderer or the renderer fails.
    QString createText(const TTextMemo &Memo, TBitmapFont &font);
    // Recolours the brush: single-coloured brushes wholly, picture brushes only their
    // transparent index.
    void setColors(uint8_t color, uint8_t transparentColor);
    // Stores the transparent index and nothing else.
    void setTransColor(uint8_t Col);
    // Text and picture brushes: every visible pixel takes the brush colour; the type becomes text.
    void turnSingleColored();
    // For a brush of one frame: true when the current frame uses two indices or fewer, and a
    // picture brush then becomes a text brush. False for an animated brush.
    bool isSingleColored();
    // The highest index no pixel of the current colour frame uses; 0 when all are used.
    uint8_t findUnusedColor() const;

    // --- alpha
    bool isAlphaEnabled() const;
    // Adds an alpha plane from the transparent index (transparent pixels alpha 0) or removes it
    // (the transparent index then comes from the zero-alpha pixels, 255 when there are none).
    bool enableAlpha(bool enable, int32_t alphaBitDepth);
    bool disableAlpha();

    // --- handle geometry (project pixel coordinates)
    // The top-left pixel of the brush when its handle lies at projectPos.
    TPoint getOrigin(TFloatPoint projectPos, bool roundUp) const;
    // The handle's position for the given top-left pixel.
    TFloatPoint getHandlePosition(TPoint brushTopLeft) const;
    // The rectangle the brush covers with its top-left pixel there.
    TRectangle getArea(TPoint brushTopLeft) const;
    // The rectangle the brush covers with its handle there.
    TRectangle getArea(TFloatPoint handlePosInProject) const;

    // --- editing (every frame, and the alpha plane too when there is one)
    // Nearest-neighbour resampling; rectangle and oval brushes are recreated at the new size.
    bool scale(int32_t width, int32_t height);
    // Crops to the bounding box of the visible pixels of all frames.
    void trim();
    // Erodes by one pixel and crops one pixel from every side.
    bool shrink();
    // Grows by one pixel on every side and draws a one-pixel outline around the visible pixels.
    bool addOutline(uint8_t color, bool deleteOriginal);
    // Paints the visible pixels on the shape's edge (and erases the others when asked).
    void inlineEdges(uint8_t Col, bool eraseOthers);
    // 0: top to bottom; 1: left to right; any other value: nothing.
    void mirror(uint8_t direction);
    void swapColors(uint8_t Col1, uint8_t Col2);
    // A new palette; pixels move to the nearest new colours.
    void remapColors(const TRGBTable8 &newRgbTable);
    // A new palette; pixels mapped through the table (-1 keeps an index).
    void remapColors(const TIntArray8 &remapTable, const TRGBTable8 &newRgbTable);
    // A new palette; pixels mapped to the gradient's best matching entries.
    void remapColors(const TGradient &gradient, const TRGBTable8 &newRgbTable);
    // The brush becomes a one-frame copy of the area of the frames (alphaFrame may be null).
    // transparentColor -1 takes an unused index.
    bool pickFromFrames(const TFrame *colorFrame, const TFrame *alphaFrame, const TRectangle &area,
                        int32_t transparentColor);
    // The brush's planes become a copy of the given ones; false (brush unchanged) when the copy
    // cannot be made.
    bool applyFrames(const TFramePlanes &frames);

    // The anchor of the brush.
    TBrushHandle handle{TPoint(0, 0), bhtCenter};

private:
    // FProject, or the current project when none is set.
    TProject *getEffectiveProject() const;
    // The alpha bit depth of the effective project's channel settings (8 without a project).
    int32_t getEffectiveAlphaBits() const;
    // True at a visible pixel of the row (alpha row when given, else colour row).
    bool isVisible(const uint8_t *colorRow, const uint8_t *alphaRow, int32_t x) const;
    // New planes of the given size with this brush's plane types and frame count; null when they
    // cannot be made.
    std::unique_ptr<TFramePlanes> createPlanesLike(int32_t width, int32_t height) const;
    // Takes over new planes, keeping the current frame within the frame count.
    void replacePlanes(std::unique_ptr<TFramePlanes> planes);
    // Wraps the current frame into 1..frame count when it lies outside.
    void keepCurrentFrameInRange();
    // The opacity outline and edge pixels get on the alpha plane.
    static uint8_t getEdgeAlpha();
    // The drawing colours of the shared UI values (0 while they do not exist).
    static uint8_t foregroundDrawingColor();
    static uint8_t backgroundDrawingColor();

    uint8_t FTransparentColor = 0;
    uint8_t FColor = 255;
    TBrushType FBrushtype = BtPicture;
    int32_t FCurrentFrameIndex = 1;
    TAnimBrushPlaybackMode FAnimPlayMode = abpForward;
    int32_t FAnimPlayStep = 1;
    int32_t FAnimPlayDir = 0;
    int32_t FAlphaBitDepth = 8;
    std::unique_ptr<TFramePlanes> FFramePlanes;
    std::unique_ptr<uint8_t[]> barray;
    std::unique_ptr<uint8_t[]> barray1;
    std::unique_ptr<uint8_t[]> barray2;
    std::unique_ptr<uint8_t[]> barray3;
    uint16_t FTileNumber = 0;
    TProject *FProject = nullptr;
    TPoint FUnscaledSize{10, 10};
};

// The application's current brush, from initializeBitmapBrush (start-up) to finalizeBitmapBrush
// (shutdown); null outside.
TBitmapBrush *bitmapBrush();
void initializeBitmapBrush();
void finalizeBitmapBrush();
