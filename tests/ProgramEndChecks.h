#pragma once

// What a test of the program's windows checks at its end: no message came up that the test did
// not ask for, and no action of the user's had to have something closed for it (the guard around
// each action closes what the action left open, and tells the user).

#include <gtest/gtest.h>

#include "core/UserAction.h"

#include <QStringList>

#include <cstdint>

class TProgramEndChecks {
public:
    TProgramEndChecks() : FUnfinishedAtStart(actionsLeftUnfinishedCount()) {}

    // A test of the guard itself provokes actions that leave something open.
    int64_t unfinishedActionsExpected = 0;

    // unexpectedMessages: the messages the test did not ask for, as its dialog service or the
    // answerer of its windows saw them.
    void check(const QStringList &unexpectedMessages) const
    {
        EXPECT_TRUE(unexpectedMessages.isEmpty())
            << "messages nobody expected:\n" << unexpectedMessages.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(actionsLeftUnfinishedCount() - FUnfinishedAtStart, unfinishedActionsExpected)
            << "actions of the user's that left something open";
    }

private:
    int64_t FUnfinishedAtStart;
};
