/*
 * Tests the tray controller through fakes for the desktop, HTTP, login item, notifier and view,
 * over a temporary home that holds a shell script appending its arguments to a calls file, an
 * empty host file and a status record. Each test builds the controller and calls start(), which
 * must show the state exactly once before anything else. State changes are made by rewriting the
 * status record, asking the service to refresh and letting posted events run. Picks go through the
 * fake view, which hands the picked row's intent back to the controller.
 */
#include "fake_desktop.h"
#include "fake_notifier.h"
#include "fake_platform.h"
#include "fetch/process_http_client.h"
#include "http_test_server.h"
#include "menu_rows.h"
#include "status_records.h"
#include "test_files.h"
#include "tray/tray_controller.h"
#include "view/tray_view.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Records what it is shown; lets the test pick rows as a panel would.
class FakeTrayView : public TrayView {
public:
    // Keeps every showing in order, so a test can count showings and inspect the latest look and
    // rows.
    void show(const TrayLook& look, const std::vector<MenuRow>& rows) override { shows.push_back({look, rows}); }

    // Needs at least one showing, since shows.back() on an empty list is undefined; the intent
    // comes from the latest rows, not earlier ones.
    void pick(const QString& id) const { picked(rowWithId(shows.back().rows, id).intent); }

    // The pointer aims into the latest showing and is invalid once a later show() reallocates
    // shows.
    const MenuRow* row(const QString& id) const { return &rowWithId(shows.back().rows, id); }

    struct Shown {
        TrayLook look;
        std::vector<MenuRow> rows;
    };
    std::vector<Shown> shows;
};

// The fetch helpers this process has started that are still running.
int runningFetchHelpers()
{
    // Counts processes named kivobar-fetch whose parent is this test process, so helpers started
    // by other programs are never counted.
    int running = 0;
    const QString parent = QString::number(QCoreApplication::applicationPid());
    for (const QString& pid : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        QFile stat(u"/proc/"_s + pid + u"/stat"_s);
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid ...": the name may hold blanks, so it is read up to its last parenthesis.
        const QByteArray text = stat.readAll();
        // Taking the last ')' keeps a name with blanks or parentheses in one piece.
        const qsizetype close = text.lastIndexOf(')');
        // For "77 (kivobar-fetch) S 412 ..." the slice after ") " splits into ["S", "412", ...],
        // so after[1] is the parent pid that is compared with ours.
        const QList<QByteArray> after = text.mid(close + 2).split(' ');
        running += text.contains("(kivobar-fetch)") && after.size() > 1 && after[1] == parent.toLatin1();
    }
    return running;
}

