/*
 * Tests how action requests are named, parsed from command-line words and matched against the
 * current menu rows. Action names must round-trip exactly, session places are read as 1-based
 * decimal numbers, and every malformed input becomes a problem with a kind and a message. A parsed
 * request becomes an intent only when its place or id matches a waiting session, with a refusal
 * text otherwise.
 */
#include "menu_rows.h"
#include "qt_printers.h"
#include "view/action_request.h"
#include "view/menu_content.h"
#include "view/session_id.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using Action = ActionRequest::Action;

// A session of 0 is the value for actions that take no place.
ActionRequest asked(Action action, qint64 session = 0)
{
    return {.action = action, .session = session};
}

}  // namespace

TEST(ActionRequest, NamesEachActionAsTheCommandLineSpellsIt)
{
    // Each name must parse and then print back as the same text.
    for (const QString& name : {u"pause"_s, u"resume"_s, u"set-up"_s, u"update"_s, u"toggle"_s, u"dashboard"_s, u"log"_s,
                                u"open-session"_s, u"status"_s, u"quit"_s}) {
        const std::optional<Action> action = actionNamed(name);
        ASSERT_TRUE(action) << name.toStdString();
        EXPECT_EQ(actionName(*action), name);
    }
    // Matching is exact: no case folding, no trimming and no dropped hyphen.
    for (const QString& name : {u"Pause"_s, u"setup"_s, u""_s, u"pause "_s})
        EXPECT_FALSE(actionNamed(name)) << name.toStdString();
}

TEST(ActionRequest, ReadsAPlaceInTheListAsAPersonWritesIt)
{
    // A nullopt expectation means the text must be refused as a place.
    struct Case { QString text; std::optional<qint64> expected; };
    // Accepted places are plain ASCII digits above zero, leading zeros allowed ("007" is 7); a
    // sign, a blank, a fraction, empty text and a value past qint64's range of about 9.2e18 are
    // refused.
    const Case cases[] = {
        {u"1"_s, 1}, {u"12"_s, 12}, {u"007"_s, 7}, {u"0"_s, std::nullopt}, {u"-1"_s, std::nullopt},
        {u"+1"_s, std::nullopt}, {u" 1"_s, std::nullopt}, {u"1.0"_s, std::nullopt}, {u""_s, std::nullopt},
        {u"\u0661"_s, std::nullopt},  // an Arabic-Indic one is a digit to Qt, not to a script
        {u"99999999999999999999"_s, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sessionPlace(c.text), c.expected) << c.text.toStdString();
}

TEST(ActionRequest, ReadsActionWordsOneWayForEveryCaller)
{
    using Kind = ActionWordsProblem::Kind;
    struct Case { QStringList words; std::variant<ActionRequest, ActionWordsProblem> expected; };
    // A one-million-character word checks that quoting trims to 60 characters followed by an
    // ellipsis.
    const QString huge(1'000'000, u'x');
    // Either a request or a problem is expected, never both, as the variant holds one.
    const Case cases[] = {
        {{u"pause"_s}, asked(Action::Pause)},
        {{u"status"_s}, asked(Action::Status)},
        {{u"open-session"_s, u"2"_s}, asked(Action::OpenSession, 2)},
        {{u"open-session"_s, u"007"_s}, asked(Action::OpenSession, 7)},
        {{u"open-session"_s, u"s-0123456789ab"_s}, ActionRequest{.action = Action::OpenSession, .sessionId = u"s-0123456789ab"_s}},
        {{}, ActionWordsProblem{Kind::UnknownAction, u"unknown action ''"_s}},
        {{u"frob"_s}, ActionWordsProblem{Kind::UnknownAction, u"unknown action 'frob'"_s}},
        {{u"pause"_s, u"now"_s}, ActionWordsProblem{Kind::WrongArguments, u"unexpected argument 'now'"_s}},
        {{u"open-session"_s},
         ActionWordsProblem{Kind::WrongArguments,
                            u"open-session needs the session's place in the \"Needs you\" list (1 for the first) or its id"_s}},
        {{u"open-session"_s, u"0"_s},
         ActionWordsProblem{Kind::WrongArguments, u"'0' is neither a place in the \"Needs you\" list (1 is the first session) nor a session's id"_s}},
        {{u"open-session"_s, u"1"_s, u"2"_s}, ActionWordsProblem{Kind::WrongArguments, u"unexpected argument '2'"_s}},
        // A word from outside is quoted short and harmless, whatever its size or its characters.
        {{huge}, ActionWordsProblem{Kind::UnknownAction, u"unknown action '"_s + QString(60, u'x') + u"\u2026'"_s}},
        {{u"a\nb"_s}, ActionWordsProblem{Kind::UnknownAction, u"unknown action 'a\ufffdb'"_s}},
    };
    // The stream label keeps at most 40 characters, so a huge case prints a short message.
    for (const Case& c : cases)
        EXPECT_EQ(parseAction(c.words), c.expected) << c.words.join(u' ').left(40).toStdString();
}

TEST(ActionRequest, NamesTheSessionAtAPlaceInTheMenu)
{
    // Two waiting sessions, so the valid places are 1 and 2.
    const std::vector<MenuRow> online = MenuContent::rows(waitingState(2));
    // Place 2 maps to needsYou[1], as places count from 1.
    EXPECT_EQ(requestedIntent(asked(Action::OpenSession, 2), online), Intent(intent::OpenSession{waitingState(2).needsYou[1]}));
    EXPECT_EQ(requestedIntent(asked(Action::OpenSession, 3), online), std::nullopt);
    // Actions without a session give their intent even when the menu does not offer them now.
    EXPECT_EQ(requestedIntent(asked(Action::Pause), MenuContent::rows(waitingState(0, Reach::stopped()))),
              Intent(intent::Pause{})) << "the intent, whether or not the menu offers it now";
    // The refusal repeats the request's words and says how many sessions wait.
    EXPECT_EQ(unmatchedRefusal(asked(Action::OpenSession, 5), online), u"open-session 5 does not apply now: 2 sessions need you"_s);
    EXPECT_EQ(requestWords(asked(Action::OpenSession, 5)), u"open-session 5"_s);

    const TrayState waiting = waitingState(2);
    // The second session's id opens the same session as place 2.
    const QString second = sessionIds(waiting.needsYou)[1];
    const ActionRequest byId{.action = Action::OpenSession, .sessionId = second};
    EXPECT_EQ(requestedIntent(byId, online), Intent(intent::OpenSession{waiting.needsYou[1]}));
    // An id that names no waiting session yields no intent and its own refusal text.
    const ActionRequest gone{.action = Action::OpenSession, .sessionId = u"s-000000000000"_s};
    EXPECT_EQ(requestedIntent(gone, online), std::nullopt);
    EXPECT_EQ(unmatchedRefusal(gone, online), u"open-session s-000000000000 does not apply now: no waiting session has that id"_s);
}
