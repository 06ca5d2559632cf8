#pragma once

#include <memory>
#include <vector>

#include <QString>

class TBitmapFont;

// The bitmap fonts of the user's fonts folder and the system font (system-font.bmp in that
// folder), which draws the tile labels. One program-wide instance.
class TFontManager {
public:
    static QString systemFontFileName() { return QStringLiteral("system-font.bmp"); }

    TFontManager();
    ~TFontManager();
    TFontManager(const TFontManager &) = delete;
    TFontManager &operator=(const TFontManager &) = delete;

    // (Re)loads the list from the fonts folder and its subfolders. Files whose name holds
    // ".alpha." are the alpha planes of other files and are skipped; a file that cannot be read
    // as a font is left out.
    void readFontFiles();
    void readFontFiles(const QString &fontDirectory);
    // One font from an image file, named by its path relative to fontDirectory; null on any
    // failure (no format reads it, a damaged or oversized file).
    static std::unique_ptr<TBitmapFont> loadFont(const QString &fontDirectory, const QString &completeFileName);

    const std::vector<std::unique_ptr<TBitmapFont>> &fontList() const { return FFontList; }
    // At least one font file was loaded.
    bool fontsLoaded() const { return FFontsLoaded; }
    // Null when it could not be loaded.
    TBitmapFont *systemFont() const { return FSystemFont.get(); }
    void setSystemFont(std::unique_ptr<TBitmapFont> font);

private:
    std::vector<std::unique_ptr<TBitmapFont>> FFontList;
    bool FFontsLoaded = false;
    std::unique_ptr<TBitmapFont> FSystemFont;
};

// Null before initializeFontManager and after finalizeFontManager.
TFontManager *fontManager();
// Creates the manager (when there is none) and loads the system font from the fonts folder; a
// system font that cannot be loaded is reported once, in an error box, and the program goes on
// without it. Also gives text brushes their bitmap-font renderer.
void initializeFontManager();
void finalizeFontManager();
