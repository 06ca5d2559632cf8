#pragma once

#include <QString>

#include <cstdint>

// What kind of host the program runs on, and a small blocking HTTPS download.

enum TSystemType : uint8_t { stWindows, stLinux, stMacOSX };
enum TWineType : uint8_t { wtNone, wtWine, wtCrossover };

// Found once at start-up. stWindows/wtNone stand for "running natively" (not wrapped by a
// compatibility layer), which is what a native build always finds.
class TSystemCompatibility {
public:
    TSystemCompatibility();

    bool wineWrapped() const { return FWineWrapped; }
    TSystemType systemType() const { return FSystemType; }
    // The documents folder the environment asks for ("KL_DOCS_PATH", taken unchanged); empty
    // when it is not set.
    const QString &documentsFolder() const { return FDocumentsFolder; }
    TWineType wineType() const { return FWineType; }

private:
    void detectHost();
    void detectDocumentsFolder();

    bool FWineWrapped = false;
    TSystemType FSystemType = stWindows;
    QString FDocumentsFolder;
    TWineType FWineType = wtNone;
};

// The application-wide instance; null before initializeSystemCompatibility and after
// finalizeSystemCompatibility.
TSystemCompatibility *systemCompatibility();
void initializeSystemCompatibility();
void finalizeSystemCompatibility();

// Fetches a text over HTTPS GET. Only https addresses are fetched, redirects are followed only to
// https, certificates are verified, a body above 1 MiB is refused, and the transfer gives up after
// its time-outs. Needs an application object (it runs a local event loop).
class TBasicUrlDataRetriever {
public:
    static constexpr int64_t maximumBodySize = 1024 * 1024;
    static constexpr int32_t defaultConnectTimeout = 30000;
    static constexpr int32_t defaultReadTimeout = 30000;
    static constexpr int32_t overallTimeout = 120000;

    // True with data set to the body (UTF-8, or Windows-1252 when not valid UTF-8) on status 200;
    // false with errorText set otherwise. errorText is cleared at the start.
    bool downloadData(const QString &url, QString &data, QString &errorText);

    // Whether the system reports an Internet connection; true when it cannot tell, so that a
    // later download reports the actual failure.
    static bool internetPresent();

    int32_t connectTimeout() const { return FConnectTimeout; }
    void setConnectTimeout(int32_t ms) { FConnectTimeout = ms; }
    int32_t readTimeout() const { return FReadTimeout; }
    void setReadTimeout(int32_t ms) { FReadTimeout = ms; }

private:
    void readProxySettings(const QString &url);

    QString FProxyServer;
    QString FProxyPort;
    int32_t FConnectTimeout = 0; // 0: the default above
    int32_t FReadTimeout = 0;    // 0: the default above; the longest pause between received bytes
};
