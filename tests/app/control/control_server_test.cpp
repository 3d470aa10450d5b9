/*
 * Tests the tray's bus endpoint: ControlServer exports an application interface and a control
 * interface at the address that controlAddress derives from the agent home, and passes each
 * request to an ActionGate, which decides whether it applies and carries it out through a Service.
 * The fixture builds that chain over a private bus, with a recording kivo tool, a fake desktop and
 * fake duties. Tests drive it with raw bus messages sent from a second connection, or through
 * ControlClient running on a worker thread. busRequest, which turns an action name and a parameter
 * list into an ActionRequest or an error, is tested by itself.
 */
#include "control/control_client.h"
#include "control/control_server.h"
#include "fake_desktop.h"
#include "fake_duties.h"
#include "menu_rows.h"
#include "private_bus.h"
#include "qt_printers.h"
#include "recording_tool.h"
#include "state/instance_lock.h"
#include "status_records.h"
#include "test_files.h"
#include "view/menu_content.h"
#include "view/session_id.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>

using namespace Qt::StringLiterals;

namespace {

using Action = ActionRequest::Action;

// The real gate of a tray whose menu shows a state the test sets, over an agent home with a recording tool.
class ControlServerTest : public testing::Test {
protected:
    // The home gets its tool, host file and default status record before the Service is made, and
    // the server starts last, once the gate it forwards to exists; start returning no problem
    // means it holds its name.
    void SetUp() override
    {
        ASSERT_TRUE(m_bus.running());
        writeFile(m_home + u"/bin/kivo"_s, kRecordingTool, 0755);
        writeFile(m_home + u"/host"_s, "");
        writeStatusFile(m_home, StatusRecord{}.json());
        m_model = std::make_unique<Service>(ServiceSetup{.home = m_home, .desktop = &m_desktop,
                                                         .temporaryDirectory = m_scripts.path()});
        m_gate = std::make_unique<ActionGate>(ActionGate::Setup{.model = *m_model,
                                                                .tray = [this] { return m_tray; },
                                                                .ledger = m_ledger,
                                                                .duties = &m_duties});
        // The server has a connection of its own, apart from m_caller, so every call crosses the
        // bus.
        m_server = std::make_unique<ControlServer>(m_bus.connect(u"tray"_s), controlAddress(m_home), *m_gate);
        ASSERT_EQ(m_server->start(), std::nullopt);
    }

    // Calls a method of the tray's object from another connection, the event loop running meanwhile.
    QDBusMessage call(const QString& interface, const QString& method, const QVariantList& arguments)
    {
        // The server answers from this thread's event loop, so the call is sent asynchronously and
        // waitUntil keeps that loop running until the reply arrives.
        QDBusPendingCall pending = m_caller.asyncCall(message(interface, method, arguments));
        EXPECT_TRUE(waitUntil([&] { return pending.isFinished(); }));
        return pending.reply();
    }

    QDBusMessage message(const QString& interface, const QString& method, const QVariantList& arguments) const
    {
        const ControlAddress address = controlAddress(m_home);
        QDBusMessage message = QDBusMessage::createMethodCall(address.service, address.path, interface, method);
        message.setArguments(arguments);
        return message;
    }

    // Control methods take the action name and its parameters as one list wrapped in a variant.
    QDBusMessage control(const QString& method, const QString& action, const QVariantList& parameter = {})
    {
        return call(QString(kControlInterface), method, {action, QVariant::fromValue(parameter)});
    }

