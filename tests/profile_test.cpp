// The caller's profile pages on every engine: name and avatar on both tables or neither, the
// detail with its relations, stars with their entries' and posts' pictures at a fixed number of
// statements, and badges in the order they were won.
#include <gtest/gtest.h>

#include "app/database_setup.hpp"
#include "community/user_star.hpp"
#include "db/database.hpp"
#include "db/links.hpp"
#include "db/query.hpp"
#include "encyclopedia/wiki_service.hpp"
#include "files/oss_references.hpp"
#include "identity/user.hpp"
#include "profile/profile_service.hpp"
#include "support/engine_test.hpp"
#include "support/test_databases.hpp"

using namespace brivanta;

namespace {

// The profile service with the encyclopedia it loads starred entries through.
struct Profiles {
    // Members are initialised in the order they are declared, not the order written here: files,
    // then wikis, which takes files, then profiles, which takes wikis. Keep the fields in that
    // order.
    explicit Profiles(db::Database& database)
        : files(app::RegisteredTables()), wikis(database, files), profiles(database, wikis) {}
    files::FileReferences files;
    encyclopedia::WikiService wikis;
    profile::UserProfileService profiles;
};

// The wiki row is created before its pictures are linked, because the links need its id. EXPECT is
// used since ASSERT cannot return from a function with a result, so after a failure the helper
// reports it and carries on.
encyclopedia::Wiki entry(db::Executor& ex, const std::string& name, const std::vector<std::string>& pictureIds) {
    encyclopedia::Wiki w;
    w.Name = name;
    EXPECT_TRUE(db::create(ex, w).ok());
    EXPECT_TRUE(db::Links<encyclopedia::Wiki>(ex, "ImgList").add(w.Id, pictureIds).ok());
    return w;
}

// Runs its tests once per engine. The helpers write rows directly through the database, bypassing
// the profile service, so a test can set up states such as ids that match nothing.
class ProfileService : public test::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it has
        // to be checked here before database is used.
        if (IsSkipped() || HasFatalFailure()) return;
        services = std::make_unique<Profiles>(database->db());
        profiles = &services->profiles;
    }

    // A mini-program user with a profile, both named "老名字".
    std::string member(const std::string& levelId = "") {
        identity::User u;
        u.Name = "老名字";
        EXPECT_TRUE(db::create(ex(), u).ok());
        rewards::UserProfile p;
        // The user is created first because the profile row is tied to it by this id.
        p.UserId = u.Id;
        p.Nickname = u.Name;
        // Stored without a check that the level exists; the detail test uses this to build a
        // profile with a lost level.
        p.LevelId = levelId;
        EXPECT_TRUE(db::create(ex(), p).ok());
        return u.Id;
    }
    files::Oss picture(const std::string& name) {
        files::Oss f;
        f.Name = name;
        EXPECT_TRUE(db::create(ex(), f).ok());
        return f;
    }
    community::Post post(const std::string& title, const std::vector<std::string>& pictureIds) {
        community::Post p;
        // No user is created under this id, which is why the star test expects a post without a
        // publisher.
        p.UserId = "author";
        p.Title = title;
        EXPECT_TRUE(db::create(ex(), p).ok());
        EXPECT_TRUE(db::Links<community::Post>(ex(), "ImgList").add(p.Id, pictureIds).ok());
        return p;
    }
    // Callers pass an empty string for the id that does not fit the type. Neither id is checked,
    // so a star can point at an entry that was never there.
    void star(const std::string& userId, int64_t type, const std::string& wikiId, const std::string& postId) {
        community::UserStar s;
        s.UserId = userId;
        s.Type = type;
        s.WikiId = wikiId;
        s.PostId = postId;
        EXPECT_TRUE(db::create(ex(), s).ok());
    }
    identity::User userRow(const std::string& id) { return db::Query<identity::User>(ex()).where("id = ?", id).take().value(); }
    // Takes the user's id, not the profile row's own. As in userRow, the row must exist, because
    // value() is called on the result unchecked.
    rewards::UserProfile profileRow(const std::string& id) {
        return db::Query<rewards::UserProfile>(ex()).where("user_id = ?", id).take().value();
    }

    std::unique_ptr<Profiles> services;
    // Borrowed from services, which owns the object, so it stays valid only as long as services
    // does.
    const profile::UserProfileService* profiles = nullptr;
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(ProfileEngines, ProfileService, testing::Values("sqlite", "pgsql", "mysql"));

