#include "shell/Thumbnailer.h"

#include "core/DialogService.h"
#include "core/Folders.h"
#include "core/TextTable.h"
#include "fileio/BrushContainer.h"
#include "fileio/ProjectFile.h"
#include "fileio/ProjectManager.h"
#include "image/BaseBitmap.h"
#include "painting/BlendModeRegistry.h"
#include "project/CurrentProject.h"
#include "project/LayerEffects.h"
#include "project/Project.h"
#include "render/DropShadowEffect.h"
#include "render/ExternalProjectEffect.h"
#include "render/IndexAddEffect.h"
#include "render/LayerRenderer.h"
#include "render/StrokeEffect.h"
#include "tilemap/ProjectManagerOpenProjects.h"
#include "tilemap/TileMapHookWiring.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryFile>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <zip.h>

namespace {

const char thumbnailSwitch[] = "--thumbnail";

// ---- the time limit ----------------------------------------------------------------------------

// The temporary PNG of a write under way, removed when the time runs out during it.
char pendingTempFile[4096];
volatile std::sig_atomic_t pendingTempFileSet = 0;

extern "C" void thumbnailTimeUp(int)
{
    static const char message[] = "karvell: the thumbnail took too long and was abandoned.\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message, sizeof message - 1);
    if (pendingTempFileSet)
        ::unlink(pendingTempFile);
    ::_exit(thumbnailExitTimedOut);
}

// The whole limit, or less when the environment asks for less (the tests' short limit); nothing
// makes it longer.
int64_t timeLimitMilliseconds()
{
    const int64_t whole = int64_t(thumbnailTimeoutSeconds) * 1000;
    bool given = false;
    const qint64 asked = qEnvironmentVariable(thumbnailTimeLimitVariable).toLongLong(&given);
    return given && asked > 0 && asked < whole ? asked : whole;
}

void setTimer(int64_t milliseconds)
{
    itimerval timer{};
    timer.it_value.tv_sec = time_t(milliseconds / 1000);
    timer.it_value.tv_usec = suseconds_t(milliseconds % 1000 * 1000);
    ::setitimer(ITIMER_REAL, &timer, nullptr);
}

void startTimeLimit()
{
    struct sigaction action {};
    action.sa_handler = thumbnailTimeUp;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, nullptr);
    setTimer(timeLimitMilliseconds());
}

void stopTimeLimit()
{
    setTimer(0);
}

// ---- the memory limit ------------------------------------------------------------------------------

// The address space the process has mapped now (the program, its libraries, what it made so far).
int64_t mappedBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    bool read = false;
    const qint64 pages = statm.readLine().split(' ').value(0).toLongLong(&read);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    return read && pages > 0 && pageSize > 0 ? pages * pageSize : -1;
}

// Caps the process's address space at what it has mapped now plus thumbnailWorkAddressSpace, so
// that no file, however it is made, takes the machine's memory: past the cap an allocation fails
// and the thumbnail fails with it. The sanitizers' bookkeeping (AddressSanitizer reserves its
// shadow memory up front, and keeps freed blocks in quarantine) gets room of its own on top.
void limitAddressSpace()
{
    // A preview needs few threads, and each one the renderer starts reserves a stack and, with its
    // first allocation, an arena of the allocator: on a machine of many cores they alone would
    // take most of the room below.
    constexpr int32_t threads = 4;
    TMultiThreadingUtils::setNumCpuCores(std::min(TMultiThreadingUtils::getNumCpuCores(), threads));
    ::mallopt(M_ARENA_MAX, threads);

    const int64_t mapped = mappedBytes();
    if (mapped < 0)
        return;
    int64_t room = thumbnailWorkAddressSpace;
#if defined(__SANITIZE_ADDRESS__)
    room = 2 * room + (int64_t(1) << 30);
#endif
    rlimit limit{};
    const auto wanted = rlim_t(mapped + room);
    // A lower cap in force already stays.
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= wanted))
        return;
    limit.rlim_cur = wanted;
    ::setrlimit(RLIMIT_AS, &limit);
}

// ---- messages of the load ----------------------------------------------------------------------

// The load reports through message boxes; here their texts are kept for standard error.
class TCollectingDialogService : public IDialogService {
public:
    int32_t messageDlg(TMessageDlgRequest &request) override
    {
        FTexts << request.text;
        return msgDlgDismissResult(request.buttons);
    }
    void showMessage(const QString &text) override { FTexts << text; }
    bool selectFolder(const QString &, QString &) override { return false; }
    bool chooseFileName(TFileDialogRequest &) override { return false; }
    QString text() const { return FTexts.join(QLatin1Char(' ')); }

private:
    QStringList FTexts;
};

