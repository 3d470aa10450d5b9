/*
 * Tests ActionLedger, which keeps two things for each agent home in a shared folder: a run claim
 * that claimRun hands out as a RunClaim and that lasts until the claim is destroyed, and the times
 * windows were last admitted by admitWindow. The second argument of admitWindow decides whether an
 * admitted opening is noted or only asked about. Ledgers made one after another on the same folder
 * stand for separate processes. The clock is the fixture's m_now, which tests move by hand.
 */
#include "state/action_ledger.h"

#include "test_files.h"

#include <QDir>

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const WindowKey kLog{WindowKind::Log, {}};
const WindowKey kDashboard{WindowKind::Dashboard, {}};
const WindowKey kSession1{WindowKind::Session, u"s-000000000001"_s};
const WindowKey kSession2{WindowKind::Session, u"s-000000000002"_s};

// Two ledgers on one folder stand for two processes: each opens the files anew, as another process would.
class ActionLedgerTest : public testing::Test {
protected:
    std::optional<ScriptDirectory> folder() const { return ScriptDirectory::open(m_folder.path(), true); }
    ActionLedger ledger(const QString& home = u"/home/someone/.kivo"_s)
    {
        // Each call opens the folder and makes a ledger afresh, all reading the one clock.
        return ActionLedger(folder(), home, [this] { return m_now; });
    }

    QTemporaryDir m_folder;
    std::chrono::milliseconds m_now{10'000'000};
};

}  // namespace

TEST_F(ActionLedgerTest, OneRunPerHomeUntilItsClaimEnds)
{
    ActionLedger first = ledger();
    ActionLedger second = ledger();
    std::optional<RunClaim> claim = first.claimRun();
    ASSERT_TRUE(claim);
    EXPECT_FALSE(second.claimRun());
    // A ledger that already holds the claim cannot claim the run again either.
    EXPECT_FALSE(first.claimRun()) << "not twice in one process either";
    EXPECT_TRUE(ledger(u"/another/home"_s).claimRun()) << "another home runs on its own";
    claim.reset();
    EXPECT_TRUE(second.claimRun());
}

TEST_F(ActionLedgerTest, AdmitsEachWindowOncePerIntervalAcrossProcesses)
{
    ActionLedger first = ledger();
    ActionLedger second = ledger();
    // Asking without noting leaves nothing behind, so the first ledger's noted opening right after
    // is still admitted.
    EXPECT_TRUE(second.admitWindow(kLog, false)) << "asking notes nothing";
    EXPECT_TRUE(first.admitWindow(kLog, true));
    EXPECT_FALSE(second.admitWindow(kLog, true));
    EXPECT_TRUE(second.admitWindow(kSession1, true)) << "each window on its own";
    EXPECT_TRUE(first.admitWindow(kSession2, true)) << "another session is another window";
    EXPECT_FALSE(first.admitWindow(kSession1, false));

    // One millisecond short of the interval still keeps a window away; at exactly the interval it
    // is admitted again.
    m_now += ActionLedger::kWindowInterval - 1ms;
    EXPECT_FALSE(first.admitWindow(kLog, true));
    EXPECT_FALSE(second.admitWindow(kSession2, true));
    m_now += 1ms;
    EXPECT_TRUE(second.admitWindow(kLog, true));
    EXPECT_TRUE(first.admitWindow(kSession2, true));

    // A time after now was noted before the machine last started: it keeps nothing away.
    m_now = 5s;
    EXPECT_TRUE(first.admitWindow(kSession1, true));
}

TEST_F(ActionLedgerTest, KeepsOnlyTheWindowsOfTheLastMoment)
{
    ActionLedger first = ledger();
    // A new session every 2 ms for 1000 rounds spans 2 s; a file of at most 500 lines holds just
    // the last second's worth.
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(first.admitWindow({WindowKind::Session, u"s-%1"_s.arg(i, 12, 10, QChar(u'0'))}, true));
        m_now += 2ms;
    }
    const QString name = m_folder.path() + u'/' + QDir(m_folder.path()).entryList({u"*.windows"_s}).value(0);
    EXPECT_LE(readWholeFile(name).count('\n'), 500) << "what left the interval is forgotten";
}

TEST_F(ActionLedgerTest, ReadsAFileItDidNotWriteAsNothingNoted)
{
    ActionLedger first = ledger();
    ASSERT_TRUE(first.admitWindow(kDashboard, true));
    const QString name = m_folder.path() + u'/' + QDir(m_folder.path()).entryList({u"*.windows"_s}).value(0);
    // Malformed lines, non-text bytes, an empty file and a 1 MiB file: each is read as nothing
    // noted, so the first noted call is admitted and the asking call after it is not.
    for (const QByteArray& junk : {QByteArray("2 999999999999999999999\n9 1\n\n1 10000000 s-\x1b[2J\n"),
                                   QByteArray(4096, '\xff'), QByteArray(), QByteArray(1 << 20, '1')}) {
        writeFile(name, junk, 0600);
        EXPECT_TRUE(ledger().admitWindow(kDashboard, true)) << junk.left(20).toStdString();
        EXPECT_FALSE(ledger().admitWindow(kDashboard, false));
    }
}

TEST_F(ActionLedgerTest, WithoutAFolderOnlyThisProcessCounts)
{
    // Without a folder the claim and the window times live only in this ledger, so a ledger on a
    // folder sees none of them.
    ActionLedger alone(std::nullopt, u"/home/someone/.kivo"_s, [this] { return m_now; });
    EXPECT_TRUE(alone.admitWindow(kDashboard, true));
    EXPECT_FALSE(alone.admitWindow(kDashboard, true));
    EXPECT_TRUE(alone.admitWindow(kSession1, true));
    EXPECT_TRUE(alone.claimRun());
    EXPECT_TRUE(ledger().admitWindow(kDashboard, true)) << "nothing of it reached a folder";
}
