#pragma once

#include "service/status.h"

#include <QString>
#include <QtGlobal>

#include <optional>
#include <tuple>
#include <variant>

/// The kinds of window an intent opens.
enum class WindowKind { Session, Dashboard, Log, Installer, DownloadPage };

/// One window as the flood guard tells windows apart: its kind, and which session it shows (empty for the
/// kinds of which an agent home has one).
struct WindowKey {
    WindowKind kind = WindowKind::Dashboard;
    QString target;

    friend bool operator==(const WindowKey&, const WindowKey&) = default;
    friend bool operator<(const WindowKey& a, const WindowKey& b) { return std::tie(a.kind, a.target) < std::tie(b.kind, b.target); }
};

/// What is said once of each intent, next to it; the gate's classifiers, the ledger's windows and the texts
/// derive from it.
struct IntentTraits {
    /// Runs the agent tool: one run per agent home at a time, which a repeat joins.
    bool runsTool = false;
    /// The kind of window it opens, if any: one per moment for each window.
    std::optional<WindowKind> window;
    /// Carried out by the running tray alone (its toggles, its notification, quitting): a process that acts
    /// alone for the command line refuses it.
    bool traysOnly = false;
    /// What a failed run is called, by what the user asked for (translated in the "Texts" context); runs only.
    const char* failure = nullptr;
};

/// What the user asks for, as a plain value, whichever way they asked: a menu row, a notification's
/// button, the command line. The gate carries it out on the main thread; the model owns how. Each intent's
/// traits come with it: one without them does not compile (traitsOf).
namespace intent {
struct SetUp { friend bool operator==(const SetUp&, const SetUp&) = default; };
constexpr IntentTraits traits(const SetUp&)
{
    return {.runsTool = true, .failure = QT_TRANSLATE_NOOP("Texts", "This computer could not be set up")};
}
struct Install { friend bool operator==(const Install&, const Install&) = default; };
constexpr IntentTraits traits(const Install&) { return {.window = WindowKind::Installer}; }
struct Resume { friend bool operator==(const Resume&, const Resume&) = default; };
constexpr IntentTraits traits(const Resume&)
{
    return {.runsTool = true, .failure = QT_TRANSLATE_NOOP("Texts", "Kivo could not be started")};
}
struct Pause { friend bool operator==(const Pause&, const Pause&) = default; };
constexpr IntentTraits traits(const Pause&)
{
    return {.runsTool = true, .failure = QT_TRANSLATE_NOOP("Texts", "Kivo could not be paused")};
}
struct Update { friend bool operator==(const Update&, const Update&) = default; };
constexpr IntentTraits traits(const Update&)
{
    return {.runsTool = true, .failure = QT_TRANSLATE_NOOP("Texts", "Kivo could not be updated")};
}
/// Opens the download page of the newer Kivo Bar the model knows of.
struct GetBar { friend bool operator==(const GetBar&, const GetBar&) = default; };
constexpr IntentTraits traits(const GetBar&) { return {.window = WindowKind::DownloadPage}; }
struct OpenDashboard { friend bool operator==(const OpenDashboard&, const OpenDashboard&) = default; };
constexpr IntentTraits traits(const OpenDashboard&) { return {.window = WindowKind::Dashboard}; }
struct OpenSession {
    NeedsYou entry;
    friend bool operator==(const OpenSession&, const OpenSession&) = default;
};
constexpr IntentTraits traits(const OpenSession&) { return {.window = WindowKind::Session}; }
struct ShowLog { friend bool operator==(const ShowLog&, const ShowLog&) = default; };
constexpr IntentTraits traits(const ShowLog&) { return {.window = WindowKind::Log}; }
struct ToggleAtLogin { friend bool operator==(const ToggleAtLogin&, const ToggleAtLogin&) = default; };
constexpr IntentTraits traits(const ToggleAtLogin&) { return {.traysOnly = true}; }
struct ToggleNotify { friend bool operator==(const ToggleNotify&, const ToggleNotify&) = default; };
constexpr IntentTraits traits(const ToggleNotify&) { return {.traysOnly = true}; }
/// Shows the state as a notification: what a click on the icon does where the panel opens no menu.
struct ShowStatus { friend bool operator==(const ShowStatus&, const ShowStatus&) = default; };
constexpr IntentTraits traits(const ShowStatus&) { return {.traysOnly = true}; }
struct Quit { friend bool operator==(const Quit&, const Quit&) = default; };
constexpr IntentTraits traits(const Quit&) { return {.traysOnly = true}; }
/// Nothing asked for: an empty row's intent.
constexpr IntentTraits traits(const std::monostate&) { return {}; }
}  // namespace intent

using Intent = std::variant<std::monostate, intent::SetUp, intent::Install, intent::Resume, intent::Pause,
                            intent::Update, intent::GetBar, intent::OpenDashboard, intent::OpenSession,
                            intent::ShowLog, intent::ToggleAtLogin, intent::ToggleNotify, intent::ShowStatus,
                            intent::Quit>;

/// The traits of whichever intent `intent` holds.
inline IntentTraits traitsOf(const Intent& intent)
{
    return std::visit([](const auto& held) { return intent::traits(held); }, intent);
}
