// Seeder and database floor of the post-listing benchmark.
//
//   posts_bench seed  CONFIG OUTDIR [POSTS] [USERS]
//       Creates the tables of CONFIG's database, USERS users (200) each with an avatar, and POSTS
//       posts (10000) dealt out over the users in turn, each post with 2 pictures, 2 comments and
//       3 likes by the next users along. Writes OUTDIR/users.tsv (user id, token).
//   posts_bench floor CONFIG PAGESIZE USERS_TSV THREADS SECONDS
//       Runs the statements of POST /post/page through the data layer (no HTTP, no JSON, no
//       token) from THREADS threads for SECONDS seconds, each time for a random user and a random
//       page of the first 20, and prints "ops=N failed=F seconds=S rate=R".
//
// The floor repeats PostService::PostPage's statements one for one; keep the two in step.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/database_setup.hpp"
#include "bench/support/bench_tool.hpp"
#include "community/post.hpp"
#include "community/user_star.hpp"
#include "core/config_loader.hpp"
#include "core/current_config.hpp"
#include "core/paging.hpp"
#include "core/uniqueid.hpp"
#include "db/database.hpp"
#include "db/links.hpp"
#include "files/oss.hpp"
#include "identity/jwt.hpp"
#include "identity/user.hpp"

using namespace brivanta;

