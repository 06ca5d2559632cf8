/*
 * Builds, queries, saves and loads a project's list of drawing grids. Default grids come from the
 * tables and factory functions at the top, stored ones from keys that share a numbered prefix per
 * entry. Pattern cells travel as text, two hexadecimal digits a cell, and setPatternRow decodes
 * both the built-in tables and stored rows. The size check in patternSizeFits guards writing and
 * reading, since the cell arrays have a fixed capacity. Outlines are not stored:
 * calculatePatternGridLines derives them from the cells and has to run after the cells change.
 */
#include "project/GridSettings.h"

#include "core/PropertyContainerFacade.h"

#include <QString>

#include <algorithm>

namespace {

// Stands in for a colour key missing from the settings; the built-in default grids use the two
// colours below instead.
constexpr uint32_t defaultGridColor = 8421504;       // $808080
constexpr uint32_t defaultEntryColor = 5263440;      // $505050
constexpr uint32_t defaultFineGridColor = 14737632;  // $E0E0E0

// Isometric (2 : 1) diamond tilings in region numbers 0 to 4, one text per pattern row.
const char *const smallPatternRows[] = {
    "0000000000000303030301010101010101010101010104040404000000000000",
    "0000000003030303030303030101010101010101040404040404040400000000",
    "0000030303030303030303030303010101010404040404040404040404040000",
    "0303030303030303030303030303030304040404040404040404040404040404",
    "0000000000000000010101010101010101010101010101010000000000000000",
};
// Maps each of the 16 pattern rows to one of the five texts above. Texts 0 to 3 widen the side
// regions and are then used in reverse to narrow them; text 4 is the row where only region 1
// interrupts the background.
constexpr int smallPatternRowOrder[16] = {0, 1, 2, 3, 2, 1, 0, 4, 0, 1, 2, 3, 2, 1, 0, 4};

// Nine texts of 64 cells. Only the widening half of the tiling is held here; createDefaultGrids
// mirrors it to get 32 rows.
const char *const largePatternRows[] = {
    "00000000000000000000000000000000020202020202020202020202020202020202020202020202020202020202020200000000000000000000000000000000",
    "00000000000000000000000000000303030302020202020202020202020202020202020202020202020202020202040404040000000000000000000000000000",
    "00000000000000000000000003030303030303030202020202020202020202020202020202020202020202020404040404040404000000000000000000000000",
    "00000000000000000000030303030303030303030303020202020202020202020202020202020202020204040404040404040404040400000000000000000000",
    "00000000000000000303030303030303030303030303030302020202020202020202020202020202040404040404040404040404040404040000000000000000",
    "00000000000003030303030303030303030303030303030303030202020202020202020202020404040404040404040404040404040404040404000000000000",
    "00000000030303030303030303030303030303030303030303030303020202020202020204040404040404040404040404040404040404040404040400000000",
    "00000303030303030303030303030303030303030303030303030303030302020202040404040404040404040404040404040404040404040404040404040000",
    "03030303030303030303030303030303030303030303030303030303030303030404040404040404040404040404040404040404040404040404040404040404",
};

QString entryPrefix(int32_t index)
{
    // Entry 3 gets "drawgrid.layer-3.". Writer and reader both build their keys from this, so
    // changing it would make stored entries unfindable.
    return QStringLiteral("drawgrid.layer-") + QString::number(index) + QLatin1Char('.');
}

int hexDigitValue(QChar c)
{
    const int code = c.unicode();
    // Expects an upper-case digit: '9' is 57 and gives 9, 'A' is 65 and gives 10. A lower-case 'a'
    // (97) would give 42, which is why the caller converts the text first.
    return code <= 64 ? code - 48 : code - 55;
}

// Fills the cells of one pattern row from its text, two hexadecimal digits a cell. A trailing odd
// digit is ignored, and so are digits beyond the row's width; cells the text does not reach keep
// their values.
void setPatternRow(TGridEntry &entry, int32_t row, const QString &text)
{
    const QString upper = text.toUpper();
    // Limiting the count to the row's width keeps a long text from running into the next row. The
    // caller must have set patternWidth already and must pass a row inside a pattern that fits the
    // array.
    const int32_t cells = std::min<int32_t>(static_cast<int32_t>(upper.size() / 2), entry.patternWidth);
    const int32_t start = row * entry.patternWidth;
    for (int32_t i = 0; i < cells; ++i) {
        // The first digit is the high one: "1F" gives 1 * 16 + 15 = 31.
        const int value = hexDigitValue(upper[2 * i]) * 16 + hexDigitValue(upper[2 * i + 1]);
        entry.pattern[static_cast<size_t>(start + i)] = static_cast<uint8_t>(value);
    }
}

// The inverse of setPatternRow. Each cell is padded to two digits, so 5 becomes "05"; without the
// padding the reader would pair up digits of different cells.
QString patternRowText(const TGridEntry &entry, int32_t row)
{
    QString text;
    text.reserve(entry.patternWidth * 2);
    const int32_t start = row * entry.patternWidth;
    for (int32_t i = 0; i < entry.patternWidth; ++i)
        text += QStringLiteral("%1").arg(entry.pattern[static_cast<size_t>(start + i)], 2, 16, QLatin1Char('0')).toUpper();
    return text;
}

// Only a pattern that fits the entry can be used; the cell count is taken in 64 bits so that
// large stored sizes cannot wrap into range.
bool patternSizeFits(int32_t width, int32_t height)
{
    // 128 x 128 is exactly 16384 cells and fits; 129 x 128 does not. In 32 bits, 65536 x 65536
    // could wrap to 0 and pass.
    return width >= 1 && height >= 1 &&
           static_cast<int64_t>(width) * static_cast<int64_t>(height) <= TGridEntry::maxPatternCells;
}

// Builds a disabled pattern entry. rowOrder needs one index into rows for each of the height rows,
// so mirrored or repeated rows can share a text.
std::unique_ptr<TGridEntry> makePatternEntry(int32_t width, int32_t height, const char *const rows[],
                                             const int *rowOrder)
{
    auto entry = std::make_unique<TGridEntry>();
    entry->mode = grPattern;
    entry->color = defaultEntryColor;
    // The size must be set before the rows are filled, because setPatternRow takes both the row's
    // start and its cell limit from patternWidth.
    entry->patternWidth = width;
    entry->patternHeight = height;
    for (int32_t row = 0; row < height; ++row)
        setPatternRow(*entry, row, QString::fromLatin1(rows[rowOrder[row]]));
    return entry;
}

// Makes a square box grid with both rules on, as a new entry has them off. It stays disabled until
// switched on.
std::unique_ptr<TGridEntry> makeBoxEntry(int32_t size, uint32_t color)
{
    auto entry = std::make_unique<TGridEntry>();
    entry->mode = grBox;
    entry->color = color;
    entry->boxWidth = size;
    entry->boxHeight = size;
    entry->horizontalRule = true;
    entry->verticalRule = true;
    return entry;
}

} // namespace

