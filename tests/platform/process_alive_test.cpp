#include "platform/process_alive.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

TEST(IsAlive, AsksOnlyAboutIdsOfASingleProcess)
{
    EXPECT_TRUE(isAlive(::getpid()));
    // kill() takes 0 and -1 for whole groups of processes, and would take an id past pid_t for another one.
    for (const qint64 pid : {qint64(0), qint64(-1), -qint64(::getpid()), (qint64(1) << 32) + ::getpid()})
        EXPECT_FALSE(isAlive(pid)) << pid;

    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    EXPECT_FALSE(isAlive(child)) << "a process that has ended and been reaped";
}
