// Tile labels in the system font: 2,000 five-digit labels drawn onto a 1920 x 1080 bitmap, as a
// full screen of small tiles asks for. The yardstick in the same run is one memcpy of that
// bitmap's pixels (what merely touching the screen once costs).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include <QDir>
#include <QString>

#include "canvas/BitmapFontTileLabels.h"
#include "core/TextTable.h"
#include "fileio/FileAccessorManager.h"
#include "fileio/FontManager.h"
#include "image/BaseBitmap.h"
#include "image/BitmapFont.h"
#include "image/BitmapFontRenderer.h"

namespace {

constexpr int32_t screenWidth = 1920;
constexpr int32_t screenHeight = 1080;
constexpr int32_t labelCount = 2000;

TBitmapFont &systemFont()
{
    static std::unique_ptr<TBitmapFont> font = [] {
        initializeTextTable();
        initializeFileAccessorManager();
        const QString folder = QStringLiteral(KARVELLO_DATA_DIR "/fonts");
        auto loaded = TFontManager::loadFont(folder, QDir(folder).filePath(TFontManager::systemFontFileName()));
        if (!loaded)
            throw std::runtime_error("the system font could not be loaded");
        return loaded;
    }();
    return *font;
}

struct TLabel {
    QString text;
    int32_t x;
    int32_t y;
};

// Labels on a grid of 40 x 50 cells of 48 x 21 pixels, as tiles would place them.
std::vector<TLabel> makeLabels()
{
    std::vector<TLabel> labels;
    for (int32_t i = 0; i < labelCount; ++i)
        labels.push_back({QString::number(10000 + (i * 7919) % 90000), (i % 40) * 48 + 1, (i / 40) * 21 + 1});
    return labels;
}

void BM_SystemFontLabels(benchmark::State &state)
{
    TBitmapFont &font = systemFont();
    TBitmapFontTileIndexTextRenderer renderer(font);
    const std::vector<TLabel> labels = makeLabels();
    TBaseBitmap screen;
    screen.resize(screenWidth, screenHeight, true);
    const TPixel colors[] = {TPixel::fromDword(0xFF969696), TPixel::fromDword(0xFFFF00FF)};
    for (auto _ : state) {
        for (size_t i = 0; i < labels.size(); ++i)
            renderer.renderText(screen, labels[i].x, labels[i].y, labels[i].text, colors[i % 2]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * labelCount);
}
BENCHMARK(BM_SystemFontLabels)->Unit(benchmark::kMicrosecond);

void BM_MemcpyScreen(benchmark::State &state)
{
    std::vector<uint32_t> source(size_t(screenWidth) * screenHeight, 0xFF102030u);
    std::vector<uint32_t> target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size() * sizeof(uint32_t));
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(source.size() * sizeof(uint32_t)));
}
BENCHMARK(BM_MemcpyScreen)->Unit(benchmark::kMicrosecond);

} // namespace
