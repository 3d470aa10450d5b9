/*
 * Runs the built kivobar executable as a child process and checks what it promises on the command
 * line: help and version text, how unknown input is refused, status output, one-line errors when
 * the tray cannot start, and the exit code and text of each action when no session bus is
 * reachable. Most tests go through runProgram, which hands back the exit code with the captured
 * standard output and standard error. Tests that need an agent home build one in a temporary
 * directory and point KIVO_HOME at it. The watch test spawns the program itself with posix_spawn,
 * so it can leave a pipe unread and signal the child's pid.
 */
#include "program_run.h"
#include "status_records.h"
#include "test_files.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Uses whatever environment runProgram gives when it is passed none; tests that need a chosen
// environment pass one to runProgram directly.
ProgramRun run(const QString& program, const QStringList& arguments)
{
    return runProgram(program, arguments);
}

// KIVOBAR_EXECUTABLE is a compile-time definition holding the path of the built program.
const QString kProgram = QStringLiteral(KIVOBAR_EXECUTABLE);

}  // namespace

TEST(CommandLine, ExplainsItselfAndSaysItsVersion)
{
    const ProgramRun help = run(kProgram, {u"--help"_s});
    EXPECT_EQ(help.exitCode, 0);
    // The usage line must come first; the loop then requires each option, output format, verb and
    // exit-code description to appear somewhere in the text.
    EXPECT_TRUE(help.out.startsWith("Usage: kivobar [--status ")) << help.out.toStdString();
    for (const char* named : {"--json", "--watch", "waybar", "i3blocks", "polybar", "or sessions", "pause", "resume",
                              "toggle", "set-up", "update", "dashboard", "log", "open-session ID|N", "quit", "status",
                              "wait-online", "--timeout", "--notify", "help", "3 the action does not apply now"})
        EXPECT_TRUE(help.out.contains(named)) << named;
    // The 'help' action, '--help' and '-h' must print byte-for-byte the same text.
    EXPECT_EQ(run(kProgram, {u"help"_s}).out, help.out);
    EXPECT_TRUE(help.out.contains("KIVO_HOME")) << help.out.toStdString();
    EXPECT_TRUE(help.error.isEmpty());
    EXPECT_EQ(run(kProgram, {u"-h"_s}).out, help.out);

    const ProgramRun version = run(kProgram, {u"--version"_s});
    EXPECT_EQ(version.exitCode, 0);
    // The expected line is the program name, a space, the build's KIVOBAR_VERSION and one newline.
    EXPECT_EQ(version.out, "kivobar " KIVOBAR_VERSION "\n");
}

TEST(CommandLine, RefusesWhatItDoesNotKnowWithOneLineAndAHint)
{
    struct Case { QStringList arguments; QByteArray firstLine; };
    // Options are case sensitive ('--Status' is unknown), '--status' takes no attached value, an
    // unknown first word is an unknown action, an action takes no extra argument, and --format
    // accepts only the six names listed.
    const Case cases[] = {
        {{u"--bogus"_s}, "kivobar: Unknown option 'bogus'."},
        {{u"--Status"_s}, "kivobar: Unknown option 'Status'."},
        {{u"--status=1"_s}, "kivobar: Unexpected value after '--status'."},
        {{u"stray"_s}, "kivobar: unknown action 'stray'"},
        {{u"pause"_s, u"stray"_s}, "kivobar: unexpected argument 'stray'"},
        {{u"--status"_s, u"--format"_s, u"xml"_s}, "kivobar: --format takes text, json, waybar, i3blocks, polybar or sessions"},
    };
    for (const Case& c : cases) {
        const ProgramRun refused = run(kProgram, c.arguments);
        // Exit code 2 marks a usage error, apart from 1 and 3, which the action tests below expect
        // for failed and not-applicable actions.
        EXPECT_EQ(refused.exitCode, 2) << c.arguments.join(u' ').toStdString();
        // The error is always two lines: the case's own line, then the same hint to run --help.
        EXPECT_EQ(refused.error, c.firstLine + "\nkivobar: Try 'kivobar --help' for more information.\n");
        EXPECT_TRUE(refused.out.isEmpty());
    }
}

TEST(CommandLine, StatusWinsWhereverItStands)
{
    QTemporaryDir home;
    // KIVO_HOME points at an empty directory, so the state reported is notSetUp; it is unset right
    // after the run so later tests do not inherit it.
    qputenv("KIVO_HOME", QFile::encodeName(home.path()));
    // '--status' is honoured even after an unknown option that would otherwise be refused with
    // exit code 2.
    const ProgramRun status = run(kProgram, {u"--bogus"_s, u"--status"_s});
    qunsetenv("KIVO_HOME");
    EXPECT_EQ(status.exitCode, 0);
    EXPECT_EQ(status.out, "state: notSetUp\n");
    EXPECT_TRUE(status.error.isEmpty());
}

