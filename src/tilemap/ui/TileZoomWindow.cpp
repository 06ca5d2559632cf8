/*
 * Enlarges one tile into an off-screen bitmap and shows it in a frameless window above a panel of
 * labels. showTile does the work: it settles the zoom, fills the bitmap, sizes the window around
 * it and sets the texts. paintEvent then copies the finished bitmap, so the tile and its source
 * bitmap are not needed after showTile returns.
 */
#include "tilemap/ui/TileZoomWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "core/Preferences.h"
#include "image/BaseBitmap.h"
#include "image/ColorProcessing.h"
#include "image/ScreenBitmap.h"
#include "tilemap/Tile.h"

namespace {

constexpr int panelBottomHeight = 51;

} // namespace

TTileZoomWindow::TTileZoomWindow(QWidget *parent)
    : TBaseForm(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      FScreenBitmap(std::make_unique<TScreenBitmap>())
{
    setObjectName(QStringLiteral("TileZoomWindow"));
    setBorderStyle(bsNone);
    // Shown under the pointer while the palette keeps the keyboard.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    QPalette dark = palette();
    dark.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
    dark.setColor(QPalette::WindowText, QColor(0xE0, 0xE0, 0xE0));
    setPalette(dark);
    setAutoFillBackground(true);

    // The panel, labels and layouts belong to Qt's parent-child tree, so the raw pointers to them
    // are never deleted here.
    panelBottom = new QWidget(this);
    panelBottom->setObjectName(QStringLiteral("panelBottom"));
    panelBottom->setFixedHeight(panelBottomHeight);
    auto *labels = new QVBoxLayout(panelBottom);
    labels->setContentsMargins(4, 2, 4, 2);
    labels->setSpacing(0);
    auto *codes = new QHBoxLayout;
    lblTileIndex = new QLabel(panelBottom);
    lblTileIndex->setObjectName(QStringLiteral("lblTileIndex"));
    lblTileCode = new QLabel(panelBottom);
    lblTileCode->setObjectName(QStringLiteral("lblTileCode"));
    lblTileCodeHex = new QLabel(panelBottom);
    lblTileCodeHex->setObjectName(QStringLiteral("lblTileCodeHex"));
    lblHasDuplicate = new QLabel(tr("Duplicate"), panelBottom);
    lblHasDuplicate->setObjectName(QStringLiteral("lblHasDuplicate"));
    codes->addWidget(lblTileCode);
    codes->addWidget(lblTileCodeHex);
    labels->addWidget(lblTileIndex);
    labels->addLayout(codes);
    labels->addWidget(lblHasDuplicate);

    // Both pattern colours are read from the preferences once, at construction. OR-ing in
    // 0xFF000000 sets the top byte, which makes them opaque.
    FScreenBitmap->setTransparencyColor1(
        TPixel::fromDword(TColorProcessing::BGRToRGB(preferences.transparencyPatternColor1) | 0xFF000000u));
    FScreenBitmap->setTransparencyColor2(
        TPixel::fromDword(TColorProcessing::BGRToRGB(preferences.transparencyPatternColor2) | 0xFF000000u));
}

// Defined here because unique_ptr needs the complete TScreenBitmap to delete it, and the header
// only declares that class.
TTileZoomWindow::~TTileZoomWindow() = default;

void TTileZoomWindow::showTile(TTile &tile, int32_t index, const TBaseBitmap &bitmap, int32_t zoom, TPoint pixelSize)
{
    // Width on screen at zoom 1, kept at 1 or more because it divides below. For w = 8 and zoom 4,
    // 32 is under 128, so zoom becomes 16. For w = 48 and zoom 1, the division rounds down to 2,
    // giving 96 pixels.
    const int32_t w = std::max(1, tile.getWidth() * std::max(1, pixelSize.x));
    if (zoom * w < 128)
        zoom = 128 / w;
    if (w * zoom > 256)
        zoom = 256 / w;
    // A tile wider than 256 got 256 / w = 0 above; it is shown at zoom 1 and exceeds the limit.
    zoom = std::max(1, zoom);
    FZoom = zoom;
    const int32_t blockX = zoom * std::max(1, pixelSize.x);
    const int32_t blockY = zoom * std::max(1, pixelSize.y);
    FScreenBitmap->resize(w * zoom, blockY * tile.getHeight(), true);
    FScreenBitmap->setPixels(0, 0, blockX, blockY, bitmap, 0, 0, tile.getWidth(), tile.getHeight());
    FScreenBitmap->applyTransparencyPattern(FScreenBitmap->getSizeAsRectangle(), 0, 0);

    // The extra 2 leaves a one-pixel border on each side, matching the offset of 1 in paintEvent.
    const int clientWidth = FScreenBitmap->getWidth() + 2;
    const int clientHeight = FScreenBitmap->getHeight() + panelBottom->height() + 2;
    setFixedSize(clientWidth, clientHeight);
    panelBottom->setGeometry(0, clientHeight - panelBottom->height(), clientWidth, panelBottom->height());

    lblTileIndex->setText(QStringLiteral("# ") + QString::number(index));
    lblTileCode->setText(QStringLiteral("~ ") + QString::number(tile.code()));
    // Padded to four hex digits: code 26 reads ~$001A.
    lblTileCodeHex->setText(QStringLiteral("~$") + QStringLiteral("%1").arg(tile.code(), 4, 16, QLatin1Char('0')).toUpper());
    lblHasDuplicate->setVisible(tile.hasDuplicate());
    // Two tiles of equal size cause no resize, so the repaint has to be requested.
    update();
}

void TTileZoomWindow::paintEvent(QPaintEvent * /*event*/)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    if (FScreenBitmap->getWidth() == 0 || FScreenBitmap->getHeight() == 0)
        return;
    FScreenBitmap->stretchToDc(painter, 1, 1, width() - 2, height() - panelBottom->height() - 2, 0, 0,
                               FScreenBitmap->getWidth(), FScreenBitmap->getHeight());
}
