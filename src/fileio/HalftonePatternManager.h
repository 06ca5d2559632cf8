#pragma once

#include "core/Preferences.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TManagedHalftonePattern;

// The patterns of the current patterns folder: every image there that an image accessor can read
// is offered as a halftone pattern, and each pattern's eight levels are kept in the folder's
// settings file ".kl_patterns" (section "patterns", key "pattern.<file name>.scales", value the
// levels joined by ","). The images themselves are read on first use.
class THalftonePatternManager : public IHalftonePatternCatalog {
public:
    THalftonePatternManager();
    ~THalftonePatternManager() override;
    THalftonePatternManager(const THalftonePatternManager &) = delete;
    THalftonePatternManager &operator=(const THalftonePatternManager &) = delete;

    // Saves the current folder's settings first (a failure there is ignored). An empty folder
    // means the current one; a folder that does not exist changes nothing. Otherwise the patterns
    // become the readable images directly in the folder, with the levels of its settings file,
    // sorted by file name.
    void loadPatterns(const QString &folder) override;
    // The first pattern whose file name equals fileName ignoring case, or null.
    TManagedHalftonePattern *getPatternByFileName(const QString &fileName) const override;
    // Rewrites the current folder's settings file with one key per loaded pattern (keys of images
    // that are no longer loaded are dropped). Nothing without a folder or when it no longer
    // exists; the file is written to a temporary name and swapped in. False when writing failed.
    bool saveSettings();
    // The loaded pattern of the same file name takes over the levels of pattern; nothing is
    // written.
    void updateSettings(const TManagedHalftonePattern &pattern);
    // By file name without folder, ordinal and case-sensitive.
    void sort();

    QString folder() const { return FFolder; }
    int32_t count() const { return static_cast<int32_t>(FPatterns.size()); }
    TManagedHalftonePattern *pattern(int32_t index) const { return FPatterns.at(static_cast<size_t>(index)).get(); }
    const std::vector<std::unique_ptr<TManagedHalftonePattern>> &patterns() const { return FPatterns; }

    // The settings key of an image file name (folder parts are ignored; "=" becomes "_").
    static QString settingsKey(const QString &fileName);
    static QString settingsFileName(const QString &folder);

private:
    void readSettings();

    QString FFolder;
    std::vector<std::unique_ptr<TManagedHalftonePattern>> FPatterns;
};

// The application's manager (the one the preferences created), or null.
THalftonePatternManager *halftonePatternManagerInstance();
// Lets the preferences create the manager (setHalftonePatternManagerFactory).
void registerHalftonePatternManager();
// Writes the default pattern, an 8 x 8 ordered-dither matrix as a grey PNG, to
// getDefaultHalftonePatternFileName() when that file does not exist yet. The error text, empty on
// success or when the file was already there.
QString ensureDefaultHalftonePatternFile();