// Member order matters here: m_home needs m_dir first, and m_bar, declared last, is destroyed
// first while the fakes it refers to still exist.
class TrayControllerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The script runs in place of the tool and appends its arguments as one line to
        // <home>/calls, so a test reads back what the controller asked for; mode 0755 makes it
        // executable.
        writeFile(m_home + u"/bin/kivo"_s, "#!/bin/sh\necho \"$*\" >> \"$(dirname \"$0\")/../calls\"\n", 0755);
        writeFile(m_home + u"/host"_s, "");
        // Tests that expect "via eu-1" rely on this default record, written with the current time.
        writeStatus(R"(["eu-1"])");
    }

    void writeStatus(const QByteArray& relays, Timestamp updatedAt = timestampNow())
    {
        // Each record claims one client; only the relays and the timestamp vary between calls.
        writeStatusFile(m_home, StatusRecord{.updatedAt = updatedAt, .relays = relays, .clients = 1}.json());
    }

    void start()
    {
        // Scripts the controller writes go into m_scripts, not into the home being watched.
        m_bar = std::make_unique<TrayController>(ServiceSetup{.home = m_home, .desktop = &m_desktop, .http = &m_http,
                                                       .temporaryDirectory = m_scripts.path()},
                                                 platform(), m_view);
        EXPECT_TRUE(m_view.shows.empty()) << "nothing is shown before the start";
        m_bar->start();
        ASSERT_EQ(m_view.shows.size(), 1u) << "the start shows the state at once";
    }

    // Hands out references to fixture members, so the controller must not outlive the fixture.
    TrayController::Platform platform() { return {m_loginItem, m_notifier, m_settings, m_ledger}; }

    // Lets every posted update run.
    void settle()
    {
        // Five rounds let an update posted while handling another still run before the test checks
        // the view.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    QTemporaryDir m_dir;
    QTemporaryDir m_scripts;
    QString m_home = m_dir.path() + u"/.kivo"_s;
    FakeDesktop m_desktop;
    FakeHttpClient m_http;
    FakeLoginItem m_loginItem;
    FakeNotifier m_notifier;
    QSettings m_settings{m_dir.path() + u"/settings.ini"_s, QSettings::IniFormat};
    FakeTrayView m_view;
    // The ledger's clock, in milliseconds; a test moves time forward by adding to this value.
    std::chrono::milliseconds m_now{1'000'000};
    // The lambda reads m_now on every call, so a change to m_now is seen at once.
    ActionLedger m_ledger{std::nullopt, m_home, [this] { return m_now; }};
    std::unique_ptr<TrayController> m_bar;
};

}  // namespace

// Only changes the user can see may cause a new showing; a fresh timestamp alone must not.
TEST_F(TrayControllerTest, TellsTheViewOnlyWhenSomethingTheUserSeesChanged)
{
    start();
    ASSERT_EQ(m_view.shows.size(), 1u);
    EXPECT_EQ(m_view.shows.back().look.iconName, u"kivobar-online-symbolic"_s);
    EXPECT_EQ(m_view.shows.back().rows.front().label, u"Reachable from your devices \u00b7 via eu-1"_s);

    // The agent rewrites its record with a new time only: nothing to show.
    writeStatus(R"(["eu-1"])", timestampNow() + std::chrono::seconds(1));
    m_bar->service().refresh();
    settle();
    EXPECT_EQ(m_view.shows.size(), 1u);

    // Adding a relay changes the headline, so exactly one more showing is expected after this
    // refresh.
    writeStatus(R"(["eu-1", "us-2"])");
    m_bar->service().refresh();
    settle();
    ASSERT_EQ(m_view.shows.size(), 2u) << "both assignments of one refresh make one showing";
    EXPECT_EQ(m_view.shows.back().rows.front().label, u"Reachable from your devices \u00b7 via eu-1, us-2"_s);
}

TEST_F(TrayControllerTest, CarriesOutWhatARowDoes)
{
    start();

    m_view.pick(u"pause"_s);
    // The script runs as a separate process, so its calls file is waited for and not checked at
    // once.
    ASSERT_TRUE(waitUntil([this] { return QFile::exists(m_home + u"/calls"_s); }));
    // Waiting until the service is no longer busy keeps the pause run from overlapping the next
    // pick.
    ASSERT_TRUE(waitUntil([this] { return !m_bar->service().busy(); }));
    QFile calls(m_home + u"/calls"_s);
    ASSERT_TRUE(calls.open(QIODevice::ReadOnly));
    // A pause pick reaches the tool as the single argument "down".
    EXPECT_EQ(calls.readAll(), "down\n");

    m_view.pick(u"dashboard"_s);
    ASSERT_EQ(m_desktop.started.size(), 1u);
    EXPECT_EQ(m_desktop.started.back().program, u"/fake/terminal"_s);

    m_view.pick(u"at-login"_s);
    // The login item is asked to turn on once, with true.
    EXPECT_EQ(m_loginItem.requests, std::vector{true});
    // Awaited, since the checked state shows only once the controller takes up the login item's
    // change and shows again.
    ASSERT_TRUE(waitUntil([this] { return m_view.row(u"at-login"_s)->checked == true; }));

    m_view.pick(u"notify"_s);
    ASSERT_TRUE(waitUntil([this] { return m_view.row(u"notify"_s)->checked == false; }));
    // The notify toggle is written to the settings file, so it holds on the next start.
    EXPECT_EQ(m_settings.value(u"notify"_s), false) << "kept for the next start";
}

