/*
 * Decides and carries out every request on an agent home, whether it comes as an ActionRequest or
 * as an intent picked in the menu. Each request is checked by obstacle() against the rows
 * MenuContent would show for the current TrayState, and carryOut() then sends it one of three
 * ways: runs of the agent tool go through startRun(), windows through openWindow(), and toggles,
 * status and quit to TrayDuties. One Run at a time lives in m_run and holds the ledger's
 * cross-process claim; requests for the same intent join its waiting list and all hear its single
 * outcome. Windows are checked with the ledger without noting, then noted just before they open.
 */
#include "state/action_gate.h"

#include "service/service.h"
#include "view/menu_content.h"
#include "view/session_id.h"
#include "view/texts.h"

#include <QPointer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Lets std::visit take one lambda per alternative; an alternative with no matching lambda makes
// the visit fail to compile.
template <typename... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};

// Each waiting session is a window of its own; of the other kinds an agent home has one.
std::optional<WindowKey> windowOf(const Intent& intent)
{
    const std::optional<WindowKind> kind = traitsOf(intent).window;
    if (!kind)
        return std::nullopt;
    const auto* session = std::get_if<intent::OpenSession>(&intent);
    // A session's id becomes the target, so two waiting sessions get distinct keys, while every
    // other window kind shares the empty target.
    return WindowKey{*kind, session ? sessionIds({session->entry}).front() : QString()};
}

bool offered(const Intent& intent, const std::vector<MenuRow>& rows)
{
    // Showing the state is what a click on the icon does: it is always there, not a row.
    if (std::holds_alternative<intent::ShowStatus>(intent))
        return true;
    // A row that is present but not offered, for example hidden or disabled, does not count even
    // when its intent matches.
    return std::any_of(rows.begin(), rows.end(), [&](const MenuRow& row) {
        return row.offered() && row.intent == intent;
    });
}

void tell(const ActionDone& done, ActionOutcome outcome)
{
    // `done` is optional: both perform() overloads default it to empty.
    if (done)
        done(outcome);
}

// What a refusal calls an intent picked in the menu or a notification, which names no action.
const QString kPicked = u"the action"_s;

const QString kJustOpened = u"the same window opened less than a second ago"_s;

const QString kNoTerminal =
    u"No terminal window could be opened: install a terminal such as GNOME Terminal or xterm, or set TERMINAL "
    "to the one you use"_s;

}  // namespace

struct ActionGate::Run {
    Intent intent;
    QString title;  // the first step's, shown until the run's own progress line reaches the model
    RunClaim claim;
    std::vector<ActionDone> waiting;  // the requester's and those that joined
};

ActionGate::ActionGate(Setup setup, QObject* parent) : QObject(parent), m_setup(std::move(setup)) {}

ActionGate::~ActionGate() = default;

QString ActionGate::notOffered(const Intent& intent, const TrayState& tray) const
{
    const Service& model = m_setup.model;
    const Reach& state = tray.state;
    const bool notSetUp = state.is(Reach::Kind::NotSetUp);
    // What the headline says is the reason wherever the state alone keeps a row away.
    const auto asTheHeadlineSays = [&] { return texts::headline(state); };
    return std::visit(Overloaded{
        [&](const std::monostate&) { return asTheHeadlineSays(); },
        [&](const intent::Pause&) {
            // Not being set up is checked before being stopped, so a computer that is not set up
            // never reads "already paused".
            return notSetUp ? u"this computer is not set up"_s
                 : state.is(Reach::Kind::Stopped) ? u"already paused"_s : asTheHeadlineSays();
        },
        [&](const intent::Resume&) { return notSetUp ? u"this computer is not set up"_s : u"already running"_s; },
        [&](const intent::SetUp&) {
            // Only a computer that is not set up and lacks the tool gets the install reason; every
            // other case means it is already set up.
            return notSetUp && !tray.toolInstalled ? u"the agent is not installed"_s : u"this computer is set up already"_s;
        },
        [&](const intent::Update&) {
            // A failed release check outranks a known release, and the version text goes through
            // texts::fromOutside before it enters the line.
            if (const std::optional<QString>& failure = model.latestCheckFailure())
                return u"the last release check failed: "_s + *failure;
            if (model.latest())
                return u"Kivo %1 is the newest release"_s.arg(texts::fromOutside(*model.latest(), texts::kVersionCharacters));
            return u"no newer release is known"_s;
        },
        [&](const intent::OpenSession&) { return u"the session no longer waits"_s; },
        [&](const intent::Install&) { return asTheHeadlineSays(); },
        [&](const intent::GetBar&) { return asTheHeadlineSays(); },
        [&](const intent::OpenDashboard&) { return asTheHeadlineSays(); },
        [&](const intent::ShowLog&) { return asTheHeadlineSays(); },
        [&](const intent::ToggleAtLogin&) { return asTheHeadlineSays(); },
        [&](const intent::ToggleNotify&) { return asTheHeadlineSays(); },
        [&](const intent::ShowStatus&) { return asTheHeadlineSays(); },
        [&](const intent::Quit&) { return asTheHeadlineSays(); },
    }, intent);
}

