// Seeder and database floor of the encyclopedia benchmark.
//
//   wiki_bench seed  CONFIG OUTDIR [ENTRIES] [CLASSES] [USERS]
//       Creates the tables of CONFIG's database, CLASSES classes (20), and ENTRIES entries (5000),
//       each with 3 pictures, 2 classes (taken in turn) and starred by 2 of USERS users (200).
//       Writes OUTDIR/users.tsv (user id, token), OUTDIR/classes.tsv and OUTDIR/entries.tsv (ids).
//   wiki_bench floor CONFIG ROUTE PAGESIZE OUTDIR THREADS SECONDS
//       Runs the statements of one route through the data layer (no HTTP, no JSON, no token) from
//       THREADS threads for SECONDS seconds, and prints "ops=N failed=F seconds=S rate=R". ROUTE:
//       "page" (a random page of the first 20), "class" (the same filtered by a random class) or
//       "detail" (a random entry); each time for a random user.
//
// The floor repeats WikiService's statements one for one; keep the two in step.
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "app/database_setup.hpp"
#include "bench/support/bench_tool.hpp"
#include "community/user_star.hpp"
#include "core/paging.hpp"
#include "core/uniqueid.hpp"
#include "db/database.hpp"
#include "db/links.hpp"
#include "encyclopedia/wiki.hpp"
#include "identity/jwt.hpp"
#include "identity/user.hpp"

using namespace brivanta;