// Under any locale: Qt 6.8 has its own lines to say where the locale is not UTF-8.
TEST(CommandLine, TheTraySaysInOneLineThatItNeedsASessionBus)
{
    for (const QString& locale : {u"C"_s, u"POSIX"_s, u"C.UTF-8"_s}) {
        // The environment built here holds LC_ALL alone, so no session bus address reaches the
        // child.
        QProcessEnvironment environment;
        environment.insert(u"LC_ALL"_s, locale);
        const ProgramRun tray = runProgram(kProgram, {}, environment);
        EXPECT_EQ(tray.exitCode, 1) << locale.toStdString();
        EXPECT_TRUE(tray.error.startsWith("kivobar: cannot show the tray: no session bus")) << tray.error.toStdString();
        // One newline means the whole message is a single line, even under the C and POSIX
        // locales.
        EXPECT_EQ(tray.error.count('\n'), 1) << tray.error.toStdString();
        EXPECT_TRUE(tray.out.isEmpty());
    }
}

TEST(CommandLine, SaysInOneLineWhenTheTrayProgramIsMissing)
{
    QTemporaryDir dir;
    const QString program = dir.path() + u"/kivobar"_s;
    // Only the executable is copied, so the directory lacks the kivobar-tray and kivobar-act
    // programs that the expected messages say it looks for beside itself.
    ASSERT_TRUE(QFile::copy(kProgram, program));
    const ProgramRun tray = run(program, {});
    EXPECT_EQ(tray.exitCode, 1);
    EXPECT_TRUE(tray.error.startsWith("kivobar: cannot start the tray: no kivobar-tray beside ")) << tray.error.toStdString();
    EXPECT_EQ(tray.error.count('\n'), 1);
    const ProgramRun action = run(program, {u"pause"_s});
    EXPECT_EQ(action.exitCode, 1);
    EXPECT_TRUE(action.error.startsWith("kivobar: cannot start the action: no kivobar-act beside ")) << action.error.toStdString();
    EXPECT_EQ(action.error.count('\n'), 1);
}

// With no session bus there is no tray to hand an action to: kivobar runs it itself, against the stand-in agent.
TEST(Actions, RunAloneWithoutATrayAndSayHowTheyEnded)
{
    QTemporaryDir dir;
    const QString home = dir.filePath(u"kivo home"_s);
    // Builds an agent home whose path contains a space, with a kivo tool under bin; 'kivo up' then
    // starts the agent so the first pause has something to stop.
    const ProgramRun made = run(standInAgentDir() + u"/make-home"_s, {u"--set-up"_s, home});
    ASSERT_EQ(made.exitCode, 0) << made.out.toStdString();
    const QString tool = home + u"/bin/kivo"_s;
    ASSERT_EQ(run(tool, {u"up"_s}).exitCode, 0);
    QProcessEnvironment env;
    env.insert(u"KIVO_HOME"_s, home);

    // failHook names a fail-<hook> file that exists in the home only during that case's run;
    // exitCode is 0 when done, 1 when failed and 3 when the action does not apply.
    struct Case { QStringList arguments; const char* failHook; int exitCode; QByteArray out; QByteArray error; };
    // The cases run in order against one home, each seeing the state the one before it left: the
    // first pause stops the agent, so the second is already paused; the toggle with fail-up fails
    // after printing its progress line; the last toggle starts the agent again.
    const Case cases[] = {
        {{u"pause"_s}, nullptr, 0, "Stopping\u2026\n", ""},
        {{u"pause"_s}, nullptr, 3, "", "kivobar: pause does not apply now: already paused\n"},
        {{u"toggle"_s}, "up", 1, "Starting\u2026\n",
         "kivobar: toggle failed: \"error: the relay refused \xef\xbf\xbd[31mus\"\n"},
        {{u"open-session"_s, u"1"_s}, nullptr, 3, "", "kivobar: open-session 1 does not apply now: 0 sessions need you\n"},
        {{u"quit"_s}, nullptr, 3, "", "kivobar: quit does not apply now: no Kivo Bar runs for the agent home "
                                      + QFile::encodeName(home) + "\n"},
        // The tests reach no network: the check that an update needs cannot be made, and that is the cause given.
        {{u"update"_s}, nullptr, 3, "", "kivobar: update does not apply now: the last release check failed: the release "
                                         "host did not answer\n"},
        {{u"open-session"_s, u"s-0123456789ab"_s}, nullptr, 3, "",
         "kivobar: open-session s-0123456789ab does not apply now: no waiting session has that id\n"},
        {{u"toggle"_s}, nullptr, 0, "Starting\u2026\n", ""},
    };
    for (const Case& c : cases) {
        if (c.failHook)
            writeFile(home + u"/fail-"_s + QString::fromLatin1(c.failHook), "error: the relay refused \x1b[31mus\n");
        const ProgramRun acted = runProgram(kProgram, c.arguments, env);
        if (c.failHook)
            QFile::remove(home + u"/fail-"_s + QString::fromLatin1(c.failHook));
        const std::string what = c.arguments.join(u' ').toStdString();
        EXPECT_EQ(acted.exitCode, c.exitCode) << what;
        EXPECT_EQ(acted.out, c.out) << what;
        EXPECT_EQ(acted.error, c.error) << what;
    }
    // The last toggle left the agent running, so stopping it must succeed.
    EXPECT_EQ(run(tool, {u"down"_s}).exitCode, 0) << "the last resume started the agent";
}