std::optional<QString> ActionGate::obstacle(const Intent& intent, const TrayState& tray,
                                            const std::vector<MenuRow>& rows) const
{
    const IntentTraits traits = traitsOf(intent);
    // Intents only a tray can carry out are refused when no TrayDuties were given, as when acting
    // alone for the command line.
    if (traits.traysOnly && !m_setup.duties)
        return u"no Kivo Bar runs for the agent home %1"_s.arg(m_setup.model.home());
    // This is checked before offered(), so a request for the run under way joins it even if the
    // menu no longer offers that row.
    if (traits.runsTool && m_run) {
        if (m_run->intent != intent)
            return u"%1 is under way"_s.arg(texts::fromOutside(m_setup.model.busy().value_or(m_run->title), texts::kLineCharacters));
        // Joining the run under way is what a second request for it gets: the one outcome, not a second run.
        if (m_run->waiting.size() > kMostJoined)
            return u"too many requests wait for it already"_s;
        return std::nullopt;
    }
    if (!offered(intent, rows))
        return notOffered(intent, tray);
    // Checked without noting (false), so decide() stays free of side effects; openWindow() notes
    // the window when it actually opens.
    if (const std::optional<WindowKey> window = windowOf(intent); window && !m_setup.ledger.admitWindow(*window, false))
        return kJustOpened;
    return std::nullopt;
}

std::variant<Intent, QString> ActionGate::decide(const ActionRequest& request) const
{
    const TrayState tray = m_setup.tray();
    const std::vector<MenuRow> rows = MenuContent::rows(tray);
    const std::optional<Intent> intent = requestedIntent(request, rows);
    if (!intent)
        return unmatchedRefusal(request, rows);
    // The bare reason is wrapped by notApplicable with the request's own words.
    if (const std::optional<QString> why = obstacle(*intent, tray, rows))
        return notApplicable(requestWords(request), *why);
    return *intent;
}

void ActionGate::perform(const ActionRequest& request, ActionDone done)
{
    std::variant<Intent, QString> decided = decide(request);
    if (const QString* why = std::get_if<QString>(&decided)) {
        tell(done, {ActionOutcome::Kind::NotApplicable, *why});
        return;
    }
    // perform() runs decide() itself, so it judges the state at the moment of the call, not when
    // the request was built.
    carryOut(std::get<Intent>(decided), requestWords(request), std::move(done));
}

void ActionGate::perform(const Intent& intent, ActionDone done)
{
    const TrayState tray = m_setup.tray();
    if (const std::optional<QString> why = obstacle(intent, tray, MenuContent::rows(tray))) {
        tell(done, {ActionOutcome::Kind::NotApplicable, notApplicable(kPicked, *why)});
        return;
    }
    carryOut(intent, kPicked, std::move(done));
}