namespace {

using bench::die;
using bench::must;

files::Oss picture(const std::string& name) {
    files::Oss file;
    file.Name = name;
    file.Tag = file.Suffix = "jpg";
    return file;
}

// Url, key and md5 hang off the id, which create() only sets; filled in before the insert.
Status createPicture(db::Executor& tx, files::Oss& file) {
    const std::string id = uniqueid::GenerateId();
    file.Url = "http://127.0.0.1/bench/" + id + ".jpg";
    file.Key = id + ".jpg";
    file.MD5 = id;
    return db::create(tx, file);
}

int seed(const std::string& configPath, const std::string& outDir, int posts, int users) {
    if (users < 4) die("at least 4 users: every post is commented on and liked by others");
    std::unique_ptr<core::ConfigSource> source;
    auto database = bench::openDatabase(configPath, source);
    must(app::MigrateTable(*database), "tables");

    std::vector<std::string> userIds;
    must(database->transaction([&](db::Executor& tx) -> Status {
             for (int u = 0; u < users; ++u) {
                 files::Oss avatar = picture("avatar.jpg");
                 if (auto st = createPicture(tx, avatar); !st) return st;
                 identity::User user;
                 user.Name = "bench-" + std::to_string(u);
                 user.NickName = user.Name;
                 user.MiniOpenId = "bench-open-" + std::to_string(u);
                 user.AvatarId = avatar.Id;
                 if (auto st = db::create(tx, user); !st) return st;
                 userIds.push_back(user.Id);
             }
             return {};
         }),
         "users");

    const int batch = 200;
    for (int first = 0; first < posts; first += batch) {
        must(database->transaction([&](db::Executor& tx) -> Status {
                 for (int i = first; i < std::min(posts, first + batch); ++i) {
                     const int owner = i % users;
                     community::Post post;
                     post.UserId = userIds[owner];
                     post.Title = "帖子" + std::to_string(i);
                     post.Content = "今天的绿萝又长出了两片新叶子，分享一下养护心得。";
                     post.Location = "上海";
                     post.HasReviewed = community::kReviewPassed;
                     post.CommentCount = 2;
                     post.LikeCount = 3;
                     if (auto st = db::create(tx, post); !st) return st;
                     std::vector<std::string> pictureIds;
                     for (int p = 0; p < 2; ++p) {
                         files::Oss file = picture("post.jpg");
                         if (auto st = createPicture(tx, file); !st) return st;
                         pictureIds.push_back(file.Id);
                     }
                     if (auto st = db::Links<community::Post>(tx, "ImgList").add(post.Id, pictureIds); !st) return st;
                     for (int c = 1; c <= 2; ++c) {
                         community::PostComment comment;
                         comment.PostId = post.Id;
                         comment.UserId = userIds[(owner + c) % users];
                         comment.Content = "好漂亮，求养护方法";
                         if (auto st = db::create(tx, comment); !st) return st;
                     }
                     for (int l = 1; l <= 3; ++l) {
                         community::PostLike like;
                         like.PostId = post.Id;
                         like.UserId = userIds[(owner + l) % users];
                         if (auto st = db::create(tx, like); !st) return st;
                     }
                 }
                 return {};
             }),
             "posts");
    }
    // Fresh statistics, as the engine's own maintenance would gather them after such growth.
    if (database->engine() != db::Engine::Mysql) must(database->exec("ANALYZE", {}), "analyze");

    std::ofstream usersOut(outDir + "/users.tsv");
    for (const auto& id : userIds) {
        auto claims = identity::NewJWT().CreateClaims(identity::BaseClaims{.ID = id});
        usersOut << id << '\t' << must(identity::NewJWT().CreateToken(claims), "token") << '\n';
    }
    std::printf("seeded %d users, %d posts, %d pictures, %d comments, %d likes\n", users, posts, posts * 2 + users,
                posts * 2, posts * 3);
    (void)database->close();
    return 0;
}

// ---------------------------------------------------------------- floor

// POST /post/page: the count, the page with its preloads, then the caller's likes and stars.
Status postPage(db::Executor& ex, const std::string& userId, int64_t current, int64_t pageSize) {
    db::Query<community::Post> q(ex);
    auto total = db::Query<community::Post>(q).count();
    if (!total) return total.error();
    q.order("created_at desc")
        .page(core::PageInfo{current, pageSize, ""})
        .preload("ImgList", "created_at desc")
        .preload("Publisher.Avatar")
        .preload("CommentList", "created_at desc, id desc", 20)  // the newest of each, as the server lists
        .preload("CommentList.Commentator.Avatar");
    auto list = q.find();
    if (!list) return list.error();
    if (list->empty()) return makeError("empty page");
    std::vector<std::string> ids;
    ids.reserve(list->size());
    for (const auto& p : *list) ids.push_back(p.Id);
    auto liked = db::Query<community::PostLike>(ex).where("user_id = ? AND post_id IN ?", userId, ids).find();
    if (!liked) return liked.error();
    auto starred = db::Query<community::UserStar>(ex).where("user_id = ? AND post_id IN ?", userId, ids).find();
    if (!starred) return starred.error();
    return {};
}

std::vector<std::string> readUserIds(const std::string& path) {
    std::vector<std::string> ids;
    for (auto& row : bench::readTsv(path)) ids.push_back(std::move(row[0]));
    return ids;
}

int runFloor(const std::string& configPath, int64_t pageSize, const std::string& usersPath, int threads,
             double seconds) {
    std::unique_ptr<core::ConfigSource> source;
    auto database = bench::openDatabase(configPath, source);
    const auto users = readUserIds(usersPath);
    if (users.empty()) die(usersPath + " is empty");

    std::vector<std::mt19937> randoms;
    for (int t = 0; t < threads; ++t) randoms.emplace_back(7919u * unsigned(t + 1));
    bench::runFloor(*database, threads, seconds, [&](int t) -> std::optional<Status> {
        auto& random = randoms[size_t(t)];
        const auto& user = users[std::uniform_int_distribution<size_t>(0, users.size() - 1)(random)];
        return postPage(*database, user, std::uniform_int_distribution<int64_t>(1, 20)(random), pageSize);
    });
    (void)database->close();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bench::toolName = "posts_bench";
    std::vector<std::string> a(argv + 1, argv + argc);
    auto num = [&](size_t i, int fallback) { return a.size() > i ? std::stoi(a[i]) : fallback; };
    if (a.size() >= 3 && a[0] == "seed") return seed(a[1], a[2], num(3, 10000), num(4, 200));
    if (a.size() == 6 && a[0] == "floor")
        return runFloor(a[1], std::stoll(a[2]), a[3], std::stoi(a[4]), std::stod(a[5]));
    std::fprintf(stderr,
                 "usage: posts_bench seed CONFIG OUTDIR [POSTS] [USERS]\n"
                 "       posts_bench floor CONFIG PAGESIZE USERS_TSV THREADS SECONDS\n");
    return 2;
}
