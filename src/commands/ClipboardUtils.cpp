/*
 * Carries colours as text between the program's palettes and the system clipboard. Both writers
 * build their entries with entryText, and putText is the one place that changes the clipboard.
 * Reading goes the other way: clipboardText fetches, then parsePaletteSelection takes the text
 * apart and lets parseWebColor read each colour. Without a GUI application nothing is stored and
 * the clipboard reads as empty text.
 */
#include "commands/ClipboardUtils.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QStringList>

const QString TClipboardUtils::paletteSelectionPrefix = QStringLiteral("PALETTE-SELECTION:");

namespace {

QString entryText(int32_t index, int32_t colorRGB)
{
    // The mask drops the bits above blue, green and red, so a negative word still gives six
    // digits: index 3 with $000A0B0C becomes "3=#0A0B0C;".
    return QStringLiteral("%1=#%2;").arg(index).arg(uint32_t(colorRGB) & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
}

QClipboard *systemClipboard()
{
    // Without a GUI application there is no clipboard to reach.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return nullptr;
    return QGuiApplication::clipboard();
}

} // namespace

QString TClipboardUtils::rgbColorsText(const std::vector<int32_t> &colors)
{
    QString text = paletteSelectionPrefix;
    for (size_t i = 0; i < colors.size(); ++i)
        text += entryText(int32_t(i), colors[i]);
    return text;
}

void TClipboardUtils::storeRGBColors(const std::vector<int32_t> &colors)
{
    putText(rgbColorsText(colors));
}

QString TClipboardUtils::paletteSelectionText(const TRGBTable8 &table, const TBoolArray8 &selection)
{
    QString entries;
    for (int32_t i = 0; i < 256; ++i)
        if (selection[size_t(i)])
            entries += entryText(i, int32_t(rgbTableEntryToColorRGB(table[size_t(i)])));
    // An empty string instead of the bare prefix matters to putText, which then leaves the old
    // clipboard contents alone.
    return entries.isEmpty() ? QString() : paletteSelectionPrefix + entries;
}

void TClipboardUtils::putText(const QString &text)
{
    if (text.isEmpty())
        return;
    if (QClipboard *clipboard = systemClipboard())
        clipboard->setText(text);
}

QString TClipboardUtils::clipboardText()
{
    QClipboard *clipboard = systemClipboard();
    return clipboard ? clipboard->text() : QString();
}

bool TClipboardUtils::clipboardHasPaletteSelection()
{
    const QString text = clipboardText();
    return !text.isEmpty() && text.startsWith(paletteSelectionPrefix);
}

int32_t TClipboardUtils::parseWebColor(const QString &text)
{
    // "FF" is padded to "FF0000", which is pure red. Characters after the sixth are ignored.
    QString digits = text;
    while (digits.size() < 6)
        digits += QLatin1Char('0');
    int32_t value = 0;
    for (int32_t i = 0; i < 6; ++i) {
        const QChar c = digits.at(i);
        int32_t digit = 0;
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digit = c.unicode() - '0';
        else if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
            digit = c.unicode() - 'a' + 10;
        else if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
            digit = c.unicode() - 'A' + 10;
        value = value * 16 + digit;
    }
    return value;
}

bool TClipboardUtils::parsePaletteSelection(const QString &text, const TRGBTable8 &basePalette, TRGBTable8 &palette,
                                            TBoolArray8 &selection)
{
    if (!text.startsWith(paletteSelectionPrefix))
        return false;
    // The work is done on copies, so palette and selection stay untouched when the answer is
    // false, and palette may be the same object as basePalette.
    TRGBTable8 result = basePalette;
    TBoolArray8 flags{};
    bool used = false;
    const QStringList lines = text.mid(paletteSelectionPrefix.size()).split(QLatin1Char(';'));
    for (const QString &line : lines) {
        // The ";" that ends the last entry leaves an empty piece here; it has one part only and is
        // skipped.
        QStringList parts = line.split(QStringLiteral("=#"));
        // As lines of text: a separator at the very end opens no further part.
        if (parts.size() >= 2 && parts.last().isEmpty())
            parts.removeLast();
        if (parts.size() != 2)
            continue;
        bool isNumber = false;
        const int32_t index = parts[0].toInt(&isNumber);
        // An index outside the palette is skipped like one that is not a number.
        if (!isNumber || index < 0 || index > 255)
            continue;
        const int32_t color = parseWebColor(parts[1]);
        // The casts keep the low eight bits of each shift. When an index occurs twice, the later
        // entry wins.
        result[size_t(index)].red = uint8_t(color >> 16);
        result[size_t(index)].green = uint8_t(color >> 8);
        result[size_t(index)].blue = uint8_t(color);
        flags[size_t(index)] = true;
        used = true;
    }
    if (!used)
        return false;
    palette = result;
    selection = flags;
    return true;
}
