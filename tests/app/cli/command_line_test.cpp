/*
 * Checks parseCommandLine and statusOptions against tables of argument strings, each split on
 * spaces into words. The first table gives the command each line should parse to. The second gives
 * the one-line problem each wrong line is refused with. The third checks statusOptions, which
 * yields either the options or a problem text. Every failing case is labelled with its arguments,
 * so a table row can be found from the test output.
 */
#include "cli/command_line.h"
#include "qt_printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QStringList words(const char* text)
{
    // SkipEmptyParts makes "" an empty list, which the first table expects to parse as the tray,
    // and it keeps doubled spaces from making empty arguments.
    return QString::fromUtf8(text).split(u' ', Qt::SkipEmptyParts);
}

// The problem a wrong command line is refused with; empty for one that is not wrong.
QString problem(const Command& command)
{
    // get_if gives null for every other kind of command. A line that parsed then yields an empty
    // string, so a wrong line that was accepted also fails its comparison.
    const auto* wrong = std::get_if<command::Wrong>(&command);
    return wrong ? wrong->problem : QString();
}

}  // namespace

TEST(CommandLine, TellsTheTrayHelpVersionAndActionsApart)
{
    struct Case { const char* arguments; Command expected; };
    // Help and version win wherever they stand: "-h pause" gives help and "pause -v" gives
    // version. "--" only ends the options. A timeout in seconds becomes milliseconds: "2.5"
    // becomes 2500 and "0" becomes 0.
    const Case cases[] = {
        {"", command::Tray{}},
        {"--help", command::Help{}},
        {"-h pause", command::Help{}},
        {"pause -v", command::Version{}},
        {"pause", command::Act{{u"pause"_s}}},
        {"resume", command::Act{{u"resume"_s}}},
        {"set-up", command::Act{{u"set-up"_s}}},
        {"update", command::Act{{u"update"_s}}},
        {"dashboard", command::Act{{u"dashboard"_s}}},
        {"log", command::Act{{u"log"_s}}},
        {"quit", command::Act{{u"quit"_s}}},
        {"open-session 2", command::Act{{u"open-session"_s, u"2"_s}}},
        {"open-session s-0123456789ab", command::Act{{u"open-session"_s, u"s-0123456789ab"_s}}},
        {"-- pause", command::Act{{u"pause"_s}}},
        {"toggle", command::Act{{u"toggle"_s}}},
        {"--notify pause", command::Act{.words = {u"pause"_s}, .notify = true}},
        {"help", command::Help{}},
        {"status", command::Status{}},
        {"status --json --watch", command::Status{{.format = StatusFormat::Json, .watch = true}}},
        {"--format waybar status", command::Status{{.format = StatusFormat::Waybar}}},
        {"wait-online", command::WaitOnline{}},
        {"wait-online --timeout 0", command::WaitOnline{std::chrono::milliseconds(0)}},
        {"wait-online --timeout 2.5", command::WaitOnline{std::chrono::milliseconds(2500)}},
    };
    // The streamed arguments name the failing row.
    for (const Case& c : cases)
        EXPECT_EQ(parseCommandLine(words(c.arguments)), c.expected) << c.arguments;
}

TEST(CommandLine, RefusesWrongUsageInOneLine)
{
    struct Case { const char* arguments; QString expected; };
    // Actions match only in their exact case, so "Pause" is unknown. A negative timeout and one
    // that is not a number share one message. Options that belong to another command are refused
    // by naming the command they go with.
    const Case cases[] = {
        {"frob", u"unknown action 'frob'"_s},
        {"status now", u"unexpected argument 'now'"_s},
        {"help me", u"unexpected argument 'me'"_s},
        {"wait-online --timeout -1", u"--timeout takes a number of seconds from 0 to 86400"_s},
        {"wait-online --timeout soon", u"--timeout takes a number of seconds from 0 to 86400"_s},
        {"pause --timeout 3", u"--timeout goes with wait-online"_s},
        {"--notify", u"--notify goes with an action"_s},
        {"Pause", u"unknown action 'Pause'"_s},
        {"pause now", u"unexpected argument 'now'"_s},
        {"open-session", u"open-session needs the session's place in the \"Needs you\" list (1 for the first) or its id"_s},
        {"open-session 0", u"'0' is neither a place in the \"Needs you\" list (1 is the first session) nor a session's id"_s},
        {"open-session two", u"'two' is neither a place in the \"Needs you\" list (1 is the first session) nor a session's id"_s},
        {"open-session 1 2", u"unexpected argument '2'"_s},
        {"--json", u"--json goes with --status or status"_s},
        {"--watch pause", u"--watch goes with --status or status"_s},
        {"--bogus", u"Unknown option 'bogus'."_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(problem(parseCommandLine(words(c.arguments))), c.expected) << c.arguments;
}

TEST(StatusOptionsTest, ReadTheFormatAndWatchWhereverTheyStand)
{
    using Format = StatusFormat;
    // The variant lets one table hold both the options and the refusals, and each is compared
    // whole.
    struct Case { const char* arguments; std::variant<StatusOptions, QString> expected; };
    const QString noFormat = u"--format takes text, json, waybar, i3blocks, polybar or sessions"_s;
    // A later format option replaces an earlier one, so "--json --format text" ends as text. The
    // sessions-with-watch refusal is judged on the final format, so adding "--json" after sessions
    // is accepted. Unknown options and stray words are passed over here, and a missing, unknown or
    // empty format value gives noFormat.
    const Case cases[] = {
        {"--status", StatusOptions{}},
        {"--status --json", StatusOptions{.format = Format::Json}},
        {"--json --status --watch", StatusOptions{.format = Format::Json, .watch = true}},
        {"--status --format waybar --watch", StatusOptions{.format = Format::Waybar, .watch = true}},
        {"--status --format=json", StatusOptions{.format = Format::Json}},
        {"--status --format i3blocks --watch", StatusOptions{.format = Format::I3blocks, .watch = true}},
        {"--status --format=polybar", StatusOptions{.format = Format::Polybar}},
        {"--status --json --format text", StatusOptions{.format = Format::Text}},
        {"--status --format sessions", StatusOptions{.format = Format::Sessions}},
        {"--watch --status --format=sessions", u"--watch does not go with --format sessions"_s},
        {"--status --format sessions --watch --json", StatusOptions{.format = Format::Json, .watch = true}},
        {"--status --bogus stray", StatusOptions{}},
        {"--status --format", noFormat},
        {"--status --format yaml", noFormat},
        {"--status --format=", noFormat},
    };
    for (const Case& c : cases)
        EXPECT_EQ(statusOptions(words(c.arguments)), c.expected) << c.arguments;
}