void ActionGate::carryOut(const Intent& intent, const QString& what, ActionDone done)
{
    Service& model = m_setup.model;
    // Every intent has its own line: one added later does not compile until it is carried out here.
    std::visit(Overloaded{
        [&](const std::monostate&) { tell(done, {ActionOutcome::Kind::NotApplicable, u"nothing was asked for"_s}); },
        [&](const intent::SetUp&) {
            // start is called inside startRun, before this lambda's frame ends, so the
            // by-reference capture of model is used only while it is live.
            startRun(intent, what, setUpSteps().front(), [&](Service::RunDone end) { model.setUp(std::move(end)); },
                     std::move(done));
        },
        [&](const intent::Resume&) { runSteps(intent, what, {resumeStep()}, std::move(done)); },
        [&](const intent::Pause&) { runSteps(intent, what, {pauseStep()}, std::move(done)); },
        [&](const intent::Update&) { runSteps(intent, what, {updateStep()}, std::move(done)); },
        [&](const intent::Install&) { openWindow(intent, what, [&] { return model.install(); }, kNoTerminal, done); },
        [&](const intent::GetBar&) { openWindow(intent, what, [&] { model.getBar(); return true; }, {}, done); },
        [&](const intent::OpenDashboard&) {
            openWindow(intent, what, [&] { return model.openDashboard(); }, kNoTerminal, done);
        },
        [&](const intent::OpenSession& open) {
            // If the entry has neither a run nor a session, a failure to open is blamed on the
            // agent rather than on a missing terminal.
            const bool named = open.entry.run || open.entry.session;
            openWindow(intent, what, [&] { return model.open(open.entry); },
                       named ? kNoTerminal : u"The agent names no way to open this session"_s, done);
        },
        [&](const intent::ShowLog&) {
            openWindow(intent, what, [&] { return model.showLog(); },
                       u"Neither a log viewer nor a terminal window could be opened"_s, done);
        },
        [&](const intent::ToggleAtLogin&) { m_setup.duties->toggleAtLogin(); tell(done, {}); },
        [&](const intent::ToggleNotify&) { m_setup.duties->toggleNotify(); tell(done, {}); },
        [&](const intent::ShowStatus&) { m_setup.duties->showStatus(); tell(done, {}); },
        // Told before the event loop ends, so that whoever asked still hears that it is done.
        [&](const intent::Quit&) { tell(done, {}); m_setup.duties->quit(); },
    }, intent);
}

void ActionGate::openWindow(const Intent& intent, const QString& what, const std::function<bool()>& open,
                            const QString& failure, const ActionDone& done)
{
    // Noted before it opens: a flood of requests, in this process or in others, opens one window.
    if (!m_setup.ledger.admitWindow(*windowOf(intent), true)) {
        tell(done, {ActionOutcome::Kind::NotApplicable, notApplicable(what, kJustOpened)});
        return;
    }
    // The window is noted even when open() returns false, so a retry within the interval is
    // refused as just opened.
    if (open())
        tell(done, {});
    else
        tell(done, {ActionOutcome::Kind::Failed, failure});
}

void ActionGate::runSteps(const Intent& intent, const QString& what, std::vector<Step> steps, ActionDone done)
{
    // The first step is copied out because the lambda moves `steps` away, while startRun still
    // needs this step's title.
    const Step first = steps.front();
    startRun(intent, what, first, [&](Service::RunDone end) { m_setup.model.runSteps(std::move(steps), std::move(end)); },
             std::move(done));
}

void ActionGate::startRun(const Intent& intent, const QString& what, const Step& first, const std::function<void(Service::RunDone)>& start,
                          ActionDone done)
{
    // `done` is appended to the existing run's waiting list, and no second tool run starts.
    if (m_run) {  // the same action, or obstacle() would have refused it
        if (done)
            m_run->waiting.push_back(std::move(done));
        return;
    }
    // The ledger's claim keeps other processes from running the tool for this home. The claim
    // lives in the Run, so it is released when the Run is destroyed.
    std::optional<RunClaim> claim = m_setup.ledger.claimRun();
    if (!claim) {
        tell(done, {ActionOutcome::Kind::NotApplicable,
                    notApplicable(what, u"another Kivo Bar is running an action of the agent tool for this agent home"_s)});
        return;
    }
    // The requester is the first entry in `waiting`, so it hears the outcome along with everyone
    // who joins later.
    m_run = std::make_unique<Run>(Run{.intent = intent, .title = first.title, .claim = std::move(*claim), .waiting = {}});
    if (done)
        m_run->waiting.push_back(std::move(done));
    // The gate may be destroyed before the tool ends; QPointer turns the late callback into a
    // no-op.
    start([gate = QPointer(this)](const StepOutcome& outcome) {
        if (!gate)
            return;
        // m_run is cleared before any waiter runs, so a callback that asks again finds no run
        // under way and can start a new one. The claim is freed when `run` leaves scope.
        const std::unique_ptr<Run> run = std::move(gate->m_run);
        const ActionOutcome told = outcome.succeeded ? ActionOutcome{}
                                                     : ActionOutcome{ActionOutcome::Kind::Failed, outcome.lastLine};
        // Emitted once per run, however many requests are waiting on it.
        if (!outcome.succeeded)
            Q_EMIT gate->runFailed(run->intent, outcome.lastLine);
        for (const ActionDone& waiting : run->waiting)
            waiting(told);
    });
}
