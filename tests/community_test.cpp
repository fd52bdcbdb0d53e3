// The community on every engine: posts and their listings, likes and stars under parallel
// requests, deletes, the media-check verdicts and topics.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/database_setup.hpp"
#include "clients/wechat.hpp"
#include "community/callback_service.hpp"
#include "community/content_check.hpp"
#include "community/media_check_result.hpp"
#include "community/media_checks.hpp"
#include "community/post_service.hpp"
#include "community/topic_service.hpp"
#include "community/user_star.hpp"
#include "core/background_tasks.hpp"
#include "core/current_config.hpp"
#include "db/database.hpp"
#include "db/links.hpp"
#include "db/query.hpp"
#include "files/oss_references.hpp"
#include "support/test_databases.hpp"

using namespace brivanta;
using community::Post;

namespace {

// Shared by both suites below. An engine the test script does not provide is skipped at run time,
// not left out here.
const auto kEngines = testing::Values("sqlite", "pgsql", "mysql");

// The community's services on a test database; no Redis, so no content check reaches WeChat.
struct Community {
    // The null pointers stand where Redis would be given. The single background worker serves the
    // content check.
    explicit Community(db::Database& database)
        : files(app::RegisteredTables()),
          wechat(nullptr),
          background(1),
          check(database, wechat, background),
          posts(database, files, check),
          topics(database),
          callbacks(database, nullptr) {}
    // Stops the worker before any member is destroyed. Without it `check`, declared after
    // `background`, would go first while a queued task could still be using it.
    ~Community() { background.stop(); }

    // The order of these members matters: they are constructed from top to bottom, and later ones
    // take earlier ones by reference. `check` needs `wechat` and `background`, and `posts` needs
    // `files` and `check`.
    files::FileReferences files;
    wechat::Client wechat;
    core::BackgroundTasks background;
    community::ContentCheck check;
    community::PostService posts;
    community::TopicService topics;
    community::CallbackService callbacks;
};

// Runs the services directly, without HTTP, once per engine. Every test starts with a database
// object and tables of its own, and the helpers insert users and files without going through a
// service.
class CommunityService : public testing::TestWithParam<std::string> {
protected:
    // The services are built only after the tables exist; a skip or a failed assertion returns
    // before that and leaves `community` null.
    void SetUp() override {
        database = std::make_unique<test::TestDatabase>(GetParam());
        if (!database->available()) GTEST_SKIP() << GetParam() << " is not provided by the test script";
        auto st = database->createServerTables();
        ASSERT_TRUE(st.ok()) << st.error().message;
        community = std::make_unique<Community>(database->db());
    }

    db::Database& ex() { return database->db(); }
    // The phone also forms the open id, so tests with several users pass different phones. Phone,
    // account and open id are all filled so that the listings have something to blank out.
    std::string user(const std::string& phone = "13800000000", const std::string& avatarId = "") {
        identity::User u;
        u.Name = "user";
        u.Phone = phone;
        u.Account = "acct";
        u.MiniOpenId = "open-" + phone;
        u.AvatarId = avatarId;
        EXPECT_TRUE(db::create(ex(), u).ok());
        return u.Id;
    }
    // The name serves as the MD5 too, so files with different names differ in both.
    files::Oss file(const std::string& name) {
        files::Oss f;
        f.Name = name;
        f.MD5 = name;
        EXPECT_TRUE(db::create(ex(), f).ok());
        return f;
    }
    // PublishPost() reports only success or failure, so the id is looked up by user and title. Use
    // a title once per user, or the lookup could return the other post.
    std::string publish(const std::string& userId, const std::string& title, std::vector<std::string> ossIds = {}) {
        community::CreatePost req{.title = title, .content = "c", .location = "l", .ossIds = std::move(ossIds)};
        auto st = community->posts.PublishPost(userId, req);
        EXPECT_TRUE(st.ok()) << st.error().message;
        return db::Query<Post>(ex()).where("user_id = ? AND title = ?", userId, title).take().value().Id;
    }
    Post post(const std::string& id) { return db::Query<Post>(ex()).where("id = ?", id).take().value(); }
    // Works for any record type with a post_id column. The tests hold its result against the
    // counters stored in the post.
    template <class R> int64_t rows(const std::string& postId) {
        return db::Query<R>(ex()).where("post_id = ?", postId).count().value();
    }

