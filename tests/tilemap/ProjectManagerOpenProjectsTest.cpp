#include "tilemap/ProjectManagerOpenProjects.h"

#include "fileio/ProjectManager.h"
#include "project/Project.h"
#include "tilemap/OpenProjects.h"

#include "ProjectTestHome.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// The tile maps see the program's list through the adapter while both exist, and nothing once
// the list has gone (records of tile changes then stay inert instead of touching freed projects).
TEST(ProjectManagerOpenProjectsTest, AnswersFromTheListWhileItExists)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    prepareProjectTestHome(home);
    initializeProjectManager();
    registerProjectManagerOpenProjects();
    IOpenProjects *open = registeredOpenProjects();
    ASSERT_NE(open, nullptr);

    TProject *listed = projectManager()->createNewProject();
    listed->setUid(QStringLiteral("uid-1"));
    listed->setFileName(QStringLiteral("/maps/one.klp"));
    TProject unlisted;
    EXPECT_TRUE(open->exists(listed));
    EXPECT_FALSE(open->exists(&unlisted));
    EXPECT_EQ(open->findByUid(QStringLiteral("uid-1")), listed);
    EXPECT_EQ(open->findByFilename(QStringLiteral("/maps/one.klp")), listed);
    EXPECT_EQ(open->getCount(), 1);
    EXPECT_EQ(open->getProject(0), listed);
    EXPECT_EQ(open->getProject(1), nullptr);
    EXPECT_EQ(open->getProject(-1), nullptr);

    finalizeProjectManager();
    EXPECT_EQ(open->getCount(), 0);
    EXPECT_EQ(open->findByUid(QStringLiteral("uid-1")), nullptr);
    EXPECT_EQ(open->load(QStringLiteral("/maps/one.klp"), false), nullptr);

    unregisterProjectManagerOpenProjects();
    EXPECT_EQ(registeredOpenProjects(), nullptr);
}

} // namespace
