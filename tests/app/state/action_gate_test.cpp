/*
 * Tests ActionGate, which turns a request from the tool or a menu intent into either an Intent or
 * a reason line through decide, and carries one out through perform, telling each caller one
 * ActionOutcome. Each fixture writes a recording tool, an empty status record and a Service into a
 * temporary agent home. The gate reads the menu state through a lambda over m_tray, so a test
 * changes what the gate sees by assigning m_tray before it calls decide or perform. An
 * ActionLedger on a temporary folder, with a clock the test moves by hand, settles whether a run
 * may start and whether a window may open again. Marker files written by mark hold or fail the
 * tool's run, and calls() reads back the commands it was given.
 */
#include "fake_desktop.h"
#include "fake_duties.h"
#include "menu_rows.h"
#include "qt_printers.h"
#include "recording_tool.h"
#include "state/action_gate.h"
#include "status_records.h"
#include "test_files.h"
#include "view/menu_content.h"

#include <QTemporaryDir>

#include <algorithm>
#include <utility>
#include <variant>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using Action = ActionRequest::Action;
using Kind = ActionOutcome::Kind;

// Session numbers for OpenSession count from 1: with two waiting sessions, 1 picks needsYou[0], 2
// picks needsYou[1] and 3 is beyond the list.
ActionRequest asked(Action action, qint64 session = 0)
{
    return {.action = action, .session = session};
}

class ActionGateTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The executable at bin/kivo is what the gate's runs call, so the commands they give it
        // end up in the calls file read by calls().
        writeFile(m_home + u"/bin/kivo"_s, kRecordingTool, 0755);
        writeFile(m_home + u"/host"_s, "");
        writeStatusFile(m_home, StatusRecord{}.json());
        // The fake desktop records window starts in m_desktop.started instead of opening real
        // windows.
        m_model = std::make_unique<Service>(ServiceSetup{.home = m_home, .desktop = &m_desktop,
                                                         .temporaryDirectory = m_scripts.path()});
        // The fixture's gate has the tray duties; gate(nullptr) builds one that runs without a
        // tray.
        m_gate = gate(&m_duties);
    }

    std::unique_ptr<ActionGate> gate(TrayDuties* duties)
    {
        // Every gate built here shares the one model and ledger, so run claims and window times
        // carry over between gates in one test.
        return std::make_unique<ActionGate>(ActionGate::Setup{.model = *m_model,
                                                              .tray = [this] { return shown(); },
                                                              .ledger = m_ledger,
                                                              .duties = duties});
    }

    // What the menu would show: the state a test sets, with the model's progress line.
    TrayState shown() const
    {
        TrayState tray = m_tray;
        // Tests never set busy themselves: it comes from the model, which is how a pause under way
        // shows up as "Stopping… is under way" in a refusal.
        tray.busy = m_model->busy();
        return tray;
    }

    std::optional<ScriptDirectory> folder() const { return ScriptDirectory::open(m_folder.path(), true); }

    // Records the outcome, and counts it for the duties' order.
    ActionDone record(std::vector<ActionOutcome>& into)
    {
        // The callback keeps a reference to into, so the vector must stay alive until the gate has
        // told it; bumping m_duties.told lets the fake duties note how many callers had heard when
        // a quit came.
        return [this, &into](const ActionOutcome& outcome) {
            into.push_back(outcome);
            ++m_duties.told;
        };
    }

    QString calls() const { return QString::fromUtf8(readWholeFile(m_home + u"/calls"_s)); }
    void mark(const QString& name) { writeFile(m_home + u'/' + name, ""); }

    QTemporaryDir m_dir;
    QTemporaryDir m_scripts;
    QTemporaryDir m_folder;
    // This initializer reads m_dir, so it relies on m_dir being declared, and so built, before it.
    QString m_home = m_dir.path() + u"/.kivo"_s;
    FakeDesktop m_desktop;
    std::chrono::milliseconds m_now{5'000'000};
    // The ledger reads the clock through m_now, so adding to m_now moves its time; m_folder and
    // m_now are declared above so they exist when this runs.
    ActionLedger m_ledger{folder(), m_home, [this] { return m_now; }};
    FakeDuties m_duties;
    // Two sessions need you by default, so OpenSession 1 and 2 both apply.
    TrayState m_tray = waitingState(2);
    // Declared before m_gate, so the gate is destroyed first, while the model and ledger it refers
    // to still exist.
    std::unique_ptr<Service> m_model;
    std::unique_ptr<ActionGate> m_gate;
};

}  // namespace