TEST_P(ProfileService, NameAndAvatarChangeOnBothTablesOrOnNeither) {
    const std::string id = member();
    // The avatar id matches no picture, yet the update succeeds and both tables store it as given.
    ASSERT_TRUE(profiles->UpdateProfile(id, {.nickname = "新名字", .avatarId = "no-such-picture"}).ok());
    EXPECT_EQ(profileRow(id).Nickname, "新名字");
    EXPECT_EQ(profileRow(id).AvatarId, "no-such-picture");
    EXPECT_EQ(userRow(id).Name, "新名字");
    EXPECT_EQ(userRow(id).AvatarId, "no-such-picture");

    // The user's name holds 20 characters: a longer one fails on the second table and the first
    // one's change is rolled back.
    EXPECT_FALSE(profiles->UpdateProfile(id, {.nickname = std::string(21, 'x')}).ok());
    EXPECT_EQ(profileRow(id).Nickname, "新名字");
    // The failed request named no avatar, and a missing field clears the column. The old id still
    // being here shows that the whole profile change was undone, not just the nickname.
    EXPECT_EQ(profileRow(id).AvatarId, "no-such-picture");

    // An empty request clears both, everywhere.
    ASSERT_TRUE(profiles->UpdateProfile(id, {}).ok());
    EXPECT_EQ(profileRow(id).Nickname, "");
    EXPECT_EQ(userRow(id).Name, "");
    EXPECT_EQ(userRow(id).AvatarId, "");

    // A console account has no profile: its user row changes all the same.
    identity::User admin;
    admin.Name = "admin";
    ASSERT_TRUE(db::create(ex(), admin).ok());
    EXPECT_TRUE(profiles->UpdateProfile(admin.Id, {.nickname = "管理员"}).ok());
    EXPECT_EQ(userRow(admin.Id).Name, "管理员");
}

TEST_P(ProfileService, TheDetailCarriesAvatarAndLevelOrNullAndNeedsAProfile) {
    rewards::LevelConfig level;
    level.Level = 2;
    level.Title = "园丁";
    ASSERT_TRUE(db::create(ex(), level).ok());
    const files::Oss face = picture("face.png");
    const std::string id = member(level.Id);
    ASSERT_TRUE(profiles->UpdateProfile(id, {.nickname = "n", .avatarId = face.Id}).ok());
    const auto detail = profiles->ProfileDetail(id).value();
    ASSERT_TRUE(detail.Avatar.has_value());
    EXPECT_EQ(detail.Avatar->Name, "face.png");
    ASSERT_TRUE(detail.Level.has_value());
    EXPECT_EQ(detail.Level->Title, "园丁");

    // An unknown level id and an empty avatar id both give an absent relation, not an error. Only
    // a missing profile, tested next, makes the call fail.
    const auto lost = profiles->ProfileDetail(member("no-such-level")).value();
    EXPECT_FALSE(lost.Level.has_value());
    EXPECT_FALSE(lost.Avatar.has_value());
    auto none = profiles->ProfileDetail("admin-without-profile");
    ASSERT_FALSE(none.ok());
    EXPECT_TRUE(none.error().notFound());
}

