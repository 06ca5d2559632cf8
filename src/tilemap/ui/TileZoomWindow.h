#pragma once

#include <cstdint>
#include <memory>

#include "core/Point.h"
#include "core/ui/BaseForm.h"

class QLabel;
class QPaintEvent;
class QWidget;
class TBaseBitmap;
class TScreenBitmap;
class TTile;

// The tile under the pointer, enlarged, with its index and code: a small borderless window that
// stays on top and never takes the activation, so the palette keeps the keyboard.
class TTileZoomWindow : public TBaseForm {
    Q_OBJECT

public:
    explicit TTileZoomWindow(QWidget *parent = nullptr);
    ~TTileZoomWindow() override;

    QWidget *panelBottom;
    QLabel *lblTileIndex;
    QLabel *lblTileCode;
    QLabel *lblTileCodeHex;
    QLabel *lblHasDuplicate;

    // bitmap holds the tile's pixels at one pixel per tile pixel; zoom is a wish that is raised
    // to at least 128 and limited to at most 256 screen pixels of width.
    void showTile(TTile &tile, int32_t index, const TBaseBitmap &bitmap, int32_t zoom, TPoint pixelSize);
    TScreenBitmap &screenBitmap() const { return *FScreenBitmap; }
    // The zoom the latest showTile used.
    int32_t zoom() const { return FZoom; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::unique_ptr<TScreenBitmap> FScreenBitmap;
    int32_t FZoom = 1;
};
