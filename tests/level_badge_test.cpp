// Levels, badges and the starting level: the services on every engine, the /config routes over
// HTTP on SQLite.
#include <gtest/gtest.h>

#include <optional>

#include "db/query.hpp"
#include "files/upload_claim.hpp"
#include "db/migrate.hpp"
#include "identity/jwt.hpp"
#include "oss_support.hpp"
#include "rewards/badge_config.hpp"
#include "rewards/badge_config_service.hpp"
#include "rewards/level_config.hpp"
#include "rewards/level_config_service.hpp"
#include "rewards/user_badge.hpp"
#include "rewards/user_profile.hpp"
#include "support/test_databases.hpp"
#include "support/test_server.hpp"

using namespace brivanta;
using rewards::BadgeConfig;
using rewards::LevelConfig;
using rewards::UserBadge;
using nlohmann::json;

namespace {

// Parameter values of both service suites. Each is handed to TestDatabase as the engine name, and
// an engine that is not available is skipped, not failed.
const auto kEngines = testing::Values("sqlite", "pgsql", "mysql");

// Every test gets its own TestDatabase, and both services work on that same database. Rows written
// directly with db::create are therefore visible to the services, and rows the services write can
// be checked with plain queries.
class LevelBadgeService : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        database = std::make_unique<test::TestDatabase>(GetParam());
        // The skip returns from SetUp at once and the test body does not run, so the services
        // below are left unset without harm.
        if (!database->available()) GTEST_SKIP() << GetParam() << " is not provided by the test script";
        auto st = db::migrate(database->db(),
                              {files::Oss::schema().table(), files::UploadClaimRecord::schema().table(), LevelConfig::schema().table(),
                               BadgeConfig::schema().table(), UserBadge::schema().table()},
                              "InnoDB");
        ASSERT_TRUE(st.ok()) << st.error().message;
        // The services are optionals because the database they are built on exists only once the
        // engine parameter has been read.
        badges.emplace(ex());
        levels.emplace(ex());
    }

    db::Database& ex() { return database->db(); }
    // A stored badge, written directly so that fixtures may break the (group, tier) rule.
    BadgeConfig stored(std::string dimension, std::string group, int tier, int sort, std::string name,
                       std::string iconId = "") {
        BadgeConfig b;
        b.Name = std::move(name);
        b.Dimension = std::move(dimension);
        b.GroupId = std::move(group);
        b.Tier = tier;
        b.Sort = sort;
        b.TargetAction = "ACT_WATER";
        b.Threshold = 5;
        b.IconId = std::move(iconId);
        // EXPECT and not ASSERT: the ASSERT macros return without a value and do not compile in a
        // function that returns one.
        EXPECT_TRUE(db::create(ex(), b).ok());
        return b;
    }
    // Reads the row with a plain query, so that checks on a service's write do not depend on the
    // service's own lookup.
    BadgeConfig read(const std::string& id) { return db::Query<BadgeConfig>(ex()).where("id = ?", id).first().value(); }

    // Declared before the services so that it is destroyed after them; they were built from its
    // connection.
    std::unique_ptr<test::TestDatabase> database;
    std::optional<rewards::BadgeConfigService> badges;
    std::optional<rewards::LevelConfigService> levels;
};

// Leaves description, iconId, comparator and sort untouched, which lets the tests see what the
// service fills in for them.
rewards::CreateBadge badgeReq(std::string dimension, std::string group, int tier) {
    rewards::CreateBadge r;
    r.name = "badge";
    r.dimension = std::move(dimension);
    r.groupId = std::move(group);
    r.tier = tier;
    r.targetAction = "ACT_WATER";
    r.threshold = 10;
    r.rewardSunlight = 20;
    return r;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Engines, LevelBadgeService, kEngines);

