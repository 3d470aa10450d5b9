#pragma once

#include "service/terminal_script.h"
#include "view/intent.h"

#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <utility>

/// A claim on the one run of the agent tool that an agent home may have under way, held until it is destroyed.
class RunClaim {
public:
    explicit RunClaim(int fd) : m_fd(fd) {}
    RunClaim(RunClaim&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    RunClaim& operator=(RunClaim&& other) noexcept;
    RunClaim(const RunClaim&) = delete;
    RunClaim& operator=(const RunClaim&) = delete;
    ~RunClaim();

private:
    int m_fd = -1;  // -1 for a claim that no other process could see: there was no folder to keep it in
};

/// What every process that acts for one agent home agrees on, through files in the user's folder for the
/// tray's files (userFolder): that one run of the agent tool is under way, and when each window was last
/// opened. Without a folder, only what this process itself does counts. Main thread.
class ActionLedger {
public:
    /// When each window last opened, in milliseconds of the monotonic clock.
    using Openings = std::map<WindowKey, qint64>;

    /// How long after a window opened it is not opened again.
    static constexpr std::chrono::milliseconds kWindowInterval{1'000};

    /// The system-wide monotonic clock, which every process of the machine reads alike.
    using Clock = std::function<std::chrono::milliseconds()>;

    /// The ledger of `agentHome`, keyed on the home's identity like the instance lock; `now` is the monotonic
    /// clock when empty.
    ActionLedger(std::optional<ScriptDirectory> userFolder, const QString& agentHome, Clock now = {});

    /// The home's run of the agent tool, for as long as the claim lives; empty while another process holds it.
    /// Never blocks.
    std::optional<RunClaim> claimRun();

    /// Whether `window` may open now: it has not opened for this home within kWindowInterval (another session's,
    /// or another kind's, may have). With `note`, an admitted window counts as opened now. Never blocks: while
    /// another process is noting a window at this very moment, none is admitted.
    bool admitWindow(const WindowKey& window, bool note);

private:
    std::optional<ScriptDirectory> m_folder;
    QByteArray m_runName;
    QByteArray m_windowsName;
    Clock m_now;
    Openings m_opened;  // this process's own, which count where there is no folder to share them through
};
