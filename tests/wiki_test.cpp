// The encyclopedia on every engine: entries with their links, the listing and its filters, stars
// under parallel requests, pictures added later, deletes, and classes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/database_setup.hpp"
#include "community/post.hpp"
#include "community/user_star.hpp"
#include "core/current_config.hpp"
#include "db/database.hpp"
#include "db/links.hpp"
#include "encyclopedia/wiki_class_service.hpp"
#include "encyclopedia/wiki_service.hpp"
#include "files/oss_references.hpp"
#include "support/test_databases.hpp"

using namespace brivanta;
using encyclopedia::Wiki;

namespace {

// Runs the encyclopedia services against a real database and then reads the stored rows and links
// back, so a test checks what was kept as well as what was answered. Each TEST_P runs once per
// engine name. Its fixture opens the database, creates the server tables and only then builds the
// services, and the helpers of the fixture work only after that. The tests with threads call the
// services directly and join before they read any result. The last test stands apart: it uses
// SQLite alone and counts the statements logged to stdout.
const auto kEngines = testing::Values("sqlite", "pgsql", "mysql");

struct Encyclopedia {
    explicit Encyclopedia(db::Database& database)
        : files(app::RegisteredTables()), wikis(database, files), classes(database) {}
    // Must stay declared before wikis: members are constructed in declaration order, and the
    // constructor of wikis is handed this object.
    files::FileReferences files;
    encyclopedia::WikiService wikis;
    encyclopedia::WikiClassService classes;
};

// Fills in only the name and the links; every other field keeps the default of CreateWiki, and a
// test that needs more sets it on the returned request.
encyclopedia::CreateWiki entry(const std::string& name, std::vector<std::string> ossIds = {},
                          std::vector<std::string> classIds = {}, std::vector<std::string> related = {}) {
    encyclopedia::CreateWiki req;
    req.name = name;
    req.ossIds = std::move(ossIds);
    req.classIds = std::move(classIds);
    req.relatedWikiIds = std::move(related);
    return req;
}

// Keeps the order of the list, so comparing the result checks the sorting as well as the content.
std::vector<std::string> idsOf(const std::vector<Wiki>& list) {
    std::vector<std::string> ids;
    for (const auto& w : list) ids.push_back(w.Id);
    return ids;
}

// Shares its name with encyclopedia::WikiService, so the service type has to be written with its
// namespace in here.
class WikiService : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        database = std::make_unique<test::TestDatabase>(GetParam());
        // Skipping returns from SetUp with encyclopedia still null; GoogleTest then leaves out the
        // test body, so the null pointer is never reached.
        if (!database->available()) GTEST_SKIP() << GetParam() << " is not provided by the test script";
        auto st = database->createServerTables();
        ASSERT_TRUE(st.ok()) << st.error().message;
        encyclopedia = std::make_unique<Encyclopedia>(database->db());
    }

    db::Database& ex() { return database->db(); }
    encyclopedia::WikiService& wikis() { return encyclopedia->wikis; }
    // Uses the name as MD5 too, so files with different names also differ there. The returned copy
    // carries the Id of the stored row, which the tests put into requests.
    files::Oss file(const std::string& name) {
        files::Oss f;
        f.Name = name;
        f.MD5 = name;
        EXPECT_TRUE(db::create(ex(), f).ok());
        return f;
    }
    // AddClass answers only with a status, so the Id is looked up by name. That is unambiguous
    // because a second class with an equal name is refused.
    std::string addClass(const std::string& name) {
        EXPECT_TRUE(encyclopedia->classes.AddClass({.name = name}).ok());
        return db::Query<encyclopedia::Class>(ex()).where("name = ?", name).take().value().Id;
    }
    // CreateWiki answers only with a status, so the Id is taken from the newest row. Looking it up
    // by req.name would miss a name that is trimmed before it is stored. Use it only while nothing
    // else creates entries, or the newest row may belong to another request.
    std::string create(const encyclopedia::CreateWiki& req) {
        auto st = wikis().CreateWiki(req);
        EXPECT_TRUE(st.ok()) << req.name << ": " << st.error().message;
        return db::Query<Wiki>(ex()).order("created_at desc").take().value().Id;
    }
    // Replaces a zero page number or size by 1 and 50, so a caller can name just the filter. The
    // tests using it hold fewer than 50 entries, so the first page shows every match.
    encyclopedia::WikiService::Page page(encyclopedia::WikiPage req, const std::string& user = "u1") {
        if (!req.current) req.current = 1;
        if (!req.pageSize) req.pageSize = 50;
        auto p = wikis().WikiPage(req, user);
        EXPECT_TRUE(p.ok()) << p.error().message;
        return p.value();
    }
    int64_t stars(const std::string& user, const std::string& wikiId) {
        return db::Query<community::UserStar>(ex()).where("user_id = ? AND wiki_id = ?", user, wikiId).count().value();
    }

    // Declared before encyclopedia so that it is destroyed after it: the services are built on
    // this database and have to go first.
    std::unique_ptr<test::TestDatabase> database;
    std::unique_ptr<Encyclopedia> encyclopedia;
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(WikiEngines, WikiService, kEngines);