TEST_F(ActionGateTest, DecidesAgainstWhatTheMenuOffersNow)
{
    TrayState online = waitingState(2);
    online.updateAvailable = u"1.5.0"_s;
    const TrayState stopped = waitingState(0, Reach::stopped());
    const TrayState notSetUp{.state = Reach::notSetUp(), .toolInstalled = true};

    // An expected value of nullopt means decide must answer with a reason line rather than an
    // Intent.
    struct Case { const char* what; TrayState tray; ActionRequest request; std::optional<Intent> expected; };
    const Case cases[] = {
        {"pause while online", online, asked(Action::Pause), intent::Pause{}},
        {"pause while paused", stopped, asked(Action::Pause), std::nullopt},
        {"resume while paused", stopped, asked(Action::Resume), intent::Resume{}},
        {"resume while online", online, asked(Action::Resume), std::nullopt},
        {"update with one", online, asked(Action::Update), intent::Update{}},
        {"update with none", stopped, asked(Action::Update), std::nullopt},
        {"set up", notSetUp, asked(Action::SetUp), intent::SetUp{}},
        {"set up once set up", online, asked(Action::SetUp), std::nullopt},
        {"dashboard", stopped, asked(Action::Dashboard), intent::OpenDashboard{}},
        {"log", notSetUp, asked(Action::Log), intent::ShowLog{}},
        {"quit", stopped, asked(Action::Quit), intent::Quit{}},
        {"status, which no row carries", notSetUp, asked(Action::Status), intent::ShowStatus{}},
        {"the first session", online, asked(Action::OpenSession, 1), intent::OpenSession{online.needsYou[0]}},
        {"the last session", online, asked(Action::OpenSession, 2), intent::OpenSession{online.needsYou[1]}},
        {"beyond the list", online, asked(Action::OpenSession, 3), std::nullopt},
        {"with nobody waiting", stopped, asked(Action::OpenSession, 1), std::nullopt},
    };
    for (const Case& c : cases) {
        m_tray = c.tray;
        const std::variant<Intent, QString> decided = m_gate->decide(c.request);
        // Mapping the variant to an optional Intent lets one comparison cover both an accepted and
        // a refused case.
        EXPECT_EQ(std::get_if<Intent>(&decided) ? std::optional(std::get<Intent>(decided)) : std::nullopt, c.expected)
            << c.what;
    }

    m_tray = stopped;
    EXPECT_EQ(std::get<QString>(m_gate->decide(asked(Action::Pause))),
              u"pause does not apply now: already paused"_s);
    EXPECT_EQ(std::get<QString>(m_gate->decide(asked(Action::OpenSession, 5))),
              u"open-session 5 does not apply now: 0 sessions need you"_s);
    EXPECT_TRUE(calls().isEmpty()) << "deciding carries nothing out";
}

TEST_F(ActionGateTest, WhatOnlyATrayDoesDoesNotApplyWithoutOne)
{
    // Quit and Status belong only to a tray, so a gate without duties refuses both.
    const std::unique_ptr<ActionGate> alone = gate(nullptr);
    for (const Action action : {Action::Quit, Action::Status}) {
        const std::variant<Intent, QString> decided = alone->decide(asked(action));
        ASSERT_TRUE(std::holds_alternative<QString>(decided)) << actionName(action).toStdString();
        EXPECT_TRUE(std::get<QString>(decided).contains(u"no Kivo Bar runs for the agent home"_s));
    }

    std::vector<ActionOutcome> told;
    m_gate->perform(intent::ToggleNotify{}, record(told));
    m_gate->perform(intent::ShowStatus{}, record(told));
    m_gate->perform(asked(Action::Quit), record(told));
    // Three default outcomes, the value every successful call is compared against in these tests.
    EXPECT_EQ(told, std::vector<ActionOutcome>(3));
    EXPECT_EQ(m_duties.notify, 1);
    EXPECT_EQ(m_duties.shown, 1);
    // quitAfter is the count of outcomes told when the quit came: 3 means all three callers had
    // heard first.
    EXPECT_EQ(m_duties.quitAfter, 3u) << "whoever asked hears that it is done before the tray quits";
}