// Each perform() call must report its outcome exactly once, either right away or once asynchronous
// work ends.
TEST_F(TrayControllerTest, TellsWhoAskedHowEachIntentEnded)
{
    start();
    std::vector<ActionOutcome> ended;
    const auto told = [&ended](const ActionOutcome& outcome) { ended.push_back(outcome); };

    m_bar->gate().perform(intent::Pause{}, told);
    // A pause runs the script, so its outcome comes only after the event loop has run.
    EXPECT_TRUE(ended.empty()) << "the tool has not run yet";
    ASSERT_TRUE(waitUntil([&] { return !ended.empty(); }));
    EXPECT_EQ(ended.back(), ActionOutcome{});
    EXPECT_FALSE(m_bar->service().busy()) << "told once the menu no longer shows the run";

    m_desktop.hasTerminal = false;
    // With no terminal, opening the dashboard fails at once and the callback runs before perform()
    // returns.
    m_bar->gate().perform(intent::OpenDashboard{}, told);
    ASSERT_EQ(ended.size(), 2u);
    EXPECT_EQ(ended.back().kind, ActionOutcome::Kind::Failed);
    EXPECT_TRUE(ended.back().line.contains(u"terminal"_s)) << ended.back().line.toStdString();

    // Toggling notifications ends synchronously with an empty outcome, meaning success.
    m_bar->gate().perform(intent::ToggleNotify{}, told);
    ASSERT_EQ(ended.size(), 3u);
    EXPECT_EQ(ended.back(), ActionOutcome{});
}

TEST_F(TrayControllerTest, NotifiesOfNewSessionsAndFailuresUnlessSilenced)
{
    // This script prints one error line and exits with 1, so every tool run fails with that text.
    writeFile(m_home + u"/bin/kivo"_s, "#!/bin/sh\necho 'error: not signed in'\nexit 1\n", 0755);
    start();
    // Writes a record whose needs-you list is the given JSON, then refreshes and lets the changes
    // through.
    const auto statusWith = [this](const QByteArray& needsYou) {
        writeStatusFile(m_home, StatusRecord{.clients = 1, .needsYou = needsYou}.json());
        m_bar->service().refresh();
        settle();
    };
    statusWith(R"([{"agent": "coder", "where": "~/src/kivo", "detail": "Wants to run the tests", "run": "k-7"}])");
    ASSERT_EQ(m_notifier.shown.size(), 1u);
    // The summary joins the agent and the place with a middle dot; the detail becomes the body.
    EXPECT_EQ(m_notifier.shown.back().notification.summary, u"coder \u00b7 ~/src/kivo"_s);
    EXPECT_EQ(m_notifier.shown.back().notification.body, u"Wants to run the tests"_s);
    // Invoking the "open" action of that notification must start a terminal through the desktop.
    m_notifier.invoke(m_notifier.shown.back().id, u"open"_s);
    ASSERT_EQ(m_desktop.started.size(), 1u) << "Open jumps to the session in a terminal";

    m_view.pick(u"pause"_s);
    // The failed pause is reported as a notification whose body is the tool's output line.
    ASSERT_TRUE(waitUntil([this] { return m_notifier.shown.size() == 2; }));
    EXPECT_EQ(m_notifier.shown.back().notification.summary, u"Kivo could not be paused"_s);
    EXPECT_EQ(m_notifier.shown.back().notification.body, u"error: not signed in"_s);

    m_desktop.hasTerminal = false;
    m_view.pick(u"dashboard"_s);
    ASSERT_EQ(m_notifier.shown.size(), 3u);
    EXPECT_EQ(m_notifier.shown.back().notification.summary, u"No terminal to open"_s);

    m_view.pick(u"notify"_s);
    settle();
    statusWith(R"([{"agent": "reviewer", "where": "~/src/app"}])");
    // Time is moved on by a full ledger window, so only the silencing toggle can explain why
    // nothing more is shown.
    m_now += ActionLedger::kWindowInterval;
    m_view.pick(u"dashboard"_s);
    EXPECT_EQ(m_notifier.shown.size(), 3u) << "silenced";
}

