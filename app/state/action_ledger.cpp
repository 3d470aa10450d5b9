#include "state/action_ledger.h"

#include "state/user_folder.h"


#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

std::chrono::milliseconds monotonicNow()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

// Opened through the judged folder, never by path; the descriptor goes with no program we start, so that an agent
// tool that outlives a run does not keep the home's run claimed.
int openIn(const ScriptDirectory& folder, const QByteArray& name)
{
    const int fd = ::openat(folder.descriptor(), name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

constexpr uint kWindowKinds = uint(WindowKind::DownloadPage) + 1;

// Enough for the windows one second can open, and a bound on what a file written by anyone makes us read.
constexpr qsizetype kMostWindowsRead = 64 * 1024;

// A target as this program writes one: a session's id. Anything else in the file is someone else's.
bool plausibleTarget(const QByteArray& text)
{
    return text.size() <= 64 && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

// The file's "KIND MILLISECONDS [TARGET]" lines, one per window; what does not read as such is left out. A kind
// alone is the one window of that kind, as earlier versions wrote it.
ActionLedger::Openings readOpenings(int fd)
{
    ActionLedger::Openings opened;
    QByteArray text(kMostWindowsRead, '\0');
    const ssize_t length = ::pread(fd, text.data(), size_t(text.size()), 0);
    if (length <= 0)
        return opened;
    text.truncate(length);
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 2 && fields.size() != 3)
            continue;
        bool kindOk = false;
        bool timeOk = false;
        const uint kind = fields[0].toUInt(&kindOk);
        const qint64 at = fields[1].toLongLong(&timeOk);
        const QByteArray target = fields.value(2);
        if (kindOk && timeOk && kind < kWindowKinds && plausibleTarget(target))
            opened[{WindowKind(kind), QString::fromLatin1(target)}] = at;
    }
    return opened;
}

bool writeOpenings(int fd, const ActionLedger::Openings& opened)
{
    QByteArray text;
    for (const auto& [window, at] : opened) {
        text += QByteArray::number(int(window.kind)) + ' ' + QByteArray::number(at);
        if (!window.target.isEmpty())
            text += ' ' + window.target.toLatin1();
        text += '\n';
    }
    return ::ftruncate(fd, 0) == 0 && ::pwrite(fd, text.constData(), size_t(text.size()), 0) == text.size();
}

// Admits `window` unless it opened within the interval, and notes it when asked. A time after `now` was noted
// before the machine last started (the folder can outlive a boot), and counts for nothing. What has left the
// interval is forgotten, so that the windows kept are those of the last moment.
bool admit(ActionLedger::Openings& opened, const WindowKey& window, qint64 now, bool note)
{
    const auto recent = [now](qint64 at) { return at <= now && now - at < ActionLedger::kWindowInterval.count(); };
    std::erase_if(opened, [&](const auto& entry) { return !recent(entry.second); });
    if (opened.contains(window))
        return false;
    if (note)
        opened[window] = now;
    return true;
}

}  // namespace

RunClaim& RunClaim::operator=(RunClaim&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

RunClaim::~RunClaim()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

ActionLedger::ActionLedger(std::optional<ScriptDirectory> userFolder, const QString& agentHome, Clock now)
    : m_folder(std::move(userFolder))
    , m_runName(userFileName(agentHome, u"run"))
    , m_windowsName(userFileName(agentHome, u"windows"))
    , m_now(now ? std::move(now) : Clock(monotonicNow))
{
}

std::optional<RunClaim> ActionLedger::claimRun()
{
    if (!m_folder)
        return RunClaim(-1);
    const int fd = openIn(*m_folder, m_runName);
    // A folder whose file cannot be had at all keeps nothing from anyone: the run goes ahead, as without a folder.
    if (fd < 0)
        return RunClaim(-1);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return RunClaim(fd);
}

bool ActionLedger::admitWindow(const WindowKey& window, bool note)
{
    const qint64 now = m_now().count();
    const int fd = m_folder ? openIn(*m_folder, m_windowsName) : -1;
    if (fd < 0)
        return admit(m_opened, window, now, note);
    // Read and noted under the lock, so that of two processes asking at once only one is admitted.
    if (::flock(fd, (note ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    Openings opened = readOpenings(fd);
    const bool admitted = admit(opened, window, now, note);
    if (admitted && note)
        writeOpenings(fd, opened);
    ::close(fd);
    return admitted;
}
