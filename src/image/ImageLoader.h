#pragma once

#include <QString>

#include <cstdint>

class TFrame;

// Reads single images for model code that must not depend on the file-format layer (halftone
// pattern images, for one). The file-format layer implements it on its accessor manager and
// registers it at start-up; while none is registered, loading an image simply fails.
class IImageFileLoader {
public:
    virtual ~IImageFileLoader() = default;

    // Chooses the reader for the file (by name and content) and reads its header. Answers an error
    // text, empty on success, and then the image's width and height. A file no reader handles is
    // an error, never an empty answer.
    virtual QString readImageInfo(const QString &fileName, int32_t &width, int32_t &height) = 0;
    // Loads the image into colorFrame, already sized to the width and height readImageInfo gave;
    // alphaFrame (may be null) receives the alpha plane when the format has one. Answers an error
    // text, empty on success.
    virtual QString loadImage(const QString &fileName, TFrame &colorFrame, TFrame *alphaFrame) = 0;
};

namespace imageloader_detail {
inline IImageFileLoader *&slot()
{
    static IImageFileLoader *loader = nullptr;
    return loader;
}
} // namespace imageloader_detail

// The registered loader (borrowed: its owner unregisters it with nullptr before it goes away), or
// null when none is registered.
inline IImageFileLoader *imageFileLoader()
{
    return imageloader_detail::slot();
}

// Registers loader and answers the one registered before.
inline IImageFileLoader *setImageFileLoader(IImageFileLoader *loader)
{
    IImageFileLoader *previous = imageloader_detail::slot();
    imageloader_detail::slot() = loader;
    return previous;
}
