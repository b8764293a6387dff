// Moving downloads between histories: import of a local file into another
// history, and the push of downloads that waited on this PC while the shared
// history was away. Two SQLite files stand in for the two histories; a
// wrapper fails merges to play a server that goes away or whose reply is lost.
#include "history/history_location.h"
#include "history/history_path.h"
#include "history/history_replay.h"
#include "history/pending_downloads.h"
#include "platform/user_settings.h"
#include "tests/support/history_records.h"
#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace history;

namespace {

DownloadEntry Entry(std::int64_t time, int count) {
    DownloadEntry entry;
    entry.time = time;
    entry.port = "COM3";
    entry.device = "/dev/ttyUSB0";
    entry.position = count;
    entry.count = count;
    return entry;
}

// Forwards to a real store; the merge numbered failAt (1 = the first) throws,
// before the store sees it or, with afterCommit, once it went in (the reply
// to a commit that was lost).
class FailingStore : public RecordStore {
public:
    FailingStore(RecordStore& real, int failAt, bool afterCommit)
        : m_real(real), m_failAt(failAt), m_afterCommit(afterCommit) {}

    MergeOutcome mergeDownload(const DownloadEntry& d, std::span<const ArchiveRecord> r,
                               const std::function<void(int)>& p) override {
        const bool fail = ++m_merges == m_failAt;
        if (fail && !m_afterCommit)
            throw Error(Error::Kind::CannotOpen, "server closed the connection");
        MergeOutcome outcome = m_real.mergeDownload(d, r, p);
        if (fail)
            throw Error(Error::Kind::CannotOpen, "no reply to COMMIT");
        return outcome;
    }
    std::optional<LastDownload> lastDownload(const std::string& d) override {
        return m_real.lastDownload(d);
    }
    void forEachRecord(const Filter& f,
                       const std::function<bool(const StoredRecord&)>& v) override {
        m_real.forEachRecord(f, v);
    }
    std::optional<EmptyCellTable> latestEmptyCells() override { return m_real.latestEmptyCells(); }
    Stats stats() override { return m_real.stats(); }
    std::optional<std::int64_t> instrumentHolding(const ArchiveRecord& r) override {
        return m_real.instrumentHolding(r);
    }
    std::vector<InstrumentInfo> instruments() override { return m_real.instruments(); }
    void nameInstrument(std::int64_t id, const std::string& n) override {
        m_real.nameInstrument(id, n);
    }
    void joinInstruments(std::int64_t a, std::int64_t b) override { m_real.joinInstruments(a, b); }
    std::optional<DownloadEntry> download(std::int64_t id) override { return m_real.download(id); }
    void
    forEachDownload(const std::function<bool(std::int64_t, const DownloadEntry&)>& v) override {
        m_real.forEachDownload(v);
    }
    std::vector<ArchiveRecord> downloadRecords(std::int64_t id) override {
        return m_real.downloadRecords(id);
    }
    std::string describe() const override { return m_real.describe(); }

private:
    RecordStore& m_real;
    int m_failAt;
    bool m_afterCommit;
    int m_merges = 0;
};

std::string NameOf(RecordStore& store, const ArchiveRecord& record) {
    const auto id = store.instrumentHolding(record);
    for (const InstrumentInfo& info : store.instruments())
        if (id && info.id == *id)
            return info.name;
    return "(none)";
}

TEST(HistorySharing, ImportCopiesEveryDownloadOnceWithInstrumentNames) {
    const TempDir dir;
    auto from = openHistory(dir.File("pc.sqlite3"), OpenMode::ReadWrite);
    const MergeOutcome a = from->mergeDownload(Entry(1000, 100), Records(1, 100));
    from->mergeDownload(Entry(2000, 100), Records(51, 150));
    const MergeOutcome b = from->mergeDownload(Entry(3000, 51), Records(5000, 5050));
    from->nameInstrument(a.instrumentId, "SN-1");
    from->nameInstrument(b.instrumentId, "SN-2");

    // The shared history knows part of instrument A already, unnamed, and
    // another instrument took the name SN-2.
    auto into = openHistory(dir.File("shared.sqlite3"), OpenMode::ReadWrite);
    into->mergeDownload(Entry(500, 10), Records(1, 10));
    const MergeOutcome other = into->mergeDownload(Entry(600, 5), Records(9000, 9004));
    into->nameInstrument(other.instrumentId, "SN-2");

    int lastHandled = 0, lastTotal = 0;
    ReplayHooks hooks;
    hooks.progress = [&](int handled, int total) {
        EXPECT_EQ(handled, lastHandled + 1);
        lastHandled = handled;
        lastTotal = total;
    };
    const ReplayTally first = replayDownloads(*from, *into, hooks);
    EXPECT_EQ(first.downloads, 3);
    EXPECT_EQ(first.knownDownloads, 0);
    EXPECT_EQ(first.added, 150 - 10 + 51);
    EXPECT_EQ(first.known, 10 + 50);
    EXPECT_EQ(lastHandled, 3);
    EXPECT_EQ(lastTotal, 3);
    EXPECT_EQ(first.named, 1);
    EXPECT_EQ(first.namesTaken, std::vector<std::string>{"SN-2"});
    EXPECT_EQ(NameOf(*into, MakeRecord(1)), "SN-1");
    EXPECT_EQ(NameOf(*into, MakeRecord(5000)), "");
    EXPECT_EQ(into->stats().records, 10 + 5 + 140 + 51);
    EXPECT_EQ(into->stats().downloads, 5);
    // Each download went with the records it saw.
    std::vector<std::int64_t> ids;
    into->forEachDownload([&](std::int64_t id, const DownloadEntry&) {
        ids.push_back(id);
        return true;
    });
    ASSERT_EQ(ids.size(), 5u);
    EXPECT_EQ(into->downloadRecords(ids[3]).size(), 100u);

    // A second run adds nothing.
    const ReplayTally second = replayDownloads(*from, *into);
    EXPECT_EQ(second.downloads, 0);
    EXPECT_EQ(second.knownDownloads, 3);
    EXPECT_EQ(into->stats().records, 10 + 5 + 140 + 51);
    EXPECT_EQ(into->stats().downloads, 5);
}

class WaitingDownloads : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_DATA_HOME", m_dir.Path().c_str(), 1);
        m_local = localHistoryPath();
        ASSERT_EQ(ensureParentFolder(m_local), 0);
        m_shared = openHistory(m_dir.File("shared.sqlite3"), OpenMode::ReadWrite);
    }
    void TearDown() override { unsetenv("XDG_DATA_HOME"); }

    std::int64_t SharedDownloads() { return m_shared->stats().downloads; }

    TempDir m_dir;
    std::string m_local;
    std::unique_ptr<RecordStore> m_shared;
};