QString damagedText(const QString &fileName, const QString &cause)
{
    return getTextValueWithArgs(QStringLiteral("STRING_CONST.thumbnail.error.damaged"), {fileName, cause});
}

// ---- the stored thumbnail ------------------------------------------------------------------------

uint32_t readU32(const uchar *bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

uint16_t readU16(const uchar *bytes)
{
    return uint16_t(bytes[0] | bytes[1] << 8);
}

// The 32-bit BMP a save puts in front of the archive. Only what such a save writes is read:
// uncompressed rows of 32 bits, a sane size, all of it before the archive.
QString readStoredThumbnail(const QString &fileName, QImage &image)
{
    constexpr int32_t largestSide = 4096;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return getTextValue(QStringLiteral("STRING_CONST.001A")) + QStringLiteral(" [") + fileName + QLatin1Char(']');
    const QByteArray header = file.read(54);
    if (header.size() != 54)
        return damagedText(fileName, QStringLiteral("The thumbnail header is cut short."));
    const auto *h = reinterpret_cast<const uchar *>(header.constData());
    const uint32_t archiveOffset = readU32(h + 2);
    const uint32_t pixelOffset = readU32(h + 10);
    const uint32_t infoSize = readU32(h + 14);
    const auto width = int32_t(readU32(h + 18));
    const auto storedHeight = int32_t(readU32(h + 22));
    const int64_t height = storedHeight < 0 ? -int64_t(storedHeight) : storedHeight;
    if (infoSize < 40 || readU16(h + 26) != 1 || readU16(h + 28) != 32 || readU32(h + 30) != 0)
        return damagedText(fileName, QStringLiteral("The thumbnail is no uncompressed 32-bit picture."));
    if (width <= 0 || height <= 0 || width > largestSide || height > largestSide)
        return damagedText(fileName, QStringLiteral("The thumbnail states the size %1 x %2.").arg(width).arg(storedHeight));
    const qint64 rowBytes = qint64(width) * 4;
    const qint64 end = qint64(pixelOffset) + rowBytes * height;
    if (pixelOffset < 54 || end > qint64(archiveOffset) || end > file.size())
        return damagedText(fileName, QStringLiteral("The thumbnail's pixels lie outside it."));
    if (!file.seek(pixelOffset))
        return getTextValue(QStringLiteral("STRING_CONST.0037")) + QStringLiteral(" [") + fileName + QLatin1Char(']');
    image = QImage(width, int(height), QImage::Format_ARGB32);
    if (image.isNull())
        return getTextValue(QStringLiteral("STRING_CONST.000D"));
    bool anyAlpha = false;
    for (int64_t row = 0; row < height; ++row) {
        const QByteArray bytes = file.read(rowBytes);
        if (bytes.size() != rowBytes)
            return damagedText(fileName, QStringLiteral("The thumbnail is cut short."));
        // Rows bottom-up unless the height is negative; bytes blue, green, red, alpha.
        const auto y = int(storedHeight < 0 ? row : height - 1 - row);
        auto *line = reinterpret_cast<uint32_t *>(image.scanLine(y));
        const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
        for (int32_t x = 0; x < width; ++x, p += 4) {
            line[x] = readU32(p);
            anyAlpha = anyAlpha || p[3] != 0;
        }
    }
    // A picture whose alpha bytes are all 0 was written without alpha: it is opaque.
    if (!anyAlpha)
        image = image.convertToFormat(QImage::Format_RGB32);
    return QString();
}

// ---- the flattened first frame -------------------------------------------------------------------

// The declared unpacked sizes of the archive's members, summed, and that of the description;
// refuses a sum or a description beyond its cap before anything is unpacked.
QString checkUnpackedSize(const QString &fileName)
{
    int code = 0;
    zip_t *archive = zip_open(QFile::encodeName(fileName).constData(), ZIP_RDONLY, &code);
    if (!archive)
        return damagedText(fileName, QStringLiteral("The archive cannot be opened."));
    zip_uint64_t total = 0;
    zip_uint64_t description = 0;
    bool readable = true;
    const QByteArray descriptionName = projectDescriptionMemberName.toUtf8();
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count && readable; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        readable = zip_stat_index(archive, zip_uint64_t(i), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE);
        if (!readable)
            break;
        total = stat.size > ~total ? ~zip_uint64_t(0) : total + stat.size;
        if ((stat.valid & ZIP_STAT_NAME) && descriptionName == stat.name)
            description = std::max(description, stat.size);
    }
    zip_discard(archive);
    if (!readable)
        return damagedText(fileName, QStringLiteral("The size of a member cannot be read."));
    if (total > zip_uint64_t(maximumThumbnailProjectBytes) || description > zip_uint64_t(maximumThumbnailDescriptionBytes))
        return getTextValueWithArgs(QStringLiteral("STRING_CONST.thumbnail.error.tooLarge"), {fileName});
    return QString();
}