// Every verb, from a script with no session bus and so no tray: it ends by itself, never by a signal, with a status
// that says how, and says anything in one line of its own. What each one says is the table's above; here, that
// none of them falls outside it, whatever the host has (a terminal or none, a network or none).
TEST(Actions, EveryVerbEndsWithAStatusAndAtMostOneLineOfItsOwn)
{
    QTemporaryDir dir;
    const QString home = dir.filePath(u"home"_s);
    ASSERT_EQ(run(standInAgentDir() + u"/make-home"_s, {u"--set-up"_s, home}).exitCode, 0);
    QProcessEnvironment env;
    env.insert(u"KIVO_HOME"_s, home);

    // pause appears twice, so the verbs also run against the state earlier ones left, whatever
    // that turns out to be.
    const QStringList verbs[] = {
        {u"resume"_s}, {u"pause"_s}, {u"toggle"_s}, {u"set-up"_s}, {u"update"_s}, {u"dashboard"_s}, {u"log"_s},
        {u"open-session"_s, u"1"_s}, {u"open-session"_s, u"s-0123456789ab"_s}, {u"status"_s}, {u"quit"_s}, {u"pause"_s},
    };
    for (const QStringList& verb : verbs) {
        const ProgramRun acted = runProgram(kProgram, verb, env);
        const std::string what = verb.join(u' ').toStdString() + ": " + acted.error.toStdString();
        // Any exit code other than 0, 1 or 3 fails the check.
        EXPECT_TRUE(acted.exitCode == 0 || acted.exitCode == 1 || acted.exitCode == 3) << what << acted.exitCode;
        // A nonzero exit must come with an explanation on standard error.
        EXPECT_TRUE(acted.exitCode == 0 || !acted.error.isEmpty()) << what << "a failure says why";
        if (!acted.error.isEmpty()) {
            // Any error text starts with the program's prefix and is exactly one line, ending in
            // its newline.
            EXPECT_TRUE(acted.error.startsWith("kivobar: ")) << what;
            EXPECT_EQ(acted.error.count('\n'), 1) << what;
            EXPECT_TRUE(acted.error.endsWith('\n')) << what;
        }
    }
    // Stops any agent a verb may have started; its exit code is not checked, as no agent may be
    // running.
    run(home + u"/bin/kivo"_s, {u"down"_s});
}