TEST_P(LevelBadgeService, BadgeGroupAndTierAreUniqueAcrossDimensionsAndAZeroTierIsStoredAsOne) {
    ASSERT_TRUE(badges->AddBadgeConfig(badgeReq("PERSISTENCE", "water_master", 1)).ok());
    // Only the dimension differs from the first request, so the refusal shows that the key is
    // group and tier alone.
    auto refused = badges->AddBadgeConfig(badgeReq("EXPERTISE", "water_master", 1));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "该组下该等级徽章已存在");
    EXPECT_EQ(db::Query<BadgeConfig>(ex()).count().value(), 1);

    // Without a tier the lookup is for tier 0, which finds nothing; the row takes the defaults.
    ASSERT_TRUE(badges->AddBadgeConfig(badgeReq("EXPERTISE", "water_master", 0)).ok());
    // Looked up by dimension because group water_master now has a row in PERSISTENCE too.
    auto added = db::Query<BadgeConfig>(ex()).where("dimension = ?", "EXPERTISE").first().value();
    // The request carried tier 0 and no sort or comparator; the stored row has 1, 1 and ">=".
    // Threshold and reward come from the request.
    EXPECT_EQ(added.Tier, 1);
    EXPECT_EQ(added.Sort, 1);
    EXPECT_EQ(added.Comparator, ">=");
    EXPECT_EQ(added.Threshold, 10);
    EXPECT_EQ(added.RewardSunlight, 20);
    // Both rows are now tier 1 of the same group: the lookup for tier 0 missed the first one, and
    // the default then made the new one 1. The insert went through, so the pair is guarded by the
    // lookup and not by the table.
    EXPECT_EQ(db::Query<BadgeConfig>(ex()).where("group_id = ? AND tier = 1", "water_master").count().value(), 2);
}

TEST_P(LevelBadgeService, UpdatingABadgeWritesEveryColumnAndAnUnknownIdFails) {
    rewards::CreateBadge full = badgeReq("PERSISTENCE", "water_master", 2);
    full.description = "d";
    full.iconId = "icon";
    full.comparator = ">";
    full.sort = 3;
    ASSERT_TRUE(badges->AddBadgeConfig(full).ok());
    const std::string id = db::Query<BadgeConfig>(ex()).first().value().Id;

    // All fields but the id keep their zero values. An update that skipped unset fields would
    // leave the old row as it was, which the checks below rule out.
    rewards::UpdateBadge onlyId;
    onlyId.id = id;
    ASSERT_TRUE(badges->UpdateBadgeConfig(onlyId).ok());
    BadgeConfig b = read(id);
    // The joined string is empty only if each of the seven columns is, so one check covers them.
    // The comparator is blank as well: the default given on add does not apply to updates.
    EXPECT_EQ(b.Name + b.Description + b.IconId + b.Dimension + b.GroupId + b.TargetAction + b.Comparator, "");
    EXPECT_EQ(b.Tier, 0);
    EXPECT_EQ(b.Threshold, 0);
    EXPECT_EQ(b.RewardSunlight, 0);
    EXPECT_EQ(b.Sort, 0);

    rewards::UpdateBadge unknown;
    unknown.id = "no-such-badge";
    // A badge update that matches no row is an error, whereas the level update further down
    // succeeds in the same situation.
    auto st = badges->UpdateBadgeConfig(unknown);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().message, "记录不存在");
}

