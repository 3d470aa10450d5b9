/*
 * Tests that the renderer maps menu rows onto a QMenu's actions, one action per row and in row
 * order, hidden rows included but invisible. Re-rendering must keep the action of each row that
 * stays, change only properties that differ, add or remove actions where rows appear or go, and
 * pass on the intent of the row as last rendered. The fixture counts QAction::changed per action
 * to prove that untouched rows raise no signal.
 */
#include "menu_rows.h"
#include "xembed/menu_renderer.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

#include <map>

using namespace Qt::StringLiterals;

namespace {

// A small menu of every kind: text, a hidden text, a divider, buttons (one hidden), a toggle and the quit row.
std::vector<MenuRow> baseRows()
{
    // A hidden text row still gets an action, which keeps the later indices fixed.
    MenuRow busy = textRow(u"busy"_s, QString());
    busy.shown = false;
    MenuRow resume = buttonRow(u"resume"_s, u"Resume Kivo"_s);
    resume.shown = false;
    MenuRow quit = buttonRow(u"quit"_s, u"Quit Kivo Bar"_s);
    quit.shortcut = u"Ctrl+Q"_s;
    // Actions 0 to 8 follow this order: headline, busy, divider, resume, pause, log, at-login,
    // divider, quit; tests address them by these indices.
    return {textRow(u"headline"_s, u"Kivo is connecting\u2026"_s), busy, dividerRow(u"actions-divider"_s),
            resume, buttonRow(u"pause"_s, u"Pause Kivo"_s), buttonRow(u"log"_s, u"Show the log"_s),
            toggleRow(u"at-login"_s, u"Open at login"_s, false), dividerRow(u"quit-divider"_s), quit};
}

// Puts a divider, a header and one button per session at index 2, so two sessions add actions 2 to
// 5 and push the rest down by four.
std::vector<MenuRow> withWaiting(std::vector<MenuRow> rows, const QStringList& sessions)
{
    std::vector<MenuRow> waiting = {dividerRow(u"needs-divider"_s), textRow(u"needs-header"_s, u"Needs you"_s)};
    for (const QString& session : sessions)
        waiting.push_back(buttonRow(u"needs:"_s + session, session));
    rows.insert(rows.begin() + 2, waiting.begin(), waiting.end());
    return rows;
}

class MenuRendererTest : public testing::Test {
protected:
    // Counts the `changed` signals of every action in the menu from now on.
    void countChanges()
    {
        // Only actions that exist now are watched; actions added later are not counted.
        m_changes.clear();
        for (QAction* action : m_menu.actions()) {
            m_changes[action] = 0;
            // The action is the connection's context, so the counter goes away with the action.
            QObject::connect(action, &QAction::changed, action, [this, action] { ++m_changes[action]; });
        }
    }

    // Passing nullptr excludes nothing and gives the total of all changes.
    int changesOutside(const QAction* expected) const
    {
        int changes = 0;
        for (const auto& [action, count] : m_changes)
            changes += action == expected ? 0 : count;
        return changes;
    }

    // The visible text of every action, "---" for a separator, hidden ones left out.
    QStringList shown() const
    {
        QStringList lines;
        for (const QAction* action : m_menu.actions()) {
            // Hidden actions are skipped, so the list shows what a user would see.
            if (action->isVisible())
                // The label as written: the renderer doubles each "&" for Qt's mnemonics. Not iconText(), which
                // also drops a trailing ellipsis since Qt 6.11.
                lines << (action->isSeparator() ? u"---"_s : action->text().replace(u"&&"_s, u"&"_s));
        }
        return lines;
    }

    // QList::value returns nullptr for an index past the end instead of failing.
    QAction* action(int index) const { return m_menu.actions().value(index); }

    QMenu m_menu;
    std::vector<Intent> m_picked;
    // Every picked intent is recorded in order, for later comparison.
    MenuRenderer m_renderer{m_menu, [this](const Intent& action) { m_picked.push_back(action); }};
    std::map<const QAction*, int> m_changes;
};

}  // namespace

