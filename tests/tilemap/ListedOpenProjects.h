/*
 * Answers open-project lookups from a vector that the test fills and empties itself. Lookups scan
 * it in order, so the first of two projects with the same uid or file name wins.
 */
#pragma once

#include "project/Project.h"
#include "tilemap/OpenProjects.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// The open projects of a test: a plain list; nothing can be loaded.
class TListedOpenProjects final : public IOpenProjects {
public:
    // Borrowed pointers: take a project out before it is destroyed, since the searches by uid and
    // file name dereference the entries.
    std::vector<TProject *> open;

    bool exists(const TProject *project) const override
    {
        return std::find(open.begin(), open.end(), project) != open.end();
    }
    TProject *findByUid(const QString &uid) const override
    {
        for (TProject *project : open)
            if (project->uid() == uid)
                return project;
        return nullptr;
    }
    TProject *findByFilename(const QString &fileName) const override
    {
        for (TProject *project : open)
            if (project->fileName() == fileName)
                return project;
        return nullptr;
    }
    TProject *load(const QString &, bool) override { return nullptr; }
    int32_t getCount() const override { return static_cast<int32_t>(open.size()); }
    TProject *getProject(int32_t index) const override
    {
        // The range check runs before the cast, which would turn -1 into a huge size_t; with two
        // projects, index 1 is the last valid one.
        return index >= 0 && index < getCount() ? open[static_cast<size_t>(index)] : nullptr;
    }
};