// Both arrays are held by value, so afterwards the two entries share no cells and can be changed
// independently.
void TGridEntry::assign(const TGridEntry &other)
{
    *this = other;
}

void TGridEntry::calculatePatternGridLines()
{
    // Widened to 64 bits so that the product in the size check cannot overflow.
    const int64_t w = patternWidth;
    const int64_t h = patternHeight;
    if (w < 1 || h < 1 || w * h > maxPatternCells)
        return;
    // The neighbours wrap around, so that the repeated pattern tiles seamlessly.
    for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x) {
            // In a pattern 4 cells wide, cell (0, 1) has k = 4. Its left neighbour wraps to cell
            // 7, the one above is cell 0, and the results go to bytes 8 and 9. In a pattern one
            // cell wide or high, a cell is its own neighbour in that direction and gets no line
            // there.
            const int64_t k = x + y * w;
            const uint8_t p = pattern[size_t(k)];
            const uint8_t left = pattern[size_t((x == 0 ? w - 1 : x - 1) + y * w)];
            const uint8_t up = pattern[size_t(x + (y == 0 ? h - 1 : y - 1) * w)];
            patternGridLines[size_t(2 * k)] = p != left ? 1 : 0;
            patternGridLines[size_t(2 * k + 1)] = p != up ? 1 : 0;
        }
    }
}

// Counts the entries' own switches only; the master switch has no influence on the result.
int32_t TGridSettings::getEnabledGridCount() const
{
    return static_cast<int32_t>(
        std::count_if(grids.begin(), grids.end(), [](const auto &entry) { return entry->enabled; }));
}

