#pragma once

#include <QByteArray>
#include <QSettings>
#include <QTemporaryDir>

#include "core/MessageProcessingTimer.h"
#include "core/Preferences.h"

// The program's folders for one test: settings, documents and the program folder inside a
// temporary folder (never the real home), and the preferences as they were; everything is put
// back when the object goes. Declare it before what the test starts, so it goes last.
class TProgramTestHome {
public:
    TProgramTestHome()
        : FOldConfig(qgetenv("XDG_CONFIG_HOME")), FOldDocs(qgetenv("KL_DOCS_PATH")), FPreferences(preferences)
    {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, filePath("config"));
        // The application's default settings file too: set once per process from the environment
        // of the first use, it would otherwise lie in the real home.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, filePath("config"));
        qputenv("XDG_CONFIG_HOME", filePath("config").toUtf8());
        qputenv("KL_DOCS_PATH", filePath("docs").toUtf8());
        setProgramFolder(filePath("program"));
    }

    ~TProgramTestHome()
    {
        preferences = FPreferences;
        setProgramFolder(QString());
        restore("XDG_CONFIG_HOME", FOldConfig);
        restore("KL_DOCS_PATH", FOldDocs);
    }

    TProgramTestHome(const TProgramTestHome &) = delete;
    TProgramTestHome &operator=(const TProgramTestHome &) = delete;

    bool isValid() const { return FFolder.isValid(); }

    // The program has started here before: a main window made by the test does not arrange the
    // tool windows for a first start a moment after it shows. Call it once the settings folders
    // are in place (after the test application exists).
    static void markStartedBefore() { writeRegistryInteger(QStringLiteral("Misc"), QStringLiteral("appStateVersion"), 1); }
    QString filePath(const QString &name) const { return FFolder.filePath(name); }

private:
    static void restore(const char *name, const QByteArray &value)
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    QTemporaryDir FFolder;
    QByteArray FOldConfig;
    QByteArray FOldDocs;
    TPreferences FPreferences;
};