TEST_P(WikiService, OnlyAnEqualNameIsRefusedAndUnknownLinkIdsAreDropped) {
    const files::Oss pic = file("a.png");
    const std::string cls = addClass("兰科");
    // Each list mixes a real id with an unknown one. The create must still succeed, and the detail
    // below then shows only the real picture and class.
    const std::string junzilan = create(entry("君子兰", {pic.Id, "no-such-file"}, {cls, "no-such-class"}));
    create(entry("兰"));  // contained in an existing name: a distinct plant
    create(entry("君子兰花"));
    const std::string related = create(entry("Rose", {}, {}, {junzilan, "no-such-entry"}));
    create(entry("rose"));  // case counts, on MariaDB's collation too
    // The third name is wrapped in a tab and an ideographic space (U+3000), so trimming has to
    // cover more than ASCII blanks. The comparison uses the trimmed name; otherwise the second and
    // third would pass as new entries.
    for (const std::string name : {"君子兰", " 君子兰 ", "\t君子兰\u3000"}) {
        auto st = wikis().CreateWiki(entry(name));
        ASSERT_FALSE(st.ok()) << name;
        EXPECT_EQ(st.error().message, "植物已经存在");
    }
    // Nothing is left of this name after trimming, and an empty name is refused.
    EXPECT_FALSE(wikis().CreateWiki(entry("  ")).ok());
    create(entry(" 兰花 "));  // stored trimmed
    EXPECT_EQ(db::Query<Wiki>(ex()).where("name = ?", "兰花").count().value(), 1);

    auto detail = wikis().Detail(junzilan, "u1").value();
    ASSERT_EQ(detail.ImgList->size(), 1u);
    EXPECT_EQ(detail.ImgList->front().Id, pic.Id);
    ASSERT_EQ(detail.Classes->size(), 1u);
    EXPECT_EQ(detail.Classes->front().Name, "兰科");
    EXPECT_TRUE(detail.RelatedWiki->empty());
    auto withRelated = wikis().Detail(related, "u1").value();
    ASSERT_EQ(withRelated.RelatedWiki->size(), 1u);  // one direction only
    EXPECT_EQ(withRelated.RelatedWiki->front().Id, junzilan);
    EXPECT_TRUE(toJson(withRelated)["relatedWiki"][0]["imgList"].is_null());  // without its relations
    // A relation that was loaded but has no rows is an empty list, unlike the null above for one
    // that was not loaded.
    EXPECT_TRUE(withRelated.ImgList->empty());
    EXPECT_FALSE(wikis().Detail("no-such-entry", "u1").ok());
}