TEST_P(LevelBadgeService, TreeListsKnownDimensionsInOrderThenOthersWithCodeLabels) {
    // An empty table gives a successful, empty tree and not an error.
    EXPECT_TRUE(badges->GetBadgeTree().value().empty());
    files::Oss icon;
    // The icon is stored first because the p-2 badge below refers to it by the id it has after
    // db::create.
    icon.Name = "drop.png";
    ASSERT_TRUE(db::create(ex(), icon).ok());
    // Rows go in against the expected order, so insertion order cannot pass by luck. SEASONAL
    // comes first but must end last, and photo_master gets tier 2 before its two tier 1 rows,
    // whose sorts are 2 and then 1.
    stored("SEASONAL", "night_owl", 1, 1, "owl");
    stored("JOURNAL", "photo_master", 2, 1, "j-2");
    stored("JOURNAL", "photo_master", 1, 2, "j-1b");
    stored("JOURNAL", "photo_master", 1, 1, "j-1a");
    stored("EXPERTISE", "water_master", 3, 1, "e-3");
    stored("PERSISTENCE", "water_master", 2, 1, "p-2", icon.Id);
    stored("PERSISTENCE", "water_master", 1, 1, "p-1");
    stored("PERSISTENCE", "my_series", 1, 1, "mine");

    auto tree = badges->GetBadgeTree();
    ASSERT_TRUE(tree.ok()) << tree.error().message;
    std::vector<std::string> dims, labels;
    for (const auto& d : *tree) dims.push_back(d.dimension), labels.push_back(d.label);
    EXPECT_EQ(dims, (std::vector<std::string>{"PERSISTENCE", "EXPERTISE", "JOURNAL", "SEASONAL"}));
    // SEASONAL has no label of its own, so its code stands in for one.
    EXPECT_EQ(labels, (std::vector<std::string>{"勤勉成就", "专家成就", "岁月记录", "SEASONAL"}));

    // Returns a pointer into the tree, valid while tree lives, or nullptr when the dimension has
    // no such group.
    auto group = [&](size_t dim, const std::string& id) -> const rewards::BadgeGroupNode* {
        for (const auto& g : (*tree)[dim].groups)
            if (g.groupId == id) return &g;
        return nullptr;
    };
    auto names = [](const rewards::BadgeGroupNode* g) {
        std::vector<std::string> out;
        for (const auto& b : g->badges) out.push_back(b.Name);
        return out;
    };
    // dim is the position in the order checked above, so 0 is PERSISTENCE and 3 is SEASONAL. Group
    // water_master appears under 0 and 1 with separate badges: groups are not merged across
    // dimensions. Badges go by tier and then by sort, giving j-1a, j-1b, j-2. Group my_series has
    // no label and shows its code.
    struct Case {
        size_t dim;
        std::string group, label;
        std::vector<std::string> badges;
    } cases[] = {
        {0, "water_master", "雨露均沾", {"p-1", "p-2"}},
        {0, "my_series", "my_series", {"mine"}},
        {1, "water_master", "雨露均沾", {"e-3"}},
        {2, "photo_master", "光影捕手", {"j-1a", "j-1b", "j-2"}},
        {3, "night_owl", "守夜人", {"owl"}},
    };
    for (const auto& c : cases) {
        const auto* g = group(c.dim, c.group);
        // Must stop the test here, since g is dereferenced right after.
        ASSERT_NE(g, nullptr) << c.dim << " " << c.group;
        EXPECT_EQ(g->groupLabel, c.label);
        EXPECT_EQ(names(g), c.badges) << c.group;
    }
    EXPECT_EQ((*tree)[0].groups.size(), 2u);
    // Position 1 is p-2, the only badge stored with an icon id; the tree has to carry the loaded
    // icon record, not just the id.
    const auto& p2 = group(0, "water_master")->badges[1];
    ASSERT_TRUE(p2.Icon.has_value());
    EXPECT_EQ(p2.Icon->Name, "drop.png");
}

TEST_P(LevelBadgeService, ADeletedBadgeLeavesTreeAndFindButItsWinnersKeepIt) {
    ASSERT_TRUE(badges->AddBadgeConfig(badgeReq("PERSISTENCE", "water_master", 1)).ok());
    const std::string id = db::Query<BadgeConfig>(ex()).first().value().Id;
    // The third record repeats user-a with the same badge, while user-b may win that badge too.
    UserBadge a = UserBadge::Won("user-a", id), b = UserBadge::Won("user-b", id), again = UserBadge::Won("user-a", id);
    ASSERT_TRUE(db::create(ex(), a).ok());
    ASSERT_TRUE(db::create(ex(), b).ok());
    EXPECT_FALSE(db::create(ex(), again).ok());  // idx_user_badge

    // Found before the delete, so the failure afterwards is due to the delete and not to a wrong
    // id.
    ASSERT_TRUE(badges->GetBadgeConfig(id).ok());
    ASSERT_TRUE(badges->DeleteBadgeConfig(id).ok());
    EXPECT_FALSE(badges->GetBadgeConfig(id).ok());
    EXPECT_TRUE(badges->GetBadgeTree().value().empty());
    // Deleting a badge does not cascade: both winners' rows remain.
    EXPECT_EQ(db::Query<UserBadge>(ex()).where("badge_id = ?", id).count().value(), 2);
    // Deleting an id that matches nothing counts as success.
    EXPECT_TRUE(badges->DeleteBadgeConfig("no-such-badge").ok());
}

