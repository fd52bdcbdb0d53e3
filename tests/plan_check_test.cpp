// Every statement the tests send to PostgreSQL reads its data tables through an index.
//
// With BRIVANTA_TEST_STATEMENTS set (scripts/test sets it), each test process appends the first
// statement of every shape it runs on PostgreSQL to that file. Afterwards scripts/test runs
// PlanCheck.RecordedStatementsReadDataTablesThroughIndexes with BRIVANTA_PLAN_CHECK_STATEMENTS
// naming the file: on a database seeded so that the planner prefers an index wherever one
// serves, each recorded statement is explained, and a sequential scan of a data table, or a
// walk of the soft-delete index, fails the test. Routes added later are covered by their tests
// without being listed here.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include "app/database_setup.hpp"
#include "db/planner_statistics.hpp"
#include "db/statement_observer.hpp"
#include "support/test_databases.hpp"

using namespace brivanta;
using nlohmann::json;

namespace {

// ------------------------------------------------------------------ recording

bool readsOrChangesRows(const std::string& sql) {
    size_t i = 0;
    while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
    std::string word;
    for (; i < sql.size() && std::isalpha(static_cast<unsigned char>(sql[i])); ++i)
        word += char(std::toupper(static_cast<unsigned char>(sql[i])));
    return word == "SELECT" || word == "UPDATE" || word == "DELETE" || word == "WITH";
}

// Statements of the server's code only: what a test reads or writes for itself is no route's.
bool sentByTheServer(std::string_view file) { return file.find("tests/") == std::string_view::npos; }

void record(db::Engine engine, const std::string& shape, const std::string& shown, const char* file) {
    if (engine != db::Engine::Postgres || !readsOrChangesRows(shape) || !sentByTheServer(file)) return;
    static std::mutex mutex;
    static std::set<std::string> seen;
    static int fd = ::open(std::getenv("BRIVANTA_TEST_STATEMENTS"), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    std::lock_guard lock(mutex);
    if (fd < 0 || !seen.insert(shape).second) return;
    // One write per line: lines of processes appending side by side stay whole.
    const std::string line = json{{"shape", shape}, {"shown", shown}}.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    (void)!::write(fd, line.data(), line.size());
}

const bool recording = [] {
    if (const char* path = std::getenv("BRIVANTA_TEST_STATEMENTS"); path && *path) db::observeStatements(&record);
    return true;
}();

// ------------------------------------------------------------------ the seeded database

constexpr int kSeedRows = 20000;

// Tables that hold a handful of rows an administrator keeps (levels, badges, menus, roles,
// client applications, topics, the shop's items): reading them whole is cheaper than any index.
const std::set<std::string> kSmallFixedTables{"level_config", "badge_config", "menu", "role", "role_menu",
                                              "client", "topic", "exchange_item"};

std::string seedValue(const db::ColumnInfo& c) {
    if (c.primaryKey || c.name == "id") return "'r' || i";
    if (c.nullable) return "NULL";
    switch (c.type) {
        case db::ColumnType::Int:
        case db::ColumnType::BigInt: return "i % 5000";
        // Flags are nearly all one value, as they are in use (reviewed posts, hot entries).
        case db::ColumnType::Bool: return "CASE WHEN i % 100 = 0 THEN 1 ELSE 0 END";
        case db::ColumnType::Double: return "i";
        case db::ColumnType::Time:
            return "to_char(timestamp '2020-01-01' + i * interval '1 minute', 'YYYY-MM-DD HH24:MI:SS.US')";
        case db::ColumnType::Text:
            if (c.size > 0 && c.size < 32) return "left(md5(i::text), " + std::to_string(c.size) + ")";
            return "md5(i::text)";
        case db::ColumnType::LongText: return "md5(i::text)";
    }
    return "NULL";
}

Status seedTable(db::Database& db, const std::string& table, const std::vector<db::ColumnInfo>& columns) {
    std::string names, values;
    for (const auto& c : columns) {
        names += (names.empty() ? "\"" : ", \"") + c.name + "\"";
        values += (values.empty() ? "" : ", ") + seedValue(c);
    }
    auto r = db.exec("INSERT INTO " + table + " (" + names + ") SELECT " + values + " FROM generate_series(1, " +
                         std::to_string(kSeedRows) + ") i ON CONFLICT DO NOTHING",
                     {});
    if (!r) return r.error();
    return {};
}

struct Seeded {
    std::unique_ptr<test::TestDatabase> database;
    std::set<std::string> dataTables;  // full names
};

// nullptr when the test script provides no PostgreSQL.
std::unique_ptr<Seeded> seededDatabase() {
    auto out = std::make_unique<Seeded>();
    out->database = std::make_unique<test::TestDatabase>("pgsql");
    if (!out->database->available()) return nullptr;
    db::Database& db = out->database->db();
    if (auto st = out->database->createServerTables(); !st) throw std::runtime_error(st.error().message);
    for (const auto& t : app::RegisteredTables()) {
        std::vector<std::pair<std::string, std::vector<db::ColumnInfo>>> tables{{t.baseName, t.columns}};
        for (const auto& j : t.joinTables) {
            db::ColumnInfo own, other;
            own.name = j.ownKey;
            other.name = j.otherKey;
            tables.push_back({j.baseName, {own, other}});
        }
        for (const auto& [base, columns] : tables) {
            const std::string name = db::tablePrefix() + base;
            if (auto st = seedTable(db, name, columns); !st) throw std::runtime_error(name + ": " + st.error().message);
            if (auto r = db.exec("VACUUM ANALYZE " + name, {}); !r) throw std::runtime_error(r.error().message);
            if (!kSmallFixedTables.count(base)) out->dataTables.insert(name);
        }
    }
    return out;
}

// ------------------------------------------------------------------ reading plans

// A scan that keeps every live row reads what its statement asks for (an unfiltered total,
// which the listings keep for a few seconds): no index would spare it a row.
bool keepsEveryLiveRow(const std::string& filter) {
    if (filter.empty()) return true;
    return filter.find(" AND ") == std::string::npos && filter.find(" OR ") == std::string::npos &&
           filter.find("deleted_at IS NULL") != std::string::npos;
}

// A substring filter (LIKE '%text%') finds text inside values, which no B-tree index orders:
// where no trigram index serves it, it reads what the statement's other conditions leave.
bool findsSubstrings(const std::string& filter) { return filter.find("~~ '%") != std::string::npos; }

void findWalks(const json& node, const std::set<std::string>& dataTables, std::vector<std::string>& walks) {
    const std::string type = node.value("Node Type", "");
    const std::string table = node.value("Relation Name", "");
    const std::string index = node.value("Index Name", "");
    const std::string filter = node.value("Filter", "");
    if (type == "Seq Scan" && dataTables.count(table) && !keepsEveryLiveRow(filter) && !findsSubstrings(filter))
        walks.push_back("sequential scan of " + table + " (" + node.value("Filter", "") + ")");
    if (index.size() > 11 && index.compare(index.size() - 11, 11, "_deleted_at") == 0 &&
        !keepsEveryLiveRow(node.value("Filter", "")))
        walks.push_back("walk of the soft-delete index " + index + " (" + node.value("Filter", "") + ")");
    if (node.contains("Plans"))
        for (const auto& child : node["Plans"]) findWalks(child, dataTables, walks);
}

// What the statement's plan walks whole; an explain that fails is reported as such.
std::vector<std::string> walksOf(db::Database& db, const std::string& sql, const std::set<std::string>& dataTables) {
    auto r = db.query("EXPLAIN (FORMAT JSON) " + sql, {});
    // Tables that only the data layer's own tests declare are not in the seeded database.
    if (!r && r.error().message.find("does not exist") != std::string::npos) return {};
    if (!r) return {"no plan: " + r.error().message};
    if (r->rows.empty() || r->rows[0].empty()) return {"no plan"};
    std::string text;
    db::fromValue(r->rows[0][0], text);
    std::vector<std::string> walks;
    for (const auto& plan : json::parse(text)) findWalks(plan["Plan"], dataTables, walks);
    return walks;
}

// ------------------------------------------------------------------ the checks

TEST(PlanCheck, RecordedStatementsReadDataTablesThroughIndexes) {
    const char* path = std::getenv("BRIVANTA_PLAN_CHECK_STATEMENTS");
    if (!path || !*path) GTEST_SKIP() << "scripts/test runs this after the suite, on the statements it sent";
    auto seeded = seededDatabase();
    if (!seeded) GTEST_SKIP() << "needs the test script's PostgreSQL";
    std::ifstream in(path);
    std::map<std::string, std::string> statements;  // shape -> the first one shown
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        const json entry = json::parse(line);
        statements.emplace(entry["shape"].get<std::string>(), entry["shown"].get<std::string>());
    }
    ASSERT_FALSE(statements.empty()) << path << " holds no statement: were the tests run on PostgreSQL?";
    for (const auto& [shape, shown] : statements)
        for (const auto& walk : walksOf(seeded->database->db(), shown, seeded->dataTables))
            ADD_FAILURE() << walk << " in\n  " << shown;
}

TEST(PlanCheck, ALookupWhoseIndexIsGoneIsCaught) {
    auto seeded = seededDatabase();
    if (!seeded) GTEST_SKIP() << "needs the test script's PostgreSQL";
    db::Database& db = seeded->database->db();
    const std::string plants = db::tablePrefix() + "my_plant";
    const std::string lookup =
        "SELECT COUNT(*) FROM " + plants + " WHERE user_id = 'someone' AND " + plants + ".deleted_at IS NULL";
    EXPECT_EQ(walksOf(db, lookup, seeded->dataTables), std::vector<std::string>{});
    ASSERT_TRUE(db.exec("DROP INDEX idx_" + plants + "_user_id", {}).ok());
    const auto walks = walksOf(db, lookup, seeded->dataTables);
    ASSERT_EQ(walks.size(), 1u);
    EXPECT_EQ(walks[0].rfind("sequential scan of " + plants + " (", 0), 0u) << walks[0];
}

// SQLite plans without statistics until ANALYZE runs, and then reads rows by id through the
// soft-delete index (which every live row matches) rather than by their key.
TEST(PlanCheck, SqliteReadsRowsByIdThroughTheirKeyOnceItHasStatistics) {
    test::TestDatabase database("sqlite");
    db::Database& db = database.db();
    ASSERT_TRUE(database.createServerTables().ok());
    const std::string posts = db::tablePrefix() + "post";
    ASSERT_TRUE(db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                        "INSERT INTO " + posts + " (id, created_at, updated_at, user_id, title) "
                        "SELECT 'p' || i, '2020-01-01 00:00:00.000000', '2020-01-01 00:00:00.000000', 'u' || (i % 100), "
                        "'t' FROM n", {})
                    .ok());
    ASSERT_TRUE(db::refreshPlannerStatistics(db).ok());
    auto plan = db.query("EXPLAIN QUERY PLAN SELECT * FROM " + posts + " WHERE (" + posts + ".id IN ('p1', 'p2', 'p3')) AND " +
                             posts + ".deleted_at IS NULL",
                         {});
    ASSERT_TRUE(plan.ok()) << plan.error().message;
    std::string steps;
    for (const auto& row : plan->rows) {
        std::string detail;
        db::fromValue(row.back(), detail);
        steps += detail + "\n";
    }
    EXPECT_EQ(steps.find("deleted_at"), std::string::npos) << steps;
    EXPECT_NE(steps.find("sqlite_autoindex_" + posts), std::string::npos) << steps;
}

}  // namespace
