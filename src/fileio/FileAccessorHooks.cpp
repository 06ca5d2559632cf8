/*
 * Keeps one program-wide merger function in a function-local static, created on first use; setting
 * replaces it, reading returns a reference.
 */
#include "fileio/FileAccessorHooks.h"

#include "project/ProjectLayer.h"

namespace {

TTemporaryLayerMerger &layerMerger()
{
    static TTemporaryLayerMerger merger;
    return merger;
}

} // namespace

void setTemporaryLayerMerger(TTemporaryLayerMerger merger)
{
    layerMerger() = std::move(merger);
}

const TTemporaryLayerMerger &temporaryLayerMerger()
{
    return layerMerger();
}