QString flattenFirstFrame(const QString &fileName, QImage &image)
{
    TProjectManager &manager = *projectManager();
    QString scanError;
    const QString kind = manager.scanType(fileName, scanError);
    if (kind.isEmpty())
        return damagedText(fileName, scanError.isEmpty() ? QStringLiteral("No project.") : scanError);
    // A plain file is the description itself, read whole into memory and parsed.
    const int64_t largest = kind == projectFileKindPlain ? maximumThumbnailDescriptionBytes : maximumThumbnailProjectBytes;
    if (QFileInfo(fileName).size() > largest)
        return getTextValueWithArgs(QStringLiteral("STRING_CONST.thumbnail.error.tooLarge"), {fileName});
    if (kind == projectFileKindArchive) {
        const QString error = checkUnpackedSize(fileName);
        if (!error.isEmpty())
            return error;
    }

    TCollectingDialogService messages;
    const TDialogServiceInstaller installer(&messages);
    // The load weighs every frame it makes against this, so a project that states an absurd
    // size is refused before its frames are made.
    TProjectManager::setAvailableMemoryOverride(maximumThumbnailProjectBytes);
    TProject *project = manager.load(fileName, /*processTileMapDependencies*/ false);
    if (!project) {
        const QString said = messages.text();
        return said.isEmpty() ? damagedText(fileName, QStringLiteral("No project.")) : said;
    }
    const int32_t width = project->getWidth();
    const int32_t height = project->getHeight();
    QString error;
    if (width <= 0 || height <= 0 || project->getFrameCount() < 1) {
        error = damagedText(fileName, QStringLiteral("The project has no frame."));
    } else if (int64_t(width) * height > maximumThumbnailFramePixels) {
        error = getTextValueWithArgs(QStringLiteral("STRING_CONST.thumbnail.error.tooLarge"), {fileName});
    } else {
        // As the stored thumbnail is made: the visible layers with their effects on white.
        TBaseBitmap canvas;
        if (!canvas.resize(width, height, true) || canvas.getWidth() != width || canvas.getHeight() != height) {
            error = getTextValue(QStringLiteral("STRING_CONST.000D"));
        } else {
            canvas.fill(TPixel::fromDword(0xFFFFFFFFu));
            TLayerRenderer renderer(*project);
            renderer.setRenderElements(TLayerRenderElements{lrePixels, lreEffects});
            renderer.setLayerSelection(flsVisible);
            renderer.setFrameIndex(1);
            renderer.setAdditive(true);
            renderer.render(canvas, project->getSizeAsRectangle(), 0, 0);
            image = QImage(width, height, QImage::Format_ARGB32);
            if (image.isNull())
                error = getTextValue(QStringLiteral("STRING_CONST.000D"));
            for (int32_t y = 0; y < height && error.isEmpty(); ++y)
                canvas.getPixels(0, y, width, reinterpret_cast<uint32_t *>(image.scanLine(y)));
        }
    }
    manager.deleteProject(project);
    return error;
}

// ---- the PNG -------------------------------------------------------------------------------------