TEST_F(ActionGateTest, ARequestForTheRunUnderWayJoinsItAndHearsItsOneOutcome)
{
    // The hold marker keeps the tool's run from finishing until release is marked, so every
    // request below arrives while the pause is under way.
    mark(u"hold"_s);
    std::vector<ActionOutcome> told;
    m_gate->perform(intent::Pause{}, record(told));
    for (int i = 0; i < 5; ++i)
        m_gate->perform(asked(Action::Pause), record(told));
    m_gate->perform(intent::Pause{});  // a second click in the menu, which waits for nothing
    // A run under way can still be joined, so decide keeps accepting the same action.
    EXPECT_TRUE(std::holds_alternative<Intent>(m_gate->decide(asked(Action::Pause)))) << "it may still be joined";

    // Another action of the tool waits for nothing: it does not apply while this one runs.
    std::vector<ActionOutcome> other;
    m_tray = waitingState(0, Reach::stopped());
    m_gate->perform(asked(Action::Resume), record(other));
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0], (ActionOutcome{Kind::NotApplicable, u"resume does not apply now: Stopping\u2026 is under way"_s}));

    // The run has reached the tool's "down" step but has told nobody yet.
    ASSERT_TRUE(waitUntil([&] { return calls() == u"down\n"_s; }));
    EXPECT_TRUE(told.empty());
    mark(u"release"_s);
    // Six outcomes: the run's starter plus five joiners; the menu click passed no callback and
    // adds none.
    ASSERT_TRUE(waitUntil([&] { return told.size() == 6; }));
    EXPECT_EQ(told, std::vector<ActionOutcome>(6, ActionOutcome{}));
    EXPECT_EQ(calls(), u"down\n"_s) << "one run, however many asked";
}

TEST_F(ActionGateTest, AFailedRunIsToldToAllWhoWaitedAndNamedByWhatWasAskedFor)
{
    // Set-up applies only when the computer is not set up and the tool is installed; fail-up makes
    // the tool's "up" step fail.
    m_tray = TrayState{.state = Reach::notSetUp(), .toolInstalled = true};
    mark(u"fail-up"_s);
    std::vector<std::pair<Intent, QString>> failed;
    QObject::connect(m_gate.get(), &ActionGate::runFailed,
                     [&](const Intent& intent, const QString& line) { failed.emplace_back(intent, line); });
    std::vector<ActionOutcome> told;
    m_gate->perform(asked(Action::SetUp), record(told));
    m_gate->perform(asked(Action::SetUp), record(told));

    ASSERT_TRUE(waitUntil([&] { return told.size() == 2; }));
    EXPECT_EQ(told, std::vector<ActionOutcome>(2, ActionOutcome{Kind::Failed, u"error: up refused"_s}));
    // One run of login then up, although set-up was asked twice.
    EXPECT_EQ(calls(), u"login --browser\nup\n"_s);
    ASSERT_EQ(failed.size(), 1u) << "once per run";
    EXPECT_EQ(failed[0].first, Intent(intent::SetUp{})) << "the set-up failed, though its step was the start";
    EXPECT_EQ(failed[0].second, u"error: up refused"_s);
}

TEST_F(ActionGateTest, BoundsHowManyWaitForOneRun)
{
    mark(u"hold"_s);
    std::vector<ActionOutcome> told;
    // With a bound of B joiners, B + 10 requests come in while the run is held: the first starts
    // it, those within the bound join, and the rest are refused at once.
    for (size_t i = 0; i < ActionGate::kMostJoined + 10; ++i)
        m_gate->perform(asked(Action::Pause), record(told));
    EXPECT_FALSE(told.empty()) << "those past the bound are refused at once";
    EXPECT_TRUE(std::all_of(told.begin(), told.end(), [](const ActionOutcome& o) { return o.kind == Kind::NotApplicable; }));
    const size_t refused = told.size();
    mark(u"release"_s);
    ASSERT_TRUE(waitUntil([&] { return told.size() == ActionGate::kMostJoined + 10; }));
    // After release, every caller not refused earlier hears success: the count of successes is the
    // total minus those already refused.
    EXPECT_EQ(std::count(told.begin(), told.end(), ActionOutcome{}), ptrdiff_t(told.size() - refused));
}