namespace {

using bench::die;
using bench::must;
using encyclopedia::Wiki;

// Fills a database with encyclopedia entries and their pictures, classes and stars, then measures
// how fast the data layer alone answers the page and detail queries. The seed leaves its ids in
// TSV files, and the floor run reads them back from the same directory to choose users, classes
// and entries at random. Each thread then calls wikiPage or wikiDetail again and again until the
// time is up, and both finish with the star lookup of markStars. Results are fetched but not used;
// only success or failure is counted.
constexpr const char* kNewestFirst = "created_at desc";

// Inserts one picture row through the caller's executor, so it stands or falls with the caller's
// transaction, and returns the new id. Only the row is made; no image is stored here.
Result<std::string> createPicture(db::Executor& tx) {
    files::Oss file;
    file.Name = file.Tag = "wiki.jpg";
    file.Suffix = "jpg";
    // A generated id stands in place of a digest, which gives every row its own MD5, Url and Key
    // without any file content.
    file.MD5 = uniqueid::GenerateId();
    file.Url = "http://127.0.0.1/bench/" + file.MD5 + ".jpg";
    file.Key = file.MD5 + ".jpg";
    if (auto st = db::create(tx, file); !st) return st.error();
    return file.Id;
}

// Creates all users in one transaction and returns their ids in creation order, the order in which
// seedEntry hands out stars.
std::vector<std::string> seedUsers(db::Database& database, int users) {
    std::vector<std::string> ids;
    must(database.transaction([&](db::Executor& tx) -> Status {
             for (int u = 0; u < users; ++u) {
                 identity::User user;
                 user.Name = user.NickName = "bench-" + std::to_string(u);
                 user.MiniOpenId = "bench-open-" + std::to_string(u);
                 if (auto st = db::create(tx, user); !st) return st;
                 ids.push_back(user.Id);
             }
             return {};
         }),
         "users");
    return ids;
}

std::vector<std::string> seedClasses(db::Database& database, int classes) {
    std::vector<std::string> ids;
    must(database.transaction([&](db::Executor& tx) -> Status {
             for (int c = 0; c < classes; ++c) {
                 // Each class has a picture of its own, created first because the class row stores
                 // its id. These pictures are the "+ classes" in the total that seed prints.
                 auto picture = createPicture(tx);
                 if (!picture) return picture.error();
                 encyclopedia::Class cls;
                 cls.Name = "分类" + std::to_string(c);
                 cls.OssId = *picture;
                 if (auto st = db::create(tx, cls); !st) return st;
                 ids.push_back(cls.Id);
             }
             return {};
         }),
         "classes");
    return ids;
}

// Creates one entry with all that hangs on it, inside the caller's transaction. The entry's row
// comes first, since the links and stars refer to w.Id. The index i alone decides the varying
// fields, so the same arguments give the same mix of data.
Status seedEntry(db::Executor& tx, int i, const std::vector<std::string>& classIds,
                 const std::vector<std::string>& userIds, std::vector<std::string>& entryIds) {
    Wiki w;
    w.Name = "植物" + std::to_string(i);
    // Every tenth entry is hot, 500 of the default 5000. As wikiPage sorts hot entries first, an
    // unfiltered run with 10 per page sees only hot ones in its first 20 pages, which is 200
    // entries.
    w.IsHot = i % 10 == 0 ? 1 : 0;
    w.LatinName = "Planta exemplaris " + std::to_string(i);
    w.Aliases = "别名甲,别名乙";
    w.DistributionArea = "原产热带美洲，现世界各地广泛栽培。";
    w.Genus = "天南星科";
    // Cycles through 1 to 5; index 7 gives 3.
    w.Difficulty = 1 + i % 5;
    w.GrowthHabit = "喜温暖湿润和半阴环境，忌强光直射。";
    w.LightIntensity = "散射光";
    w.OptimalTempPeriod = "18-28℃";
    w.Height = 30 + i % 100;
    if (auto st = db::create(tx, w); !st) return st;
    std::vector<std::string> pictures;
    for (int p = 0; p < 3; ++p) {
        auto picture = createPicture(tx);
        if (!picture) return picture.error();
        pictures.push_back(*picture);
    }
    if (auto st = db::Links<Wiki>(tx, "ImgList").add(w.Id, pictures); !st) return st;
    const size_t n = classIds.size();
    // Takes two neighbouring classes and wraps at the end: with 20 classes, entry 19 gets classes
    // 19 and 0. This spreads entries evenly, 5000 × 2 / 20 = 500 to a class, and the two differ
    // only if there are at least two classes.
    if (auto st = db::Links<Wiki>(tx, "Classes").add(w.Id, {classIds[i % n], classIds[(i + 1) % n]}); !st) return st;
    for (int s = 0; s < 2; ++s) {
        community::UserStar star;
        // The two stars come from neighbouring users, wrapping like the classes. With the default
        // numbers each user stars 5000 × 2 / 200 = 50 entries.
        star.UserId = userIds[(i + s) % userIds.size()];
        star.Type = community::kStarOfWiki;
        star.WikiId = w.Id;
        if (auto st = db::create(tx, star); !st) return st;
    }
    // Recorded last, after every insert for this entry has succeeded.
    entryIds.push_back(w.Id);
    return {};
}

void writeIds(const std::string& path, const std::vector<std::string>& ids) {
    std::ofstream out(path);
    for (const auto& id : ids) out << id << '\n';
}

int seed(const std::string& configPath, const std::string& outDir, int entries, int classes, int users) {
    // Checked before the database is opened, so a refused call changes nothing. With one class or
    // user the neighbouring pairs of seedEntry would be the same id twice, and with none its
    // remainder would divide by zero.
    if (classes < 2 || users < 2) die("at least 2 classes and 2 users");
    std::unique_ptr<core::ConfigSource> source;
    auto database = bench::openDatabase(configPath, source);
    must(app::MigrateTable(*database), "tables");
    const auto userIds = seedUsers(*database, users);
    const auto classIds = seedClasses(*database, classes);
    std::vector<std::string> entryIds;
    // Bounds the size of a transaction: 5000 entries make 25 of them, and 450 would make 200, 200
    // and 50.
    const int batch = 200;
    for (int first = 0; first < entries; first += batch)
        must(database->transaction([&](db::Executor& tx) -> Status {
                 for (int i = first; i < std::min(entries, first + batch); ++i)
                     if (auto st = seedEntry(tx, i, classIds, userIds, entryIds); !st) return st;
                 return {};
             }),
             "entries");
    // Fresh statistics, as the engine's own maintenance would gather them after such growth.
    if (database->engine() != db::Engine::Mysql) must(database->exec("ANALYZE", {}), "analyze");

    std::ofstream usersOut(outDir + "/users.tsv");
    for (const auto& id : userIds) {
        auto claims = identity::NewJWT().CreateClaims(identity::BaseClaims{.ID = id});
        usersOut << id << '\t' << must(identity::NewJWT().CreateToken(claims), "token") << '\n';
    }
    writeIds(outDir + "/classes.tsv", classIds);
    writeIds(outDir + "/entries.tsv", entryIds);
    // The pictures and stars are computed, not counted: 5000 entries and 20 classes give 15020 and
    // 10000. The factors 3 and 2 must follow the loops in seedEntry.
    std::printf("seeded %d users, %d classes, %d entries, %d pictures, %d stars\n", users, classes, entries,
                entries * 3 + classes, entries * 2);
    (void)database->close();
    return 0;
}

// ---------------------------------------------------------------- floor

Status markStars(db::Executor& ex, const std::string& userId, const std::vector<Wiki>& list) {
    // Looks up the stars of the whole list with one statement instead of one per entry. The rows
    // found are dropped, as only the cost of the query and its error matter here. Both callers
    // pass at least one entry, so the IN list is not empty.
    std::vector<std::string> ids;
    ids.reserve(list.size());
    for (const auto& w : list) ids.push_back(w.Id);
    auto stars = db::Query<community::UserStar>(ex)
                     .where("user_id = ? AND type = ? AND wiki_id IN ?", userId, community::kStarOfWiki, ids)
                     .find();
    if (!stars) return stars.error();
    return {};
}

// POST /wiki/page: the count, the page with pictures and classes, the caller's stars.
Status wikiPage(db::Executor& ex, const std::string& userId, int64_t current, int64_t pageSize,
                const std::string& classId) {
    db::Query<Wiki> q(ex);
    // The filter goes in before the copy below, so the count and the page see the same entries. An
    // empty classId means no filter.
    if (!classId.empty()) q.where(db::Links<Wiki>(ex, "Classes").linkedToAny(), std::vector<std::string>{classId});
    // Counts on a copy, which leaves q itself free to take the ordering and paging next.
    auto total = db::Query<Wiki>(q).count();
    if (!total) return total.error();
    // The id comes last to settle ties: entries with the same heat and creation time would
    // otherwise have no fixed order and could move between pages.
    auto list = q.order("is_hot desc")
                    .order(kNewestFirst)
                    .order(Wiki::schema().tableName() + ".id desc")
                    .page(core::PageInfo{current, pageSize, ""})
                    .preload("ImgList", kNewestFirst)
                    .preload("Classes", kNewestFirst)
                    .find();
    if (!list) return list.error();
    // An empty page counts as a failure, so that cheap queries beyond the data do not raise the
    // rate. With the default 500 entries to a class, page 20 has rows at 26 per page (19 × 26 =
    // 494 before it) but none at 27 (513).
    if (list->empty()) return makeError("empty page");
    return markStars(ex, userId, *list);
}

// GET /wiki/detail: the entry with classes, pictures and related entries, the caller's star.
Status wikiDetail(db::Executor& ex, const std::string& userId, const std::string& id) {
    auto entry = db::Query<Wiki>(ex)
                     .where("id = ?", id)
                     .preload("Classes", kNewestFirst)
                     .preload("ImgList", kNewestFirst)
                     .preload("RelatedWiki", kNewestFirst)
                     .take();
    if (!entry) return entry.error();
    // Wrapped in a list of one, so that the detail route uses the same star query as the page.
    return markStars(ex, userId, {*entry});
}

// Reads the ids and ignores other columns, such as the tokens in users.tsv. Taking row[0] is
// possible because readTsv leaves out lines without fields. An empty file is fatal, since the
// random choice in runFloor needs at least one id.
std::vector<std::string> firstColumn(const std::string& path) {
    std::vector<std::string> ids;
    for (auto& row : bench::readTsv(path)) ids.push_back(std::move(row[0]));
    if (ids.empty()) die(path + " is empty");
    return ids;
}

int runFloor(const std::string& configPath, const std::string& route, int64_t pageSize, const std::string& dir,
             int threads, double seconds) {
    // Rejected before anything is opened; the operation below can then treat whatever is not
    // "detail" or "class" as "page".
    if (route != "page" && route != "class" && route != "detail") die("unknown route " + route);
    std::unique_ptr<core::ConfigSource> source;
    auto database = bench::openDatabase(configPath, source);
    const auto users = firstColumn(dir + "/users.tsv");
    const auto classes = firstColumn(dir + "/classes.tsv");
    const auto entries = firstColumn(dir + "/entries.tsv");
    // Returns a reference into a list that is filled before the threads start and not changed
    // afterwards, so they can share it without a lock.
    auto pick = [](const std::vector<std::string>& from, std::mt19937& random) -> const std::string& {
        return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
    };
    // Each thread has its own generator, because std::mt19937 must not be used by several threads
    // at once. The fixed seeds, 7919 for thread 0 and 15838 for thread 1, repeat the same sequence
    // of choices in every run.
    std::vector<std::mt19937> randoms;
    for (int t = 0; t < threads; ++t) randoms.emplace_back(7919u * unsigned(t + 1));
    // Always returns a status and never nullopt, so the threads stop at the deadline and not for
    // lack of work.
    bench::runFloor(*database, threads, seconds, [&](int t) -> std::optional<Status> {
        auto& random = randoms[size_t(t)];
        const auto& user = pick(users, random);
        if (route == "detail") return wikiDetail(*database, user, pick(entries, random));
        const int64_t current = std::uniform_int_distribution<int64_t>(1, 20)(random);
        return wikiPage(*database, user, current, pageSize, route == "class" ? pick(classes, random) : "");
    });
    (void)database->close();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bench::toolName = "wiki_bench";
    std::vector<std::string> a(argv + 1, argv + argc);
    auto num = [&](size_t i, int fallback) { return a.size() > i ? std::stoi(a[i]) : fallback; };
    if (a.size() >= 3 && a[0] == "seed") return seed(a[1], a[2], num(3, 5000), num(4, 20), num(5, 200));
    // All six arguments after "floor" are required. The page size must be given for "detail" as
    // well, though that route does not use it.
    if (a.size() == 7 && a[0] == "floor")
        return runFloor(a[1], a[2], std::stoll(a[3]), a[4], std::stoi(a[5]), std::stod(a[6]));
    std::fprintf(stderr,
                 "usage: wiki_bench seed CONFIG OUTDIR [ENTRIES] [CLASSES] [USERS]\n"
                 "       wiki_bench floor CONFIG ROUTE PAGESIZE OUTDIR THREADS SECONDS\n");
    return 2;
}