void TGridSettings::toggleGridEntry(int32_t idx)
{
    if (idx < 0 || idx >= static_cast<int32_t>(grids.size()))
        return;
    grids[static_cast<size_t>(idx)]->enabled = !grids[static_cast<size_t>(idx)]->enabled;
}

// The list keeps ownership. The pointer dies with its entry, for example when createDefaultGrids
// or readGridSettings clears the list.
TGridEntry *TGridSettings::findBoxGrid(int32_t width, int32_t height) const
{
    for (const auto &entry : grids)
        if (entry->mode == grBox && entry->boxWidth == width && entry->boxHeight == height)
            return entry.get();
    return nullptr;
}

// Lowest refers to the drawing order, not to the number: the last entry is drawn first and lies at
// the bottom. With entries 2 and 5 enabled the result is 5, so the search runs from the end.
int32_t TGridSettings::findLowestEnabledIndex() const
{
    for (int32_t i = static_cast<int32_t>(grids.size()) - 1; i >= 0; --i)
        if (grids[static_cast<size_t>(i)]->enabled)
            return i;
    return -1;
}

void TGridSettings::createDefaultGrids()
{
    // Destroys the old entries; the master switch and the pattern-repeat settings are left as they
    // are.
    grids.clear();
    int largeRowOrder[32];
    for (int row = 0; row < 32; ++row) {
        const int phase = row % 16; // b0..b8, b7..b1, twice
        // Row 8 uses text 8, the widest one, and row 12 uses text 16 - 12 = 4, the same as row 4.
        // Row 16 starts the second round with text 0.
        largeRowOrder[row] = phase <= 8 ? phase : 16 - phase;
    }
    grids.push_back(makePatternEntry(64, 32, largePatternRows, largeRowOrder));
    grids.push_back(makePatternEntry(32, 16, smallPatternRows, smallPatternRowOrder));
    // Two patterns, these seven sizes and the one-pixel grid make ten entries. Going from coarse
    // to fine matters because earlier entries are drawn on top of later ones.
    for (const int32_t size : {64, 48, 32, 24, 16, 12, 8})
        grids.push_back(makeBoxEntry(size, defaultEntryColor));
    grids.push_back(makeBoxEntry(1, defaultFineGridColor));
}

// Writes the shared switches, then one group of keys per entry, with box or pattern fields
// depending on its mode. It deletes no keys, so the count written here is what tells the reader
// where the list ends.
void writeGridSettings(TPropertyContainerFacade &container, const QString &section, const TGridSettings &grids)
{
    container.WriteBool(section, QStringLiteral("drawgrid.enabled"), grids.enabled);
    container.WriteInteger(section, QStringLiteral("drawgrid.gridCount"), static_cast<int32_t>(grids.grids.size()));
    container.WriteBool(section, QStringLiteral("patternrepeatgrid.enabled"), grids.showPatternRepeatGrid);
    container.WriteInteger(section, QStringLiteral("patternrepeatgridcolor"),
                           static_cast<int32_t>(grids.patternRepeatGridColor));
    for (size_t i = 0; i < grids.grids.size(); ++i) {
        const TGridEntry &entry = *grids.grids[i];
        const QString prefix = entryPrefix(static_cast<int32_t>(i));
        container.WriteInteger(section, prefix + QStringLiteral("mode"), entry.mode);
        container.WriteBool(section, prefix + QStringLiteral("enabled"), entry.enabled);
        // Colours pass through a signed integer; the opposite cast in readGridSettings restores
        // the same 32 bits.
        container.WriteInteger(section, prefix + QStringLiteral("color"), static_cast<int32_t>(entry.color));
        if (entry.mode == grBox) {
            container.WriteInteger(section, prefix + QStringLiteral("boxWidth"), entry.boxWidth);
            container.WriteInteger(section, prefix + QStringLiteral("boxHeight"), entry.boxHeight);
            container.WriteBool(section, prefix + QStringLiteral("horizontalRule"), entry.horizontalRule);
            container.WriteBool(section, prefix + QStringLiteral("verticalRule"), entry.verticalRule);
        } else {
            container.WriteInteger(section, prefix + QStringLiteral("patternWidth"), entry.patternWidth);
            container.WriteInteger(section, prefix + QStringLiteral("patternHeight"), entry.patternHeight);
            // Rows of an entry that could not hold them are not written.
            if (patternSizeFits(entry.patternWidth, entry.patternHeight))
                for (int32_t row = 0; row < entry.patternHeight; ++row)
                    container.WriteString(section, prefix + QStringLiteral("pattern-") + QString::number(row),
                                          patternRowText(entry, row));
        }
        container.WriteInteger(section, prefix + QStringLiteral("zoomStartLimit"), entry.zoomStartLimit);
        container.WriteInteger(section, prefix + QStringLiteral("zoomEndLimit"), entry.zoomEndLimit);
    }
}