TEST_P(ProfileService, BadgesComeInTheOrderTheyWereWonWithTheirIcons) {
    const std::string id = member();
    const files::Oss icon = picture("icon.png");
    std::vector<std::string> won;
    // b0 was won 10 hours ago, b1 5 and b2 8, so the expected order is b0, b2, b1. That differs
    // from both the insertion order and its reverse, so neither can pass by accident.
    const int hoursAgo[] = {10, 5, 8};
    for (int i = 0; i < 3; ++i) {
        rewards::BadgeConfig b;
        b.Name = "b" + std::to_string(i);
        b.IconId = icon.Id;
        ASSERT_TRUE(db::create(ex(), b).ok());
        rewards::UserBadge held = rewards::UserBadge::Won(id, b.Id);
        held.AcquiredAt = db::now() - std::chrono::hours(hoursAgo[i]);
        ASSERT_TRUE(db::create(ex(), held).ok());
        won.push_back(b.Id);
    }
    // Deletes the badge's configuration but not the record of winning it, so the list below still
    // has three rows.
    ASSERT_TRUE(db::Query<rewards::BadgeConfig>(ex()).where("id = ?", won[2]).remove().ok());
    const auto badges = profiles->MyBadges(id).value();
    ASSERT_EQ(badges.size(), 3u);
    EXPECT_EQ(badges[0].BadgeId, won[0]);
    EXPECT_EQ(badges[1].BadgeId, won[2]);
    EXPECT_EQ(badges[2].BadgeId, won[1]);
    EXPECT_EQ(badges[0].Badge->Icon->Name, "icon.png");
    EXPECT_FALSE(badges[1].Badge.has_value());  // its badge was deleted
    EXPECT_TRUE(profiles->MyBadges(member()).value().empty());
}

TEST_P(ProfileService, StarsListEntriesAndPostsWithPicturesNewestFirstAndCountTheFilteredRows) {
    const std::string id = member(), other = member();
    // The pictures are created older first and linked in that same order, so finding newer.png at
    // the front below shows that the list is sorted newest first.
    const files::Oss older = picture("older.png"), newer = picture("newer.png");
    const community::Post first = post("first", {older.Id, newer.Id});
    const community::Post gone = post("gone", {});
    const encyclopedia::Wiki pothos = entry(ex(), "绿萝", {older.Id, newer.Id});
    const encyclopedia::Wiki fern = entry(ex(), "蕨", {});
    star(id, community::kStarOfPost, "", first.Id);
    star(id, community::kStarOfWiki, pothos.Id, "");
    star(id, community::kStarOfPost, "", gone.Id);
    // Another user's star, the fifth row in the table; the total of 4 below shows that it is left
    // out.
    star(other, community::kStarOfWiki, fern.Id, "");
    star(id, community::kStarOfWiki, "deleted-entry", "");
    // Deleted after being starred. The star remains, and is still listed and counted, with no post
    // attached.
    ASSERT_TRUE(db::Query<community::Post>(ex()).where("id = ?", gone.Id).remove().ok());

    // Newest first: the missing entry, the deleted post, the entry, the post.
    const auto page = profiles->MyStars(id, {.current = 1, .pageSize = 10}).value();
    EXPECT_EQ(page.total, 4);
    ASSERT_EQ(page.list.size(), 4u);
    EXPECT_FALSE(page.list[0].StarredWiki.has_value());
    EXPECT_FALSE(page.list[1].StarredPost.has_value());
    ASSERT_TRUE(page.list[2].StarredWiki.has_value());
    EXPECT_FALSE(page.list[2].StarredPost.has_value());
    const Json& shown = *page.list[2].StarredWiki;
    EXPECT_EQ(shown["name"], "绿萝");
    ASSERT_EQ(shown["imgList"].size(), 2u);
    EXPECT_EQ(shown["imgList"][0]["name"], "newer.png");
    ASSERT_TRUE(page.list[3].StarredPost.has_value());
    EXPECT_FALSE(page.list[3].StarredWiki.has_value());
    const auto& pictures = *page.list[3].StarredPost->ImgList;
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0].Name, "newer.png");
    EXPECT_FALSE(page.list[3].StarredPost->Publisher.has_value());
    // A relation that is absent is sent as an explicit null.
    const Json asSent = db::recordJson(page.list[3]);
    EXPECT_TRUE(asSent["wiki"].is_null());
    EXPECT_EQ(asSent["post"]["title"], "first");

    // Four stars in pages of three leave 4 - 3 = 1 for the second page.
    EXPECT_EQ(profiles->MyStars(id, {.current = 2, .pageSize = 3}).value().list.size(), 1u);
    // The total follows the filter: the two post stars, one of them for the deleted post, out of
    // four.
    EXPECT_EQ(profiles->MyStars(id, {.current = 1, .pageSize = 10, .starClass = community::kStarOfPost}).value().total, 2);
    const auto entries = profiles->MyStars(id, {.current = 1, .pageSize = 10, .starClass = community::kStarOfWiki}).value();
    EXPECT_EQ(entries.total, 2);
    ASSERT_EQ(entries.list.size(), 2u);
    // Index 0 is the star on the missing entry, which was added last, so pothos comes second.
    EXPECT_EQ((*entries.list[1].StarredWiki)["id"], pothos.Id);
}