TEST_F(ActionGateTest, RefusesARunThatAnotherProcessHasUnderWay)
{
    // A second ledger on the same folder and home stands for another process; its claim stays in
    // force until theirs is reset.
    ActionLedger elsewhere(folder(), m_home);
    std::optional<RunClaim> theirs = elsewhere.claimRun();
    ASSERT_TRUE(theirs);
    std::vector<ActionOutcome> told;
    m_gate->perform(asked(Action::Pause), record(told));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].kind, Kind::NotApplicable);
    EXPECT_TRUE(told[0].line.contains(u"another Kivo Bar"_s)) << told[0].line.toStdString();

    theirs.reset();
    m_gate->perform(asked(Action::Pause), record(told));
    ASSERT_TRUE(waitUntil([&] { return told.size() == 2; }));
    EXPECT_EQ(told[1], ActionOutcome{});
    EXPECT_EQ(calls(), u"down\n"_s);
}

TEST_F(ActionGateTest, OpensEachWindowOncePerMoment)
{
    std::vector<ActionOutcome> told;
    // All 100 requests come at one moment of the fake clock, so only the first opens the dashboard
    // and the other 99 are refused.
    for (int i = 0; i < 100; ++i)
        m_gate->perform(asked(Action::Dashboard), record(told));
    EXPECT_EQ(m_desktop.started.size(), 1u);
    EXPECT_EQ(told.front(), ActionOutcome{});
    EXPECT_EQ(std::count_if(told.begin(), told.end(), [](const ActionOutcome& o) { return o.kind == Kind::NotApplicable; }), 99);
    EXPECT_EQ(told.back().line, u"dashboard does not apply now: the same window opened less than a second ago"_s);
    EXPECT_FALSE(std::holds_alternative<Intent>(m_gate->decide(asked(Action::Dashboard))));

    // Each waiting session is a window of its own, whichever way it is asked for; the same one opens once.
    m_gate->perform(intent::OpenSession{m_tray.needsYou[0]});
    m_gate->perform(asked(Action::OpenSession, 1), record(told));
    EXPECT_EQ(told.back().kind, Kind::NotApplicable);
    m_gate->perform(asked(Action::OpenSession, 2), record(told));
    EXPECT_EQ(told.back(), ActionOutcome{}) << "another session opens at once";
    // Three starts: the dashboard, session 1 and session 2.
    EXPECT_EQ(m_desktop.started.size(), 3u);

    // Once a full interval has passed, the same dashboard window may open again.
    m_now += ActionLedger::kWindowInterval;
    m_gate->perform(asked(Action::Dashboard), record(told));
    EXPECT_EQ(m_desktop.started.size(), 4u);
    EXPECT_EQ(told.back(), ActionOutcome{});
}

// Every alternative of Intent, as the menu offers it where it does: one added later is in this table by itself.
static std::vector<Intent> everyIntent(const std::vector<MenuRow>& rows)
{
    std::vector<Intent> all;
    // For alternative I, takes the first menu row carrying it, with its data, else builds that
    // alternative with no arguments, which needs each alternative to be default-constructible.
    const auto add = [&]<size_t I>(std::integral_constant<size_t, I>) {
        const auto row = std::find_if(rows.begin(), rows.end(), [](const MenuRow& r) { return r.intent.index() == I; });
        all.push_back(row != rows.end() ? row->intent : Intent(std::in_place_index<I>));
    };
    // The fold over index_sequence calls add once for each index of Intent, from 0 to variant_size
    // − 1.
    [&]<size_t... I>(std::index_sequence<I...>) {
        (add(std::integral_constant<size_t, I>{}), ...);
    }(std::make_index_sequence<std::variant_size_v<Intent>>{});
    return all;
}

