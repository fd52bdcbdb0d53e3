// Seeder and audit of the shop benchmark.
//
//   shop_bench seed  CONFIG OUTDIR [USERS] [ITEMS] [HOT_STOCK] [SUNLIGHT]
//       Creates the tables of CONFIG's database, USERS users (5000) each with a profile holding
//       SUNLIGHT (500), and ITEMS items (50): the first is the hot one, with HOT_STOCK units (1000)
//       and at most 3 per user; the others cost 10 to 10 + ITEMS - 2 and hold 100000 units each.
//       Writes OUTDIR/users.tsv (user id, token) and OUTDIR/items.tsv (item id, stock at the start).
//   shop_bench audit CONFIG OUTDIR [SUNLIGHT]
//       Accounts for every unit and every point: for each item, the stock at the start less its
//       live orders' units is the stock now; for each user, SUNLIGHT less their orders' prices is
//       the balance now; no balance or limited stock below zero; each order's price is the item's
//       price times its units. Prints the totals and "audit: ok", or each mismatch and fails.
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/database_setup.hpp"
#include "bench/support/bench_tool.hpp"
#include "db/database.hpp"
#include "identity/jwt.hpp"
#include "identity/user.hpp"
#include "rewards/user_profile.hpp"
#include "shop/exchange_order.hpp"

using namespace brivanta;

