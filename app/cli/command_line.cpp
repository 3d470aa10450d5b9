/*
 * Turns kivobar's arguments into one Command. parseCommandLine lets QCommandLineParser recognise
 * every option, then decides by the first positional word, and rejects options given beside the
 * wrong verb so the user is told which verb they go with. statusOptions scans the raw arguments
 * itself, so the `status` verb and the --status flag share one reading. Every problem comes back
 * as command::Wrong with one line.
 */
#include "cli/command_line.h"

#include "view/action_request.h"

#include <QCommandLineParser>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Matches exact, case-sensitive names only: "JSON" or any other name gives nothing, which
// statusOptions reports as kNoFormat.
std::optional<StatusFormat> formatNamed(QStringView name)
{
    if (name == u"text")
        return StatusFormat::Text;
    if (name == u"json")
        return StatusFormat::Json;
    if (name == u"waybar")
        return StatusFormat::Waybar;
    if (name == u"i3blocks")
        return StatusFormat::I3blocks;
    if (name == u"polybar")
        return StatusFormat::Polybar;
    if (name == u"sessions")
        return StatusFormat::Sessions;
    return std::nullopt;
}

const QString kNoFormat = u"--format takes text, json, waybar, i3blocks, polybar or sessions"_s;

command::Wrong wrong(QString problem)
{
    return {std::move(problem)};
}

}  // namespace

// Order matters: help and version win over everything, status comes before the placement checks so
// its own options pass, and --timeout is refused only once wait-online has had its chance.
Command parseCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption help(QStringList{u"h"_s, u"help"_s});
    const QCommandLineOption version(QStringList{u"v"_s, u"version"_s});
    const QCommandLineOption status(u"status"_s);
    // Known, so that using them out of place is explained rather than called unknown.
    const QCommandLineOption json(u"json"_s);
    const QCommandLineOption watch(u"watch"_s);
    const QCommandLineOption format(u"format"_s, QString(), u"format"_s);
    const QCommandLineOption timeout(u"timeout"_s, QString(), u"seconds"_s);
    const QCommandLineOption notify(u"notify"_s);
    parser.addOptions({help, version, status, json, watch, format, timeout, notify});
    // The parser expects a program name first, which `arguments` leaves out; an unknown option or
    // --format without a value ends here.
    if (!parser.parse(QStringList{u"kivobar"_s} + arguments))
        return wrong(parser.errorText());
    if (parser.isSet(help))
        return command::Help{};
    if (parser.isSet(version))
        return command::Version{};

    const QStringList words = parser.positionalArguments();
    const QString verb = words.value(0);
    if (verb == u"status") {
        if (words.size() > 1)
            return wrong(u"unexpected argument '%1'"_s.arg(quotedWord(words[1])));
        // Reads the raw arguments rather than the parser's values, so --json and --format settle
        // in the order given and the last one counts.
        std::variant<StatusOptions, QString> options = statusOptions(arguments);
        if (const QString* problem = std::get_if<QString>(&options))
            return wrong(*problem);
        return command::Status{std::get<StatusOptions>(options)};
    }
    for (const QCommandLineOption& option : {json, watch, format}) {
        if (parser.isSet(option))
            return wrong(u"--%1 goes with --status or status"_s.arg(option.names().constFirst()));
    }
    if (verb == u"wait-online") {
        if (words.size() > 1)
            return wrong(u"unexpected argument '%1'"_s.arg(quotedWord(words[1])));
        if (parser.isSet(notify))
            return wrong(u"--notify goes with an action"_s);
        if (!parser.isSet(timeout))
            return command::WaitOnline{};
        bool isNumber = false;
        const double seconds = parser.value(timeout).toDouble(&isNumber);
        // A day is more than any script waits for a network; a larger number is a mistake.
        if (!isNumber || !(seconds >= 0) || seconds > 86'400)
            return wrong(u"--timeout takes a number of seconds from 0 to 86400"_s);
        // NaN fails the check above, since NaN >= 0 is false; 1.5 seconds becomes 1500 ms, and
        // fractions of a millisecond are dropped by the qint64 conversion.
        return command::WaitOnline{std::chrono::milliseconds(qint64(seconds * 1000))};
    }
    if (parser.isSet(timeout))
        return wrong(u"--timeout goes with wait-online"_s);
    if (verb == u"help")
        return words.size() == 1 ? Command(command::Help{}) : Command(wrong(u"unexpected argument '%1'"_s.arg(quotedWord(words[1]))));
    // No words means the tray, but a lone --notify has no action to notify about.
    if (words.isEmpty())
        return parser.isSet(notify) ? Command(wrong(u"--notify goes with an action"_s)) : Command(command::Tray{});
    // Parsed here only to report bad words early; kivobar-act receives the words themselves and
    // parses them again.
    const std::variant<ActionRequest, ActionWordsProblem> parsed = parseAction(words);
    if (const auto* problem = std::get_if<ActionWordsProblem>(&parsed))
        return wrong(problem->text);
    return command::Act{.words = words, .notify = parser.isSet(notify)};
}

std::variant<StatusOptions, QString> statusOptions(const QStringList& arguments)
{
    StatusOptions options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == u"--json") {
            options.format = StatusFormat::Json;
        } else if (argument == u"--watch") {
            options.watch = true;
        } else if (argument == u"--format" || argument.startsWith(u"--format="_s)) {
            // With `--format=json` the value starts after the nine characters of "--format="; with
            // `--format json` the next argument is taken and skipped, so "--format --watch" reads
            // --watch as the format and fails.
            const bool joined = argument != u"--format";
            if (!joined && i + 1 == arguments.size())
                return kNoFormat;
            const std::optional<StatusFormat> format = formatNamed(joined ? QStringView(argument).mid(9)
                                                                           : QStringView(arguments[++i]));
            if (!format)
                return kNoFormat;
            options.format = *format;
        }
    }
    // Checked after the loop, so the order of --watch and --format does not matter.
    if (options.watch && options.format == StatusFormat::Sessions)
        return u"--watch does not go with --format sessions"_s;
    return options;
}
