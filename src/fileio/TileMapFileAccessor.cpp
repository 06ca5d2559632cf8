/*
 * Keeps what the tile-map formats share, the last error text and the tile library, together with
 * the one program-wide factory that builds them.
 */
#include "fileio/TileMapFileAccessor.h"

#include "core/TextTable.h"

namespace {

TTileMapFileAccessorFactory &factorySlot()
{
    // Built on first use, so the factory can be set even while other files' static objects are
    // still being initialised.
    static TTileMapFileAccessorFactory factory;
    return factory;
}

} // namespace

TTileMapFileAccessor::TTileMapFileAccessor(TAccessorOptionsSet options) : FOptions(options) {}

TTileMapFileAccessor::~TTileMapFileAccessor() = default;

void TTileMapFileAccessor::setTileLibrary(std::shared_ptr<ITileLibrary> value)
{
    FTileLibrary = std::move(value);
}

void TTileMapFileAccessor::setKeyError(const char *key, const QString &fileName)
{
    FLastError = getTextValue(QString::fromLatin1(key)) + QStringLiteral("\r\n") + fileName;
}

void setTileMapFileAccessorFactory(TTileMapFileAccessorFactory factory)
{
    factorySlot() = std::move(factory);
}

const TTileMapFileAccessorFactory &tileMapFileAccessorFactory()
{
    return factorySlot();
}