TEST_P(WikiService, ParallelCreatesOfOneNameStoreOneEntry) {
    // Eight threads send the plain name and eight the one with a leading space, all equal once
    // trimmed. Looking for the name and inserting it must act as one step: if two requests both
    // looked before either inserted, two entries would be stored.
    std::vector<std::thread> threads;
    std::atomic<int> created{0};
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([&, i] {
            if (wikis().CreateWiki(entry(i % 2 ? "绿萝" : " 绿萝")).ok()) ++created;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(created, 1);
    EXPECT_EQ(db::Query<Wiki>(ex()).count().value(), 1);
}

TEST_P(WikiService, AnUpdateWritesEveryDataColumnButNeverTheHotFlagOrPropagation) {
    encyclopedia::CreateWiki req = entry("龟背竹");
    req.isHot = 1;
    req.reproductionMethod = "扦插";
    req.latinName = "Monstera deliciosa";
    req.height = 120;
    req.difficulty = 2;
    req.flowerDiameter = 5;
    const std::string id = create(req);
    // Only id and name are set, so the other fields go out with their defaults. The update writes
    // those over the stored values: height 120 becomes 0 and the Latin name becomes empty. A
    // caller therefore has to send the whole entry, not just what changed.
    encyclopedia::UpdateWiki update;
    update.id = id;
    update.name = "龟背竹";
    ASSERT_TRUE(wikis().UpdateWiki(update).ok());
    const Wiki after = db::Query<Wiki>(ex()).where("id = ?", id).take().value();
    EXPECT_EQ(after.LatinName, "");
    EXPECT_EQ(after.Height, 0);
    EXPECT_EQ(after.Difficulty, 0);
    EXPECT_EQ(after.FlowerDiameter, 0);
    EXPECT_EQ(after.IsHot, 1);
    EXPECT_EQ(after.ReproductionMethod, "扦插");

    // An update that matches no row counts as success, so the status does not tell whether the
    // entry exists.
    update.id = "no-such-entry";
    EXPECT_TRUE(wikis().UpdateWiki(update).ok());
    update.id = id;
    // SQLite does not enforce a declared VARCHAR length, so the refusal cannot rest on the column
    // type alone if it is to hold on every engine.
    update.genus = std::string(21, 'g');  // longer than the column
    EXPECT_FALSE(wikis().UpdateWiki(update).ok());
}

TEST_P(WikiService, ThePageFiltersByNameHotFlagAndClassListingEachEntryOnce) {
    const std::string a = addClass("a"), b = addClass("b"), c = addClass("c");
    const files::Oss pic = file("p.png");
    encyclopedia::CreateWiki hot = entry("100% 绿萝", {pic.Id}, {a, b});
    hot.isHot = 1;
    const std::string first = create(hot);
    // This name and "aXb" below differ only where the underscore stands. In a LIKE pattern an
    // unescaped underscore matches any character, so a search for "a_b" would find both.
    const std::string second = create(entry("a_b", {}, {b}));
    const std::string third = create(entry("aXb", {}, {c}));
    ASSERT_TRUE(wikis().StarWiki("u1", second, "1").ok());

    auto all = page({});
    ASSERT_EQ(all.total, 3);
    EXPECT_EQ(idsOf(all.list), (std::vector<std::string>{first, third, second}));  // hot, then newest
    EXPECT_EQ(all.list[0].ImgList->size(), 1u);
    EXPECT_EQ(all.list[0].Classes->size(), 2u);
    // The page does not load related entries: the field has no value at all, rather than an empty
    // list.
    EXPECT_FALSE(all.list[0].RelatedWiki.has_value());
    EXPECT_EQ(all.list[2].HasStar, 1);
    EXPECT_EQ(all.list[0].HasStar, 0);
    EXPECT_EQ(page({}, "u2").list[2].HasStar, 0);  // another caller's star

    // The ids are in the expected page order, and their number is also the expected total.
    struct Case {
        encyclopedia::WikiPage filter;
        std::vector<std::string> ids;
    };
    // Name filters are literal text, so "%" finds only the name containing a percent sign. A hot
    // flag of 0 is a real filter, unlike an unset one, which lists hot entries too. Several class
    // ids mean any of them, while different filters must all hold: not hot and in a or b leaves
    // only the second entry.
    const std::vector<Case> cases{
        {{.name = "%"}, {first}},
        {{.name = "_"}, {second}},
        {{.name = "a_b"}, {second}},
        {{.name = "100%"}, {first}},
        {{.isHot = 0}, {third, second}},
        {{.isHot = 1}, {first}},
        {{.classId = {a, b}}, {first, second}},  // the entry in both classes once
        {{.classId = {c, "no-such-class"}}, {third}},
        {{.isHot = 0, .classId = {a, b}}, {second}},
        {{.classId = {"no-such-class"}}, {}},
    };
    for (const auto& k : cases) {
        auto p = page(k.filter);
        EXPECT_EQ(idsOf(p.list), k.ids) << k.filter.name;
        // The total must count entries, not links: classes a and b have three links between them,
        // two of the first entry and one of the second, yet the total is 2.
        EXPECT_EQ(p.total, int64_t(k.ids.size())) << k.filter.name;
    }
    // The hot entry fills page one, so page two of size 1 holds the other. Were rows repeated per
    // class link, the first entry would show up here again.
    auto second_page = page({.current = 2, .pageSize = 1, .classId = {a, b}});
    EXPECT_EQ(second_page.total, 2);
    EXPECT_EQ(idsOf(second_page.list), (std::vector<std::string>{second}));

    // A deleted class still filters through its old links but is no longer listed.
    ASSERT_TRUE(encyclopedia->classes.DeleteClass({c}).ok());
    EXPECT_EQ(idsOf(page({.classId = {c}}).list), (std::vector<std::string>{third}));
    EXPECT_TRUE(page({.classId = {c}}).list[0].Classes->empty());
}

TEST_P(WikiService, OneStarPerUserAndEntryUnderParallelRequests) {
    const std::string id = create(entry("多肉"));
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int i = 0; i < 32; ++i)
        threads.emplace_back([&] {
            if (!wikis().StarWiki("u1", id, "1").ok()) ++failures;
        });
    for (auto& t : threads) t.join();
    // Requests that lose the race must report success as well; a clash on the same star is not
    // passed on to the caller.
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(stars("u1", id), 1);
    const auto star = db::Query<community::UserStar>(ex()).where("wiki_id = ?", id).take().value();
    EXPECT_EQ(star.Type, community::kStarOfWiki);
    // A star on an entry leaves the post id empty, and the wiki relation below is null because the
    // query did not load it.
    EXPECT_EQ(star.PostId, "");
    EXPECT_TRUE(db::recordJson(star)["wiki"].is_null());

    ASSERT_TRUE(wikis().StarWiki("u1", id, "1").ok());  // a second star changes nothing
    EXPECT_EQ(wikis().Detail(id, "u1").value().HasStar, 1);
    ASSERT_TRUE(wikis().StarWiki("u1", id, "2").ok());
    EXPECT_EQ(stars("u1", id), 0);
    EXPECT_EQ(wikis().Detail(id, "u1").value().HasStar, 0);
    EXPECT_FALSE(wikis().StarWiki("u1", id, "2").ok());  // nothing to take back
    // "1" sets a star and "2" takes it back; other values are accepted and change nothing.
    EXPECT_TRUE(wikis().StarWiki("u1", id, "3").ok());
    EXPECT_TRUE(wikis().StarWiki("u1", id, "").ok());
    EXPECT_EQ(stars("u1", id), 0);
    EXPECT_FALSE(wikis().StarWiki("u1", "no-such-entry", "1").ok());

    // Stars of a deleted entry stay, and can still be taken back.
    ASSERT_TRUE(wikis().StarWiki("u2", id, "1").ok());
    ASSERT_TRUE(wikis().DeleteWiki({id}).ok());
    EXPECT_EQ(stars("u2", id), 1);
    // Taking back looks only for the star, not for the entry, whereas setting one fails when the
    // entry does not exist.
    EXPECT_TRUE(wikis().StarWiki("u2", id, "2").ok());
    EXPECT_EQ(stars("u2", id), 0);
}

TEST_P(WikiService, UploadingLinksOnlyNewPicturesAndFailsWhenNoIdNamesAFile) {
    const files::Oss a = file("a.png"), b = file("b.png");
    const std::string id = create(entry("文竹", {a.Id}));
    // An unknown file, an empty list and an unknown entry each fail, the last even though its file
    // exists.
    EXPECT_FALSE(wikis().UploadImg(id, {"no-such-file"}).ok());
    EXPECT_FALSE(wikis().UploadImg(id, {}).ok());
    EXPECT_FALSE(wikis().UploadImg("no-such-entry", {b.Id}).ok());
    // Of the four ids only b leads to a new link: a is linked already, the second b is a repeat
    // and the last names no file.
    EXPECT_TRUE(wikis().UploadImg(id, {a.Id, b.Id, b.Id, "no-such-file"}).ok());  // a retry
    // Having nothing new to link is still a success as long as an id names a file.
    EXPECT_TRUE(wikis().UploadImg(id, {a.Id}).ok());
    auto linked = db::Links<Wiki>(ex(), "ImgList").others({id}).value();
    // Sorted on both sides because the order in which links come back is not part of what is
    // checked.
    std::sort(linked.begin(), linked.end());
    std::vector<std::string> expected{a.Id, b.Id};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(linked, expected);

    // Parallel uploads of one picture link it once.
    const files::Oss c = file("c.png");
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            if (!wikis().UploadImg(id, {c.Id}).ok()) ++failures;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    // The three are a, b and c; c counts once although eight threads sent it.
    EXPECT_EQ(db::Links<Wiki>(ex(), "ImgList").others({id}).value().size(), 3u);
}

TEST_P(WikiService, DeletingRemovesEveryLinkNamingTheEntryAndOnlyFilesNothingElseShows) {
    // The configuration is shared by the whole process, so the old one is kept and put back at the
    // end. The change is made on a copy, which leaves the kept object as it was.
    const auto previous = core::config();
    auto noGrace = std::make_shared<config::Config>(*previous);
    // With no grace period, a file created a moment ago can be removed as soon as nothing shows
    // it, which the check on own.png depends on.
    noGrace->system.unusedFileGrace = "0s";
    core::setConfig(noGrace);
    // All three are pictures of the target. The second is also shown by a post and the third by
    // another entry, so only the first loses its last use.
    const files::Oss own = file("own.png"), byPost = file("post.png"), byEntry = file("entry.png");
    const std::string cls = addClass("k");
    const std::string target = create(entry("target", {own.Id, byPost.Id, byEntry.Id}, {cls}));
    const std::string pointsAt = create(entry("points-at", {byEntry.Id}, {}, {target}));
    const std::string pointedAt = create(entry("pointed-at"));
    const std::string other = create(entry("target-2", {}, {}, {pointedAt}));
    // Added directly because both entries were created after the target. The links are now
    // points-at to target, target to pointed-at, target to target-2, and target-2 to pointed-at;
    // only the last does not touch the target and must survive.
    ASSERT_TRUE(db::Links<Wiki>(ex(), "RelatedWiki").add(target, {pointedAt, other}).ok());
    community::Post post;
    post.Title = "p";
    ASSERT_TRUE(db::create(ex(), post).ok());
    ASSERT_TRUE(db::Links<community::Post>(ex(), "ImgList").add(post.Id, {byPost.Id}).ok());

    // An unknown id next to a real one does not make the delete fail.
    ASSERT_TRUE(wikis().DeleteWiki({target, "no-such-entry"}).ok());
    EXPECT_EQ(db::Query<Wiki>(ex()).unscoped().where("id = ?", target).count().value(), 0);
    db::Links<Wiki> related(ex(), "RelatedWiki");
    EXPECT_TRUE(related.others({target}).value().empty());
    EXPECT_TRUE(related.others({pointsAt}).value().empty());  // the other side's link goes too
    EXPECT_EQ(related.others({other}).value(), (std::vector<std::string>{pointedAt}));
    EXPECT_TRUE(db::Links<Wiki>(ex(), "ImgList").others({target}).value().empty());
    EXPECT_TRUE(db::Links<Wiki>(ex(), "Classes").others({target}).value().empty());
    auto fileLeft = [&](const files::Oss& f) {
        return db::Query<files::Oss>(ex()).unscoped().where("id = ?", f.Id).count().value() == 1;
    };
    EXPECT_FALSE(fileLeft(own));
    EXPECT_TRUE(fileLeft(byPost));
    EXPECT_TRUE(fileLeft(byEntry));
    // An empty list is a success here, while DeleteClass refuses one.
    EXPECT_TRUE(wikis().DeleteWiki({}).ok());
    core::setConfig(previous);
}

TEST_P(WikiService, ClassesAreUniqueByNameWithAnExistingPictureAndDeletedOnlyWhenFound) {
    auto& classes = encyclopedia->classes;
    const files::Oss pic = file("c.png");
    ASSERT_TRUE(classes.AddClass({.name = "观叶", .ossId = pic.Id}).ok());
    // Refused for its name alone; leaving out the picture is allowed, as the third class below
    // shows.
    auto dup = classes.AddClass({.name = "观叶"});
    ASSERT_FALSE(dup.ok());
    EXPECT_EQ(dup.error().message, "存在重复分类名称，请修改名称");
    auto noPic = classes.AddClass({.name = "观花", .ossId = "no-such-file"});
    ASSERT_FALSE(noPic.ok());
    EXPECT_EQ(noPic.error().message, "不存在此图片");
    ASSERT_TRUE(classes.AddClass({.name = "多肉"}).ok());

    auto list = classes.ClassList().value();
    // The two refused classes must not have left a row behind.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].Name, "多肉");  // newest first
    EXPECT_FALSE(list[0].Picture.has_value());
    ASSERT_TRUE(list[1].Picture.has_value());
    EXPECT_EQ(list[1].Picture->Id, pic.Id);
    auto first = classes.ClassPage({.current = 1, .pageSize = 1}).value();
    EXPECT_EQ(first.total, 2);
    ASSERT_EQ(first.list.size(), 1u);
    EXPECT_FALSE(first.list[0].Picture.has_value());  // not loaded by the page

    // Sent without a picture id, so the update clears the stored one, just as an entry update
    // overwrites fields that were left out.
    ASSERT_TRUE(classes.UpdateClass({.id = list[1].Id, .name = "观叶植物"}).ok());
    auto updated = classes.Detail(list[1].Id).value();
    EXPECT_EQ(updated.Name, "观叶植物");
    EXPECT_EQ(updated.OssId, "");
    // As with entries, updating an unknown id reports success.
    EXPECT_TRUE(classes.UpdateClass({.id = "no-such-class", .name = "x"}).ok());

    // Deleting fails when none of the ids is found, an empty list included; one found id is enough
    // for success.
    EXPECT_FALSE(classes.DeleteClass({"no-such-class"}).ok());
    EXPECT_FALSE(classes.DeleteClass({}).ok());
    ASSERT_TRUE(classes.DeleteClass({list[0].Id, "no-such-class"}).ok());
    EXPECT_EQ(classes.ClassList().value().size(), 1u);
    EXPECT_FALSE(classes.Detail(list[0].Id).ok());
}

TEST(WikiStatements, APageCostsTheSameStatementsForOneAndFiftyEntries) {
    test::TestDatabase database("sqlite", "info");
    // GoogleTest allows only one stdout capture at a time, so each must be fetched before the next
    // begins. This one keeps the log of the setup out of the test output.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(database.createServerTables().ok());
    Encyclopedia encyclopedia(database.db());
    files::Oss pic;
    pic.Name = "a.png";
    ASSERT_TRUE(db::create(database.db(), pic).ok());
    ASSERT_TRUE(encyclopedia.classes.AddClass({.name = "k"}).ok());
    // No condition is needed, as this is the only class in the database.
    const auto cls = db::Query<encyclopedia::Class>(database.db()).take()->Id;
    for (int i = 0; i < 50; ++i) {
        const std::string name = "w" + std::to_string(i);
        ASSERT_TRUE(encyclopedia.wikis.CreateWiki(entry(name, {pic.Id}, {cls})).ok());
        auto id = db::Query<Wiki>(database.db()).where("name = ?", name).take()->Id;
        ASSERT_TRUE(encyclopedia.wikis.StarWiki("u", id, "1").ok());
    }
    // The class filter is served by an index on the class links.
    auto index = database.db().query("SELECT name FROM sqlite_master WHERE type = 'index' AND name = ?",
                                     {std::string("idx_brivanta_wiki_class_class_id")});
    (void)testing::internal::GetCapturedStdout();
    ASSERT_TRUE(index.ok());
    EXPECT_EQ(index->rows.size(), 1u);
    // Loads one page under capture and counts the "[rows:" marks, one per logged statement. The
    // size must not exceed the 50 entries stored, because the page has to come back full.
    auto statementsFor = [&](int64_t size, std::vector<std::string> classes) {
        testing::internal::CaptureStdout();
        auto page = encyclopedia.wikis.WikiPage({.current = 1, .pageSize = size, .classId = classes}, "u");
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(page.ok());
        EXPECT_EQ(int64_t(page->list.size()), size);
        for (const auto& w : page->list) EXPECT_EQ(w.HasStar, 1);
        size_t n = 0;
        for (size_t at = out.find("[rows:"); at != std::string::npos; at = out.find("[rows:", at + 1)) ++n;
        // The total is counted at most once in a few seconds: left out here.
        if (out.find("SELECT COUNT(*)") != std::string::npos) --n;
        return n;
    };
    // page, pictures, classes, the caller's stars (and the count)
    EXPECT_EQ(statementsFor(1, {}), 4u);
    EXPECT_EQ(statementsFor(50, {}), 4u);
    EXPECT_EQ(statementsFor(1, {cls}), 4u);
    // A query per entry would show here: loading pictures one entry at a time would take 53
    // statements instead of 4.
    EXPECT_EQ(statementsFor(50, {cls}), 4u);
    // The ids are gathered under a capture of their own, so the statements of this page do not
    // enter the count below.
    testing::internal::CaptureStdout();
    std::vector<std::string> ids;
    const auto all = encyclopedia.wikis.WikiPage({.current = 1, .pageSize = 50}, "u").value();
    for (const auto& w : all.list) ids.push_back(w.Id);
    (void)testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    auto entries = encyclopedia.wikis.entriesWithPictures(ids);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(entries.ok());
    EXPECT_EQ(entries->size(), 50u);
    EXPECT_EQ(entries->front().ImgList->size(), 1u);
    // Only pictures are loaded by this call; classes stay without a value, although every entry
    // has one.
    EXPECT_FALSE(entries->front().Classes.has_value());
    size_t n = 0;
    for (size_t at = out.find("[rows:"); at != std::string::npos; at = out.find("[rows:", at + 1)) ++n;
    EXPECT_EQ(n, 2u);  // the entries and their pictures
}