// Guards against a query per star: the relations must be loaded in batches, so the number of
// statements stays the same as the page grows.
TEST(ProfileStatements, AStarPageCostsTheSameStatementsForTwoAndAHundredStars) {
    // The info level makes the database print its statements to stdout, which is where they are
    // counted.
    test::TestDatabase database("sqlite", "info");
    // Keeps the setup's own statements out of the test output. GoogleTest allows one stdout
    // capture at a time, so this one must end before statementsFor starts another.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(database.createServerTables().ok());
    Profiles services(database.db());
    const auto& profiles = services.profiles;
    files::Oss pic;
    pic.Name = "a.png";
    ASSERT_TRUE(db::create(database.db(), pic).ok());
    for (int i = 0; i < 50; ++i) {
        community::Post p;
        p.Title = "t" + std::to_string(i);
        ASSERT_TRUE(db::create(database.db(), p).ok());
        ASSERT_TRUE(db::Links<community::Post>(database.db(), "ImgList").add(p.Id, {pic.Id}).ok());
        const encyclopedia::Wiki w = entry(database.db(), "w" + std::to_string(i), {pic.Id});
        // Adds one post star and one entry star per round, 50 * 2 = 100 in all. The newest two are
        // therefore one of each kind, and even a page of two needs both kinds loaded.
        for (bool ofPost : {true, false}) {
            community::UserStar s;
            s.UserId = "fan";
            s.Type = ofPost ? community::kStarOfPost : community::kStarOfWiki;
            (ofPost ? s.PostId : s.WikiId) = ofPost ? p.Id : w.Id;
            ASSERT_TRUE(db::create(database.db(), s).ok());
        }
    }
    (void)testing::internal::GetCapturedStdout();
    // Captures the output of a single MyStars call and counts the "[rows:" marks in it, one for
    // each logged statement.
    auto statementsFor = [&](int64_t size) {
        testing::internal::CaptureStdout();
        auto page = profiles.MyStars("fan", {.current = 1, .pageSize = size});
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(page.ok());
        // Makes sure the page was full, since a short one could reach the expected count without
        // proving anything.
        EXPECT_EQ(int64_t(page->list.size()), size);
        size_t n = 0;
        // Searching from at + 1 steps past the mark just found; starting from at would find the
        // same one for ever.
        for (size_t at = out.find("[rows:"); at != std::string::npos; at = out.find("[rows:", at + 1)) ++n;
        return n;
    };
    // count, page, posts, their pictures, entries, their pictures
    EXPECT_EQ(statementsFor(2), 6u);
    // Fifty posts and fifty entries, with their pictures, still take six statements; one lookup
    // per star would add about a hundred.
    EXPECT_EQ(statementsFor(100), 6u);
}
