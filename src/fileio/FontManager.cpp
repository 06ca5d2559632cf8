/*
 * Loads bitmap fonts from image files and holds them in one manager object shared by the program.
 * Start-up creates that object, loads just the system font and registers the text renderer for
 * brushes; the full font list is filled by a separate call that walks the fonts folder. Both paths
 * go through the same loader, which needs the file accessor manager to exist already and answers
 * null for a file it can't turn into a font. Shutdown withdraws the renderer and destroys the
 * manager.
 */
#include "fileio/FontManager.h"

#include "core/DialogService.h"
#include "core/Folders.h"
#include "core/TextTable.h"
#include "fileio/FileAccessorManager.h"
#include "image/BitmapFont.h"
#include "image/BitmapFontRenderer.h"
#include "image/Frame.h"
#include "painting/BitmapBrush.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <stdexcept>

namespace {

// Null until initializeFontManager and again after finalizeFontManager, so fontManager() answers
// null outside that span.
std::unique_ptr<TFontManager> theFontManager;

// Text brushes in bitmap fonts are made by the font renderer.
class TBrushFontTextRenderer : public IBitmapFontTextRenderer {
public:
    QString createTextFrames(TBitmapFont &font, std::unique_ptr<TFrame> &destinationColorFrame,
                             std::unique_ptr<TFrame> &destinationAlphaFrame, const QStringList &text,
                             TAlignment textAlign) override
    {
        return TBitmapFontRenderer::createTextFrames(font, destinationColorFrame, destinationAlphaFrame, text,
                                                     textAlign);
    }
    int32_t getTransparentColor(const TBitmapFont &font) const override { return font.transparentColor(); }
};

// Registered by address, which finalizeFontManager compares to tell whether this renderer is still
// the current one.
TBrushFontTextRenderer brushFontTextRenderer;

} // namespace

TFontManager::TFontManager() = default;

TFontManager::~TFontManager() = default;

void TFontManager::setSystemFont(std::unique_ptr<TBitmapFont> font)
{
    FSystemFont = std::move(font);
}

void TFontManager::readFontFiles()
{
    readFontFiles(getFontsFolder());
}

void TFontManager::readFontFiles(const QString &fontDirectory)
{
    FFontList.clear();
    FFontsLoaded = false;
    QStringList files;
    // Links to folders are not followed: a loop of links must not make the walk endless.
    QDirIterator it(fontDirectory, QStringList{QStringLiteral("*")}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The dots on both sides count: "big.Alpha.png" is left out, "alpha.png" is kept.
        if (!it.fileName().contains(QLatin1String(".alpha."), Qt::CaseInsensitive))
            files.append(path);
    }
    // The same order on every file system.
    std::sort(files.begin(), files.end(), [](const QString &a, const QString &b) {
        // Names that differ only in case, such as "a.png" and "A.png", tie here; the exact
        // comparison then puts "A.png" first, so the order never depends on the walk.
        const int byCase = QString::compare(a, b, Qt::CaseInsensitive);
        return byCase != 0 ? byCase < 0 : a < b;
    });
    for (const QString &file : files) {
        // A file that yields no font is passed over without a message; if none loads, FFontsLoaded
        // stays false.
        if (std::unique_ptr<TBitmapFont> font = loadFont(fontDirectory, file)) {
            FFontList.push_back(std::move(font));
            FFontsLoaded = true;
        }
    }
}

std::unique_ptr<TBitmapFont> TFontManager::loadFont(const QString &fontDirectory, const QString &completeFileName)
{
    TFileAccessorManager *manager = fileAccessorManager();
    if (!manager)
        return nullptr;
    std::unique_ptr<TFrame> colorFrame;
    std::unique_ptr<TFrame> alphaFrame;
    try {
        if (!manager->loadImageFile(completeFileName, colorFrame, alphaFrame).isEmpty() || !colorFrame)
            return nullptr;
    } catch (const std::exception &) {
        // A header that claims a size beyond any frame.
        return nullptr;
    }
    // A font whose glyphs could not all be cut is no font: listed, it would lack its later
    // characters without a word.
    auto font = std::make_unique<TBitmapFont>();
    // The path below the font folder is the name: "sub/x.png" and "x.png" remain distinct.
    font->setName(QDir(fontDirectory).relativeFilePath(completeFileName));
    if (!font->setData(*colorFrame, alphaFrame.get()))
        return nullptr;
    return font;
}

TFontManager *fontManager()
{
    return theFontManager.get();
}

void initializeFontManager()
{
    // A repeated call keeps the existing manager and its fonts, and merely registers the renderer
    // again.
    if (!theFontManager) {
        theFontManager = std::make_unique<TFontManager>();
        const QString folder = getFontsFolder();
        std::unique_ptr<TBitmapFont> systemFont =
            TFontManager::loadFont(folder, QDir(folder).filePath(TFontManager::systemFontFileName()));
        // A file without glyphs draws nothing; it counts as not loaded.
        if (systemFont && systemFont->getCharCount() > 0)
            theFontManager->setSystemFont(std::move(systemFont));
        else
            messageDlg(getTextValue(QStringLiteral("STRING_CONST.error.systemFontNotFound")), mtError,
                       TMsgDlgButtons{mbOK});
    }
    setBitmapFontTextRenderer(&brushFontTextRenderer);
}

void finalizeFontManager()
{
    // A renderer someone else has registered since stays in place.
    if (bitmapFontTextRenderer() == &brushFontTextRenderer)
        setBitmapFontTextRenderer(nullptr);
    theFontManager.reset();
}