TEST_P(LevelBadgeService, LevelsRefuseATakenNumberAndUpdatesWriteZeroValues) {
    // Level 2 is added before level 1, so the list below proves an ordering by level number.
    ASSERT_TRUE(levels->AddLevelConfig({.level = 2, .title = "园丁", .minSunlight = 100, .perks = "p"}).ok());
    ASSERT_TRUE(levels->AddLevelConfig({.level = 1, .title = "新手", .minSunlight = 0}).ok());
    // The title is new; the number alone decides the refusal.
    auto taken = levels->AddLevelConfig({.level = 2, .title = "again"});
    ASSERT_FALSE(taken.ok());
    EXPECT_EQ(taken.error().message, "配置已经存在");

    auto list = levels->LevelConfigList().value();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].Level, 1);
    EXPECT_EQ(list[1].Level, 2);

    // Only id and level are given, so the title, the 100 sunlight and the perks of the former
    // level 2 are overwritten with zero values.
    ASSERT_TRUE(levels->UpdateLevelConfig({.id = list[1].Id, .level = 3}).ok());
    LevelConfig changed = levels->LevelConfigDetail(list[1].Id).value();
    EXPECT_EQ(changed.Level, 3);
    EXPECT_EQ(changed.Title, "");
    EXPECT_EQ(changed.MinSunlight, 0);
    EXPECT_EQ(changed.Perks, "");
    // Matching no row is no error here, and the detail lookup after it shows that no row was
    // created either.
    EXPECT_TRUE(levels->UpdateLevelConfig({.id = "no-such-level", .level = 9}).ok());
    EXPECT_FALSE(levels->LevelConfigDetail("no-such-level").ok());
}

// ---------------------------------------------------------------- starting level

class StartingLevel : public testing::TestWithParam<std::string> {};
INSTANTIATE_TEST_SUITE_P(Engines, StartingLevel, kEngines);

TEST_P(StartingLevel, ExistsAfterTheFirstStartAndRestartsLeaveItAlone) {
    test::TestDatabase database(GetParam());
    if (!database.available()) GTEST_SKIP() << GetParam() << " is not provided by the test script";
    // The server is pointed at the database this test holds, so the test can read what a start has
    // written.
    test::TestServerOptions options{.dbType = GetParam(), .extraYaml = database.configYaml()};
    // Queries afresh on each call. It is unscoped so that a row hidden by the default scope would
    // be counted as well.
    auto rows = [&] {
        return db::Query<LevelConfig>(database.db()).unscoped().where("id = ?", rewards::kStartingLevelId).find().value();
    };
    { test::TestServer first(options); }
    // The server has already been built and destroyed, and no request was sent: the row comes from
    // the start itself.
    auto after = rows();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].Level, 1);
    EXPECT_EQ(after[0].MinSunlight, 0);
    EXPECT_EQ(after[0].Title, "新手");
    EXPECT_FALSE(after[0].CreatedAtStr.empty());

    // An administrator's change survives restarts.
    ASSERT_TRUE(db::Query<LevelConfig>(database.db())
                    .where("id = ?", rewards::kStartingLevelId)
                    .updates({{"title", "萌芽"}, {"min_sunlight", 5}})
                    .ok());
    { test::TestServer second(options); }
    { test::TestServer third(options); }
    // After two more starts there is still one row with the changed values. A start that wrote its
    // defaults again would bring back the first title and a minimum of 0.
    auto later = rows();
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].Title, "萌芽");
    EXPECT_EQ(later[0].MinSunlight, 5);
}

namespace {

// Another process's view at the moment before it inserted the starting level: the first lookup
// of the row answers that there is none, whatever the table holds.
class LookupBeforeTheOtherInsert : public db::Executor {
public:
    // Keeps only a reference, so the wrapped executor must outlive this object.
    explicit LookupBeforeTheOtherInsert(db::Executor& inner) : inner_(inner) {}
    // Reports the real engine, so that callers see the same one as without the wrapper.
    db::Engine engine() const override { return inner_.engine(); }
    // Writes pass through untouched: the late insert really meets the row that is already in the
    // table.
    Result<int64_t> exec(const std::string& sql, const db::Args& a, const std::source_location& w) override {
        return inner_.exec(sql, a, w);
    }
    Result<db::QueryResult> query(const std::string& sql, const db::Args& a, const std::source_location& w) override {
        // Only the first query is faked. Later ones reach the database, so a caller that looks
        // again sees the true state.
        if (answeredNone) return inner_.query(sql, a, w);
        answeredNone = true;
        // One row with one column holding 0, the shape of a count query's result, which the lookup
        // reads as no such row.
        return db::QueryResult{{"count"}, {{db::Value(int64_t(0))}}};
    }
    // Public so that the test can confirm that the faked answer was used.
    bool answeredNone = false;

private:
    db::Executor& inner_;
};

}  // namespace

