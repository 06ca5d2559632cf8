/*
 * Defines the application-wide settings objects and gives single-value access to the settings
 * store. Each read or write helper opens its own TRegIniFile on the base key for that one call, so
 * no store object is kept between calls. The halftone pattern manager also lives here: a factory
 * has to be registered before the manager is created, and the accessor lends out a pointer that
 * stays owned here.
 */
#include "core/Preferences.h"

#include "core/Folders.h"
#include "core/RegIniFile.h"

TPreferences preferences;
TAppPresets appPresets;
QStringList recentFiles;
TRGBTable8 defaultColorPalette{};
bool animationPlaybackInMagnifyWindow = false;
bool homeScreenEnabled = false;
TFrameLayerSelection brushPickupLayerSelection = flsCurrent;

namespace {

THalftonePatternCatalogFactory halftonePatternManagerFactory;
std::unique_ptr<IHalftonePatternCatalog> halftonePatternManagerInstance;

} // namespace

// Only stores the factory; a manager that already exists stays in place until the next
// createHalftonePatternManager.
void setHalftonePatternManagerFactory(THalftonePatternCatalogFactory factory)
{
    halftonePatternManagerFactory = std::move(factory);
}

IHalftonePatternCatalog *halftonePatternManager()
{
    return halftonePatternManagerInstance.get();
}

void createHalftonePatternManager()
{
    // A new manager is built before the old one is destroyed, so both exist for a moment. Pointers
    // taken from halftonePatternManager() earlier are invalid afterwards.
    halftonePatternManagerInstance = halftonePatternManagerFactory ? halftonePatternManagerFactory() : nullptr;
}

void freeHalftonePatternManager()
{
    halftonePatternManagerInstance.reset();
}

QString getRegistryBaseKey()
{
    return QStringLiteral("\\Software\\Vantrel\\Karvello 8");
}

QString getDefaultHalftonePatternFileName()
{
    return joinPath(getPatternsFolder(), QStringLiteral("Ordered Dither (Bayer 8x8).png"));
}

QString readRegistryString(const QString &section, const QString &name, const QString &defaultValue)
{
    const TRegIniFile store(getRegistryBaseKey());
    return store.ReadString(section, name, defaultValue);
}

void writeRegistryString(const QString &section, const QString &name, const QString &value)
{
    TRegIniFile store(getRegistryBaseKey());
    store.WriteString(section, name, value);
}

int32_t readRegistryInteger(const QString &section, const QString &name, int32_t defaultValue)
{
    const TRegIniFile store(getRegistryBaseKey());
    return store.ReadInteger(section, name, defaultValue);
}

void writeRegistryInteger(const QString &section, const QString &name, int32_t value)
{
    TRegIniFile store(getRegistryBaseKey());
    store.WriteInteger(section, name, value);
}
