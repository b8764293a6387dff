// The shared history on a server, beyond what every store does: PCs merging
// at once, a merge tried again, a connection cut mid-merge, and servers and
// locations it cannot use.
#include "history/download_token.h"
#include "history/pg_connection.h"
#include "history/pg_schema.h"
#include "history/record_store.h"
#include "history/server_location.h"
#include "tests/support/history_records.h"
#include "tests/support/test_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace history;

namespace {

DownloadEntry Entry(std::int64_t time, int count) {
    return DownloadEntry{
        .time = time, .port = "COM3", .device = "/dev/ttyUSB0", .position = count, .count = count};
}

Error::Kind KindOpening(const std::string& location, OpenMode mode = OpenMode::ReadWrite) {
    try {
        openHistory(location, mode);
    } catch (const Error& error) {
        return error.kind();
    }
    return Error::Kind::Other;
}

TEST(ServerHistory, LocationsTellServerFromFile) {
    for (const char* server : {"postgresql://db.lab/tarvex", "postgres://db", "service=lab",
                               "host=db dbname=tarvex", "  dbname = tarvex"})
        EXPECT_TRUE(isServerHistory(server)) << server;
    for (const char* file : {"/home/u/history.sqlite3", "history.sqlite3", "host.sqlite3",
                             "./service=x", "C:\\Tarvex\\h.sqlite3", ""})
        EXPECT_FALSE(isServerHistory(file)) << file;
}

// A merge whose commit reply was lost, or a history imported twice, is
// tried again with the same download: logged once, nothing added twice.
TEST(ServerHistory, DownloadMergedAgainIsLoggedOnce) {
    REQUIRE_TEST_SERVER();
    const ServerDatabase db;
    auto store = openHistory(db.location(), OpenMode::ReadWrite);
    const MergeOutcome first = store->mergeDownload(Entry(1700000000, 100), Records(1, 100));
    auto again = openHistory(db.location(), OpenMode::ReadWrite);
    const MergeOutcome second = again->mergeDownload(Entry(1700000000, 100), Records(1, 100));
    EXPECT_EQ(second.downloadId, first.downloadId);
    EXPECT_EQ(second.added, 100);
    EXPECT_EQ(second.instrumentId, first.instrumentId);
    EXPECT_FALSE(second.newInstrument);
    EXPECT_EQ(store->stats().downloads, 1);
    EXPECT_EQ(store->stats().records, 100);
    EXPECT_EQ(store->downloadRecords(first.downloadId).size(), 100u);
    EXPECT_EQ(store->instruments().size(), 1u);
}

// PCs merging overlapping downloads at the same moment, each on its own
// connection: no deadlock or conflict reaches them, every record is kept once
// and every download logged.
TEST(ServerHistory, OverlappingMergesAtOnce) {
    REQUIRE_TEST_SERVER();
    const ServerDatabase db;
    constexpr int PCS = 4, ROUNDS = 5;
    std::vector<std::string> failures(PCS);
    std::vector<std::thread> pcs;
    for (int pc = 0; pc < PCS; ++pc) {
        pcs.emplace_back([&, pc] {
            try {
                auto store = openHistory(db.location(), OpenMode::ReadWrite);
                for (int round = 0; round < ROUNDS; ++round) {
                    // The same 2000 records shifted a little, half of them backwards.
                    auto records = Records(round * 100 + pc * 10, round * 100 + pc * 10 + 1999);
                    if (pc % 2 == 1)
                        std::reverse(records.begin(), records.end());
                    store->mergeDownload(Entry(1700000000 + pc * 1000 + round, 2000), records);
                }
            } catch (const std::exception& error) {
                failures[pc] = error.what();
            }
        });
    }
    for (std::thread& pc : pcs)
        pc.join();
    for (const std::string& failure : failures)
        EXPECT_EQ(failure, "");
    auto store = openHistory(db.location(), OpenMode::ReadOnly);
    const int last = (ROUNDS - 1) * 100 + (PCS - 1) * 10 + 1999;
    EXPECT_EQ(store->stats().records, last + 1);
    EXPECT_EQ(store->stats().downloads, PCS * ROUNDS);
    std::int64_t seen = 0;
    store->forEachDownload([&](std::int64_t id, const DownloadEntry&) {
        seen += static_cast<std::int64_t>(store->downloadRecords(id).size());
        return true;
    });
    EXPECT_EQ(seen, PCS * ROUNDS * 2000);
}

// The connection to the server cut while the merge waits inside its
// transaction: the merge fails as the server being away, and nothing of the
// download is left; merged again later, all of it goes in.
TEST(ServerHistory, ConnectionCutMidMergeLeavesNothingHalfWritten) {
    REQUIRE_TEST_SERVER();
    const ServerDatabase db;
    openHistory(db.location(), OpenMode::ReadWrite)
        ->mergeDownload(Entry(1700000000, 10), Records(1, 10));
    auto admin = db.connect();
    admin->exec("BEGIN");
    admin->exec("LOCK TABLE tarvex.sightings IN ACCESS EXCLUSIVE MODE");
    std::optional<Error::Kind> failure;
    std::thread pc([&] {
        try {
            openHistory(db.location(), OpenMode::ReadWrite)
                ->mergeDownload(Entry(1700000100, 2000), Records(1, 2000));
        } catch (const Error& error) {
            failure = error.kind();
        }
    });
    // Records and the log entry are written; the sightings wait for the lock.
    // (Watched from outside the locking transaction, whose view of the
    // activity would stay as it was at its first look.)
    auto watcher = db.connect();
    const std::string waiting =
        "SELECT pid FROM pg_stat_activity WHERE datname = current_database() "
        "AND wait_event_type = 'Lock'";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (watcher->exec(waiting).rows() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    watcher->exec("SELECT pg_terminate_backend(pid) FROM (" + waiting + ") AS w");
    pc.join();
    admin->exec("ROLLBACK");
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, Error::Kind::Unreachable);
    auto store = openHistory(db.location(), OpenMode::ReadWrite);
    EXPECT_EQ(store->stats().records, 10);
    EXPECT_EQ(store->stats().downloads, 1);
    EXPECT_EQ(store->mergeDownload(Entry(1700000100, 2000), Records(1, 2000)).added, 1990);
}

// Listens on a loopback port and never answers (the kernel accepts for it).
class SilentServer {
public:
    SilentServer() {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        bind(m_socket, reinterpret_cast<sockaddr*>(&address), size);
        listen(m_socket, 8);
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
    }
    ~SilentServer() { close(m_socket); }
    int port() const { return m_port; }

private:
    int m_socket = -1;
    int m_port = 0;
};

// Servers and locations the history cannot use: each told apart, within
// seconds, for the caller to keep the download (away) or say what to fix.
TEST(ServerHistory, UnusableServersAreToldApart) {
    REQUIRE_TEST_SERVER();
    const ServerDatabase bare(false);
    EXPECT_EQ(KindOpening(bare.location()), Error::Kind::NotSetUp);
    EXPECT_EQ(KindOpening(bare.location(), OpenMode::ReadOnly), Error::Kind::NotSetUp);
    EXPECT_EQ(KindOpening(bare.location() + " dbname=no_such_database"), Error::Kind::Refused);
    EXPECT_EQ(KindOpening(bare.location() + " user=no_such_role"), Error::Kind::Refused);
    EXPECT_EQ(KindOpening("postgresql://pc:secret@127.0.0.1/tarvex"), Error::Kind::BadLocation);
    EXPECT_EQ(KindOpening("host=127.0.0.1 password=secret"), Error::Kind::BadLocation);

    const SilentServer silent;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(KindOpening("postgresql://127.0.0.1:" + std::to_string(silent.port()) +
                          "/tarvex?connect_timeout=1"),
              Error::Kind::Unreachable);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(KindOpening("host=127.0.0.1 port=1 dbname=tarvex"), Error::Kind::Unreachable);
    // Asked for TLS, the server has none; its pg_hba.conf turns the PC away:
    // no use waiting for either.
    if (const char* tcp = std::getenv("TARVEX_TEST_POSTGRES_TCP")) {
        EXPECT_EQ(KindOpening(std::string(tcp) + " dbname=postgres sslmode=require"),
                  Error::Kind::Refused);
        EXPECT_EQ(KindOpening(std::string(tcp) + " dbname=postgres sslmode=disable"),
                  Error::Kind::Refused);
    }

    const ServerDatabase newer;
    newer.connect()->exec("UPDATE tarvex.schema_version SET version = 99");
    EXPECT_EQ(KindOpening(newer.location()), Error::Kind::TooNew);
}

std::string Replaced(std::string text, const std::string& what, const std::string& with) {
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
        text.replace(at, what.size(), with);
    return text;
}

// The grants init prints are enough for a PC to do all it does, and a
// viewer can read everything but change nothing.
TEST(ServerHistory, WriterAndReaderRolesHaveTheRightsTheyNeed) {
    REQUIRE_TEST_SERVER();
    const ServerDatabase db;
    // Roles belong to the whole server: named after this database.
    const std::string prefix = db.location().substr(db.location().rfind('=') + 1);
    std::string grants = Replaced(serverRoleGrants(), "tarvex_writer", prefix + "_writer");
    grants = Replaced(grants, "tarvex_reader", prefix + "_reader");
    auto admin = db.connect();
    admin->script(grants);
    admin->script("CREATE ROLE " + prefix + "_pc LOGIN IN ROLE " + prefix + "_writer;" +
                  "CREATE ROLE " + prefix + "_head LOGIN IN ROLE " + prefix + "_reader");

    auto pc = openHistory(db.location() + " user=" + prefix + "_pc", OpenMode::ReadWrite);
    const auto a = pc->mergeDownload(Entry(1700000000, 20), Records(1, 20)).instrumentId;
    const auto b = pc->mergeDownload(Entry(1700000001, 20), Records(101, 120)).instrumentId;
    pc->nameInstrument(b, "7K-0412");
    pc->joinInstruments(a, b);
    EXPECT_EQ(pc->stats().records, 40);

    auto head = openHistory(db.location() + " user=" + prefix + "_head", OpenMode::ReadOnly);
    EXPECT_EQ(head->stats().records, 40);
    EXPECT_EQ(head->instruments().at(0).name, "7K-0412");
    EXPECT_EQ(head->downloadRecords(1).size(), 20u);
    auto headWriting =
        openHistory(db.location() + " user=" + prefix + "_head", OpenMode::ReadWrite);
    try {
        headWriting->mergeDownload(Entry(1700000002, 5), Records(1, 5));
        ADD_FAILURE() << "a viewer merged a download";
    } catch (const Error& error) {
        EXPECT_EQ(error.kind(), Error::Kind::Refused) << error.what();
    }
    admin->script("DROP OWNED BY " + prefix + "_pc, " + prefix + "_head, " + prefix + "_writer, " +
                  prefix + "_reader; DROP ROLE " + prefix + "_pc, " + prefix + "_head, " + prefix +
                  "_writer, " + prefix + "_reader");
}

// A history opened to be read is never written; describe() names the server.
TEST(ServerHistory, ReadOnlyStoreWritesNothingAndSaysWhereItIs) {
    REQUIRE_TEST_SERVER();
    const ServerDatabase db;
    auto store = openHistory(db.location(), OpenMode::ReadOnly);
    EXPECT_THROW(store->mergeDownload(Entry(1700000000, 5), Records(1, 5)), Error);
    EXPECT_EQ(store->stats().downloads, 0);
    const std::string where = store->describe();
    EXPECT_NE(where.find("tarvex_test_"), std::string::npos) << where;
    EXPECT_NE(where.find("socket"), std::string::npos) << where;
}

} // namespace