TEST_F(MenuRendererTest, ShowsEachKindOfRow)
{
    std::vector<MenuRow> rows = baseRows();
    rowWithId(rows, u"at-login"_s).checked = true;
    m_renderer.render(rows);

    // All nine rows have actions, the hidden busy and resume rows included.
    ASSERT_EQ(m_menu.actions().size(), 9);
    EXPECT_EQ(shown(), (QStringList{u"Kivo is connecting\u2026"_s, u"---"_s, u"Pause Kivo"_s, u"Show the log"_s,
                                    u"Open at login"_s, u"---"_s, u"Quit Kivo Bar"_s}));
    EXPECT_FALSE(action(0)->isEnabled()) << "text rows cannot be picked";
    EXPECT_FALSE(action(1)->isVisible());
    EXPECT_TRUE(action(2)->isSeparator());
    EXPECT_FALSE(action(3)->isVisible());
    EXPECT_TRUE(action(4)->isEnabled());
    EXPECT_FALSE(action(4)->isCheckable());
    EXPECT_TRUE(action(6)->isCheckable());
    EXPECT_TRUE(action(6)->isChecked());
    EXPECT_EQ(action(8)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
}

TEST_F(MenuRendererTest, LeavesRowsThatLookTheSameUntouched)
{
    m_renderer.render(baseRows());
    const QList<QAction*> before = m_menu.actions();
    countChanges();

    std::vector<MenuRow> again = baseRows();
    // Only the intent differs, and it has no visible part, so no action may change.
    rowWithId(again, u"pause"_s).intent = intent::Quit{};  // what it does is not how it looks
    m_renderer.render(again);

    // The same action objects in the same order show that none were recreated.
    EXPECT_EQ(m_menu.actions(), before);
    EXPECT_EQ(changesOutside(nullptr), 0);
}

TEST_F(MenuRendererTest, ChangesOnlyTheActionWhoseRowChanged)
{
    struct Case {
        const char* what;
        QString id;
        std::function<void(MenuRow&)> change;
        std::function<bool(const QAction&)> applied;
    };
    const Case cases[] = {
        {"text", u"headline"_s, [](MenuRow& r) { r.label = u"Kivo is paused: this computer is unreachable"_s; },
         [](const QAction& a) { return a.text() == u"Kivo is paused: this computer is unreachable"_s; }},
        {"shown", u"busy"_s, [](MenuRow& r) { r.shown = true; r.label = u"Stopping\u2026"_s; },
         [](const QAction& a) { return a.isVisible() && a.text() == u"Stopping\u2026"_s; }},
        {"hidden", u"pause"_s, [](MenuRow& r) { r.shown = false; }, [](const QAction& a) { return !a.isVisible(); }},
        {"shown disabled", u"resume"_s, [](MenuRow& r) { r.shown = true; r.enabled = false; },
         [](const QAction& a) { return a.isVisible() && !a.isEnabled(); }},
        {"disabled", u"log"_s, [](MenuRow& r) { r.enabled = false; }, [](const QAction& a) { return !a.isEnabled(); }},
        {"checked", u"at-login"_s, [](MenuRow& r) { r.checked = true; }, [](const QAction& a) { return a.isChecked(); }},
        {"shortcut", u"quit"_s, [](MenuRow& r) { r.shortcut.clear(); },
         [](const QAction& a) { return a.shortcut().isEmpty(); }},
    };
    // Each case gets a new menu and renderer, so changes from an earlier case cannot carry over.
    for (const Case& c : cases) {
        QMenu menu;
        MenuRenderer renderer(menu, {});
        renderer.render(baseRows());
        const QList<QAction*> before = menu.actions();
        std::map<const QAction*, int> changes;
        // std::map::operator[] adds an entry only when a signal fires, so changes.size() counts
        // the actions that changed.
        for (QAction* a : before)
            QObject::connect(a, &QAction::changed, a, [&changes, a] { ++changes[a]; });

        std::vector<MenuRow> rows = baseRows();
        // With one action per row, the row's index is also its action's index.
        const auto index = std::find_if(rows.begin(), rows.end(), [&c](const MenuRow& r) { return r.id == c.id; })
            - rows.begin();
        c.change(rows[size_t(index)]);
        renderer.render(rows);

        EXPECT_EQ(menu.actions(), before) << c.what;
        EXPECT_TRUE(c.applied(*menu.actions().at(index))) << c.what;
        EXPECT_GE(changes[before.at(index)], 1) << c.what;
        // Exactly one entry means no other action emitted changed.
        EXPECT_EQ(changes.size(), 1u) << c.what << ": other actions changed too";
    }
}

TEST_F(MenuRendererTest, InsertsAndRemovesWaitingSessionsInPlace)
{
    m_renderer.render(baseRows());
    const QList<QAction*> base = m_menu.actions();
    countChanges();

    m_renderer.render(withWaiting(baseRows(), {u"coder \u00b7 repo-a"_s, u"writer \u00b7 docs"_s}));
    EXPECT_EQ(shown(), (QStringList{u"Kivo is connecting\u2026"_s, u"---"_s, u"Needs you"_s, u"coder \u00b7 repo-a"_s,
                                    u"writer \u00b7 docs"_s, u"---"_s, u"Pause Kivo"_s, u"Show the log"_s,
                                    u"Open at login"_s, u"---"_s, u"Quit Kivo Bar"_s}));
    QList<QAction*> kept = m_menu.actions();
    // Dropping the four new actions at 2..5 must leave the original actions in their order.
    kept.remove(2, 4);
    EXPECT_EQ(kept, base) << "the other rows keep their actions and places";
    QAction* writer = action(5);
    ASSERT_EQ(writer->text(), u"writer \u00b7 docs"_s);

    // One session ends, a new one comes first.
    m_renderer.render(withWaiting(baseRows(), {u"tester \u00b7 ci"_s, u"writer \u00b7 docs"_s}));
    EXPECT_EQ(shown(), (QStringList{u"Kivo is connecting\u2026"_s, u"---"_s, u"Needs you"_s, u"tester \u00b7 ci"_s,
                                    u"writer \u00b7 docs"_s, u"---"_s, u"Pause Kivo"_s, u"Show the log"_s,
                                    u"Open at login"_s, u"---"_s, u"Quit Kivo Bar"_s}));
    // The writer row keeps its action because its row stayed, even though the row before it
    // changed.
    EXPECT_EQ(action(5), writer);

    m_renderer.render(baseRows());
    EXPECT_EQ(m_menu.actions(), base);
    // Only base actions are counted, and the insertions and removals left them unchanged.
    EXPECT_EQ(changesOutside(nullptr), 0) << "rows that stayed were not touched";
}

TEST_F(MenuRendererTest, PickingHandsOnWhatTheRowShownLastDoes)
{
    std::vector<MenuRow> rows = baseRows();
    const NeedsYou first{.agent = u"coder"_s, .where = u"repo"_s, .run = u"r-1"_s};
    NeedsYou second = first;
    second.run = u"r-2"_s;
    rowWithId(rows, u"pause"_s).intent = intent::OpenSession{first};
    m_renderer.render(rows);
    // Kept across the next render, which only changes the intent, so the same action remains.
    QAction* pause = action(4);

    rowWithId(rows, u"pause"_s).intent = intent::OpenSession{second};
    m_renderer.render(rows);
    // The trigger must send the intent from the latest render, not the one this action was made
    // with.
    pause->trigger();
    action(0)->trigger();  // a text row does nothing

    // The text row's trigger adds nothing, leaving the second session's intent as the only pick.
    EXPECT_EQ(m_picked, std::vector<Intent>{intent::OpenSession{second}});
}

TEST_F(MenuRendererTest, PutsTheCheckMarkBackWhenTheModelRefusedAPick)
{
    // The login item refuses: the model stays off.
    std::vector<MenuRow> rows = baseRows();
    m_renderer.render(rows);
    QAction* toggleAction = action(6);

    toggleAction->trigger();
    // Qt flips the check itself, so the action no longer matches the row.
    ASSERT_TRUE(toggleAction->isChecked()) << "Qt flips a checkable action by itself";
    // Rendering unchanged rows must still compare against the action's actual state and undo the
    // flip.
    m_renderer.render(rows);  // the same rows: the toggle is still off

    EXPECT_FALSE(toggleAction->isChecked());
}

TEST(MenuRendererLabels, ShowAmpersandsAndUnderscoresAsWritten)
{
    QMenu menu;
    MenuRenderer renderer(menu, {});
    renderer.render({textRow(u"headline"_s, u"via R&D, &&x_1"_s)});
    // Each "&" is doubled so Qt shows it literally instead of taking it as a mnemonic; underscores
    // stay as they are.
    EXPECT_EQ(menu.actions().at(0)->text(), u"via R&&D, &&&&x_1"_s);
    EXPECT_EQ(menu.actions().at(0)->iconText(), u"via R&D, &&x_1"_s) << "Qt's own reading of the text";
}
