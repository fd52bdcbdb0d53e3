// The audit of the crash audit, run on what a killed server left (or on a backup taken under
// load): the ledger's successes are stored whole, its failures not at all, and every multi-row
// effect is whole or absent.
#include <cstdio>
#include <fstream>
#include <map>
#include <set>

#include "bench/crash/crash_tool.hpp"
#include "bench/support/bench_tool.hpp"
#include "clients/http_client.hpp"
#include "community/post.hpp"
#include "community/user_star.hpp"
#include "core/utils.hpp"
#include "files/oss.hpp"
#include "files/upload_claim.hpp"
#include "plant/care_record.hpp"
#include "plant/care_task.hpp"
#include "rewards/badge_config.hpp"
#include "rewards/level_config.hpp"
#include "rewards/task_rewards.hpp"
#include "rewards/user_badge.hpp"
#include "rewards/user_profile.hpp"
#include "shop/exchange_order.hpp"

namespace brivanta::crash {

namespace {

using bench::must;

// Collects what the checks of one audit run report. The fault count decides the exit code of
// audit(), so a check reports through fault() and carries on, and one run shows the faults of all
// the checks.
struct Findings {
    int64_t faults = 0;
    std::map<std::string, int64_t> answered;  // success answers by operation
    void fault(const std::string& what) {
        // The limit is on printing only: with 45 faults the first 30 are printed and the final
        // summary still says 45.
        if (++faults <= 30) std::printf("fault: %s\n", what.c_str());
    }
};

// Reads all rows the query yields into memory and returns them by value. A caller that keeps
// pointers to rows must therefore hold the vector in a variable that outlives them, as auditShop
// and auditCare do.
template <class T> std::vector<T> all(db::Database& database) {
    return must(db::Query<T>(database).find(), "read");
}

// The ledger rows in file order, which auditMarks depends on. Column 0 is the operation and column
// 1 the outcome. After them come user and item for redeem, order for cancel, task and user for
// complete, user, post and type for like and star, and file name and record id for upload.
struct Ledger {
    std::vector<std::vector<std::string>> rows;
    int64_t unknown = 0;
};

// Orders against the ledger's redeems and cancels, and stock against orders.
void auditShop(db::Database& database, const std::string& outDir, const Ledger& ledger, Findings& f) {
    // Kept in a variable for the whole function because byId points into it.
    const auto orders = all<shop::ExchangeOrder>(database);
    std::map<std::pair<std::string, std::string>, int64_t> stored, ok, unknown;
    std::map<std::string, const shop::ExchangeOrder*> byId;
    std::map<std::string, int64_t> taken;
    for (const auto& o : orders) {
        // Redeem lines carry no order id, so orders and redeems can only be matched by their
        // number per user and item.
        ++stored[{o.UserId, o.ItemId}];
        byId[o.Id] = &o;
        // A cancelled order gives its stock back. An item that started at 400 and has three orders
        // of one unit, one of them cancelled, has 2 taken and must show a stock of 398.
        if (o.Status != shop::kOrderCancelled) taken[o.ItemId] += o.Quantity;
    }
    for (const auto& row : ledger.rows) {
        if (row[0] == "redeem") {
            if (row[1] == "ok") ++ok[{row[2], row[3]}];
            if (row[1] == "unknown") ++unknown[{row[2], row[3]}];
        }
        if (row[0] == "cancel" && row[1] == "ok") {
            auto it = byId.find(row[2]);
            if (it == byId.end() || it->second->Status != shop::kOrderCancelled)
                f.fault("answered cancel of order " + row[2] + " is not stored");
        }
    }
    // Together the two loops bound the orders of a pair: at least the answered redeems, at most
    // those plus the unanswered ones. With 3 ok and 1 unknown, 3 or 4 orders pass, while 2 or 5
    // are faults.
    for (const auto& [key, n] : ok)
        if (stored[key] < n) f.fault("user " + key.first + ": " + std::to_string(n) + " answered redeems, " +
                                     std::to_string(stored[key]) + " orders");
    // Lookups in the loop above may have added pairs with a count of 0 to this map. They cannot
    // exceed any sum, so they raise nothing here.
    for (const auto& [key, n] : stored)
        if (n > ok[key] + unknown[key]) f.fault("user " + key.first + ": more orders than redeems sent");
    std::map<std::string, shop::ExchangeItem> items;
    for (auto& item : must(db::Query<shop::ExchangeItem>(database).unscoped().find(), "items")) items[item.Id] = item;
    for (const auto& row : bench::readTsv(outDir + "/items.tsv")) {
        // The start comes from the seeder's file and not from the database, so stock and orders
        // are checked against a value that the load cannot have changed.
        const int64_t start = std::stoll(row[1]), now = items[row[0]].Stock;
        if (now < 0 || start - taken[row[0]] != now)
            f.fault("item " + row[0] + ": stock " + std::to_string(now) + ", orders hold " +
                    std::to_string(taken[row[0]]) + " of " + std::to_string(start));
    }
    for (const auto& o : orders)
        if (o.CostSunlight != items[o.ItemId].CostSunlight * o.Quantity) f.fault("order " + o.Id + ": price");
}

// Each completion closed its task and opened the next, wrote its care record, and paid its
// sunlight, counter, level and badge; each balance is the start plus rewards less live orders.
void auditCare(db::Database& database, const Ledger& ledger, Findings& f) {
    std::map<std::string, int64_t> completed, open, records, badges, spent;
    std::map<std::string, const plant::CareTask*> tasks;
    // Held in a variable because the tasks map stores pointers into it. The records, badges and
    // orders below are only counted or summed, so temporaries are enough for them.
    const auto allTasks = all<plant::CareTask>(database);
    for (const auto& t : allTasks) {
        tasks[t.Id] = &t;
        ++(t.Status == plant::kTaskCompleted ? completed : open)[t.UserId];
    }
    for (const auto& r : all<plant::CareRecord>(database)) ++records[r.UserId];
    for (const auto& b : all<rewards::UserBadge>(database)) ++badges[b.UserId];
    for (const auto& o : all<shop::ExchangeOrder>(database))
        if (o.Status != shop::kOrderCancelled) spent[o.UserId] += o.CostSunlight;
    for (const auto& row : ledger.rows) {
        // A completion without an answer may have happened or not, so its task proves nothing by
        // itself. If it was stored, its effects are still checked through the user's totals below.
        if (row[0] != "complete" || row[1] == "unknown") continue;
        auto it = tasks.find(row[2]);
        // This can be read straight from the task because the driver tries each task once: no
        // second request could have completed a task whose completion was refused.
        const bool done = it != tasks.end() && it->second->Status == plant::kTaskCompleted;
        if (row[1] == "ok" && !done) f.fault("answered completion of task " + row[2] + " is not stored");
        if (row[1] == "refused" && done) f.fault("refused completion of task " + row[2] + " was stored");
    }
    auto levels = all<rewards::LevelConfig>(database);
    // Highest minimum first, so that the first level a total reaches in the loop below is the one
    // the user must hold.
    std::sort(levels.begin(), levels.end(), [](auto& a, auto& b) { return a.MinSunlight > b.MinSunlight; });
    for (const auto& p : all<rewards::UserProfile>(database)) {
        // The completed tasks found in the database, not the ledger, are the measure for all
        // checks of this user. Unanswered completions are thus held to the same rule: all of their
        // effects or none.
        const int64_t n = completed[p.UserId];
        const std::string who = "user " + p.UserId + " (" + std::to_string(n) + " completed): ";
        if (records[p.UserId] != n) f.fault(who + std::to_string(records[p.UserId]) + " care records");
        // The seeder opens kTasksPerUser tasks, and a completion closes one and opens one, so the
        // number stays at 200 however many were completed.
        if (open[p.UserId] != kTasksPerUser) f.fault(who + std::to_string(open[p.UserId]) + " open tasks");
        if (p.WaterCount != n) f.fault(who + "water count " + std::to_string(p.WaterCount));
        // The total holds task rewards only. The starting sunlight, the badge reward and the cost
        // of orders touch the balance alone.
        if (p.TotalSunlight != n * rewards::kSunlightPerTask) f.fault(who + "total " + std::to_string(p.TotalSunlight));
        // The seeded badge is won once, at the third completion: 2 completions give 0 badges, 3
        // give 1, and 9 still give 1.
        const int64_t wonBadges = n >= kBadgeThreshold ? 1 : 0;
        if (badges[p.UserId] != wonBadges) f.fault(who + std::to_string(badges[p.UserId]) + " badges");
        // With 5 completions, no orders and the badge won, this is 100000 + 5 * kSunlightPerTask +
        // 11.
        const int64_t balance = kStartSunlight + n * rewards::kSunlightPerTask + wonBadges * kBadgeReward - spent[p.UserId];
        if (p.CurrentSunlight != balance)
            f.fault(who + "balance " + std::to_string(p.CurrentSunlight) + ", expected " + std::to_string(balance));
        // With minimums of 500 and 0, a total of 600 stops at 500 and a total of 300 at 0. If no
        // minimum is reached, the level goes unchecked.
        for (const auto& l : levels)
            if (l.MinSunlight <= p.TotalSunlight) {
                if (p.LevelId != l.Id) f.fault(who + "level");
                break;
            }
    }
}

// Like and star rows against the ledger (the last answered change of each pair decides, unless
// a later one got no answer) and against their posts' counters.
void auditMarks(db::Database& database, const Ledger& ledger, Findings& f) {
    using Pair = std::tuple<std::string, std::string, std::string>;  // op, user, post
    // The states that each pair may be in after the run: {false}, {true}, or both where a missing
    // answer leaves it open.
    std::map<Pair, std::set<bool>> possible;
    for (const auto& row : ledger.rows) {
        if (row[0] != "like" && row[0] != "star") continue;
        // A pair starts unmarked, since the seeder creates no likes or stars. Later rows of the
        // same pair find the existing set and change it.
        auto [it, added] = possible.try_emplace(Pair{row[0], row[2], row[3]}, std::set<bool>{false});
        const bool marked = row[4] == "1";
        // An answered change settles the state and drops earlier doubt, while an unanswered one
        // only adds a possibility. A like with ok and then a removal with unknown gives {true,
        // false}; a further like with ok brings it back to {true}. Refused rows change nothing.
        if (row[1] == "ok") it->second = {marked};
        if (row[1] == "unknown") it->second.insert(marked);
    }
    std::set<Pair> stored;
    std::map<std::string, int64_t> likes, stars;
    for (const auto& l : all<community::PostLike>(database)) {
        // A duplicate is reported but still counted below, because the post's counter is compared
        // with the number of rows.
        if (!stored.insert({"like", l.UserId, l.PostId}).second) f.fault("two likes of one user on post " + l.PostId);
        ++likes[l.PostId];
    }
    for (const auto& s : all<community::UserStar>(database)) {
        if (s.Type != community::kStarOfPost) continue;
        if (!stored.insert({"star", s.UserId, s.PostId}).second) f.fault("two stars of one user on post " + s.PostId);
        ++stars[s.PostId];
    }
    for (const auto& [pair, states] : possible)
        if (!states.count(stored.count(pair) > 0))
            f.fault(std::get<0>(pair) + " of user " + std::get<1>(pair) + " on post " + std::get<2>(pair) +
                    (stored.count(pair) ? " stored against its answers" : " answered but not stored"));
    // A post without rows reads as 0 from both maps, so its counters must be 0 as well.
    for (const auto& p : all<community::Post>(database)) {
        if (p.LikeCount != likes[p.Id]) f.fault("post " + p.Id + ": like count " + std::to_string(p.LikeCount) +
                                                ", " + std::to_string(likes[p.Id]) + " likes");
        if (p.StarCount != stars[p.Id]) f.fault("post " + p.Id + ": star count " + std::to_string(p.StarCount) +
                                                ", " + std::to_string(stars[p.Id]) + " stars");
    }
}

// Every answered upload has its record, and every record its object, holding its content.
void auditFiles(db::Database& database, const Ledger& ledger, Findings& f) {
    std::map<std::string, files::Oss> records;
    std::set<std::string> digests;
    for (auto& r : all<files::Oss>(database)) {
        // Clients upload one shared content at the same time, and those uploads must end in a
        // single record per digest.
        if (!digests.insert(r.MD5).second) f.fault("two live records of content " + r.MD5);
        records[r.Id] = r;
    }
    for (const auto& row : ledger.rows) {
        if (row[0] != "upload" || row[1] != "ok") continue;
        // Looks up the id that the server answered. An answer without an id was logged as "-" and
        // is reported here as having no record.
        auto it = records.find(row[3]);
        if (it == records.end()) f.fault("answered upload " + row[2] + " (" + row[3] + ") has no record");
        else if (it->second.MD5 != core::MD5V(uploadContent(row[2]))) f.fault("upload " + row[2] + ": wrong record");
    }
    httpclient::Client http;
    for (const auto& [id, r] : records) {
        // Fetches each object from its public address and compares digests, so a truncated or
        // swapped object is found as well as a missing one.
        auto got = http.send({.url = r.Url});
        if (!got || got->status != 200 || core::MD5V(got->body) != r.MD5)
            f.fault("record " + id + ": object " + r.Url + " missing or different");
    }
    // Claims are printed for information and never counted as faults.
    const auto claims = must(db::Query<files::UploadClaimRecord>(database).count(), "claims");
    std::printf("audit: %zu file records, %lld upload claims left by the kill\n", records.size(),
                static_cast<long long>(claims));
}

}  // namespace

// Loads the ledger, runs the four checks one after the other on the same data and prints a
// summary. Returns 0 and prints "audit: ok" only if no check reported a fault, otherwise 1.
int audit(const std::string& configPath, const std::string& outDir, int64_t settled) {
    std::unique_ptr<core::ConfigSource> source;
    auto database = bench::openDatabase(configPath, source);
    Ledger ledger;
    Findings f;
    // Position in the ledger, counted only when `settled` is given. With settled = 100, rows 0 to
    // 99 keep their outcome and an ok from row 100 on becomes unknown; refused rows stay as they
    // are.
    int64_t line = 0;
    for (auto& row : bench::readTsv(outDir + "/ledger.tsv")) {
        if (row.size() < 3) continue;
        // A success answered while a copy was being taken may or may not be in the copy.
        if (settled >= 0 && line++ >= settled && row[1] == "ok") row[1] = "unknown";
        // Counted after the relabelling above, so the summary shows as answered only the successes
        // that the checks insist on.
        if (row[1] == "ok") ++f.answered[row[0]];
        if (row[1] == "unknown") ++ledger.unknown;
        ledger.rows.push_back(std::move(row));
    }
    auditShop(*database, outDir, ledger, f);
    auditCare(*database, ledger, f);
    auditMarks(*database, ledger, f);
    auditFiles(*database, ledger, f);
    std::string answered;
    int64_t total = 0;
    for (const auto& [op, n] : f.answered) {
        answered += " " + op + "=" + std::to_string(n);
        total += n;
    }
    std::printf("audit: %zu requests, %lld answered success (%s ), %lld without an answer, %lld faults\n",
                ledger.rows.size(), static_cast<long long>(total), answered.c_str(),
                static_cast<long long>(ledger.unknown), static_cast<long long>(f.faults));
    (void)database->close();
    if (f.faults) return 1;
    std::printf("audit: ok\n");
    return 0;
}

}  // namespace brivanta::crash