QString writePng(const QImage &image, const QString &pngFile)
{
    const QFileInfo target(pngFile);
    const QString cannotWrite =
        getTextValueWithArgs(QStringLiteral("STRING_CONST.thumbnail.error.cannotWrite"), {pngFile});
    QTemporaryFile temp(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    if (!temp.open())
        return cannotWrite;
    const QByteArray tempName = QFile::encodeName(temp.fileName());
    if (size_t(tempName.size()) < sizeof pendingTempFile) {
        std::memcpy(pendingTempFile, tempName.constData(), size_t(tempName.size()) + 1);
        pendingTempFileSet = 1;
    }
    QImageWriter writer(&temp, "png");
    const bool written = writer.write(image) && temp.flush() && ::fsync(temp.handle()) == 0;
    temp.close();
    if (!written || std::rename(tempName.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        return cannotWrite; // the temporary file goes with temp
    temp.setAutoRemove(false);
    pendingTempFileSet = 0;
    return QString();
}

// Parts of the model a load and a render reach, started as the program starts them, and
// stopped again; nothing of the user's settings is written.
class TThumbnailModel {
public:
    TThumbnailModel()
    {
        registerStrokeEffect();
        registerIndexAddEffect();
        registerDropShadowEffect();
        registerExternalProjectEffect();
        initializeTextTable();
        initializeProjectManager();
        initializeCurrentColorTable();
        registerProjectBrushContainer();
        registerBlendModes();
        // Tile-map projects (alone or connected to others) are read through the engine, which
        // looks for its connected projects among the open ones.
        registerTileMapEngineHooks();
        registerProjectManagerOpenProjects();
    }
    ~TThumbnailModel()
    {
        finalizeProjectManager();
        unregisterProjectManagerOpenProjects();
        unregisterTileMapEngineHooks();
        finalizeBlendModes();
        unregisterProjectBrushContainer();
        finalizeCurrentColorTable();
        finalizeTextTable();
        for (const QString &type : {TLayerEffectTypeIds::stroke, TLayerEffectTypeIds::indexAdd,
                                    TLayerEffectTypeIds::dropShadow, TLayerEffectTypeIds::externalProject})
            unregisterLayerEffectType(type);
    }
    TThumbnailModel(const TThumbnailModel &) = delete;
    TThumbnailModel &operator=(const TThumbnailModel &) = delete;
};

} // namespace

QString writeProjectThumbnailPng(const QString &projectFile, const QString &pngFile, int32_t size)
{
    struct stat info {};
    if (::stat(QFile::encodeName(projectFile).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return getTextValue(QStringLiteral("STRING_CONST.001A")) + QStringLiteral(" [") + projectFile + QLatin1Char(']');
    QString error;
    const QString kind = projectManager()->scanType(projectFile, error);
    if (!error.isEmpty())
        return error;
    QImage image;
    error = kind == projectFileKindThumbnail ? readStoredThumbnail(projectFile, image) : flattenFirstFrame(projectFile, image);
    if (!error.isEmpty())
        return error;
    const double scale = std::min(double(size) / image.width(), double(size) / image.height());
    const int width = std::max(1, int(image.width() * scale));
    const int height = std::max(1, int(image.height() * scale));
    // Pixel art stays sharp: every pixel of the preview is one of the picture's.
    const QImage scaled = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (scaled.isNull())
        return getTextValue(QStringLiteral("STRING_CONST.000D"));
    return writePng(scaled, pngFile);
}

bool isThumbnailCommand(int argc, char **argv)
{
    return argc >= 2 && std::strcmp(argv[1], thumbnailSwitch) == 0;
}

int runThumbnailCommand(int argc, char **argv)
{
    startTimeLimit();
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Vantrel"));
    QCoreApplication::setApplicationName(QStringLiteral("Karvello 8"));
    limitAddressSpace();
    // A thumbnailer that ran out of time or was ended by the file manager left its private
    // temporary folder behind (unpacked members up to the cap): the next one removes it, as the
    // program's own start does, without waiting for the program to be started.
    removeOrphanedTempFolders();
    const QStringList arguments = QCoreApplication::arguments();
    bool sizeRead = false;
    const int size = arguments.size() == 5 ? arguments.at(4).toInt(&sizeRead) : 0;
    if (!sizeRead || size < 1 || size > maximumThumbnailSize) {
        std::fprintf(stderr, "usage: %s --thumbnail <project file> <PNG file> <size 1..%d>\n",
                     argc > 0 ? argv[0] : "karvell", int(maximumThumbnailSize));
        return thumbnailExitUsage;
    }
    QString error;
    {
        const TThumbnailModel model;
        try {
            error = writeProjectThumbnailPng(arguments.at(2), arguments.at(3), size);
        } catch (const std::bad_alloc &) {
            error = getTextValue(QStringLiteral("STRING_CONST.000D"));
        } catch (const std::exception &e) {
            error = damagedText(arguments.at(2), QString::fromLocal8Bit(e.what()));
        }
        if (!error.isEmpty()) {
            error.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
            std::fprintf(stderr, "karvell: %s\n", error.toLocal8Bit().constData());
        }
    }
    stopTimeLimit();
    return error.isEmpty() ? thumbnailExitDone : thumbnailExitFailed;
}