TEST_F(WaitingDownloads, GoOnceAndAreUnmarkedOnlyWhenTheSharedHistoryHoldsThem) {
    // One download merged here as usual, two kept for the shared history.
    openHistory(m_local, OpenMode::ReadWrite)->mergeDownload(Entry(100, 20), Records(1, 20));
    keepWaiting(m_local, Entry(200, 40), Records(1, 40));
    keepWaiting(m_local, Entry(300, 30), Records(41, 70));
    EXPECT_EQ(pendingCount(m_local), 2);
    EXPECT_EQ(openHistory(m_local, OpenMode::ReadOnly)->stats().records, 70);

    // The server goes away at the second: the first is unmarked, the second waits.
    FailingStore away(*m_shared, 2, false);
    EXPECT_THROW(pushWaiting(m_local, away), Error);
    EXPECT_EQ(pendingCount(m_local), 1);
    EXPECT_EQ(SharedDownloads(), 1);

    // The reply to its commit is lost: it went in, but still waits here.
    FailingStore lostReply(*m_shared, 1, true);
    EXPECT_THROW(pushWaiting(m_local, lostReply), Error);
    EXPECT_EQ(pendingCount(m_local), 1);
    EXPECT_EQ(SharedDownloads(), 2);

    // Sent again, it is known there and logged once; the usual one never goes.
    const ReplayTally tally = pushWaiting(m_local, *m_shared);
    EXPECT_EQ(tally.downloads, 0);
    EXPECT_EQ(tally.knownDownloads, 1);
    EXPECT_EQ(pendingCount(m_local), 0);
    EXPECT_EQ(SharedDownloads(), 2);
    EXPECT_EQ(m_shared->stats().records, 70);
    EXPECT_EQ(pushWaiting(m_local, *m_shared).knownDownloads, 0);
}

TEST(HistoryLocation, OptionThenEnvironmentThenSettingsThenThisPCsFile) {
    const TempDir dir;
    setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
    setenv("XDG_DATA_HOME", dir.Path().c_str(), 1);
    unsetenv("TARVEX_DATABASE");
    EXPECT_EQ(chooseHistory("").location, dir.Path() + "/tarvex/history.sqlite3");
    ASSERT_EQ(SaveUserSetting(DATABASE_SETTING, "service=lab"), 1);
    EXPECT_EQ(chooseHistory("").location, "service=lab");
    EXPECT_EQ(chooseHistory("").source, LocationSource::Settings);
    setenv("TARVEX_DATABASE", "/data/h.sqlite3", 1);
    EXPECT_EQ(chooseHistory("").location, "/data/h.sqlite3");
    EXPECT_EQ(chooseHistory("postgresql://db/lab").location, "postgresql://db/lab");
    unsetenv("TARVEX_DATABASE");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
    // A password is never shown back.
    EXPECT_EQ(shownLocation("postgresql://lab:s3cret@db.lab/oil"),
              "postgresql://lab:***@db.lab/oil");
    EXPECT_EQ(shownLocation("host=db password=s3cret dbname=oil"),
              "host=db password=*** dbname=oil");
    EXPECT_EQ(shownLocation("postgresql://db/oil?password=s3cret&sslmode=verify-full"),
              "postgresql://db/oil?password=***&sslmode=verify-full");
}

} // namespace