namespace {

using bench::die;
using bench::must;

// Prepares a shop database for an order benchmark and afterwards recomputes from its orders what
// every seeded item's stock and every profile's balance must be. The two commands are separate
// runs that share only the database and OUTDIR/items.tsv, so the audit needs the same directory
// and the same SUNLIGHT as the seed. In the audit, one list of orders feeds both checks, and a
// Books object collects the totals and the mismatches. Errors of the database or the files end the
// process at once through must and die, while accounting differences are gathered and reported
// together.
constexpr int kHotLimitPerUser = 3;
constexpr int kPlentifulStock = 100000;

// Inserts the users in transactions of up to 500, so 1200 users make batches of 500, 500 and 200.
// The ids come back in creation order. If a batch fails, must ends the process, so its ids never
// reach a caller, while the batches before it stay in the database.
std::vector<std::string> seedUsers(db::Database& database, int users, int64_t sunlight) {
    std::vector<std::string> ids;
    const int batch = 500;
    for (int first = 0; first < users; first += batch) {
        must(database.transaction([&](db::Executor& tx) -> Status {
                 for (int u = first; u < std::min(users, first + batch); ++u) {
                     identity::User user;
                     user.Name = "bench-" + std::to_string(u);
                     user.MiniOpenId = "bench-open-" + std::to_string(u);
                     // The user comes first because the profile takes its UserId from the user.Id
                     // read after this call.
                     if (auto st = db::create(tx, user); !st) return st;
                     rewards::UserProfile profile;
                     profile.UserId = user.Id;
                     profile.Nickname = user.Name;
                     profile.LevelId = rewards::kStartingLevelId;
                     // The audit subtracts each user's orders from this same figure, so a
                     // different SUNLIGHT there would show up as a mismatch for the profiles.
                     profile.CurrentSunlight = sunlight;
                     if (auto st = db::create(tx, profile); !st) return st;
                     ids.push_back(user.Id);
                 }
                 return {};
             }),
             "users");
    }
    return ids;
}

// Creates the whole shelf in one transaction and returns the items as they were stored, because
// seed still needs their ids and their stock at the start.
std::vector<shop::ExchangeItem> seedItems(db::Database& database, int items, int hotStock) {
    std::vector<shop::ExchangeItem> out;
    must(database.transaction([&](db::Executor& tx) -> Status {
             for (int i = 0; i < items; ++i) {
                 shop::ExchangeItem item;
                 item.Name = i == 0 ? "限量多肉盲盒" : "园艺商品" + std::to_string(i);
                 item.Description = "阳光兑换";
                 // Every fifth item is virtual: indexes 4, 9, 14 and so on, which is 10 of the
                 // default 50. The hot item at index 0 is physical.
                 item.Type = i % 5 == 4 ? "VIRTUAL" : "PHYSICAL";
                 // Index 1 costs 10 and index 49 costs 58, so nearly every item has its own price
                 // and an order charged for the wrong item is likely to fail the price check.
                 item.CostSunlight = i == 0 ? 50 : 10 + (i - 1);
                 item.Stock = i == 0 ? hotStock : kPlentifulStock;
                 item.LimitPerUser = i == 0 ? kHotLimitPerUser : 0;
                 item.Status = shop::kItemOnSale;
                 item.Sort = i;
                 if (auto st = db::create(tx, item); !st) return st;
                 out.push_back(item);
             }
             return {};
         }),
         "items");
    return out;
}

int seed(const std::string& configPath, const std::string& outDir, int users, int items, int hotStock,
         int64_t sunlight) {
    // Declared before the database so that it is destroyed after it; the configuration stays in
    // force for the whole function.
    std::unique_ptr<core::ConfigSource> source;
    auto database = bench::openDatabase(configPath, source);
    must(app::MigrateTable(*database), "tables");
    const auto userIds = seedUsers(*database, users, sunlight);
    const auto shelf = seedItems(*database, items, hotStock);
    // Refreshes the planner's statistics after the bulk insert, so that the benchmark does not run
    // on plans made for empty tables. MySQL is left out because its ANALYZE statement needs a
    // table name.
    if (database->engine() != db::Engine::Mysql) must(database->exec("ANALYZE", {}), "analyze");

    std::ofstream usersOut(outDir + "/users.tsv");
    for (const auto& id : userIds) {
        auto claims = identity::NewJWT().CreateClaims(identity::BaseClaims{.ID = id});
        // A token that cannot be made ends the tool here, with the database already filled and the
        // list incomplete.
        usersOut << id << '\t' << must(identity::NewJWT().CreateToken(claims), "token") << '\n';
    }
    std::ofstream itemsOut(outDir + "/items.tsv");
    // Orders will change the stock in the table, so this file keeps the starting figure that the
    // audit counts from.
    for (const auto& item : shelf) itemsOut << item.Id << '\t' << item.Stock << '\n';
    std::printf("seeded %d users with %lld sunlight, %d items (hot: %d units, %d per user)\n", users,
                static_cast<long long>(sunlight), items, hotStock, kHotLimitPerUser);
    (void)database->close();
    return 0;
}

// ---------------------------------------------------------------- audit

struct Books {
    // The first three total every order read, cancelled ones included, unlike the per-item and
    // per-user sums of the checks. The last counts every difference, printed or not.
    int64_t orders = 0, units = 0, spent = 0, mismatches = 0;
};

// Prints only the first 20 differences but counts on, so 25 of them give 20 lines and a total of
// 25.
void mismatch(Books& books, const std::string& what) {
    ++books.mismatches;
    if (books.mismatches <= 20) std::printf("mismatch: %s\n", what.c_str());
}

void auditItems(db::Database& database, const std::string& outDir, const std::vector<shop::ExchangeOrder>& orders,
                Books& books) {
    std::map<std::string, int64_t> taken;
    // A cancelled order must have given its units back, so it takes nothing. With 1000 at the
    // start, live orders of 3 and 2 and a cancelled one of 1, the stock must be 995.
    for (const auto& o : orders)
        if (o.Status != shop::kOrderCancelled) taken[o.ItemId] += o.Quantity;
    std::map<std::string, shop::ExchangeItem> now;
    for (auto& item : must(db::Query<shop::ExchangeItem>(database).unscoped().find(), "items")) now[item.Id] = item;
    for (const auto& row : bench::readTsv(outDir + "/items.tsv")) {
        const auto& item = now[row[0]];
        const int64_t start = std::stoll(row[1]);
        // Needed beside the sum below, which an oversold item can still satisfy: 5 at the start
        // less 7 taken equals a stock of -2.
        if (item.Stock < 0) mismatch(books, "item " + row[0] + " below zero");
        // An item without live orders gets 0 from the map's operator[], so it must still hold its
        // starting stock.
        if (start - taken[row[0]] != item.Stock)
            mismatch(books, "item " + row[0] + ": " + std::to_string(start) + " - " + std::to_string(taken[row[0]]) +
                                " != " + std::to_string(item.Stock));
    }
    // Cancelled orders are checked too. The price compared is the item's present one, so prices
    // must not change between seed and audit; 3 units at 50 must read 150.
    for (const auto& o : orders)
        if (o.CostSunlight != now[o.ItemId].CostSunlight * o.Quantity) mismatch(books, "order " + o.Id + " price");
}

// Expects every profile in the table to have started with the same sunlight. Someone who began
// with 500 and has live orders of 150 and 30 must hold 320; a user without orders must hold all
// 500.
void auditBalances(db::Database& database, const std::vector<shop::ExchangeOrder>& orders, int64_t sunlight,
                   Books& books) {
    std::map<std::string, int64_t> paid;
    for (const auto& o : orders)
        if (o.Status != shop::kOrderCancelled) paid[o.UserId] += o.CostSunlight;
    for (const auto& p : must(db::Query<rewards::UserProfile>(database).find(), "profiles")) {
        if (p.CurrentSunlight < 0) mismatch(books, "user " + p.UserId + " below zero");
        if (sunlight - paid[p.UserId] != p.CurrentSunlight)
            mismatch(books, "user " + p.UserId + ": " + std::to_string(sunlight) + " - " +
                                std::to_string(paid[p.UserId]) + " != " + std::to_string(p.CurrentSunlight));
    }
}

// Orders, items and profiles are read by separate queries, so run this once the load has stopped:
// an order placed between two reads would appear as a mismatch.
int audit(const std::string& configPath, const std::string& outDir, int64_t sunlight) {
    std::unique_ptr<core::ConfigSource> source;
    auto database = bench::openDatabase(configPath, source);
    const auto orders = must(db::Query<shop::ExchangeOrder>(*database).find(), "orders");
    Books books;
    for (const auto& o : orders) {
        ++books.orders;
        books.units += o.Quantity;
        books.spent += o.CostSunlight;
    }
    auditItems(*database, outDir, orders, books);
    auditBalances(*database, orders, sunlight, books);
    std::printf("audit: %lld orders, %lld units, %lld sunlight spent, %lld mismatches\n",
                static_cast<long long>(books.orders), static_cast<long long>(books.units),
                static_cast<long long>(books.spent), static_cast<long long>(books.mismatches));
    (void)database->close();
    // Any mismatch makes the exit status 1, so a script can rely on the status without reading the
    // output.
    if (books.mismatches) return 1;
    std::printf("audit: ok\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bench::toolName = "shop_bench";
    std::vector<std::string> a(argv + 1, argv + argc);
    // Reads the optional arguments by position, with the command itself at index 0. To give a
    // later one, all those before it must be given; "seed C D 200" means 200 users and the
    // defaults for the rest.
    auto num = [&](size_t i, int fallback) { return a.size() > i ? std::stoi(a[i]) : fallback; };
    if (a.size() >= 3 && a[0] == "seed") return seed(a[1], a[2], num(3, 5000), num(4, 50), num(5, 1000), num(6, 500));
    if (a.size() >= 3 && a[0] == "audit") return audit(a[1], a[2], num(3, 500));
    std::fprintf(stderr,
                 "usage: shop_bench seed CONFIG OUTDIR [USERS] [ITEMS] [HOT_STOCK] [SUNLIGHT]\n"
                 "       shop_bench audit CONFIG OUTDIR [SUNLIGHT]\n");
    // Status 2 marks a wrong command line, apart from 1 for a failed run.
    return 2;
}