TEST_P(StartingLevel, AProcessThatLosesTheRaceToInsertItSucceedsAndLeavesOneRow) {
    test::TestDatabase database(GetParam());
    if (!database.available()) GTEST_SKIP() << GetParam() << " is not provided by the test script";
    ASSERT_TRUE(db::migrate(database.db(), {LevelConfig::schema().table()}, "InnoDB").ok());
    // Plays the process that wins the race; its row is in place before the late one begins.
    ASSERT_TRUE(rewards::EnsureStartingLevel(database.db()).ok());

    LookupBeforeTheOtherInsert late(database.db());
    auto st = rewards::EnsureStartingLevel(late);
    // Without this check the test could pass for the wrong reason: if the lookup had not gone
    // through the wrapper, the late call would simply have found the row and inserted nothing.
    EXPECT_TRUE(late.answeredNone);
    // The insert collides with the existing row, and that has to be reported as success, because
    // the row the caller wanted is there.
    EXPECT_TRUE(st.ok()) << st.error().message;
    EXPECT_EQ(db::Query<LevelConfig>(database.db()).unscoped().count().value(), 1);
}

// ---------------------------------------------------------------- routes

namespace {

const char* kJwtYaml =
    "jwt:\n  signing-key: level-route-key-0123456789abcdef0123456789\n  expires-time: 7d\n  buffer-time: 1d\n  issuer: brivanta\n";

// Gives a ready Authorization header for a user that need not exist in the database; the claims
// carry just the id and the account.
test::HeaderList tokenFor(std::string id, std::string account) {
    auto claims = identity::NewJWT().CreateClaims(identity::BaseClaims{.ID = std::move(id), .Account = std::move(account)});
    return {{"Authorization", "Bearer " + identity::NewJWT().CreateToken(claims).value()}};
}

class LevelBadgeRoutes : public testing::Test {
protected:
    void SetUp() override {
        // Built before the tokens: tokenFor hands NewJWT no key, so the settings in kJwtYaml are
        // given to the server first.
        server = std::make_unique<test::TestServer>(test::TestServerOptions{.sqlite = true, .extraYaml = kJwtYaml});
        // The two callers differ in their account: the console user has one, while the
        // mini-program user's is empty. The write routes below refuse the latter.
        console = tokenFor("admin-id", "admin");
        mini = tokenFor("mini-id", "");
    }
    // Returns just the parsed body. Tests that check the HTTP status or the raw text call
    // server->http themselves.
    json post(const std::string& path, const json& body, const test::HeaderList& who) {
        return server->http.postJson(path, body, who).json();
    }
    // Sends the body exactly as given, so that it may be malformed. It signs as the console user,
    // which keeps permission refusals out of the binding tests.
    json raw(const std::string& path, const std::string& body) {
        return server->http.post(path, body, console).json();
    }
    json get(const std::string& path, const test::HeaderList& who) { return server->http.get(path, who).json(); }

    std::unique_ptr<test::TestServer> server;
    test::HeaderList console, mini;
};

}  // namespace

TEST_F(LevelBadgeRoutes, MiniProgramUsersMayReadButNotWrite) {
    struct Case {
        std::string method, path;
    } consoleOnly[] = {
        {"POST", "/config/level/add"}, {"POST", "/config/level/update"}, {"POST", "/config/badge/add"},
        {"POST", "/config/badge/update"}, {"GET", "/config/badge/delete?id=x"},
    };
    for (const auto& c : consoleOnly) {
        // No row has the id x, yet the answer is 403 and not a failed update or delete: the
        // permission is checked before the record matters.
        auto r = server->http.request(c.method, c.path, "{\"id\":\"x\"}", mini);
        EXPECT_EQ(r.status, 403) << c.path;
        EXPECT_EQ(r.json()["code"], 7) << c.path;
        EXPECT_EQ(r.json()["msg"], "权限不足") << c.path;
    }
    for (const std::string path : {"/config/level/list", "/config/badge/tree"}) {
        auto r = server->http.get(path, mini);
        EXPECT_EQ(r.status, 200) << path;
        EXPECT_EQ(r.json()["code"], 200) << path;
    }
}

TEST_F(LevelBadgeRoutes, BindingFailuresAnswerTheirAreasMessage) {
    // Covers text that is no JSON, an empty body, a field of the wrong type and an update without
    // its id. Level routes and badge routes word the refusal differently, so the expected message
    // depends on the path.
    struct Case {
        std::string path, body, msg;
    } cases[] = {
        {"/config/level/add", "not json", "请求参数错误"},
        {"/config/level/add", "{\"level\":\"one\"}", "请求参数错误"},
        {"/config/level/update", "{\"level\":2}", "请求参数错误"},
        {"/config/badge/add", "", "参数错误"},
        {"/config/badge/add", "{\"tier\":\"gold\"}", "参数错误"},
        {"/config/badge/update", "{\"name\":\"no id\"}", "参数错误"},
    };
    for (const auto& c : cases) {
        json r = raw(c.path, c.body);
        EXPECT_EQ(r["code"], 7) << c.path << " " << c.body;
        EXPECT_EQ(r["msg"], c.msg) << c.path << " " << c.body;
        // A refusal carries an empty object as data, whereas an empty tree answers null.
        EXPECT_EQ(r["data"], json::object());
    }
    EXPECT_EQ(get("/config/badge/tree", mini)["data"], nullptr);  // nothing was added
}