TEST_F(ActionGateTest, EveryIntentEndsInOneOutcomeWithTheTraysDutiesAndWithout)
{
    for (const bool tray : {true, false}) {
        for (const Intent& intent : everyIntent(MenuContent::rows(shown()))) {
            SCOPED_TRACE(testing::Message() << "alternative " << intent.index() << (tray ? " with" : " without") << " a tray");
            // Moves the clock a full interval per alternative, so a window opened in the last pass
            // does not get this one refused.
            m_now += ActionLedger::kWindowInterval;
            // A fresh gate for each alternative, with the tray's duties or without any.
            const std::unique_ptr<ActionGate> gate = this->gate(tray ? &m_duties : nullptr);
            std::vector<ActionOutcome> told;
            gate->perform(intent, record(told));
            ASSERT_TRUE(waitUntil([&] { return !told.empty(); }));
            EXPECT_EQ(told.size(), 1u);
            // Without a tray, an alternative marked traysOnly must be refused with the
            // missing-tray line; others only need to end in one outcome.
            if (traitsOf(intent).traysOnly && !tray) {
                EXPECT_EQ(told[0].kind, Kind::NotApplicable);
                EXPECT_TRUE(told[0].line.contains(u"no Kivo Bar runs for the agent home"_s)) << told[0].line.toStdString();
            }
        }
    }
    // Only the passes with a tray reach the duties, and each of those duties is asked once in all.
    EXPECT_EQ(m_duties.atLogin, 1);
    EXPECT_EQ(m_duties.shown, 1);
    EXPECT_TRUE(m_duties.quitAfter);
}

TEST_F(ActionGateTest, AWindowThatCannotOpenIsAFailure)
{
    // With no terminal in the fake desktop, the dashboard cannot open, which counts as Failed
    // rather than NotApplicable.
    m_desktop.hasTerminal = false;
    std::vector<ActionOutcome> told;
    m_gate->perform(asked(Action::Dashboard), record(told));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].kind, Kind::Failed);
    EXPECT_TRUE(told[0].line.startsWith(u"No terminal window could be opened"_s)) << told[0].line.toStdString();
}

TEST_F(ActionGateTest, SaysWhyAnActionDoesNotApply)
{
    const TrayState stopped = waitingState(0, Reach::stopped());
    // toolInstalled is left unset here, which is what gives the "agent is not installed" reason
    // for set-up.
    const TrayState notInstalled{.state = Reach::notSetUp()};
    struct Case { TrayState tray; ActionRequest request; QString why; };
    const Case cases[] = {
        {stopped, asked(Action::Pause), u"pause does not apply now: already paused"_s},
        {m_tray, asked(Action::Resume), u"resume does not apply now: already running"_s},
        {notInstalled, asked(Action::Resume), u"resume does not apply now: this computer is not set up"_s},
        {m_tray, asked(Action::SetUp), u"set-up does not apply now: this computer is set up already"_s},
        {notInstalled, asked(Action::SetUp), u"set-up does not apply now: the agent is not installed"_s},
        {m_tray, asked(Action::Update), u"update does not apply now: no newer release is known"_s},
        {notInstalled, asked(Action::Toggle),
         u"toggle does not apply now: neither pause nor resume does (Kivo isn't set up on this computer)"_s},
    };
    for (const Case& c : cases) {
        m_tray = c.tray;
        const std::variant<Intent, QString> decided = m_gate->decide(c.request);
        // An accepted request compares as an empty string, so it fails against every expected
        // reason.
        EXPECT_EQ(std::get_if<QString>(&decided) ? std::get<QString>(decided) : QString(), c.why);
    }

    m_tray = stopped;
    // Toggle picks Resume while stopped and Pause while running.
    EXPECT_EQ(m_gate->decide(asked(Action::Toggle)), (std::variant<Intent, QString>(intent::Resume{})));
    m_tray = waitingState(0);
    EXPECT_EQ(m_gate->decide(asked(Action::Toggle)), (std::variant<Intent, QString>(intent::Pause{})));
}
