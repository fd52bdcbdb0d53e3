// The tool of bench/scale/run.
//   scale_bench seed CONFIG ROWS
//       creates the tables of the database CONFIG names and fills them in bulk, in the engine's
//       own SQL: ROWS users (account aN, open id open-N), ROWS plants, posts, files and orders,
//       ROWS/5 encyclopedia entries in 20 classes; the user "bench" has 5 plants, 5 posts and
//       tasks due today. Prints the seconds it took.
//   scale_bench token CONFIG
//       prints a console token of the user "bench".
#include <chrono>
#include <cstdio>
#include <string>

#include "app/database_setup.hpp"
#include "bench/support/bench_tool.hpp"
#include "db/migrate.hpp"
#include "identity/jwt.hpp"

using namespace brivanta;
using bench::die;
using bench::must;

namespace {

struct Dialect {
    db::Engine engine;
    // The rows 1..n as a source whose column is i.
    std::string series(int64_t n) const {
        if (engine == db::Engine::Postgres) return " FROM generate_series(1, " + std::to_string(n) + ") AS g(i)";
        return " FROM (WITH RECURSIVE g(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM g WHERE i < " + std::to_string(n) +
               ") SELECT i FROM g) AS s";
    }
    // i seconds after the start of 2024, as stored times are written.
    std::string time(const std::string& i) const {
        if (engine == db::Engine::Postgres)
            return "to_char(timestamp '2024-01-01' + " + i + " * interval '1 second', 'YYYY-MM-DD HH24:MI:SS.US')";
        return "strftime('%Y-%m-%d %H:%M:%f', '2024-01-01', '+' || " + i + " || ' seconds') || '000'";
    }
};

void run(db::Database& database, const std::string& sql) { must(database.exec(sql, {}), sql.substr(0, 60).c_str()); }

void seed(db::Database& database, int64_t rows) {
    const Dialect d{database.engine()};
    const std::string p = db::tablePrefix(), t = d.time("i"), now = "'" + db::formatStored(db::now()) + "'";
    const std::string base = "id, created_at, updated_at";
    auto insert = [&](const std::string& table, const std::string& columns, const std::string& values, int64_t n) {
        run(database, "INSERT INTO " + p + table + " (" + base + ", " + columns + ") SELECT " + values + d.series(n));
    };
    insert("user", "account, name, nick_name, mini_open_id, avatar_id",
           "'u' || i, " + t + ", " + t + ", 'a' || i, 'n' || i, 'n' || i, 'open-' || i, ''", rows);
    insert("my_plant", "user_id, name", "'pl' || i, " + t + ", " + t + ", 'u' || i, 'plant'", rows);
    insert("post", "user_id, title, content, has_reviewed",
           "'po' || i, " + t + ", " + t + ", 'u' || (i % " + std::to_string(std::max<int64_t>(1, rows / 10)) +
               "), 'post ' || i, 'text', 1",
           rows);
    insert("oss", "name, url, tag, \"key\", suffix, md5",
           "'f' || i, " + t + ", " + t + ", 'file' || i || '.png', 'u', 'png', 'k' || i, 'png', 'm' || i", rows);
    insert("class", "name", "'c' || i, " + t + ", " + t + ", 'class ' || i", 20);
    insert("wiki", "name, is_hot", "'w' || i, " + t + ", " + t + ", 'wiki ' || i, i % 2", rows / 5);
    run(database, "INSERT INTO " + p + "wiki_class (wiki_id, class_id) SELECT 'w' || i, 'c' || (i % 20 + 1)" +
                      d.series(rows / 5));
    insert("exchange_order", "user_id, item_id, item_name, status",
           "'o' || i, " + t + ", " + t + ", 'u' || i, 'item', 'item', i % 3 + 1", rows);
    // The caller of the measured requests.
    insert("user", "account, name, mini_open_id", "'bench', " + now + ", " + now + ", 'admin', 'bench', 'open-bench'", 1);
    insert("my_plant", "user_id, name", "'bpl' || i, " + now + ", " + now + ", 'bench', 'plant'", 5);
    insert("post", "user_id, title, content, has_reviewed", "'bpo' || i, " + now + ", " + now + ", 'bench', 'mine', 'text', 1", 5);
    insert("care_task", "plant_id, plan_id, user_id, name, due_date, status",
           "'bt' || i, " + now + ", " + now + ", 'bpl' || i, '', 'bench', 'water', " + now + ", 1", 5);
    if (database.engine() != db::Engine::Mysql) run(database, "ANALYZE");
}

}  // namespace

int main(int argc, char** argv) {
    bench::toolName = "scale_bench";
    if (argc < 3) die("usage: scale_bench seed CONFIG ROWS | token CONFIG");
    const std::string command = argv[1];
    std::unique_ptr<core::ConfigSource> source;
    auto database = bench::openDatabase(argv[2], source);
    if (command == "seed" && argc == 4) {
        const auto started = std::chrono::steady_clock::now();
        must(app::MigrateTable(*database), "tables");
        seed(*database, std::stoll(argv[3]));
        std::printf("%.1f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    } else if (command == "token") {
        auto claims = identity::NewJWT().CreateClaims(identity::BaseClaims{.ID = "bench", .Account = "admin"});
        std::printf("%s\n", must(identity::NewJWT().CreateToken(claims), "token").c_str());
    } else {
        die("usage: scale_bench seed CONFIG ROWS | token CONFIG");
    }
    (void)database->close();
    return 0;
}