TEST(Watching, EndsAtOnceOnAnEndingSignalEvenWhileItsReaderHasStoppedReading)
{
    // A first line far larger than a pipe holds: its write blocks for good, as under a status bar that hangs.
    QTemporaryDir dir;
    const QString home = dir.filePath(u"home"_s);
    // An empty kivo script and a status record listing 3000 waiting sessions of about 50 bytes
    // each make a first JSON line near 150 KB, well over a Linux pipe's default 64 KiB.
    writeFile(home + u"/bin/kivo"_s, "#!/bin/sh\n", 0755);
    QByteArray sessions = "[";
    for (int i = 0; i < 3000; ++i)
        sessions += (i ? "," : "") + QByteArray(R"({"agent": "coder", "where": "~/src/repository-)") + QByteArray::number(i) + "\"}";
    writeStatusFile(home, StatusRecord{.needsYou = sessions + "]"}.json());
    // The child's environment holds only this variable.
    const QByteArray homeVariable = "KIVO_HOME=" + QFile::encodeName(home);
    const QByteArray program = QFile::encodeName(kProgram);

    // Each ending signal gets a fresh child and pipe.
    for (const int ending : {SIGTERM, SIGINT, SIGHUP}) {
        int output[2];
        ASSERT_EQ(::pipe(output), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output becomes the pipe's write end, and its copy of the read end
        // is closed, so only the test holds the read end and never reads from it.
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, output[0]);
        char* argv[] = {const_cast<char*>(program.constData()), const_cast<char*>("--status"),
                        const_cast<char*>("--watch"), const_cast<char*>("--json"), nullptr};
        char* envp[] = {const_cast<char*>(homeVariable.constData()), nullptr};
        pid_t pid = 0;
        // posix_spawn is called directly rather than through QProcess so that the pipe can be left
        // full and the child's pid signalled.
        ASSERT_EQ(::posix_spawn(&pid, program.constData(), &actions, nullptr, argv, envp), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(output[1]);

        // Stalled: the pipe is full and nobody reads it.
        ASSERT_TRUE(waitUntil([&] {
            // /proc/<pid>/wchan names the kernel function the process sleeps in; a name containing
            // "pipe" shows it blocked writing to the full pipe.
            QFile stat(u"/proc/%1/wchan"_s.arg(pid));
            return stat.open(QIODevice::ReadOnly) && stat.readAll().contains("pipe");
        })) << "the watch blocks in its write";
        ::kill(pid, ending);
        int status = -1;
        // Polled with WNOHANG inside waitUntil, so a child that never ends cannot hang the test.
        const bool ended = waitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
        EXPECT_TRUE(ended) << "signal " << ending;
        // A child that did not end is killed and reaped, so it outlives neither the case nor the
        // test.
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        // The child must exit by itself with status 0, not be killed by the signal it was sent.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "signal " << ending << ", status " << status;
        ::close(output[0]);
    }
}

TEST(WaitOnline, AnswersAtOnceOrAsSoonAsTheStateIsOnlineAndGivesUpAtItsTime)
{
    QTemporaryDir dir;
    const QString home = dir.filePath(u"home"_s);
    // An empty kivo script and an empty host file, so only the status record decides the state.
    writeFile(home + u"/bin/kivo"_s, "#!/bin/sh\n", 0755);
    writeFile(home + u"/host"_s, "");
    QProcessEnvironment env;
    env.insert(u"KIVO_HOME"_s, home);

    // A record with a non-empty relay list is online (exit 0), an empty list is still connecting
    // (exit 1), and no record at all also gives 1; with a timeout of 0 the program looks once and
    // does not wait.
    struct Case { const char* what; std::optional<QByteArray> relays; int exitCode; };
    const Case cases[] = {{"online", QByteArray(R"(["eu-1"])"), 0}, {"connecting", QByteArray("[]"), 1},
                          {"no record", std::nullopt, 1}};
    for (const Case& c : cases) {
        // Removed first so each case starts with no record left by the one before it.
        QFile::remove(home + u"/run/status.json"_s);
        if (c.relays)
            writeStatusFile(home, StatusRecord{.relays = *c.relays}.json());
        const ProgramRun looked = runProgram(kProgram, {u"wait-online"_s, u"--timeout"_s, u"0"_s}, env);
        EXPECT_EQ(looked.exitCode, c.exitCode) << c.what;
        // wait-online answers only through its exit code and writes nothing to either stream.
        EXPECT_EQ(looked.out + looked.error, "") << c.what;
    }

    // Waiting: the agent comes online while it waits.
    QFile::remove(home + u"/run/status.json"_s);
    QProcess waiting;
    // Unlike env, this keeps the test's own environment and adds KIVO_HOME to it.
    waiting.setProcessEnvironment([&] { QProcessEnvironment e = QProcessEnvironment::systemEnvironment(); e.insert(u"KIVO_HOME"_s, home); return e; }());
    waiting.start(kProgram, {u"wait-online"_s, u"--timeout"_s, u"60"_s});
    ASSERT_TRUE(waiting.waitForStarted());
    // With no record the process is still waiting after 300 ms.
    EXPECT_FALSE(waiting.waitForFinished(300)) << "not online yet";
    // A default record counts as online, as the exit code 0 checked below requires.
    writeStatusFile(home, StatusRecord{}.json());
    ASSERT_TRUE(waiting.waitForFinished(30'000));
    EXPECT_EQ(waiting.exitCode(), 0);

    // And it gives up when its time has passed.
    QFile::remove(home + u"/run/status.json"_s);
    // A fractional timeout is accepted; with no record, half a second passes and the answer is 1.
    EXPECT_EQ(runProgram(kProgram, {u"wait-online"_s, u"--timeout"_s, u"0.5"_s}, env).exitCode, 1);
}