    // Declared before the services, which keep references into it, so that it is destroyed after
    // them.
    std::unique_ptr<test::TestDatabase> database;
    std::unique_ptr<Community> community;
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(CommunityEngines, CommunityService, kEngines);

TEST_P(CommunityService, PublishedPostsArePagedWithFiltersFlagsAndOnlyPublicUserFields) {
    const std::string a = user("111"), b = user("222");
    const files::Oss pic = file("a.png");
    // The unknown file id must not make the publication fail; it is missing from the picture list
    // later.
    const std::string first = publish(a, "100% 绿萝", {pic.Id, "no-such-file"});
    const std::string second = publish(b, "龟背竹");
    // Written directly because no content check runs here to move the post from 0.
    ASSERT_TRUE(db::Query<Post>(ex()).where("id = ?", second).updates({{"has_reviewed", 1}}).ok());
    ASSERT_TRUE(community->posts.LikePost(a, second, "1").ok());
    ASSERT_TRUE(community->posts.StarPost(a, second, "1").ok());
    ASSERT_TRUE(community->posts.CommentPost(first, "好看", b).ok());

    // The second argument is the caller: the like and star flags answer for this user, not for the
    // publisher.
    auto all = community->posts.PostPage({.current = 1, .pageSize = 10}, a).value();
    ASSERT_EQ(all.total, 2);
    ASSERT_EQ(all.list.size(), 2u);
    EXPECT_EQ(all.list[0].Id, second);  // newest first
    EXPECT_EQ(all.list[0].HasLiked, 1);
    EXPECT_EQ(all.list[0].HasStar, 1);
    EXPECT_EQ(all.list[1].HasLiked, 0);
    ASSERT_EQ(all.list[1].ImgList->size(), 1u);  // the unknown file id is dropped
    ASSERT_EQ(all.list[1].CommentList->size(), 1u);
    // Other users are shown without what identifies or reaches them; the keys stay.
    const Json shown = toJson(all.list[1]);
    EXPECT_EQ(shown["publisher"]["id"], a);
    EXPECT_EQ(shown["publisher"]["phone"], "");
    EXPECT_EQ(shown["publisher"]["miniOpenId"], "");
    EXPECT_EQ(shown["publisher"]["account"], "");
    EXPECT_EQ(shown["commentList"][0]["commentator"]["phone"], "");
    EXPECT_EQ(shown["commentList"][0]["commentator"]["name"], "user");

    // 0 is a real filter value, different from leaving the field unset, which returned both posts
    // above.
    auto pending = community->posts.PostPage({.current = 1, .pageSize = 10, .hasReviewed = 0}, a).value();
    ASSERT_EQ(pending.total, 1);
    EXPECT_EQ(pending.list[0].Id, first);
    // "%" and "_" in the filter are the characters themselves.
    EXPECT_EQ(community->posts.PostPage({.current = 1, .pageSize = 10, .title = "100%"}, a).value().total, 1);
    // As a wildcard this would match both posts and give 2; only one title contains the character.
    EXPECT_EQ(community->posts.PostPage({.current = 1, .pageSize = 10, .title = "%"}, a).value().total, 1);
    // Likewise "_" would match any single character and give 2 instead of 0.
    EXPECT_EQ(community->posts.PostPage({.current = 1, .pageSize = 10, .title = "_"}, a).value().total, 0);
    auto none = community->posts.PostPage({.current = 1, .pageSize = 10, .title = "none"}, a).value();
    EXPECT_EQ(none.total, 0);
    EXPECT_TRUE(none.list.empty());

    // Own posts in every state, with likes, and never a star flag.
    ASSERT_TRUE(community->posts.LikePost(b, second, "1").ok());
    // The filter asks for state 0, but the post is at 1 and still comes back: MyPost() does not
    // apply it.
    auto mine = community->posts.MyPost({.current = 1, .pageSize = 10, .hasReviewed = 0}, b).value();
    ASSERT_EQ(mine.total, 1);
    EXPECT_EQ(mine.list[0].HasStar, 0);
    EXPECT_EQ(mine.list[0].HasLiked, 1);
    // The likes of both users are listed, and each liker is stripped of the phone like the
    // publisher above.
    ASSERT_EQ(mine.list[0].LikeList->size(), 2u);
    for (const auto& like : *mine.list[0].LikeList) EXPECT_EQ(like.Liker->Phone, "");
}

// Thirty-two threads add and remove marks on one post, then the counters are compared with the
// rows. The second half goes through the single-user cases: repeats, unknown types, an unlike
// without a like and a missing post.
TEST_P(CommunityService, LikesAndStarsAreOncePerUserAndCountersEqualTheRowsUnderParallelRequests) {
    const std::string owner = user("100");
    const std::string id = publish(owner, "p");
    std::vector<std::string> users;
    for (int i = 0; i < 8; ++i) users.push_back(user(std::to_string(200 + i)));
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int i = 0; i < 32; ++i) {
        threads.emplace_back([&, i] {
            // Even numbers are the owner, 16 of the 32 threads; odd ones go to users 1, 3, 5 and
            // 7, four threads each. So both the same user and different users collide.
            const std::string& who = i % 2 ? users[i % 8] : owner;  // one user many times, and many users
            // Every third thread takes back instead of adding: i = 2, 5, up to 29, which makes
            // ten.
            const char* type = i % 3 == 2 ? "2" : "1";
            auto like = community->posts.LikePost(who, id, type);
            auto star = community->posts.StarPost(who, id, type);
            // An unlike without a like fails; nothing else may.
            if ((!like && type[0] == '1') || (!star && type[0] == '1')) ++failures;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    const Post after = post(id);
    // Compared with the rows and not with a number, since which marks survive depends on how the
    // threads interleave.
    EXPECT_EQ(after.LikeCount, rows<community::PostLike>(id));
    EXPECT_EQ(after.StarCount, rows<community::UserStar>(id));
    // The most there could be: one like for each of the eight users and the owner.
    EXPECT_LE(after.LikeCount, 9);

    // A second like changes nothing; another type does nothing and succeeds.
    const std::string fan = user("300");
    ASSERT_TRUE(community->posts.LikePost(fan, id, "1").ok());
    ASSERT_TRUE(community->posts.LikePost(fan, id, "1").ok());
    ASSERT_TRUE(community->posts.LikePost(fan, id, "3").ok());
    ASSERT_TRUE(community->posts.StarPost(fan, id, "").ok());
    EXPECT_EQ(post(id).LikeCount, rows<community::PostLike>(id));
    // One row after two likes, and neither the type "3" nor the empty type removed or added
    // anything.
    EXPECT_EQ(db::Query<community::PostLike>(ex()).where("user_id = ?", fan).count().value(), 1);

    // Unliking at a counter of 0 removes the row and leaves the counter at 0.
    ASSERT_TRUE(db::Query<Post>(ex()).where("id = ?", id).updateColumns({{"like_count", 0}}).ok());
    // The counter was just forced to 0 although rows exist. A plain decrement would make it -1; it
    // has to stop at 0 while the row is still removed.
    ASSERT_TRUE(community->posts.LikePost(fan, id, "2").ok());
    EXPECT_EQ(post(id).LikeCount, 0);
    EXPECT_EQ(db::Query<community::PostLike>(ex()).where("user_id = ?", fan).count().value(), 0);
    // The row is gone now, so a second unlike has nothing to remove and reports a failure.
    EXPECT_FALSE(community->posts.LikePost(fan, id, "2").ok());
    EXPECT_FALSE(community->posts.StarPost(fan, "no-such-post", "1").ok());
    EXPECT_FALSE(community->posts.CommentPost("no-such-post", "x", fan).ok());
}

// Tries the same deletion by the same user twice, first without and then with the rights of a
// console account, and looks at what is left in each table.
TEST_P(CommunityService, OnlyThePublisherOrAConsoleAccountDeletesAndSharedFilesStay) {
    const files::Oss shared = file("shared.png");
    const std::string a = user("111"), b = user("222", shared.Id);  // b's avatar is the shared file
    const std::string id = publish(a, "p", {shared.Id});
    ASSERT_TRUE(community->posts.LikePost(b, id, "1").ok());
    ASSERT_TRUE(community->posts.CommentPost(id, "hi", b).ok());

    // The call succeeds although nothing may be deleted, so the row counts below are what proves
    // the refusal.
    ASSERT_TRUE(community->posts.DeletePost({id}, b, false).ok());  // skipped like an unknown id
    EXPECT_EQ(db::Query<Post>(ex()).where("id = ?", id).count().value(), 1);
    EXPECT_EQ(rows<community::PostLike>(id), 1);

    ASSERT_TRUE(community->posts.DeletePost({id}, b, true).ok());
    EXPECT_EQ(db::Query<Post>(ex()).unscoped().where("id = ?", id).count().value(), 0);
    EXPECT_EQ(rows<community::PostLike>(id), 0);
    EXPECT_EQ(rows<community::PostComment>(id), 0);
    // The links between the post and its pictures are gone with it; leftover ones would keep
    // counting as uses of the file.
    EXPECT_TRUE(db::Links<Post>(ex(), "ImgList").others({id}).value().empty());
    // The file was used twice, as picture and as avatar. Removing the post ends the first use
    // only, so the row has to stay.
    EXPECT_EQ(db::Query<files::Oss>(ex()).where("id = ?", shared.Id).count().value(), 1);  // still an avatar
}

// A comment or like that checks the post just before it is deleted and writes just after would
// leave an orphaned row. Several rounds with busy threads give that overlap repeated chances to
// happen.
TEST_P(CommunityService, CommentsAndLikesRacingADeletionLeaveNothingBehind) {
    const std::string owner = user("100");
    std::vector<std::string> users;
    for (int i = 0; i < 6; ++i) users.push_back(user(std::to_string(200 + i)));
    for (int round = 0; round < 8; ++round) {
        const std::string id = publish(owner, "p" + std::to_string(round));
        // Set only after DeletePost() has returned, so a thread that sees true knows its next
        // request starts after the deletion.
        std::atomic<bool> deleted{false};
        std::vector<std::thread> threads;
        for (size_t i = 0; i < users.size(); ++i) {
            // Half comment, half like and unlike in turn, until a request sent after the
            // deletion has been answered: it must be refused.
            threads.emplace_back([&, i] {
                for (int n = 0;; ++n) {
                    // Read before the request is sent. Read afterwards, it could turn true while a
                    // request accepted earlier was still in flight, and a legitimate success would
                    // look like an error.
                    const bool after = deleted;
                    auto st = i % 2 ? community->posts.CommentPost(id, "c", users[i])
                                    : community->posts.LikePost(users[i], id, n % 2 ? "2" : "1");
                    if (after) {
                        // Comments (odd i) and likes (even n) must be refused now. For an unlike,
                        // which adds nothing, either answer is accepted.
                        EXPECT_FALSE(st.ok() && (i % 2 || n % 2 == 0)) << "accepted on a deleted post";
                        return;
                    }
                }
            });
        }
        // The deletion comes once the post is busy.
        const auto busyBy = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Waits for three stored comments, so that the threads are really at work, but for no
        // longer than 30 seconds.
        while (rows<community::PostComment>(id) < 3 && std::chrono::steady_clock::now() < busyBy)
            std::this_thread::yield();
        EXPECT_TRUE(community->posts.DeletePost({id}, owner, false).ok());
        deleted = true;
        for (auto& t : threads) t.join();
        // Counted after the joins, when no request can still be writing.
        EXPECT_EQ(rows<community::PostComment>(id), 0) << "round " << round;
        EXPECT_EQ(rows<community::PostLike>(id), 0) << "round " << round;
    }
}

// Walks one post through its verdicts in sequence, then lets eight verdicts for another post
// arrive together. The result must depend on the set of rows, not on the order of arrival.
TEST_P(CommunityService, MediaVerdictsMoveThePostAsTheSetOfVerdictsSays) {
    const std::string a = user("111");
    const std::string id = publish(a, "p");
    // Stands for a submission WeChat has accepted: the row has its trace id and post, and a status
    // of 0 until a verdict comes.
    auto submitted = [&](const std::string& trace) {
        community::MediaCheckResult m;
        m.TraceId = trace;
        m.PostId = id;
        m.UserId = a;
        m.Type = 2;
        ASSERT_TRUE(db::create(ex(), m).ok());
    };
    // Goes straight to the service, past the signature and app id checks of the route. Each call
    // builds its own callback object, so the threads below can share the lambda.
    auto verdict = [&](const std::string& trace, const std::string& suggest) {
        community::WeChatCheckResultCallback cb;
        cb.trace_id = trace;
        cb.result.suggest = suggest;
        return community->callbacks.HandleMediaCheckCallback(cb);
    };
    submitted("t1");
    submitted("t2");
    ASSERT_TRUE(verdict("t1", "pass").ok());
    EXPECT_EQ(post(id).HasReviewed, 0);  // one passed, one still checking
    ASSERT_TRUE(verdict("t2", "pass").ok());
    EXPECT_EQ(post(id).HasReviewed, 1);
    // A later verdict for the same trace replaces the first, and one risky picture is enough to
    // move an approved post to 2.
    ASSERT_TRUE(verdict("t2", "risky").ok());
    EXPECT_EQ(post(id).HasReviewed, 2);
    ASSERT_TRUE(verdict("t2", "pass").ok());  // the row changes, the post stays at 2
    EXPECT_EQ(post(id).HasReviewed, 2);
    // Row and post differ on purpose: the row follows the latest verdict and is back at 1, while a
    // post once at 2 is not lifted again by a pass.
    EXPECT_EQ(db::Query<community::MediaCheckResult>(ex()).where("trace_id = ?", "t2").take().value().Status, 1);

    // Verdicts for the media of one post arriving together leave what the full set gives.
    const std::string other = publish(a, "q");
    std::vector<std::string> traces;
    for (int i = 0; i < 8; ++i) {
        community::MediaCheckResult m;
        m.TraceId = "m" + std::to_string(i);
        m.PostId = other;
        m.Type = 2;
        ASSERT_TRUE(db::create(ex(), m).ok());
        traces.push_back(m.TraceId);
    }
    std::vector<std::thread> threads;
    // Each thread gets a copy of its trace id. If two verdicts overlapped without seeing each
    // other's row, each could find one still pending and the post would stay at 0.
    for (const auto& t : traces) threads.emplace_back([&, t] { EXPECT_TRUE(verdict(t, "pass").ok()); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(post(other).HasReviewed, 1);
}

TEST_P(CommunityService, AVerdictBeforeItsRecordIsKeptAndDecidesWhenTheRecordComes) {
    const std::string a = user("111");
    const std::string id = publish(a, "p");
    auto verdict = [&](const std::string& trace, const std::string& suggest) {
        community::WeChatCheckResultCallback cb;
        cb.trace_id = trace;
        cb.result.suggest = suggest;
        return community->callbacks.HandleMediaCheckCallback(cb);
    };
    // Goes through RecordMediaSubmission() and not a plain insert, because the verdict may already
    // have made a row for this trace id, which has to be completed and not duplicated.
    auto submission = [&](const std::string& trace) {
        community::MediaCheckResult m;
        m.TraceId = trace;
        m.PostId = id;
        m.UserId = a;
        m.OssId = "oss-" + trace;
        m.Type = 2;
        return community::RecordMediaSubmission(ex(), m);
    };
    // There is no row for this trace yet. The verdict must be accepted and kept all the same, or
    // it would be lost.
    ASSERT_TRUE(verdict("early-pass", "pass").ok());
    EXPECT_EQ(post(id).HasReviewed, 0);  // no post known yet
    ASSERT_TRUE(submission("early-pass").ok());
    EXPECT_EQ(post(id).HasReviewed, 1);
    // The same order of events with a risky verdict: recording the submission applies it, and the
    // post goes from 1 to 2.
    ASSERT_TRUE(verdict("early-risky", "risky").ok());
    ASSERT_TRUE(submission("early-risky").ok());
    EXPECT_EQ(post(id).HasReviewed, 2);
    // The finished row joins both sources: post and file id from the submission, status and
    // message from the verdict.
    const auto kept = db::Query<community::MediaCheckResult>(ex()).where("trace_id = ?", "early-risky").take().value();
    EXPECT_EQ(kept.PostId, id);
    EXPECT_EQ(kept.OssId, "oss-early-risky");
    EXPECT_EQ(kept.Status, 2);
    EXPECT_EQ(kept.ErrMsg, "risky");
    EXPECT_EQ(db::Query<community::MediaCheckResult>(ex()).where("post_id = ?", id).count().value(), 2);

    // Verdict and record at the same moment: one row, the verdict on it, whichever came first.
    for (int i = 0; i < 8; ++i) {
        const std::string trace = "race-" + std::to_string(i);
        // The submission runs on a second thread while this one delivers the verdict; joining
        // before the query makes sure both have written. The post is already at 2, so only the row
        // is checked here.
        std::thread record([&] { EXPECT_TRUE(submission(trace).ok()); });
        EXPECT_TRUE(verdict(trace, "pass").ok());
        record.join();
        const auto rows = db::Query<community::MediaCheckResult>(ex()).where("trace_id = ?", trace).find().value();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].PostId, id);
        EXPECT_EQ(rows[0].Status, 1);
    }
}

TEST_P(CommunityService, TopicsAreUniqueByTitleDatedAndDeletedOnlyWhenFound) {
    auto fields = [](std::string title, std::string start, std::string end = "") {
        // The result is empty when a date cannot be read, so dereference it only for input known
        // to be good.
        return community::topicFields(title, start, end, "r");
    };
    ASSERT_TRUE(community->topics.AddTopic(*fields("春", "2025-03-01 08:00:00", "2025-03-02")).ok());
    // Refused for the title alone; an empty start date is allowed, as the update below shows.
    EXPECT_FALSE(community->topics.AddTopic(*fields("春", "")).ok());
    EXPECT_FALSE(fields("夏", "2025/03/01").has_value());
    // Well formed but not a day of the calendar, so checking the pattern alone would not be
    // enough.
    EXPECT_FALSE(fields("夏", "2025-02-30").has_value());
    auto list = community->topics.TopicList().value();
    ASSERT_EQ(list.size(), 1u);
    // Midnight of the given day in microseconds, the precision of the stored times.
    const auto day = [](int y, unsigned m, unsigned d) {
        return std::chrono::time_point_cast<std::chrono::microseconds>(
            std::chrono::sys_days{std::chrono::year{y} / m / d});
    };
    // The 08:00:00 given at the start was accepted and then dropped.
    EXPECT_EQ(list[0].StartTime, day(2025, 3, 1));  // the date alone
    EXPECT_EQ(list[0].EndTime, day(2025, 3, 2));

    // Empty fields overwrite what was there, they do not mean "leave unchanged".
    ASSERT_TRUE(community->topics.UpdateTopic(list[0].Id, *fields("", "")).ok());
    auto updated = community->topics.Detail(list[0].Id).value();
    EXPECT_EQ(updated.Title, "");
    // An empty date is stored as the first of January of year 1, which here stands for "no date".
    EXPECT_EQ(updated.StartTime, day(1, 1, 1));
    EXPECT_EQ(community->topics.TopicPage({.current = 1, .pageSize = 10}).value().total, 1);

    // Fails when none of the ids exists; in the next step one known id among them is enough to
    // succeed.
    EXPECT_FALSE(community->topics.DeleteTopics({"no-such-topic"}).ok());
    ASSERT_TRUE(community->topics.DeleteTopics({list[0].Id, "no-such-topic"}).ok());
    EXPECT_TRUE(community->topics.TopicList().value().empty());
    EXPECT_FALSE(community->topics.Detail(list[0].Id).ok());
}

// Apart from CommunityService because the test needs a database that logs its statements, and it
// captures the output from the start.
class CommunityStatements : public testing::TestWithParam<std::string> {};
INSTANTIATE_TEST_SUITE_P(CommunityEngines, CommunityStatements, kEngines);

TEST_P(CommunityStatements, APageCostsTheSameStatementsForOneAndFiftyPosts) {
    // With "info" the database prints its statements, and the test counts them in the captured
    // output.
    test::TestDatabase database(GetParam(), "info");
    if (!database.available()) GTEST_SKIP() << GetParam() << " is not provided by the test script";
    // Begins before the tables are created, so the log of the whole setup is swallowed and thrown
    // away before the counting.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(database.createServerTables().ok());
    Community community(database.db());
    // Every relation has rows, so that every loader runs.
    files::Oss pic;
    pic.Name = "a.png";
    ASSERT_TRUE(db::create(database.db(), pic).ok());
    identity::User u;
    u.Name = "u";
    u.AvatarId = pic.Id;
    ASSERT_TRUE(db::create(database.db(), u).ok());
    for (int i = 0; i < 50; ++i) {
        // All fifty posts share one user and one picture, yet each has its own links, like, star
        // and comments, so loading post by post would show up as extra statements.
        ASSERT_TRUE(community.posts.PublishPost(u.Id, {.title = "t" + std::to_string(i), .ossIds = {pic.Id}}).ok());
        auto id = db::Query<Post>(database.db()).where("title = ?", "t" + std::to_string(i)).take()->Id;
        ASSERT_TRUE(community.posts.LikePost(u.Id, id, "1").ok());
        ASSERT_TRUE(community.posts.StarPost(u.Id, id, "1").ok());
        // More comments than a listing carries, on every post.
        for (int c = 0; c < 3; ++c) ASSERT_TRUE(community.posts.CommentPost(id, "c", u.Id).ok());
    }
    // Changes a copy and installs it whole, as the current configuration is shared and read-only.
    // A limit of 2 is below the three comments per post, so the cut is exercised as well.
    config::Config settings = *core::config();
    settings.system.listedComments = 2;
    core::setConfig(std::make_shared<const config::Config>(settings));
    (void)testing::internal::GetCapturedStdout();
    // Captures only the listing itself and counts the "[rows:" marks in its log, taking one for
    // each statement. The size must not exceed the fifty posts, as the page is expected to be
    // full.
    auto statementsFor = [&](int64_t size, bool mine) {
        testing::internal::CaptureStdout();
        auto page = mine ? community.posts.MyPost({.current = 1, .pageSize = size}, u.Id)
                         : community.posts.PostPage({.current = 1, .pageSize = size}, u.Id);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(page.ok());
        EXPECT_EQ(int64_t(page->list.size()), size);
        size_t n = 0;
        for (size_t at = out.find("[rows:"); at != std::string::npos; at = out.find("[rows:", at + 1)) ++n;
        // The feed's total is counted at most once in a few seconds: left out here.
        if (!mine && out.find("SELECT COUNT(*)") != std::string::npos) --n;
        return n;
    };
    // page, pictures, publishers, their avatars, comments, commentators, their avatars, the
    // caller's likes and stars (and the count)
    EXPECT_EQ(statementsFor(1, false), 9u);
    // Fifty times the posts and still nine statements. A loader that asked once per post would add
    // 49 to this number.
    EXPECT_EQ(statementsFor(50, false), 9u);
    // the same with the likes and their likers instead of the stars
    EXPECT_EQ(statementsFor(1, true), statementsFor(50, true));
    // The configuration outlives this test, so the limit goes back to 20, which the listing test
    // below counts on.
    settings.system.listedComments = 20;
    core::setConfig(std::make_shared<const config::Config>(settings));
}

TEST_P(CommunityService, ListingsCarryTheNewestCommentsAndTheCommentPagesTheRest) {
    const std::string a = user("111"), b = user("222");
    const std::string busy = publish(a, "busy"), quiet = publish(a, "quiet");
    // Written in sequence, c0 to c24: five more than a listing carries.
    for (int i = 0; i < 25; ++i) ASSERT_TRUE(community->posts.CommentPost(busy, "c" + std::to_string(i), b).ok());
    ASSERT_TRUE(community->posts.CommentPost(quiet, "only", b).ok());
    // Both listings have to cut the comments in the same way, so every check runs against each of
    // them.
    for (bool mine : {false, true}) {
        auto page = mine ? community->posts.MyPost({.current = 1, .pageSize = 10}, a)
                         : community->posts.PostPage({.current = 1, .pageSize = 10}, a);
        ASSERT_TRUE(page.ok());
        ASSERT_EQ(page->list.size(), 2u);
        const Post& q = page->list[0];  // newest first
        const Post& p = page->list[1];
        // The counter gives all 25 even though the list holds 20, so a client can tell that there
        // are more to fetch.
        EXPECT_EQ(p.CommentCount, 25);
        // The limit applies to each post on its own. Cutting the combined result at 20 instead
        // could leave either post short; here the quiet one keeps its single comment beside the 20
        // of the busy one.
        ASSERT_EQ(p.CommentList->size(), 20u) << (mine ? "myPost" : "page");
        EXPECT_EQ(p.CommentList->front().Content, "c24");
        EXPECT_EQ(p.CommentList->back().Content, "c5");
        EXPECT_EQ(p.CommentList->front().Commentator->Phone, "");
        ASSERT_EQ(q.CommentList->size(), 1u);
        EXPECT_EQ(q.CommentList->front().Content, "only");
    }
    // With the page size equal to the listing's limit, page 2 goes on where the listing stopped:
    // the listing ends at c5, and this page runs from c4 to c0.
    auto rest = community->posts.CommentPage({.postId = busy, .current = 2, .pageSize = 20});
    ASSERT_TRUE(rest.ok());
    EXPECT_EQ(rest->total, 25);
    ASSERT_EQ(rest->list.size(), 5u);
    EXPECT_EQ(rest->list.front().Content, "c4");
    EXPECT_EQ(rest->list.back().Content, "c0");
    ASSERT_TRUE(rest->list.front().Commentator.has_value());
    EXPECT_EQ(rest->list.front().Commentator->Phone, "");
    // An unknown post is not an error here, it just has no comments.
    EXPECT_EQ(community->posts.CommentPage({.postId = "no-such-post", .current = 1, .pageSize = 20})->total, 0);
}