    // Runs a blocking call of the client on a thread of its own while this one serves the tray.
    template <typename Call>
    ControlClient::Answer fromClient(Call call)
    {
        // The client's calls block, so they run on another thread while waitUntil keeps this
        // thread's loop serving the server; wait_for with zero seconds only polls readiness.
        std::future<ControlClient::Answer> answer = std::async(std::launch::async, call);
        EXPECT_TRUE(waitUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return answer.get();
    }

    // The recording tool writes each command it receives to this file, one line each.
    QString calls() const { return QString::fromUtf8(readWholeFile(m_home + u"/calls"_s)); }
    // The tests steer the recording tool with empty marker files such as hold, release and
    // fail-down.
    void mark(const QString& name) { writeFile(m_home + u'/' + name, ""); }

    // Member order matters: the bus comes before m_caller, which connects to it; m_dir before
    // m_home, which is built from its path; m_now before the ledger that reads it; and the server,
    // declared last, is destroyed before the gate and the model it uses.
    PrivateBus m_bus;
    QDBusConnection m_caller = m_bus.connect(u"caller"_s);
    QTemporaryDir m_dir;
    QTemporaryDir m_scripts;
    QString m_home = m_dir.path() + u"/.kivo"_s;
    FakeDesktop m_desktop;
    // A clock in milliseconds that tests move forward by hand, as past
    // ActionLedger::kWindowInterval.
    std::chrono::milliseconds m_now{1'000'000};
    ActionLedger m_ledger{std::nullopt, m_home, [this] { return m_now; }};
    FakeDuties m_duties;
    // Two sessions wait, as the checks below show: open-session 2 applies and 3 does not.
    TrayState m_tray = waitingState(2);
    std::unique_ptr<Service> m_model;
    std::unique_ptr<ActionGate> m_gate;
    std::unique_ptr<ControlServer> m_server;
};

// Wraps one value as the parameter list of a bus call.
QVariantList integer(const QVariant& value)
{
    return {value};
}

}  // namespace

TEST(BusRequest, ReadsTheActionAndWhatItTakesAsTheCommandLineDoes)
{
    struct Case { QString name; QVariantList parameter; std::optional<ActionRequest> expected; QString error; };
    const QString invalid = u"org.freedesktop.DBus.Error.InvalidArgs"_s;
    // Positive whole numbers of any width and signedness, and strings of digits, give a session
    // place; an s- id gives a sessionId; 0, -1, a double, a non-numeric string, the largest
    // quint64, a missing parameter and an unwanted one give InvalidArgs; an unknown name gives
    // kUnknownActionError.
    const Case cases[] = {
        {u"pause"_s, {}, ActionRequest{.action = Action::Pause}, {}},
        {u"status"_s, {}, ActionRequest{.action = Action::Status}, {}},
        {u"open-session"_s, integer(2), ActionRequest{.action = Action::OpenSession, .session = 2}, {}},
        {u"open-session"_s, integer(qlonglong(2)), ActionRequest{.action = Action::OpenSession, .session = 2}, {}},
        {u"open-session"_s, integer(quint64(3)), ActionRequest{.action = Action::OpenSession, .session = 3}, {}},
        {u"open-session"_s, integer(uchar(1)), ActionRequest{.action = Action::OpenSession, .session = 1}, {}},
        {u"open-session"_s, integer(0), std::nullopt, invalid},
        {u"open-session"_s, integer(-1), std::nullopt, invalid},
        {u"open-session"_s, integer(u"2"_s), ActionRequest{.action = Action::OpenSession, .session = 2}, {}},
        {u"open-session"_s, integer(u"s-0123456789ab"_s),
         ActionRequest{.action = Action::OpenSession, .sessionId = u"s-0123456789ab"_s}, {}},
        {u"open-session"_s, integer(u"two"_s), std::nullopt, invalid},
        {u"open-session"_s, integer(2.0), std::nullopt, invalid},
        {u"open-session"_s, integer(std::numeric_limits<quint64>::max()), std::nullopt, invalid},
        {u"open-session"_s, {}, std::nullopt, invalid},
        {u"pause"_s, integer(1), std::nullopt, invalid},
        {u"frob"_s, {}, std::nullopt, QString(kUnknownActionError)},
    };
    for (const Case& c : cases) {
        const auto request = busRequest(c.name, c.parameter);
        // When the variant holds the other alternative, the compared value becomes nullopt or an
        // empty string, so the expectation fails instead of throwing.
        if (c.expected)
            EXPECT_EQ(std::get_if<ActionRequest>(&request) ? std::optional(std::get<ActionRequest>(request)) : std::nullopt,
                      c.expected) << c.name.toStdString();
        else
            EXPECT_EQ(std::get_if<BusRequestError>(&request) ? std::get<BusRequestError>(request).name : QString(), c.error)
                << c.name.toStdString();
    }
}

TEST_F(ControlServerTest, AnswersPerformOnceTheActionHasEndedAndEveryCallerOfTheSameRunAlike)
{
    // hold keeps the tool from finishing until release is marked, and fail-down makes its down
    // command fail.
    mark(u"hold"_s);
    mark(u"fail-down"_s);
    const QDBusMessage perform = message(QString(kControlInterface), u"Perform"_s, {u"pause"_s, QVariant::fromValue(QVariantList())});
    std::vector<QDBusPendingCall> pending;
    // Three identical Perform calls for the same pause.
    for (int i = 0; i < 3; ++i)
        pending.push_back(m_caller.asyncCall(perform));
    ASSERT_TRUE(waitUntil([&] { return calls() == u"down\n"_s; }));
    // Delivers any reply already sent, so an early answer would show up as finished here.
    QCoreApplication::processEvents();
    EXPECT_FALSE(pending[0].isFinished()) << "no answer while the action runs";

    // A launcher's ActivateAction for the same run is answered at once: it waits for no run.
    EXPECT_EQ(call(QString(kApplicationInterface), u"ActivateAction"_s,
                   {u"pause"_s, QVariant::fromValue(QVariantList()), QVariantMap()}).type(), QDBusMessage::ReplyMessage);

    // Lets the held down command finish, and fail.
    mark(u"release"_s);
    for (QDBusPendingCall& call : pending) {
        ASSERT_TRUE(waitUntil([&] { return call.isFinished(); }));
        // Each caller gets false and the tool's error text.
        EXPECT_EQ(call.reply().arguments(), (QVariantList{false, u"error: down refused"_s}));
    }
    // The tool still recorded one down, so all three callers shared a single run.
    EXPECT_EQ(calls(), u"down\n"_s) << "one run for all who asked";
}

TEST_F(ControlServerTest, RefusesWhatDoesNotApplyWhicheverWayItIsAsked)
{
    // With no session waiting and the agent stopped, pause does not apply.
    m_tray = waitingState(0, Reach::stopped());
    const QString why = u"pause does not apply now: already paused"_s;
    // Check, Perform and ActivateAction all refuse with the same error name and message.
    for (const QDBusMessage& reply : {control(u"Check"_s, u"pause"_s), control(u"Perform"_s, u"pause"_s),
                                      call(QString(kApplicationInterface), u"ActivateAction"_s,
                                           {u"pause"_s, QVariant::fromValue(QVariantList()), QVariantMap()})}) {
        EXPECT_EQ(reply.errorName(), kNotApplicableError);
        EXPECT_EQ(reply.errorMessage(), why);
    }
    EXPECT_EQ(control(u"Check"_s, u"open-session"_s, integer(1)).errorMessage(),
              u"open-session 1 does not apply now: 0 sessions need you"_s);
    // resume applies to a stopped agent, so Check gives a plain reply.
    EXPECT_EQ(control(u"Check"_s, u"resume"_s).type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(calls().isEmpty()) << "checking carries nothing out";

    // Whatever a caller sends, the answer quotes a bounded part of it.
    const QDBusMessage unknown = control(u"Check"_s, QString(4'000'000, u'p'));
    EXPECT_EQ(unknown.errorName(), kUnknownActionError);
    EXPECT_LT(unknown.errorMessage().size(), 200);
}

TEST_F(ControlServerTest, ActivateShowsTheStateActivateActionStartsAndOpenIsRefused)
{
    // Activate shows the tray state, counted by the fake duties.
    EXPECT_EQ(call(QString(kApplicationInterface), u"Activate"_s, {QVariantMap()}).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(m_duties.shown, 1);
    const QDBusMessage started = call(QString(kApplicationInterface), u"ActivateAction"_s,
                                      {u"dashboard"_s, QVariant::fromValue(QVariantList()), QVariantMap()});
    EXPECT_EQ(started.type(), QDBusMessage::ReplyMessage);
    // The dashboard starts one program through the fake desktop.
    EXPECT_EQ(m_desktop.started.size(), 1u);
    const QDBusMessage again = call(QString(kApplicationInterface), u"ActivateAction"_s,
                                    {u"dashboard"_s, QVariant::fromValue(QVariantList()), QVariantMap()});
    EXPECT_EQ(again.errorName(), kNotApplicableError) << "one window of a kind per moment";

    // Without a terminal, the log action fails rather than being refused.
    m_desktop.hasTerminal = false;
    const QDBusMessage failed = call(QString(kApplicationInterface), u"ActivateAction"_s,
                                     {u"log"_s, QVariant::fromValue(QVariantList()), QVariantMap()});
    EXPECT_EQ(failed.errorName(), kFailedError);

    // Open is refused as unsupported, whatever it is asked to open.
    const QDBusMessage opened = call(QString(kApplicationInterface), u"Open"_s,
                                     {QStringList{u"file:///etc/passwd"_s}, QVariantMap()});
    EXPECT_EQ(opened.errorName(), u"org.freedesktop.DBus.Error.NotSupported"_s);
}

TEST_F(ControlServerTest, DescribesEachInterfaceUnderTheNameItAnswersTo)
{
    const QDBusMessage described = call(u"org.freedesktop.DBus.Introspectable"_s, u"Introspect"_s, {});
    ASSERT_EQ(described.type(), QDBusMessage::ReplyMessage);
    const QString xml = described.arguments().value(0).toString();
    // Each interface must be named in the XML, and the control interface must list Perform.
    for (const QLatin1StringView interface : {kApplicationInterface, kControlInterface})
        EXPECT_TRUE(xml.contains(u"<interface name=\"%1\">"_s.arg(interface))) << xml.toStdString();
    EXPECT_TRUE(xml.contains(u"<method name=\"Perform\">"_s)) << xml.toStdString();
}

TEST_F(ControlServerTest, WaitsInLineForItsNameAndSaysWhoHoldsIt)
{
    const QString name = controlAddress(m_home).service;
    QDBusConnection secondBus = m_bus.connect(u"second"_s);
    // A second server for the same home on another connection finds the name taken.
    ControlServer second(secondBus, controlAddress(m_home), *m_gate);
    const std::optional<QString> problem = second.start();
    ASSERT_TRUE(problem);
    // Both servers live in this process, so the holder named is this process's pid.
    EXPECT_TRUE(problem->contains(u"process %1 holds the name %2"_s.arg(QCoreApplication::applicationPid()).arg(name)))
        << problem->toStdString();

    // Destroying the first server frees the name, and the second server, already waiting in line,
    // takes it.
    m_server.reset();
    EXPECT_TRUE(waitUntil([&] { return m_caller.interface()->serviceOwner(name).value() == secondBus.baseService(); }))
        << "the one in line gets the name once its holder lets go";
}

TEST_F(ControlServerTest, TheClientHandsEveryActionOverAndHearsWhatTheTrayAnswered)
{
    using Kind = ControlClient::Answer::Kind;
    // With no folder for a lock, the client does not check who holds one.
    const ControlClient remote(m_bus.connect(u"client"_s), m_home, std::nullopt);

    // pause applies to the running agent; resume does not.
    EXPECT_EQ(fromClient([&] { return remote.check({.action = Action::Pause}); }).kind, Kind::Done);
    const ControlClient::Answer resume = fromClient([&] { return remote.check({.action = Action::Resume}); });
    EXPECT_EQ(resume.kind, Kind::NotApplicable);
    EXPECT_TRUE(resume.text.startsWith(u"resume does not apply now"_s)) << resume.text.toStdString();
    EXPECT_EQ(fromClient([&] { return remote.activate(); }).kind, Kind::Done);

    // A place travels as the integer it is: the tray opens that session.
    const ActionRequest second{.action = Action::OpenSession, .session = 2};
    EXPECT_EQ(fromClient([&] { return remote.check(second); }).kind, Kind::Done);
    EXPECT_EQ(fromClient([&] { return remote.perform(second); }).kind, Kind::Done);
    ASSERT_EQ(m_desktop.started.size(), 1u);
    // The file given as the started program's first argument holds "watch r-1".
    EXPECT_TRUE(readWholeFile(m_desktop.started[0].arguments.value(0)).contains("watch r-1"));
    EXPECT_EQ(fromClient([&] { return remote.check({.action = Action::OpenSession, .session = 3}); }).kind,
              Kind::NotApplicable);
    // By its id, which stays with the session however the list moves; a moment later, as one window of a kind opens
    // per moment.
    m_now += ActionLedger::kWindowInterval;
    // The id is taken before a new session is put in front, so the list moves but the id still
    // finds its session.
    const ActionRequest first{.action = Action::OpenSession, .sessionId = sessionIds(m_tray.needsYou)[0]};
    m_tray.needsYou.insert(m_tray.needsYou.begin(), NeedsYou{.agent = u"reviewer"_s, .where = u"docs"_s});
    EXPECT_EQ(fromClient([&] { return remote.check(first); }).kind, Kind::Done);

    // With fail-down marked, pause fails and the client gets the tool's error text.
    mark(u"fail-down"_s);
    const ControlClient::Answer failed = fromClient([&] { return remote.perform({.action = Action::Pause}); });
    EXPECT_EQ(failed.kind, Kind::Failed);
    EXPECT_EQ(failed.text, u"error: down refused"_s);

    // A client for a home no tray serves finds no owner, and its calls come back as Gone.
    const ControlClient elsewhere(m_bus.connect(u"client"_s), u"/another/home"_s, std::nullopt);
    EXPECT_EQ(elsewhere.standing().owner, std::nullopt);
    EXPECT_EQ(elsewhere.check({.action = Action::Pause}).kind, Kind::Gone);
}

TEST_F(ControlServerTest, TheClientTrustsOnlyTheHolderOfTheHomesLock)
{
    QTemporaryDir folder;
    const auto userFolder = [&] { return ScriptDirectory::open(folder.path(), true); };
    const qint64 self = QCoreApplication::applicationPid();

    // With no lock folder, holding the name is enough to be trusted.
    EXPECT_EQ(ControlClient(m_caller, m_home, std::nullopt).standing().trusted, true) << "no lock can be kept: the name is it";
    // With a lock folder but no lock held, the name's owner is this process, yet it is not
    // trusted.
    const ControlClient::Standing noLock = ControlClient(m_caller, m_home, userFolder()).standing();
    EXPECT_EQ(noLock.owner, self);
    EXPECT_FALSE(noLock.trusted) << "whoever holds the name while no tray holds the lock is not the tray";

    // Once this process holds the home's lock, the owner of the name is trusted.
    const InstanceLock lock(userFolder(), m_home);
    ASSERT_TRUE(lock.held());
    EXPECT_TRUE(ControlClient(m_caller, m_home, userFolder()).standing().trusted);
}
