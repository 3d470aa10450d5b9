#include "cli/session_lines.h"
#include "view/session_id.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(SessionLines, GiveEachWaitingSessionsIdWithItsOwnDescription)
{
    TrayState tray;
    EXPECT_EQ(sessionLines(tray), QByteArray());

    tray.needsYou = {{.agent = u"coder"_s, .where = u"repo-a"_s, .detail = u"approve?"_s, .run = u"r-1"_s},
                     {.agent = u"writer"_s, .where = u"docs"_s},
                     {.agent = u"writer"_s, .where = u"docs"_s, .detail = u""_s},
                     {.agent = u"writer"_s, .where = u"docs"_s}};
    const std::vector<QString> ids = sessionIds(tray.needsYou);
    EXPECT_EQ(sessionLines(tray), (ids[0] + u"\tcoder \u00b7 repo-a approve?\n"_s + ids[1] + u"\twriter \u00b7 docs\n"_s
                                   + ids[2] + u"\twriter \u00b7 docs\n"_s + ids[3] + u"\twriter \u00b7 docs\n"_s)
                                      .toUtf8());
}

// A line is an id, one tab and a description: nothing from the record can add a field, a line or an escape
// that a terminal would act on.
TEST(SessionLines, WriteNoTabLineFeedOrControlOfTheRecord)
{
    TrayState tray;
    tray.needsYou = {
        {.agent = u"co\tder"_s, .where = u"\x1b]0;pwned\x07repo\n"_s, .detail = u"a\u202eb \u00e9 \\ :"_s}};
    EXPECT_EQ(sessionLines(tray),
              (sessionIds(tray.needsYou)[0] + u'\t' + uR"(co\tder · \u{1B}]0;pwned\u{7}repo\n a\u{202E}b é \ :)"_s + u'\n')
                  .toUtf8());
}
