#include "platform/write_all.h"

#include "test_files.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A pipe whose ends close with it.
struct Pipe {
    Pipe() { EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0); }
    ~Pipe()
    {
        for (const int end : ends) {
            if (end >= 0)
                ::close(end);
        }
    }
    void closeReader() { ::close(std::exchange(ends[0], -1)); }
    void closeWriter() { ::close(std::exchange(ends[1], -1)); }
    int reader() const { return ends[0]; }
    int writer() const { return ends[1]; }

    // Fills it to the last byte without blocking; how many bytes that took.
    qsizetype fill() const
    {
        const int flags = ::fcntl(writer(), F_GETFL);
        ::fcntl(writer(), F_SETFL, flags | O_NONBLOCK);
        qsizetype filled = 0;
        const QByteArray chunk(4096, 'f');
        for (qsizetype size : {qsizetype(4096), qsizetype(1)}) {
            while (::write(writer(), chunk.constData(), size_t(size)) == size)
                filled += size;
        }
        ::fcntl(writer(), F_SETFL, flags);
        return filled;
    }

    // Reads until `size` bytes have come or the writer is closed.
    QByteArray read(qsizetype size) const
    {
        QByteArray got;
        char buffer[65536];
        while (got.size() < size) {
            const ssize_t n = ::read(reader(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got.append(buffer, n);
        }
        return got;
    }

    int ends[2] = {-1, -1};
};

// Whether the thread `tid` of this process is asleep, as it is while blocked in a write.
bool asleep(pid_t tid)
{
    QFile stat(u"/proc/self/task/%1/stat"_s.arg(tid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // "tid (comm) state ...": the name may hold blanks, so the state is read after its last parenthesis.
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && text.mid(close + 2, 1) == "S";
}

std::atomic<int> interruptions{0};

void countInterruption(int)
{
    ++interruptions;
}

}  // namespace

TEST(WriteAll, WritesEveryByteHoweverManyWritesItTakes)
{
    Pipe pipe;
    const QByteArray bytes = QByteArray(1 << 20, 'x') + "end";  // far more than the pipe holds
    std::thread reader([&] { EXPECT_EQ(pipe.read(bytes.size()), bytes); });
    EXPECT_TRUE(writeAll(pipe.writer(), bytes));
    reader.join();
    EXPECT_TRUE(writeAll(pipe.writer(), {})) << "nothing to write is written";
}

TEST(WriteAll, FailsAtOnceWhereNothingCanBeWritten)
{
    // Each of these spun forever in a loop that took a write of nothing, or one refused for now, as progress.
    Pipe full;
    full.fill();
    ::fcntl(full.writer(), F_SETFL, ::fcntl(full.writer(), F_GETFL) | O_NONBLOCK);
    EXPECT_FALSE(writeAll(full.writer(), "more"));
    EXPECT_EQ(errno, EAGAIN);

    Pipe unread;
    unread.closeReader();
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    EXPECT_FALSE(writeAll(unread.writer(), "anyone?"));
    EXPECT_EQ(errno, EPIPE);
    std::signal(SIGPIPE, previous);

    EXPECT_FALSE(writeAll(-1, "nowhere"));
    EXPECT_EQ(errno, EBADF);
}

TEST(WriteAll, GoesOnAfterASignalInterruptedAWriteThatWaited)
{
    Pipe pipe;
    const qsizetype filled = pipe.fill();
    // Without SA_RESTART, the signal ends the waiting write with EINTR, nothing of it written.
    struct sigaction interrupt {};
    interrupt.sa_handler = countInterruption;
    sigemptyset(&interrupt.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &interrupt, &previous), 0);
    interruptions = 0;

    const pid_t writer = ::gettid();
    const pthread_t writerThread = ::pthread_self();
    const QByteArray bytes = "after the signal";
    QByteArray got;
    std::thread reader([&] {
        const auto blocked = [&] {
            for (int i = 0; i < 10'000 && !asleep(writer); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        blocked();
        ::pthread_kill(writerThread, SIGUSR1);
        for (int i = 0; i < 10'000 && interruptions == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        blocked();  // waiting again, in the write that follows the interrupted one
        got = pipe.read(filled + bytes.size());
    });
    EXPECT_TRUE(writeAll(pipe.writer(), bytes));
    pipe.closeWriter();  // a reader still waiting for the rest, which a failed write never sends, reads the end
    reader.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(interruptions, 1);
    EXPECT_EQ(got.size(), filled + bytes.size());
    EXPECT_TRUE(got.endsWith(bytes));
}