void readGridSettings(const TPropertyContainerFacade &container, const QString &section, TGridSettings &grids)
{
    // The old list goes first, whatever the container holds, so pointers into it become invalid.
    grids.grids.clear();
    grids.enabled = container.ReadBool(section, QStringLiteral("drawgrid.enabled"), false);
    grids.showPatternRepeatGrid = container.ReadBool(section, QStringLiteral("patternrepeatgrid.enabled"), true);
    grids.patternRepeatGridColor = static_cast<uint32_t>(
        container.ReadInteger(section, QStringLiteral("patternrepeatgridcolor"), static_cast<int32_t>(defaultGridColor)));
    const int32_t count = container.ReadInteger(section, QStringLiteral("drawgrid.gridCount"), 0);
    // Only the list falls back to the defaults; the switches and the colour read above are kept.
    if (count < 1) {
        grids.createDefaultGrids();
        return;
    }
    // A damaged or hostile file must not make us allocate without bound.
    const int32_t readCount = std::min(count, maxStoredGridCount);
    for (int32_t i = 0; i < readCount; ++i) {
        // Added before the checks, so a skipped entry still takes its place as an all-zero one and
        // the later entries keep the index in their keys.
        grids.grids.push_back(std::make_unique<TGridEntry>());
        TGridEntry &entry = *grids.grids.back();
        const QString prefix = entryPrefix(i);
        if (!container.valueExists(section, prefix + QStringLiteral("mode")))
            continue;
        // The default of 1 matters: a box grid is written without a pattern size, and 1 x 1 passes
        // the check below, whereas 0 would refuse the entry.
        const int32_t patternWidth = container.ReadInteger(section, prefix + QStringLiteral("patternWidth"), 1);
        const int32_t patternHeight = container.ReadInteger(section, prefix + QStringLiteral("patternHeight"), 1);
        if (!patternSizeFits(patternWidth, patternHeight))
            continue; // refused: the pattern cannot fit the entry
        entry.mode = static_cast<TGridEntryMode>(container.ReadInteger(section, prefix + QStringLiteral("mode"), 0));
        entry.enabled = container.ReadBool(section, prefix + QStringLiteral("enabled"), false);
        entry.color = static_cast<uint32_t>(
            container.ReadInteger(section, prefix + QStringLiteral("color"), static_cast<int32_t>(defaultGridColor)));
        entry.boxWidth = container.ReadInteger(section, prefix + QStringLiteral("boxWidth"), 1);
        entry.boxHeight = container.ReadInteger(section, prefix + QStringLiteral("boxHeight"), 1);
        entry.horizontalRule = container.ReadBool(section, prefix + QStringLiteral("horizontalRule"), true);
        entry.verticalRule = container.ReadBool(section, prefix + QStringLiteral("verticalRule"), true);
        // Must precede the row loop, since setPatternRow places cells by the entry's patternWidth
        // and would fill none while it is still 0.
        entry.patternWidth = patternWidth;
        entry.patternHeight = patternHeight;
        entry.zoomStartLimit = container.ReadInteger(section, prefix + QStringLiteral("zoomStartLimit"), 0);
        entry.zoomEndLimit = container.ReadInteger(section, prefix + QStringLiteral("zoomEndLimit"), 0);
        // Every row is written, so the first row missing ends the pattern; the rows after it keep
        // their zero cells, as a missing row always did. A stored height alone does not make us
        // look up thousands of rows the file does not hold.
        if (entry.mode == grPattern)
            for (int32_t row = 0; row < patternHeight; ++row) {
                const QString text =
                    container.ReadString(section, prefix + QStringLiteral("pattern-") + QString::number(row), QString());
                if (text.isEmpty())
                    break;
                // A text shorter than the row leaves the remaining cells at zero, because the
                // entry was newly created.
                setPatternRow(entry, row, text);
            }
    }
}
