// Start-up with a database: opening, table creation and restarts, on every engine.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

#include "community/media_check_result.hpp"
#include "db/database.hpp"
#include "db/query.hpp"
#include "db/record.hpp"
#include "support/binaries.hpp"
#include "support/test_databases.hpp"
#include "support/test_server.hpp"

using namespace brivanta;
namespace fs = std::filesystem;

namespace {

// Counts the columns in the engine's own catalog, with the table name as a bound parameter. A
// failed query counts as 0, as does a table that does not exist, so a comparison with the expected
// number fails in both cases.
size_t columnCount(db::Database& d, const std::string& engine, const std::string& table) {
    std::string sql = engine == "sqlite" ? "SELECT name FROM pragma_table_info(?)"
                      : engine == "pgsql"
                          ? "SELECT column_name FROM information_schema.columns WHERE table_schema = current_schema() AND table_name = ?"
                          : "SELECT column_name FROM information_schema.columns WHERE table_schema = DATABASE() AND table_name = ?";
    auto r = d.query(sql, {table});
    return r ? r->rows.size() : 0;
}

std::string readAll(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Joins the info.log of every day directory, so lines are still found when a run passes midnight.
std::string todaysInfoLog(const test::TestServer& s) {
    std::string out;
    for (const auto& day : fs::directory_iterator(s.dir() / "log"))
        if (fs::exists(day.path() / "info.log")) out += readAll(day.path() / "info.log");
    return out;
}

// The parameter is the engine's name, used both to pick the test database and as the server's
// db-type.
class PersistenceStart : public testing::TestWithParam<std::string> {};

}  // namespace

TEST_P(PersistenceStart, TablesAreCreatedOnceAndARestartChangesNothing) {
    // Declared outside the blocks below, so it outlives both servers and the second one finds what
    // the first one left.
    test::TestDatabase database(GetParam());
    if (!database.available()) GTEST_SKIP() << GetParam() << " is not provided by the test script";
    const std::string engine = GetParam();
    test::TestServerOptions options{.dbType = engine, .extraYaml = database.configYaml()};
    {
        test::TestServer server(options);
        std::string info = todaysInfoLog(server);
        const char* connected = engine == "sqlite" ? "sqlite connect success"
                                : engine == "pgsql" ? "postgresql connect success"
                                                    : "Mysql connect success";
        EXPECT_NE(info.find(connected), std::string::npos) << info;
        EXPECT_NE(info.find("Migrate table success"), std::string::npos);
        ASSERT_TRUE(server.database().configured());
        community::MediaCheckResult row;
        row.TraceId = "trace-1";
        // This row is the evidence for the restart: if the second start created the table afresh,
        // it would be gone.
        ASSERT_TRUE(db::create(server.database(), row).ok());
    }
    // Read through the test's own connection, after the first server's block has ended.
    EXPECT_EQ(columnCount(database.db(), engine, "brivanta_sys_operation_record"), 14u);
    EXPECT_EQ(columnCount(database.db(), engine, "brivanta_media_check_result"), 11u);
    {
        // The same options lead to the same database, which makes this a restart and not a new
        // installation.
        test::TestServer again(options);
        auto rows = db::Query<community::MediaCheckResult>(again.database()).find();
        ASSERT_TRUE(rows.ok()) << rows.error().message;
        ASSERT_EQ(rows->size(), 1u);
        EXPECT_EQ(rows->front().TraceId, "trace-1");
        // Status was not set before the row was stored, so it reads back as 0.
        EXPECT_EQ(rows->front().Status, 0);
    }
    EXPECT_EQ(columnCount(database.db(), engine, "brivanta_media_check_result"), 11u);
}

// The engine's name becomes the last part of the test's name, so a failure shows which engine it
// came from.
INSTANTIATE_TEST_SUITE_P(Engines, PersistenceStart, testing::Values("sqlite", "pgsql", "mysql"),
                         [](const auto& info) { return info.param; });

TEST(PersistenceStart, WithoutDbNameTheServerServesWithoutDatabase) {
    test::TestServer server({.extraYaml = "sqlite:\n  db-name: \"\"\n"});
    EXPECT_FALSE(server.database().configured());
    // Without a database a query returns an error, while a route that needs none still answers.
    EXPECT_FALSE(server.database().query("SELECT 1", {}).ok());
    EXPECT_EQ(server.http.get("/swagger/doc.json").status, 200);
}

TEST(PersistenceStart, FailedTableCreationEndsTheProcessWithFailure) {
    // mkdtemp writes the chosen name over the X's, so the template has to be a writable array.
    char tmpl[] = "/tmp/brivanta-mig-XXXXXX";
    fs::path dir = mkdtemp(tmpl);
    {
        // A view in the way of a table makes CREATE TABLE fail.
        db::DatabaseOptions o;
        // The server opens this same file, from the host directory and the db-name plants in the
        // YAML below.
        o.connection = (dir / "plants.db").string();
        o.logMode = "silent";
        auto d = db::Database::open(o);
        ASSERT_TRUE(d.ok());
        // The view bears the table's full name, including the prefix brivanta_ that the YAML sets.
        ASSERT_TRUE((*d)->exec("CREATE VIEW brivanta_media_check_result AS SELECT 1 AS x", {}).ok());
    }
    // A port it could serve on: a server that went on after the failure would still be running.
    std::ofstream(dir / "c.yaml") << "jwt:\n  signing-key: a-signing-key-of-thirty-two-bytes-or-more\nsystem:\n  addr: 0"
                                  << "\n  db-type: sqlite\nsqlite:\n  host: " << dir.string()
                                  << "\n  db-name: plants\n  prefix: brivanta_\n  log-mode: silent\n"
                                  << "logger:\n  director: " << (dir / "log").string() << "\n  log-in-console: true\n";
    // timeout passes on the server's own exit status, or gives 124 if it had to stop the server
    // after 10 seconds. popen reads standard output only, so standard error is merged into it.
    std::string cmd = "timeout 10 " + test::serverBinary() + " -c " + (dir / "c.yaml").string() + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    std::array<char, 4096> buf;
    // Reading to the end keeps the server from blocking on a full pipe before pclose waits for it.
    for (size_t n; (n = fread(buf.data(), 1, buf.size(), p)) > 0;) out.append(buf.data(), n);
    int status = pclose(p);
    // The server ended by itself: timeout's own 124 would mean it logged the failure and kept
    // serving.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 124) << out;
    EXPECT_NE(WEXITSTATUS(status), 0) << out;
    // Ties the exit to table creation, since another start-up failure would also give a non-zero
    // status.
    EXPECT_NE(out.find("Migrate table failed,err:"), std::string::npos) << out;
    fs::remove_all(dir);
}