TEST_F(LevelBadgeRoutes, AnswersOfTheLevelAndBadgeRoutes) {
    json levels = get("/config/level/list", mini);
    ASSERT_EQ(levels["data"]["list"].size(), 1u);  // the starting level
    EXPECT_EQ(levels["data"]["list"][0]["id"], rewards::kStartingLevelId);
    // Number 1 is taken by the starting level. The route answers with its general message, not
    // with the service's own text.
    EXPECT_EQ(post("/config/level/add", {{"level", 1}}, console)["msg"], "添加等级配置失败");
    EXPECT_EQ(post("/config/level/add", {{"level", 2}, {"title", "园丁"}}, console)["msg"], "添加等级配置成功");
    // An unknown id still reads as success, in line with the service's update of levels.
    EXPECT_EQ(post("/config/level/update", {{"id", "unknown"}}, console)["msg"], "修改等级配置成功");
    EXPECT_EQ(get("/config/level/detail?id=unknown", mini)["msg"], "查询等级配置详情失败");
    EXPECT_EQ(get(std::string("/config/level/detail?id=") + rewards::kStartingLevelId, mini)["data"]["title"], "新手");

    EXPECT_EQ(get("/config/badge/tree", mini)["data"], nullptr);
    json badge = {{"name", "浇水新手"}, {"dimension", "PERSISTENCE"}, {"groupId", "water_master"}, {"tier", 1},
                  {"targetAction", "ACT_WATER"}, {"threshold", 5}};
    EXPECT_EQ(post("/config/badge/add", badge, console)["msg"], "添加成功");
    {
        // Recording is limited to this block, so the entry found belongs to the refused add. The
        // client sees only the general message; the cause is in the error field of the log entry.
        test::RecordLogs logs;
        EXPECT_EQ(post("/config/badge/add", badge, console)["msg"], "添加失败");
        auto entry = logs.recorder->find("添加徽章失败");
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->fields["error"], "该组下该等级徽章已存在");
    }
    json tree = get("/config/badge/tree", mini);
    EXPECT_EQ(tree["msg"], "操作成功");
    EXPECT_EQ(tree["data"][0]["label"], "勤勉成就");
    EXPECT_EQ(tree["data"][0]["groups"][0]["groupLabel"], "雨露均沾");
    // The id is taken from the tree, and the find, update and delete calls below use it.
    const std::string id = tree["data"][0]["groups"][0]["badges"][0]["id"];

    auto found = server->http.get("/config/badge/find?id=" + id, mini);
    std::vector<std::string> keys;
    // Parsed again from the raw body because nlohmann::json sorts object keys, which would hide
    // the order the server wrote them in.
    const auto ordered = nlohmann::ordered_json::parse(found.body);
    for (const auto& [k, v] : ordered["data"].items()) keys.push_back(k);
    // Fixes both the names and the order of the fields. icon is listed even though this badge was
    // added without one.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "createdAt", "updatedAt", "createdAtStr", "name", "description",
                                              "iconId", "dimension", "groupId", "tier", "targetAction", "threshold",
                                              "comparator", "rewardSunlight", "sort", "isHidden", "icon"}));
    EXPECT_EQ(found.json()["data"]["isHidden"], false);
    EXPECT_EQ(found.json()["data"]["comparator"], ">=");

    // Unlike the level route above, an unknown badge id is reported as a failure.
    EXPECT_EQ(post("/config/badge/update", {{"id", "unknown"}}, console)["msg"], "更新失败");
    EXPECT_EQ(post("/config/badge/update", {{"id", id}, {"name", "改名"}}, console)["msg"], "更新成功");
    // After the delete the find route fails and the tree is back to null, as it was before the
    // first badge.
    EXPECT_EQ(get("/config/badge/delete?id=" + id, console)["msg"], "删除成功");
    EXPECT_EQ(get("/config/badge/find?id=" + id, mini)["msg"], "查询失败");
    EXPECT_EQ(get("/config/badge/tree", mini)["data"], nullptr);
}