TEST_F(TrayControllerTest, OpensTheNewerAppsAddressWithTheDesktop)
{
    // Version 9.0.0 against the app's 1.0.0 makes the release newer, so the get-bar row should
    // appear.
    m_http.responses[u"/bar/latest.json"_s] =
        HttpResponse{200, R"({"version": "9.0.0", "url": "https://get.kivo.test/bar"})"};
    ServiceSetup setup{.home = m_home, .desktop = &m_desktop, .http = &m_http,
                       .releaseBase = QUrl(u"https://releases.test"_s), .appVersion = u"1.0.0"_s,
                       .temporaryDirectory = m_scripts.path()};
    TrayController bar(setup, platform(), m_view);
    bar.start();
    // The release check is asynchronous, so the test waits until the row is shown before picking
    // it.
    ASSERT_TRUE(waitUntil([this] { return !m_view.shows.empty() && m_view.row(u"get-bar"_s)->shown; }));
    m_view.pick(u"get-bar"_s);
    EXPECT_EQ(m_desktop.opened, std::vector{QUrl(u"https://get.kivo.test/bar"_s)});
}

TEST_F(TrayControllerTest, StaysResponsiveAndUnchangedAgainstAHostileReleaseHost)
{
    using namespace std::chrono_literals;
    HttpTestServer server;
    // This answer has no announced length and a body that never ends.
    server.serve(u"/latest.json"_s, {.announceLength = false, .endless = CannedResponse::Endless::Body});
    // This answer announces a length of 2 GiB (2 << 30 bytes) but sends only a short body.
    server.serve(u"/bar/latest.json"_s, {.body = R"({"version": "9.0.0", "url": "https://get.kivo.test"})",
                                          .length = qint64(2) << 30});
    // Real helper processes run the fetches with a three-second deadline each.
    ProcessHttpClient http(QStringLiteral(KIVOBAR_FETCH), 3s);
    TrayController bar(ServiceSetup{.home = m_home, .desktop = &m_desktop, .http = &http, .releaseBase = server.url(),
                                    .appVersion = u"1.0.0"_s, .temporaryDirectory = m_scripts.path()},
                       platform(), m_view);
    bar.start();
    // The first request is waited for, so the menu is picked while the fetch is still running.
    ASSERT_TRUE(waitUntil([&] { return server.requests(u"/latest.json"_s) == 1; }));

    // While the release host drips, the menu still does what it is asked.
    m_view.pick(u"log"_s);
    // The pick takes effect at once even while the fetch is stuck.
    EXPECT_EQ(m_desktop.started.size(), 1u);
    EXPECT_TRUE(waitUntil([&] { return server.requests(u"/bar/latest.json"_s) == 1; }, 30s))
        << "the first check ends, however the host behaves";
    // Polls /proc until no fetch helper of this process is left.
    EXPECT_TRUE(waitUntil([] { return runningFetchHelpers() == 0; }, 30s)) << "no helper outlives its deadline";
    settle();
    // Neither answer may change what is shown: one showing, with neither update row visible.
    EXPECT_EQ(m_view.shows.size(), 1u) << "nothing the user sees changed";
    EXPECT_FALSE(m_view.row(u"update"_s)->shown);
    EXPECT_FALSE(m_view.row(u"get-bar"_s)->shown);
}
