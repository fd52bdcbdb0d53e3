// Plants, care plans, growth records, today's tasks and task completion: the service on every
// engine, the file-record references, and the /plant routes over HTTP.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "db/query.hpp"
#include "db/relations.hpp"
#include "files/upload_claim.hpp"
#include "app/database_setup.hpp"
#include "app/routes.hpp"
#include "db/database.hpp"
#include "db/day.hpp"
#include "db/migrate.hpp"
#include "db/references.hpp"
#include "files/oss_references.hpp"
#include "identity/jwt.hpp"
#include "identity/user.hpp"
#include "oss_support.hpp"
#include "plant/my_plant.hpp"
#include "plant/my_plant_service.hpp"
#include "rewards/badge_config.hpp"
#include "rewards/level_config.hpp"
#include "rewards/level_config_service.hpp"
#include "rewards/user_badge.hpp"
#include "rewards/user_profile.hpp"
#include "support/services.hpp"
#include "support/test_databases.hpp"
#include "support/test_server.hpp"

using namespace brivanta;
using plant::CarePlan;
using plant::CareRecord;
using plant::CareTask;
using plant::GrowthRecord;
using plant::MyPlant;
using rewards::UserProfile;
using nlohmann::json;

namespace {

// Both parameterized fixtures take their engines from here, so a name added to this list runs the
// service tests and the route tests alike. A fixture skips an engine that the test run does not
// provide, so a missing engine does not show up as a failure.
const auto kEngines = testing::Values("sqlite", "pgsql", "mysql");

// Builds one plan of a request. The name comes first here and the icon last, while the initializer
// has to follow the declaration order of the struct. A call that gives only a name and a period
// makes a watering plan.
plant::CarePlanItem planItem(std::string name, int64_t period, std::string action = "ACT_WATER",
                               std::string icon = "icon-drop") {
    return {.icon = std::move(icon), .name = std::move(name), .period = period, .targetAction = std::move(action)};
}

// Users, profiles, plants and files written straight into a database.
class Seed {
public:
    // `plants` adds the plants of plant(); the other seeds need none.
    explicit Seed(db::Executor& ex, const plant::MyPlantService* plants = nullptr) : ex_(ex), plants_(plants) {}

    // Inserts a user and, unless told otherwise, the matching profile. Passing false leaves the
    // user without a profile row: such a user can still add plants, but completing a task fails.
    // The profile starts on the starting level, which the service fixture stores before any user
    // is seeded.
    std::string user(bool withProfile = true) {
        identity::User u;
        u.Name = "user";
        u.MiniOpenId = "open-" + std::to_string(++counter_);
        // A function that returns a value cannot use the ASSERT macros, because they return
        // nothing on failure. So the helpers with a result use EXPECT and carry on.
        EXPECT_TRUE(db::create(ex_, u).ok());
        if (withProfile) {
            UserProfile p;
            p.UserId = u.Id;
            p.MiniOpenId = u.MiniOpenId;
            p.Nickname = u.Name;
            p.LevelId = rewards::kStartingLevelId;
            EXPECT_TRUE(db::create(ex_, p).ok());
        }
        return u.Id;
    }
    // Inserts a file record only; no content is stored anywhere. The MD5 is just the next counter
    // value, which keeps it different for each file of one Seed.
    files::Oss file(std::string name) {
        files::Oss f;
        f.Name = std::move(name);
        f.MD5 = std::to_string(++counter_);
        EXPECT_TRUE(db::create(ex_, f).ok());
        return f;
    }
    // Reads the row anew on each call, so a copy taken before a completion does not show what the
    // completion changed. The user needs a live profile, since value() is taken without a check.
    UserProfile profile(const std::string& userId) {
        return db::Query<UserProfile>(ex_).where("user_id = ?", userId).take().value();
    }
    // Writes the given columns past the service, to put a profile just below a threshold. The
    // ASSERT leaves only this helper when it fails; the calling test goes on.
    void setProfile(const std::string& userId, const std::vector<db::Set>& sets) {
        ASSERT_TRUE(db::Query<UserProfile>(ex_).where("user_id = ?", userId).updateColumns(sets).ok());
    }
    // Adds a plant through the service and reads it back with its plans.
    MyPlant plant(const std::string& userId, std::vector<plant::CarePlanItem> plans,
                  std::vector<std::string> ossIds = {}, std::string name = "绿萝") {
        plant::CreateMyPlant req;
        req.name = std::move(name);
        req.ossIds = std::move(ossIds);
        req.carePlans = std::move(plans);
        // Needs a Seed that was built with a plant service. The Seeds of the route tests and of
        // the reference tests have none and must not call this.
        auto st = plants_->AddPlant(userId, req);
        EXPECT_TRUE(st.ok()) << st.error().message;
        // AddPlant reports only success or failure, so the plant is found again as the user's
        // newest one. The plans come in creation order, which is why tests can take
        // CarePlans->at(0) as the first plan of the request.
        return db::Query<MyPlant>(ex_)
            .where("user_id = ?", userId)
            .order("created_at desc")
            .preload("CarePlans", "created_at asc")
            .preload("ImgList")
            .take()
            .value();
    }
    // Oldest first: after one completion, index 0 is the closed task and index 1 the one opened in
    // its place.
    std::vector<CareTask> tasksOf(const std::string& planId) {
        return db::Query<CareTask>(ex_).where("plan_id = ?", planId).order("created_at asc").find().value();
    }
    // Relies on a plan having one open task at a time; with two, take() could return either.
    // Status 1 is the value of plant::kTaskOpen. Call it only when an open task exists, because
    // the result is used without a check.
    CareTask openTask(const std::string& planId) {
        return db::Query<CareTask>(ex_).where("plan_id = ? AND status = 1", planId).take().value();
    }
    // An empty argument means that nothing is bound, so a condition with a placeholder needs a
    // non-empty one. Without arguments the condition holds for every row, as in count<MyPlant>().
    template <class T> int64_t count(const std::string& condition = "1 = 1", const std::string& arg = "") {
        if (arg.empty()) return db::Query<T>(ex_).where(condition).count().value();
        return db::Query<T>(ex_).where(condition, arg).count().value();
    }
    // Join tables have no record type to query by, so this goes through plain SQL. The table
    // prefix is added here: pass "my_plant_oss", not the full name. The count starts at -1, a
    // value that no real count can have.
    int64_t linkCount(const std::string& table) {
        auto r = ex_.query("SELECT COUNT(*) FROM brivanta_" + table, {});
        int64_t n = -1;
        db::fromValue(r.value().rows.at(0).at(0), n);
        return n;
    }
    // Table and column names cannot be bound as parameters and are joined into the text; the two
    // ids are bound. Nothing checks that the owner exists, which the test with a link to
    // "no-such-album" depends on.
    void link(const std::string& table, const std::string& ownKey, const std::string& owner, const std::string& oss) {
        ASSERT_TRUE(ex_.exec("INSERT INTO brivanta_" + table + " (" + ownKey + ", oss_id) VALUES (?, ?)", {owner, oss}).ok());
    }
    // Name, dimension and group do not depend on the action, so a watering badge and a misting
    // badge of tier 1 are both called "badge-1". Compare badges by Id.
    rewards::BadgeConfig badge(std::string action, int tier, int64_t threshold, int64_t reward, std::string iconId = "") {
        rewards::BadgeConfig b;
        b.Name = "badge-" + std::to_string(tier);
        b.Dimension = "PERSISTENCE";
        b.GroupId = "water_master";
        b.Tier = tier;
        b.TargetAction = std::move(action);
        b.Threshold = threshold;
        b.RewardSunlight = reward;
        b.IconId = std::move(iconId);
        EXPECT_TRUE(db::create(ex_, b).ok());
        return b;
    }

private:
    // Borrowed, not owned: the database, and the service behind the next pointer, must outlive the
    // Seed.
    db::Executor& ex_;
    const plant::MyPlantService* plants_;
    // Feeds both the open ids and the MD5 values, so the first user gets "open-1" and a file
    // seeded after it "2". A second Seed on the same database would start over and repeat them.
    int counter_ = 0;
};

// Gives each service test its own database with all server tables, the plant services on top of it
// and a Seed that adds plants through those services. The test calls the service directly, without
// a server or a token.
class PlantCareService : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        database = std::make_unique<test::TestDatabase>(GetParam());
        // The skip returns from SetUp and the test body does not run, so the pointers that are
        // still null at this point are never used.
        if (!database->available()) GTEST_SKIP() << GetParam() << " is not provided by the test script";
        auto st = database->createServerTables();
        ASSERT_TRUE(st.ok()) << st.error().message;
        // Completing a task has to find a level for the user's sunlight and fails when the table
        // holds none. Seeded profiles also refer to this level by its id.
        ASSERT_TRUE(rewards::EnsureStartingLevel(database->db()).ok());
        services = std::make_unique<test::PlantServices>(database->db());
        plants = &services->plants;
        seed = std::make_unique<Seed>(database->db(), plants);
    }

    db::Database& ex() { return database->db(); }

    // Members are destroyed in reverse order: the Seed and the services go first and the database
    // they work on last. Keep the database at the top.
    std::unique_ptr<test::TestDatabase> database;
    std::unique_ptr<test::PlantServices> services;
    const plant::MyPlantService* plants = nullptr;
    std::unique_ptr<Seed> seed;
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(PlantEngines, PlantCareService, kEngines);

// ---------------------------------------------------------------- plants and plans

TEST_P(PlantCareService, AddingAPlantOpensOneTaskPerPlanDueFromTodayAndCountsThePlant) {
    const std::string uid = seed->user();
    const files::Oss pic = seed->file("leaf.png");
    plant::CreateMyPlant req;
    req.name = "龟背竹";
    // A date far from today, so that the check of PlantTime can tell the request's value from
    // today's midnight.
    req.plantTime = "2001-02-03 04:05:06";
    req.placement = "窗台";
    req.potMaterial = "陶";
    req.potSize = "20cm";
    req.sunlight = "散射光";
    req.plantingMaterial = "泥炭";
    req.ossIds = {pic.Id, "no-such-file"};
    // The three periods put the first due date in the future, on today and in the past.
    req.carePlans = {planItem("浇水", 3), planItem("施肥", 0, "ACT_FERTILIZE"), planItem("修剪", -2, "ACT_PRUNE")};
    ASSERT_TRUE(plants->AddPlant(uid, req).ok());

    const db::Time today = timer::GetZeroTime();
    MyPlant plant = db::Query<MyPlant>(ex()).where("user_id = ?", uid).preload("ImgList").take().value();
    EXPECT_EQ(plant.Name, "龟背竹");
    EXPECT_EQ(plant.PlantTime, today);  // the request's plantTime has no effect
    EXPECT_EQ(plant.Status, 1);
    EXPECT_EQ(plant.Placement + plant.PotMaterial + plant.PotSize + plant.Sunlight + plant.PlantingMaterial,
              "窗台陶20cm散射光泥炭");
    ASSERT_EQ(plant.ImgList->size(), 1u);  // the unknown id is skipped
    EXPECT_EQ((*plant.ImgList)[0].Id, pic.Id);
    EXPECT_EQ(seed->linkCount("my_plant_oss"), 1);

    // The service creates the plans in request order, so ordering by creation lets plans[i] be
    // compared with periods[i].
    auto plans = db::Query<CarePlan>(ex()).where("plant_id = ?", plant.Id).order("created_at asc").find().value();
    ASSERT_EQ(plans.size(), 3u);
    const int64_t periods[] = {3, 0, -2};
    for (size_t i = 0; i < plans.size(); ++i) {
        EXPECT_EQ(plans[i].UserId, uid);
        EXPECT_EQ(plans[i].Period, periods[i]);
        auto tasks = seed->tasksOf(plans[i].Id);
        ASSERT_EQ(tasks.size(), 1u);
        EXPECT_EQ(tasks[0].Status, plant::kTaskOpen);
        // The first due date is today plus the period, with no lower limit: 3 gives three days
        // ahead, 0 gives today and -2 gives two days ago. The minimum of one day applies only
        // after a completion.
        EXPECT_EQ(tasks[0].DueDate, timer::AddDays(today, periods[i]));
        EXPECT_EQ(tasks[0].PlantId, plant.Id);
        EXPECT_EQ(tasks[0].UserId, uid);
        // A task carries its own name, icon and action, taken from the plan when the task is
        // opened. A changed plan therefore needs new tasks, which UpdatePlant makes.
        EXPECT_EQ(tasks[0].Name, plans[i].Name);
        EXPECT_EQ(tasks[0].Icon, "icon-drop");
        EXPECT_EQ(tasks[0].TargetAction, plans[i].TargetAction);
        EXPECT_FALSE(tasks[0].CompletedAt.has_value());
    }
    // Checks AddDays itself. If it ignored its count, the due dates above would still match the
    // expectation, because both sides are worked out with the same function.
    EXPECT_EQ(timer::AddDays(today, 0), today);
    EXPECT_LT(timer::AddDays(today, -2), today);
    EXPECT_EQ(seed->profile(uid).PlantCount, 1);

    seed->plant(uid, {});
    EXPECT_EQ(seed->profile(uid).PlantCount, 2);
    // A user without a profile still adds plants.
    const std::string bare = seed->user(false);
    // The braces make an empty request: no name, no plans, no pictures. It is accepted, and the
    // missing profile just means that there is no plant count to raise.
    EXPECT_TRUE(plants->AddPlant(bare, {}).ok());
    EXPECT_EQ(seed->count<MyPlant>("user_id = ?", bare), 1);
}

TEST_P(PlantCareService, PagesCountTheCallersPlantsAndDetailLoadsEveryListButTasks) {
    const std::string uid = seed->user(), other = seed->user();
    const files::Oss a = seed->file("a.png"), b = seed->file("b.png");
    // Together with "newest" below the caller has four plants, p0 to p2 and then the newest. The
    // other user's plant must not reach the total.
    for (int i = 0; i < 3; ++i) seed->plant(uid, {}, {}, "p" + std::to_string(i));
    seed->plant(other, {});
    MyPlant newest = seed->plant(uid, {planItem("浇水", 1)}, {a.Id, b.Id}, "newest");

    // With two per page and the newest first, page 1 holds "newest" and "p2" and page 2 holds "p1"
    // and "p0". The total stays 4 on both, as it counts the plants and not the rows of the page.
    auto page = plants->PlantPage({.current = 1, .pageSize = 2}, uid);
    ASSERT_TRUE(page.ok());
    EXPECT_EQ(page->total, 4);
    ASSERT_EQ(page->list.size(), 2u);
    EXPECT_EQ(page->list[0].Name, "newest");
    EXPECT_EQ(page->list[1].Name, "p2");
    EXPECT_EQ(page->list[0].ImgList->size(), 2u);
    // An empty optional means that the list was not loaded, which differs from a loaded list
    // without entries. Over HTTP the first becomes null and the second an empty array.
    EXPECT_FALSE(page->list[0].CarePlans.has_value());
    auto second = plants->PlantPage({.current = 2, .pageSize = 2}, uid).value();
    EXPECT_EQ(second.total, 4);
    ASSERT_EQ(second.list.size(), 2u);
    EXPECT_EQ(second.list[1].Name, "p0");

    // The record reuses a picture that the plant itself shows; one file may be attached in both
    // places.
    plant::CreateGrowthRecord g{.plantId = newest.Id, .ossIds = {a.Id}, .name = "新叶", .tag = "t", .desc = "d",
                                  .content = "c"};
    ASSERT_TRUE(plants->AddGrowthRecord(uid, g).ok());
    ASSERT_TRUE(plants->CompleteTask(seed->openTask(newest.CarePlans->at(0).Id).Id, "ok", uid).ok());

    auto detail = plants->PlantDetail(newest.Id, uid);
    ASSERT_TRUE(detail.ok()) << detail.error().message;
    EXPECT_EQ(detail->ImgList->size(), 2u);
    EXPECT_EQ(detail->CarePlans->size(), 1u);
    // By now the plan has two tasks, one completed and one open, so the missing value comes from
    // not loading them and not from a lack of rows.
    EXPECT_FALSE(detail->CareTasks.has_value());
    ASSERT_EQ(detail->CareRecords->size(), 1u);
    EXPECT_EQ(detail->CareRecords->at(0).Remark, "ok");
    ASSERT_EQ(detail->GrowthRecords->size(), 1u);
    EXPECT_EQ(detail->GrowthRecords->at(0).Name, "新叶");
    ASSERT_EQ(detail->GrowthRecords->at(0).ImgList->size(), 1u);
    EXPECT_EQ(seed->linkCount("growth_record_oss"), 1);
    EXPECT_FALSE(plants->PlantDetail("no-such-plant", uid).ok());
}

TEST_P(PlantCareService, UpdatingWritesEveryColumnAndReplacesEachListedPlansTasksByOneOpenTask) {
    const std::string uid = seed->user();
    MyPlant plant = seed->plant(uid, {planItem("浇水", 2), planItem("施肥", 5, "ACT_FERTILIZE")});
    const CarePlan water = plant.CarePlans->at(0), feed = plant.CarePlans->at(1);
    // Leaves the watering plan with a closed task beside its open one, so the update below has to
    // remove both. It also puts a completion on today, which moves the next due date.
    ASSERT_TRUE(plants->CompleteTask(seed->openTask(water.Id).Id, "", uid).ok());
    ASSERT_EQ(seed->tasksOf(water.Id).size(), 2u);
    const CareTask feedTask = seed->openTask(feed.Id);

    // Only the name and the sunlight are set. The update writes the other text columns as well,
    // with the empty values of the request, so a caller who wants to keep a value has to send it
    // again.
    plant::UpdateMyPlant req;
    req.id = plant.Id;
    req.name = "新名字";
    req.sunlight = "全日照";
    // A period of 0 would normally be due today. Since this plan was completed today, the new task
    // is due tomorrow instead.
    req.carePlans = {{.id = water.Id, .icon = "", .name = "喷雾", .period = 0, .targetAction = "ACT_PRUNE"}};
    ASSERT_TRUE(plants->UpdatePlant(uid, req).ok());

    MyPlant changed = db::Query<MyPlant>(ex()).where("id = ?", plant.Id).take().value();
    EXPECT_EQ(changed.Name, "新名字");
    EXPECT_EQ(changed.Sunlight, "全日照");
    EXPECT_EQ(changed.Placement + changed.PotMaterial + changed.PotSize + changed.PlantingMaterial, "");
    CarePlan plan = db::Query<CarePlan>(ex()).where("id = ?", water.Id).take().value();
    EXPECT_EQ(plan.Name, "喷雾");
    EXPECT_EQ(plan.Period, 0);
    EXPECT_EQ(plan.Icon, "");
    EXPECT_EQ(plan.TargetAction, "ACT_PRUNE");
    auto tasks = seed->tasksOf(water.Id);  // the completed one went too
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].Status, plant::kTaskOpen);
    EXPECT_EQ(tasks[0].DueDate, timer::AddDays(timer::GetZeroTime(), 1));  // completed today: tomorrow
    EXPECT_EQ(tasks[0].Name, "喷雾");
    EXPECT_EQ(tasks[0].TargetAction, "ACT_PRUNE");
    EXPECT_EQ(tasks[0].UserId, uid);
    EXPECT_EQ(tasks[0].PlantId, plant.Id);
    // A plan that the request does not list keeps its task.
    ASSERT_EQ(seed->tasksOf(feed.Id).size(), 1u);
    // Comparing ids shows that the row was left alone; a deleted and reopened task would have
    // another id.
    EXPECT_EQ(seed->tasksOf(feed.Id)[0].Id, feedTask.Id);

    // A plan of another plant, or no plan at all, fails the whole update.
    MyPlant second = seed->plant(uid, {planItem("浇水", 1)});
    for (const std::string& foreignPlan : {second.CarePlans->at(0).Id, std::string("no-such-plan")}) {
        plant::UpdateMyPlant bad;
        bad.id = plant.Id;
        bad.name = "不该写入";
        // The valid plan stands first, so the service may already have worked on it when the
        // second one fails. The plant's name, the plan's name and the task's id must all be as
        // before, which needs the whole update to be undone.
        bad.carePlans = {{.id = feed.Id, .name = "x", .period = 1}, {.id = foreignPlan, .name = "y", .period = 1}};
        EXPECT_FALSE(plants->UpdatePlant(uid, bad).ok()) << foreignPlan;
        EXPECT_EQ(db::Query<MyPlant>(ex()).where("id = ?", plant.Id).take().value().Name, "新名字");
        EXPECT_EQ(db::Query<CarePlan>(ex()).where("id = ?", feed.Id).take().value().Name, "施肥");
        EXPECT_EQ(seed->tasksOf(feed.Id)[0].Id, feedTask.Id);
        // The other plant's real plan still has its one task, and the invented plan id has none.
        EXPECT_EQ(seed->count<CareTask>("plan_id = ?", foreignPlan), foreignPlan == "no-such-plan" ? 0 : 1);
    }
    plant::UpdateMyPlant missing;
    missing.id = "no-such-plant";
    EXPECT_FALSE(plants->UpdatePlant(uid, missing).ok());
}

TEST_P(PlantCareService, AddingAndDeletingPlansEvenWithoutTasks) {
    const std::string uid = seed->user();
    MyPlant plant = seed->plant(uid, {planItem("浇水", 1)});
    // Unlike an update, this request names a plant in each plan, so one request may cover several
    // plants.
    plant::AddPlans add;
    add.carePlan = {{.plantId = plant.Id, .icon = "i", .name = "施肥", .period = 7, .targetAction = "ACT_FERTILIZE"},
                    {.plantId = plant.Id, .icon = "i", .name = "换盆", .period = -1, .targetAction = "ACT_REPOT"}};
    ASSERT_TRUE(plants->AddCarePlan(uid, add).ok());
    auto plans = db::Query<CarePlan>(ex()).where("plant_id = ?", plant.Id).order("created_at asc").find().value();
    ASSERT_EQ(plans.size(), 3u);
    EXPECT_EQ(plans[1].UserId, uid);
    EXPECT_EQ(seed->openTask(plans[1].Id).DueDate, timer::AddDays(timer::GetZeroTime(), 7));
    EXPECT_EQ(seed->openTask(plans[2].Id).DueDate, timer::AddDays(timer::GetZeroTime(), -1));

    // One unknown plant fails the whole addition.
    add.carePlan.push_back({.plantId = "no-such-plant", .name = "x"});
    // The request still holds the two plans that were accepted before. Had they been written again
    // the count would be 5; it stays at 3.
    EXPECT_FALSE(plants->AddCarePlan(uid, add).ok());
    EXPECT_EQ(seed->count<CarePlan>("plant_id = ?", plant.Id), 3);

    // Care records outlive their plan; a plan without tasks is deleted too.
    ASSERT_TRUE(plants->CompleteTask(seed->openTask(plans[0].Id).Id, "", uid).ok());
    // Takes the second plan's tasks away directly, to reach a state that the service calls of this
    // test do not produce.
    ASSERT_TRUE(db::Query<CareTask>(ex()).unscoped().where("plan_id = ?", plans[1].Id).remove().ok());
    // An unknown id is passed over as long as at least one plan of the caller is in the list. A
    // list that is empty or holds only unknown ids is an error, as the calls further down show.
    ASSERT_TRUE(plants->DeletePlans(uid, {plans[0].Id, plans[1].Id, "no-such-plan"}).ok());
    EXPECT_EQ(seed->count<CarePlan>("plant_id = ?", plant.Id), 1);
    EXPECT_EQ(seed->count<CareTask>("plan_id = ?", plans[0].Id), 0);
    EXPECT_EQ(seed->count<CareRecord>("plan_id = ?", plans[0].Id), 1);
    EXPECT_EQ(db::Query<CarePlan>(ex()).unscoped().where("id = ?", plans[0].Id).count().value(), 0);  // permanent

    EXPECT_FALSE(plants->DeletePlans(uid, {}).ok());
    EXPECT_FALSE(plants->DeletePlans(uid, {"no-such-plan"}).ok());
    ASSERT_TRUE(db::Query<CareTask>(ex()).unscoped().where("plan_id = ?", plans[2].Id).remove().ok());
    EXPECT_TRUE(plants->DeletePlan(uid, plans[2].Id).ok());
    EXPECT_EQ(seed->count<CarePlan>("plant_id = ?", plant.Id), 0);
    EXPECT_FALSE(plants->DeletePlan(uid, plans[2].Id).ok());
}

TEST_P(PlantCareService, DeletingPlantsRemovesTheirRowsAndOnlyTheFilesNothingElseShows) {
    // Past the grace of unused files (tests/oss_grace_test.cpp has the young ones).
    test::ConfigScope grace([](config::Config& c) { c.system.unusedFileGrace = "0s"; });
    const std::string uid = seed->user();
    // The doomed plant shows all seven files, and each has one further holder: "only" a growth
    // record of the same plant, "twoPlants" another plant, "avatar" a live profile, "growth" a
    // record of the kept plant, "icon" a badge, "userAvatar" the user row and "goneAvatar" a
    // deleted profile. Deleting the plant must therefore remove exactly the first and the last.
    const files::Oss only = seed->file("only.png"), twoPlants = seed->file("two.png"), avatar = seed->file("me.png"),
                     growth = seed->file("growth.png"), icon = seed->file("icon.png"),
                     userAvatar = seed->file("user.png"), goneAvatar = seed->file("gone.png");
    const std::vector<std::string> all = {only.Id, twoPlants.Id, avatar.Id, growth.Id, icon.Id, userAvatar.Id,
                                          goneAvatar.Id};
    MyPlant doomed = seed->plant(uid, {planItem("浇水", 0), planItem("施肥", 3)}, all, "doomed");
    MyPlant kept = seed->plant(uid, {planItem("浇水", 0)}, {twoPlants.Id}, "kept");
    seed->setProfile(uid, {{"avatar_id", avatar.Id}});
    // The threshold of 100 is out of reach for the single completion below; the badge is here only
    // to hold its icon.
    seed->badge("ACT_WATER", 1, 100, 0, icon.Id);
    ASSERT_TRUE(plants->AddGrowthRecord(uid, {.plantId = kept.Id, .ossIds = {growth.Id}}).ok());
    ASSERT_TRUE(db::Query<identity::User>(ex()).where("id = ?", uid).updates({{"avatar_id", userAvatar.Id}}).ok());
    // A soft-deleted profile's avatar no longer counts.
    const std::string goneUser = seed->user();
    seed->setProfile(goneUser, {{"avatar_id", goneAvatar.Id}});
    // Without unscoped() this is a soft delete: the row stays in the table with its avatar id, but
    // must no longer keep the file.
    ASSERT_TRUE(db::Query<UserProfile>(ex()).where("user_id = ?", goneUser).remove().ok());

    ASSERT_TRUE(plants->AddGrowthRecord(uid, {.plantId = doomed.Id, .ossIds = {only.Id}}).ok());
    ASSERT_TRUE(plants->CompleteTask(seed->openTask(doomed.CarePlans->at(0).Id).Id, "", uid).ok());
    // Taken before the deletion, to show that each file does count as used at first. Otherwise a
    // reference search that finds too little could pass for a correct removal.
    auto inUse = services->references.InUse(ex(), all);
    ASSERT_TRUE(inUse.ok()) << inUse.error().message;
    EXPECT_EQ(inUse->size(), all.size());  // the doomed plant shows them all

    ASSERT_TRUE(plants->DeletePlants(uid, {doomed.Id, "no-such-plant"}).ok());
    // Looks at the file record itself, not at the links to it.
    auto remaining = [&](const files::Oss& f) { return seed->count<files::Oss>("id = ?", f.Id) == 1; };
    EXPECT_FALSE(remaining(only));  // its growth record went with the plant
    EXPECT_FALSE(remaining(goneAvatar));
    EXPECT_TRUE(remaining(twoPlants));
    EXPECT_TRUE(remaining(avatar));
    EXPECT_TRUE(remaining(growth));
    EXPECT_TRUE(remaining(icon));
    EXPECT_TRUE(remaining(userAvatar));
    EXPECT_EQ(db::Query<files::Oss>(ex()).unscoped().where("id = ?", only.Id).count().value(), 0);  // permanent

    // An unscoped count includes soft-deleted rows, so 0 means that the plant is really gone. The
    // same is then checked for the four tables whose rows hold its id.
    EXPECT_EQ(db::Query<MyPlant>(ex()).unscoped().where("id = ?", doomed.Id).count().value(), 0);
    for (const char* cond : {"plant_id = ?"}) {
        EXPECT_EQ(db::Query<CarePlan>(ex()).unscoped().where(cond, doomed.Id).count().value(), 0);
        EXPECT_EQ(db::Query<CareTask>(ex()).unscoped().where(cond, doomed.Id).count().value(), 0);
        EXPECT_EQ(db::Query<CareRecord>(ex()).unscoped().where(cond, doomed.Id).count().value(), 0);
        EXPECT_EQ(db::Query<GrowthRecord>(ex()).unscoped().where(cond, doomed.Id).count().value(), 0);
    }
    EXPECT_EQ(seed->count<CarePlan>("plant_id = ?", kept.Id), 1);
    EXPECT_EQ(seed->count<GrowthRecord>("plant_id = ?", kept.Id), 1);
    // The kept plant shares a picture with the deleted one. Its own link must survive, not just
    // the file.
    EXPECT_EQ(plants->PlantDetail(kept.Id, uid).value().ImgList->size(), 1u);
    // Both plants were counted when they were added. The profile counts plants ever added, not
    // plants owned now.
    EXPECT_EQ(seed->profile(uid).PlantCount, 2);  // never lowered

    EXPECT_FALSE(plants->DeletePlants(uid, {doomed.Id}).ok());  // nothing of the caller's left in the list
    EXPECT_FALSE(plants->DeletePlants(uid, {}).ok());
}

// ---------------------------------------------------------------- another user's ids

TEST_P(PlantCareService, AnotherUsersPlantPlanAndTaskIdsFailAndChangeNothing) {
    const std::string owner = seed->user(), intruder = seed->user();
    const files::Oss pic = seed->file("p.png");
    MyPlant plant = seed->plant(owner, {planItem("浇水", 0)}, {pic.Id}, "mine");
    const CarePlan plan = plant.CarePlans->at(0);
    const CareTask task = seed->openTask(plan.Id);
    // Gives the other user a plant too, so the failures below come from who owns the ids and not
    // from a user without any plants.
    seed->plant(intruder, {});

    EXPECT_FALSE(plants->PlantDetail(plant.Id, intruder).ok());
    plant::UpdateMyPlant update;
    update.id = plant.Id;
    update.name = "stolen";
    EXPECT_FALSE(plants->UpdatePlant(intruder, update).ok());
    EXPECT_FALSE(plants->DeletePlants(intruder, {plant.Id}).ok());
    EXPECT_FALSE(plants->DeletePlans(intruder, {plan.Id}).ok());
    EXPECT_FALSE(plants->DeletePlan(intruder, plan.Id).ok());
    plant::AddPlans add;
    add.carePlan = {{.plantId = plant.Id, .name = "x"}};
    EXPECT_FALSE(plants->AddCarePlan(intruder, add).ok());
    EXPECT_FALSE(plants->AddGrowthRecord(intruder, {.plantId = plant.Id}).ok());
    auto completed = plants->CompleteTask(task.Id, "", intruder);
    ASSERT_FALSE(completed.ok());
    // The answer is the same as for a task that is already completed, so it does not tell a caller
    // whether the id exists for someone else.
    EXPECT_EQ(completed.error().message, "任务不存在或已完成");
    // The intruder's own plan cannot be slipped into an update of the intruder's plant either.
    MyPlant theirs = seed->plant(intruder, {planItem("浇水", 1)});
    plant::UpdateMyPlant sneaky;
    sneaky.id = theirs.Id;
    // The plant belongs to the caller, but the plan id is the owner's. The check of the plant
    // passes here, so the plan needs a check of its own.
    sneaky.carePlans = {{.id = plan.Id, .name = "x"}};
    EXPECT_FALSE(plants->UpdatePlant(intruder, sneaky).ok());

    // Reads everything back as the owner, since a refused call might still have written part of
    // its work.
    MyPlant after = plants->PlantDetail(plant.Id, owner).value();
    EXPECT_EQ(after.Name, "mine");
    EXPECT_EQ(after.ImgList->size(), 1u);
    ASSERT_EQ(after.CarePlans->size(), 1u);
    EXPECT_EQ(after.CarePlans->at(0).Name, "浇水");
    EXPECT_TRUE(after.CareRecords->empty());
    EXPECT_TRUE(after.GrowthRecords->empty());
    auto tasks = seed->tasksOf(plan.Id);
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].Status, plant::kTaskOpen);
    EXPECT_EQ(seed->profile(intruder).TotalSunlight, 0);
    EXPECT_EQ(seed->profile(owner).TotalSunlight, 0);
    // The other user's only task is due tomorrow, so the list is empty for that reason; the
    // owner's task, due today, must not appear in it.
    EXPECT_TRUE(plants->TodayTask(intruder).value().empty());
    EXPECT_EQ(plants->TodayTask(owner).value().size(), 1u);
}

// ---------------------------------------------------------------- today's tasks

TEST_P(PlantCareService, TodaysListHoldsOpenTasksDueByTodayAndTasksCompletedToday) {
    const std::string uid = seed->user();
    EXPECT_TRUE(plants->TodayTask(uid).value().empty());
    const db::Time today = timer::GetZeroTime();
    // The watering plan starts with a task due tomorrow and is moved to yesterday below. The plant
    // then has one task due today and one overdue, created in the opposite order of their due
    // dates.
    MyPlant overdue = seed->plant(uid, {planItem("施肥", 0, "ACT_FERTILIZE"), planItem("浇水", 1)}, {}, "overdue");
    MyPlant done = seed->plant(uid, {planItem("修剪", 5, "ACT_PRUNE")}, {}, "done");
    MyPlant fresh = seed->plant(uid, {planItem("浇水", 0)}, {}, "fresh");
    seed->plant(uid, {planItem("浇水", 1)}, {}, "tomorrow");

    // The watering task of "overdue" fell due yesterday.
    const CareTask late = seed->openTask(overdue.CarePlans->at(1).Id);
    ASSERT_TRUE(db::Query<CareTask>(ex()).where("id = ?", late.Id).updateColumns({{"due_date", timer::AddDays(today, -1)}}).ok());
    // "done": one task completed today, one completed yesterday.
    auto closedTask = [&](db::Time completedAt, db::Time due) {
        CareTask t = CareTask::OpenFor(done.CarePlans->at(0), today);
        t.UserId = uid;
        t.DueDate = due;
        t.Status = plant::kTaskCompleted;
        t.CompletedAt = completedAt;
        EXPECT_TRUE(db::create(ex(), t).ok());
        return t;
    };
    // Three days late but completed now: the completion time puts it in the list, whatever its due
    // date.
    CareTask doneToday = closedTask(db::now(), timer::AddDays(today, -3));
    // One hour before midnight, so 23:00 yesterday, is just outside. The past due date does not
    // bring it back, because that rule is for open tasks only.
    closedTask(today - std::chrono::hours(1), timer::AddDays(today, -2));
    // A task whose plant is gone is not shown.
    CareTask orphan = CareTask::OpenFor(done.CarePlans->at(0), today);
    orphan.PlantId = "no-such-plant";
    orphan.UserId = uid;
    ASSERT_TRUE(db::create(ex(), orphan).ok());

    auto list = plants->TodayTask(uid);
    ASSERT_TRUE(list.ok()) << list.error().message;
    ASSERT_EQ(list->size(), 3u);
    // The pointers lead into the returned list, which therefore must not change while the map is
    // in use. Looking plants up by name keeps the test independent of the order in which they
    // come.
    std::map<std::string, const plant::PlantTaskVO*> byName;
    for (const auto& vo : *list) byName[vo.plant.Name] = &vo;
    ASSERT_TRUE(byName.count("overdue") && byName.count("done") && byName.count("fresh"));

    const auto& o = *byName["overdue"];
    // Set by an open task due before today. A task due today does not count as expired, as "fresh"
    // shows.
    EXPECT_TRUE(o.hasExpired);
    ASSERT_EQ(o.tasks.size(), 2u);
    EXPECT_EQ(o.tasks[0].Id, late.Id);  // ascending due date
    EXPECT_EQ(o.tasks[1].DueDate, today);
    EXPECT_TRUE(o.plant.ImgList.has_value());
    EXPECT_FALSE(o.plant.CarePlans.has_value());

    const auto& d = *byName["done"];
    EXPECT_FALSE(d.hasExpired);  // overdue but completed
    // Only the task completed today remains: the one completed yesterday is over, and the plan's
    // own open task is due in five days.
    ASSERT_EQ(d.tasks.size(), 1u);
    EXPECT_EQ(d.tasks[0].Id, doneToday.Id);
    EXPECT_EQ(d.tasks[0].Status, plant::kTaskCompleted);

    const auto& f = *byName["fresh"];
    EXPECT_FALSE(f.hasExpired);
    ASSERT_EQ(f.tasks.size(), 1u);
    EXPECT_EQ(f.tasks[0].DueDate, today);

    // Completing keeps the task in today's list, now closed, and opens tomorrow's.
    ASSERT_TRUE(plants->CompleteTask(f.tasks[0].Id, "", uid).ok());
    auto after = plants->TodayTask(uid).value();
    auto shown = std::find_if(after.begin(), after.end(), [&](const auto& vo) { return vo.plant.Id == fresh.Id; });
    ASSERT_NE(shown, after.end());
    // The completed task stays and the one opened for tomorrow is not listed yet, so the number of
    // tasks does not change.
    ASSERT_EQ(shown->tasks.size(), 1u);
    EXPECT_EQ(shown->tasks[0].Id, f.tasks[0].Id);
    EXPECT_EQ(shown->tasks[0].Status, plant::kTaskCompleted);
}

// ---------------------------------------------------------------- completion

TEST_P(PlantCareService, CompletionClosesTheTaskOpensTheNextFromTodayAndPaysOnce) {
    const std::string uid = seed->user();
    MyPlant plant = seed->plant(uid, {planItem("浇水", 3)});
    const CarePlan plan = plant.CarePlans->at(0);
    const CareTask task = seed->openTask(plan.Id);
    const db::Time today = timer::GetZeroTime();
    // Ten days late: the next one still counts from today.
    ASSERT_TRUE(db::Query<CareTask>(ex()).where("id = ?", task.Id).updateColumns({{"due_date", timer::AddDays(today, -10)}}).ok());

    auto result = plants->CompleteTask(task.Id, "浇透了", uid);
    ASSERT_TRUE(result.ok()) << result.error().message;
    // The completion pays 50 sunlight, but the starting level is the only one stored, so there is
    // nothing to rise to.
    EXPECT_FALSE(result->isLevelUp);  // still on the starting level
    EXPECT_EQ(result->currentLevel.Id, rewards::kStartingLevelId);
    EXPECT_FALSE(result->isGetBadge);
    EXPECT_FALSE(result->newBadge.has_value());

    auto tasks = seed->tasksOf(plan.Id);
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0].Status, plant::kTaskCompleted);
    ASSERT_TRUE(tasks[0].CompletedAt.has_value());
    EXPECT_GE(*tasks[0].CompletedAt, today);
    EXPECT_EQ(tasks[1].Status, plant::kTaskOpen);
    // Counted from today and not from the old due date: ten days late with a period of 3 would
    // otherwise give a task that is already seven days overdue.
    EXPECT_EQ(tasks[1].DueDate, timer::AddDays(today, 3));
    EXPECT_EQ(tasks[1].UserId, uid);
    auto records = db::Query<CareRecord>(ex()).where("plan_id = ?", plan.Id).find().value();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Remark, "浇透了");
    EXPECT_EQ(records[0].Name, "浇水");
    EXPECT_EQ(records[0].Icon, "icon-drop");
    EXPECT_EQ(records[0].PlantId, plant.Id);
    EXPECT_EQ(records[0].UserId, uid);
    UserProfile p = seed->profile(uid);
    EXPECT_EQ(p.CurrentSunlight, 50);
    // The spendable and the lifetime balance rise by the same amount here. They part only when a
    // badge pays a reward, which goes to the spendable one alone.
    EXPECT_EQ(p.TotalSunlight, 50);
    EXPECT_EQ(p.WaterCount, 1);
    EXPECT_EQ(p.CareCount, 0);
    EXPECT_EQ(p.LevelId, rewards::kStartingLevelId);

    // A second completion of the same task pays nothing and changes nothing.
    auto again = plants->CompleteTask(task.Id, "again", uid);
    // The second call finds no open task with this id. All the counts that follow must be
    // unchanged: two tasks, one care record and 50 sunlight.
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().message, "任务不存在或已完成");
    EXPECT_EQ(seed->tasksOf(plan.Id).size(), 2u);
    EXPECT_EQ(seed->count<CareRecord>("plan_id = ?", plan.Id), 1);
    EXPECT_EQ(seed->profile(uid).TotalSunlight, 50);
    EXPECT_FALSE(plants->CompleteTask("no-such-task", "", uid).ok());

    // Actions without a counter of their own count as general care.
    MyPlant misty = seed->plant(uid, {planItem("喷雾", 1, "ACT_MIST")});
    ASSERT_TRUE(plants->CompleteTask(seed->openTask(misty.CarePlans->at(0).Id).Id, "", uid).ok());
    EXPECT_EQ(seed->profile(uid).CareCount, 1);
    EXPECT_EQ(seed->profile(uid).WaterCount, 1);
}

TEST_P(PlantCareService, ACompletionOpensATaskDueAtLeastOneDayLater) {
    const std::string uid = seed->user();
    const db::Time today = timer::GetZeroTime();
    // The first task is due after the period as it stands, the next one after the larger of the
    // period and 1. So -5 starts five days overdue and goes on tomorrow, while 3 stays 3 both
    // times.
    struct Case {
        int64_t period;
        int64_t firstDueIn, nextDueIn;  // days from today
    } cases[] = {{0, 0, 1}, {-5, -5, 1}, {1, 1, 1}, {3, 3, 3}};
    for (const auto& c : cases) {
        MyPlant plant = seed->plant(uid, {planItem("浇水", c.period)});
        const std::string planId = plant.CarePlans->at(0).Id;
        const CareTask first = seed->openTask(planId);
        EXPECT_EQ(first.DueDate, timer::AddDays(today, c.firstDueIn)) << c.period;  // 0 today, negative overdue
        ASSERT_TRUE(plants->CompleteTask(first.Id, "", uid).ok()) << c.period;
        const CareTask next = seed->openTask(planId);
        EXPECT_EQ(next.DueDate, timer::AddDays(today, c.nextDueIn)) << c.period;
    }
    // So one day's list offers each plan once: nothing more to complete, nothing more to earn.
    const int64_t earned = seed->profile(uid).TotalSunlight;
    // Four plans, each completed once, at 50 sunlight each.
    EXPECT_EQ(earned, 4 * 50);
    const auto list = plants->TodayTask(uid).value();
    // Each plant is still listed through the task completed today. The tasks opened next are due
    // tomorrow or later and do not appear, so a plan cannot be completed again within the same
    // day's list.
    ASSERT_EQ(list.size(), 4u);
    for (const auto& vo : list)
        for (const auto& t : vo.tasks) {
            EXPECT_EQ(t.Status, plant::kTaskCompleted);
            EXPECT_FALSE(plants->CompleteTask(t.Id, "", uid).ok());
        }
    EXPECT_EQ(seed->profile(uid).TotalSunlight, earned);
}

TEST_P(PlantCareService, ChangingAPlanCompletedTodayReopensItNoEarlierThanTomorrow) {
    const std::string uid = seed->user();
    const db::Time today = timer::GetZeroTime();
    // For a plan completed today the new task is due after the larger of the period and 1,
    // otherwise after the period as it is. A period of 0 thus gives tomorrow in the first case and
    // today in the second.
    struct Case {
        int64_t period;
        bool completed;
        int64_t dueIn;  // days from today
    } cases[] = {{0, true, 1}, {-5, true, 1}, {3, true, 3}, {0, false, 0}, {-5, false, -5}};
    for (const auto& c : cases) {
        MyPlant plant = seed->plant(uid, {planItem("浇水", c.period)});
        const std::string planId = plant.CarePlans->at(0).Id;
        if (c.completed) {
            ASSERT_TRUE(plants->CompleteTask(seed->openTask(planId).Id, "", uid).ok());
        }
        plant::UpdateMyPlant req;
        req.id = plant.Id;
        // The request repeats the plan as it already is. Listing a plan is enough to replace its
        // tasks, even when nothing in it changes.
        req.carePlans = {{.id = planId, .name = "浇水", .period = c.period, .targetAction = "ACT_WATER"}};
        // Twice: the second change finds no completed task left, only the care record.
        for (int change = 0; change < 2; ++change) {
            ASSERT_TRUE(plants->UpdatePlant(uid, req).ok());
            EXPECT_EQ(seed->openTask(planId).DueDate, timer::AddDays(today, c.dueIn))
                << "period " << c.period << (c.completed ? ", completed" : "");
        }
    }
    // Three of the five cases complete a task. Reopening a plan neither pays nor takes anything
    // back.
    EXPECT_EQ(seed->profile(uid).TotalSunlight, 3 * 50);
}

TEST_P(PlantCareService, LevelFollowsLifetimeSunlightAndAMissingLevelRollsBack) {
    const std::string uid = seed->user();
    MyPlant plant = seed->plant(uid, {planItem("浇水", 1)});
    const std::string planId = plant.CarePlans->at(0).Id;
    rewards::LevelConfig gardener;
    gardener.Level = 2;
    gardener.Title = "园丁";
    gardener.MinSunlight = 100;
    ASSERT_TRUE(db::create(ex(), gardener).ok());
    // One more completion brings the lifetime balance to exactly 100, which is enough for the new
    // level. The spendable balance only reaches 70, so a level judged by that one would not
    // change.
    seed->setProfile(uid, {{"total_sunlight", 50}, {"current_sunlight", 20}});

    auto up = plants->CompleteTask(seed->openTask(planId).Id, "", uid);
    ASSERT_TRUE(up.ok()) << up.error().message;
    EXPECT_TRUE(up->isLevelUp);
    EXPECT_EQ(up->currentLevel.Id, gardener.Id);
    EXPECT_EQ(up->currentLevel.MinSunlight, 100);
    UserProfile p = seed->profile(uid);
    EXPECT_EQ(p.TotalSunlight, 100);
    EXPECT_EQ(p.CurrentSunlight, 70);
    EXPECT_EQ(p.LevelId, gardener.Id);

    // Among levels of equal min_sunlight the smallest id wins; staying there is no level-up.
    rewards::LevelConfig twin = gardener;
    ASSERT_TRUE(db::create(ex(), twin).ok());
    const std::string smallest = std::min(gardener.Id, twin.Id);
    // Puts the user on the expected level first, whichever of the two rows has the smaller id. A
    // completion that picked the other one would report a level-up.
    seed->setProfile(uid, {{"level_id", smallest}});
    auto same = plants->CompleteTask(seed->openTask(planId).Id, "", uid);
    ASSERT_TRUE(same.ok());
    EXPECT_EQ(same->currentLevel.Id, smallest);
    EXPECT_FALSE(same->isLevelUp);

    // No level at all: the completion fails and leaves nothing behind.
    ASSERT_TRUE(db::Query<rewards::LevelConfig>(ex()).unscoped().remove().ok());
    const CareTask open = seed->openTask(planId);
    auto failed = plants->CompleteTask(open.Id, "", uid);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message, "等级配置异常");
    EXPECT_EQ(seed->openTask(planId).Id, open.Id);
    // Two closed tasks and the open one. A failed completion that was not undone would have left a
    // fourth task, a third care record or more than 150 sunlight, which is 50 set by hand plus two
    // payments.
    EXPECT_EQ(seed->count<CareTask>("plan_id = ?", planId), 3);
    EXPECT_EQ(seed->count<CareRecord>("plan_id = ?", planId), 2);
    EXPECT_EQ(seed->profile(uid).TotalSunlight, 150);
    // Nor without a profile.
    const std::string bare = seed->user(false);
    MyPlant barePlant = seed->plant(bare, {planItem("浇水", 1)});
    EXPECT_FALSE(plants->CompleteTask(seed->openTask(barePlant.CarePlans->at(0).Id).Id, "", bare).ok());
    // The plant without a profile could be added and its task opened; the failed completion leaves
    // that task open.
    EXPECT_EQ(seed->openTask(barePlant.CarePlans->at(0).Id).Status, plant::kTaskOpen);
}

TEST_P(PlantCareService, OneBadgePerCompletionHighestTierFirstRewardingOnlyTheSpendableBalance) {
    const std::string uid = seed->user();
    const files::Oss icon = seed->file("silver.png");
    const rewards::BadgeConfig bronze = seed->badge("ACT_WATER", 1, 5, 10);
    const rewards::BadgeConfig silver = seed->badge("ACT_WATER", 2, 10, 30, icon.Id);
    MyPlant plant = seed->plant(uid, {planItem("浇水", 1)});
    const std::string planId = plant.CarePlans->at(0).Id;
    // The next completion makes it 10, which reaches the bronze threshold of 5 and the silver one
    // of 10 together. Only one badge is given for it, the higher tier.
    seed->setProfile(uid, {{"water_count", 9}});

    auto tenth = plants->CompleteTask(seed->openTask(planId).Id, "", uid);
    ASSERT_TRUE(tenth.ok()) << tenth.error().message;
    ASSERT_TRUE(tenth->isGetBadge);
    ASSERT_TRUE(tenth->newBadge.has_value());
    EXPECT_EQ(tenth->newBadge->Id, silver.Id);
    ASSERT_TRUE(tenth->newBadge->Icon.has_value());
    EXPECT_EQ(tenth->newBadge->Icon->Name, "silver.png");
    UserProfile p = seed->profile(uid);
    // The completion pays 50 and the silver badge 30, both spendable. The lifetime balance gets
    // only the 50, so a reward does not push the user towards a level.
    EXPECT_EQ(p.CurrentSunlight, 50 + 30);
    EXPECT_EQ(p.TotalSunlight, 50);
    EXPECT_EQ(p.WaterCount, 10);

    auto eleventh = plants->CompleteTask(seed->openTask(planId).Id, "", uid);
    ASSERT_TRUE(eleventh.ok());
    ASSERT_TRUE(eleventh->isGetBadge);
    // The count of 11 still reaches both thresholds. Silver is already held, so bronze follows
    // now; its 10 and the payment of 50 raise the 80 to 140.
    EXPECT_EQ(eleventh->newBadge->Id, bronze.Id);
    EXPECT_FALSE(eleventh->newBadge->Icon.has_value());
    p = seed->profile(uid);
    EXPECT_EQ(p.CurrentSunlight, 80 + 50 + 10);
    EXPECT_EQ(p.TotalSunlight, 100);

    auto twelfth = plants->CompleteTask(seed->openTask(planId).Id, "", uid);
    ASSERT_TRUE(twelfth.ok());
    EXPECT_FALSE(twelfth->isGetBadge);
    EXPECT_FALSE(twelfth->newBadge.has_value());
    EXPECT_EQ(seed->count<rewards::UserBadge>("user_id = ?", uid), 2);

    // A code without its own counter counts 0: only a threshold of 0 or less is reached.
    const rewards::BadgeConfig any = seed->badge("ACT_MIST", 1, 0, 5);
    seed->badge("ACT_MIST", 2, 1, 5);
    MyPlant misty = seed->plant(uid, {planItem("喷雾", 1, "ACT_MIST")});
    auto mist = plants->CompleteTask(seed->openTask(misty.CarePlans->at(0).Id).Id, "", uid);
    ASSERT_TRUE(mist.ok());
    ASSERT_TRUE(mist->isGetBadge);
    EXPECT_EQ(mist->newBadge->Id, any.Id);
    auto mistAgain = plants->CompleteTask(seed->openTask(misty.CarePlans->at(0).Id).Id, "", uid);
    ASSERT_TRUE(mistAgain.ok());
    EXPECT_FALSE(mistAgain->isGetBadge);
}

TEST_P(PlantCareService, ParallelCompletionsOfOneUserAllCountAndOneTaskPaysOnce) {
    const std::string uid = seed->user();
    constexpr int kTasks = 32;
    std::vector<plant::CarePlanItem> items;
    for (int i = 0; i < kTasks; ++i) items.push_back(planItem("浇水" + std::to_string(i), 1));
    MyPlant plant = seed->plant(uid, items);
    // From the 20th of the 32 completions on, each one finds the threshold reached, which makes 13
    // of them. Only one may give the badge, in whatever order the threads finish.
    const rewards::BadgeConfig badge = seed->badge("ACT_WATER", 1, 20, 7);
    std::vector<std::string> taskIds;
    for (const auto& plan : *plant.CarePlans) taskIds.push_back(seed->openTask(plan.Id).Id);

    test::RecordLogs logs;
    std::atomic<int> ok{0}, badges{0};
    // Each thread writes only its own element, so no lock is needed. The results are checked in
    // the main thread after the joins, when no thread writes any more.
    std::vector<std::string> errors(kTasks);
    std::vector<std::thread> threads;
    for (int i = 0; i < kTasks; ++i)
        threads.emplace_back([&, i] {
            auto r = plants->CompleteTask(taskIds[i], "", uid);
            if (!r) errors[i] = r.error().message;
            else {
                ++ok;
                if (r->isGetBadge) ++badges;
            }
        });
    for (auto& t : threads) t.join();
    for (const auto& e : errors) EXPECT_EQ(e, "");
    EXPECT_EQ(ok, kTasks);
    EXPECT_EQ(badges, 1);
    UserProfile p = seed->profile(uid);
    EXPECT_EQ(p.TotalSunlight, kTasks * 50);
    // The payments of all completions plus the single badge reward: 32 times 50 and 7 make 1607. A
    // smaller number would mean that two completions read the same balance and one payment was
    // lost.
    EXPECT_EQ(p.CurrentSunlight, kTasks * 50 + 7);
    EXPECT_EQ(p.WaterCount, kTasks);
    EXPECT_EQ(seed->count<CareRecord>("user_id = ?", uid), kTasks);
    // Each of the plans has its closed task and exactly one new open task.
    EXPECT_EQ(seed->count<CareTask>("user_id = ? AND status = 1", uid), kTasks);
    EXPECT_EQ(seed->count<CareTask>("user_id = ? AND status = 2", uid), kTasks);
    EXPECT_EQ(seed->count<rewards::UserBadge>("user_id = ?", uid), 1);
    // SQLite reports this message when a writer finds the database busy. It must not turn up in
    // any log entry either, so a retry that succeeds in the end does not hide it.
    for (const auto& e : logs->entries())
        for (const auto& [k, v] : e.fields) EXPECT_EQ(v.find("database is locked"), std::string::npos) << v;

    // Eight requests at once for one task: one wins, the others fail and pay nothing.
    const std::string one = seed->openTask(plant.CarePlans->at(0).Id).Id;
    std::atomic<int> winners{0};
    threads.clear();
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            if (plants->CompleteTask(one, "", uid).ok()) ++winners;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(winners, 1);
    EXPECT_EQ(seed->profile(uid).TotalSunlight, (kTasks + 1) * 50);
    EXPECT_EQ(seed->count<CareRecord>("user_id = ?", uid), kTasks + 1);
}

// ---------------------------------------------------------------- statements

TEST(PlantCareStatements, TodaysListTakesThreeStatements) {
    // The level "info" makes the database print its statements, which the test counts in the
    // standard output.
    test::TestDatabase database("sqlite", "info");
    // Swallows the statements of the setup; the capture that counts starts anew right before the
    // call under test.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(database.createServerTables().ok());
    test::PlantServices services(database.db());
    Seed seed(database.db(), &services.plants);
    const std::string uid = seed.user();
    const files::Oss pic = seed.file("a.png");
    // Three plants with two tasks and a picture each. If tasks or pictures were loaded plant by
    // plant, the number of statements would grow with them and pass three.
    for (int i = 0; i < 3; ++i) seed.plant(uid, {planItem("浇水", 0), planItem("施肥", -1)}, {pic.Id});
    (void)testing::internal::GetCapturedStdout();

    testing::internal::CaptureStdout();
    auto list = services.plants.TodayTask(uid);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(list.ok());
    EXPECT_EQ(list->size(), 3u);
    size_t statements = 0;
    // Counts the marker that ends up in the output for each statement. The search goes on one
    // character after the last hit, so no hit is counted twice.
    for (size_t at = out.find("[rows:"); at != std::string::npos; at = out.find("[rows:", at + 1)) ++statements;
    EXPECT_EQ(statements, 3u) << out;
}

// ---------------------------------------------------------------- which files are still used

namespace {

// A record of the shape posts and encyclopedia entries have: a picture list through a join
// table and a cover picture in an id column without a declared relation.
struct Album : BaseModel {
    std::string Title;
    // Holds a file id without a relation to load the file through. The declaration below marks the
    // column as a reference, and without that mark the search would not know that the cover is in
    // use.
    std::string CoverId;
    std::optional<std::vector<files::Oss>> ImgList;
    static const db::Schema<Album>& schema() {
        // Built once on first use and shared afterwards. The table name used by the tests follows
        // from "album_oss" with the common prefix.
        static const auto s = db::Schema<Album>("Album")
                                  .base()
                                  .col("title", &Album::Title, "title")
                                  .col("cover_id", &Album::CoverId, "coverId").refersTo<files::Oss>()
                                  .manyToMany("ImgList", &Album::ImgList, "album_oss", "album_id", "oss_id", "imgList");
        return s;
    }
};

}  // namespace

TEST(PlantFileReferences, RegisteredDeclarationsNameEveryPictureReference) {
    // Each reference is turned into one string: "table.column" for an id column, with " of " and
    // the owning table added for a join table, whose rows count only through their owner.
    std::set<std::string> found;
    for (const auto& r : db::referencesTo<files::Oss>(app::RegisteredTables()))
        found.insert(r.table + "." + r.column + (r.ownerTable.empty() ? "" : " of " + r.ownerTable));
    for (const char* expected :
         {"brivanta_user.avatar_id", "brivanta_user_profile.avatar_id", "brivanta_badge_config.icon_id",
          "brivanta_my_plant_oss.oss_id of brivanta_my_plant", "brivanta_growth_record_oss.oss_id of brivanta_growth_record"})
        EXPECT_TRUE(found.count(expected)) << expected;
    // The level table has no declared picture reference, so it must not be searched.
    for (const auto& r : db::referencesTo<files::Oss>(app::RegisteredTables()))
        EXPECT_NE(r.table, "brivanta_level_config");
}

TEST(PlantFileReferences, OneStatementFindsIdsThatLiveRowsStillHold) {
    test::TestDatabase database("sqlite");
    db::Database& ex = database.db();
    ASSERT_TRUE(db::migrate(ex, {files::Oss::schema().table(), files::UploadClaimRecord::schema().table(), identity::User::schema().table(), Album::schema().table()},
                            "InnoDB")
                    .ok());
    // Three references from two tables: the user's avatar, the album's cover and the album's
    // picture list.
    auto refs = db::referencesTo<files::Oss>({identity::User::schema().table(), Album::schema().table()});
    ASSERT_EQ(refs.size(), 3u);
    const std::string sql = db::referencedIdsSql(refs);
    // Three selects joined by two UNIONs make one statement, so the number of round trips does not
    // grow with the number of references.
    size_t unions = 0;
    for (size_t at = sql.find(" UNION "); at != std::string::npos; at = sql.find(" UNION ", at + 1)) ++unions;
    EXPECT_EQ(unions, 2u) << sql;
    EXPECT_NE(sql.find("brivanta_album_oss"), std::string::npos);

    Seed seed(ex);
    // Expected as used are "shown" through a link, "cover" through the id column and "avatar"
    // through the user. "ofDeleted" belongs to a deleted album, "orphanLink" to an album that
    // never existed, and nothing refers to "unused".
    const files::Oss shown = seed.file("a"), cover = seed.file("b"), ofDeleted = seed.file("c"),
                     orphanLink = seed.file("d"), avatar = seed.file("e"), unused = seed.file("f");
    Album live{.Title = "live", .CoverId = cover.Id}, gone{.Title = "gone", .CoverId = ofDeleted.Id};
    ASSERT_TRUE(db::create(ex, live).ok());
    ASSERT_TRUE(db::create(ex, gone).ok());
    seed.link("album_oss", "album_id", live.Id, shown.Id);
    // The deleted album holds this file twice, as its cover and in its list, so both ways of
    // finding it must respect the deletion.
    seed.link("album_oss", "album_id", gone.Id, ofDeleted.Id);
    seed.link("album_oss", "album_id", "no-such-album", orphanLink.Id);
    // A soft delete: the album row and its link stay in their tables, and the search has to leave
    // them out by itself.
    ASSERT_TRUE(db::Query<Album>(ex).where("id = ?", gone.Id).remove().ok());
    identity::User u;
    u.AvatarId = avatar.Id;
    ASSERT_TRUE(db::create(ex, u).ok());

    auto used = db::referencedIds(ex, refs, {shown.Id, cover.Id, ofDeleted.Id, orphanLink.Id, avatar.Id, unused.Id});
    ASSERT_TRUE(used.ok()) << used.error().message;
    EXPECT_EQ(*used, (std::set<std::string>{shown.Id, cover.Id, avatar.Id}));
    // No ids to look for gives an empty result and not an error.
    EXPECT_TRUE(db::referencedIds(ex, refs, {}).value().empty());
}

// ---------------------------------------------------------------- routes

namespace {

// Builds the header from a user id alone, without a login, so any seeded user can act as the
// caller.
test::HeaderList tokenFor(const std::string& id) {
    auto claims = identity::NewJWT().CreateClaims(identity::BaseClaims{.ID = id});
    return {{"Authorization", "Bearer " + identity::NewJWT().CreateToken(claims).value()}};
}

// Runs a real server against the test database. Requests go over HTTP while the Seed reads and
// writes the same rows directly, so a test can compare an answer with what was stored.
class PlantRoutes : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        database = std::make_unique<test::TestDatabase>(GetParam());
        if (!database->available()) GTEST_SKIP() << GetParam() << " is not provided by the test script";
        // The server must start before the first row is seeded: this fixture does not create the
        // tables itself. The extra configuration points the server at the database opened above.
        server = std::make_unique<test::TestServer>(
            test::TestServerOptions{.dbType = GetParam(), .extraYaml = database->configYaml()});
        seed = std::make_unique<Seed>(database->db());
        uid = seed->user();
        me = tokenFor(uid);
    }
    // Returns only the parsed body. A test that needs the HTTP status or the order of the keys
    // calls server->http itself.
    json post(const std::string& path, const json& body, const test::HeaderList& who) {
        return server->http.postJson(path, body, who).json();
    }
    json get(const std::string& path, const test::HeaderList& who) { return server->http.get(path, who).json(); }
    // The add route answers with a message and no id, so the id is looked up as the newest plant
    // of the fixture's user.
    std::string newestPlant() {
        return db::Query<MyPlant>(database->db()).where("user_id = ?", uid).order("created_at desc").take().value().Id;
    }

    // The server and the Seed are declared after the database and so are destroyed before it.
    std::unique_ptr<test::TestDatabase> database;
    std::unique_ptr<test::TestServer> server;
    std::unique_ptr<Seed> seed;
    std::string uid;
    test::HeaderList me;
};

// Follows the path through the body, where an empty step takes the first element of an array, and
// returns the keys found there. The ordered parser keeps them as sent; the plain json type would
// sort them.
std::vector<std::string> keysOf(const std::string& body, const std::vector<std::string>& path) {
    auto j = nlohmann::ordered_json::parse(body);
    for (const auto& p : path) j = p.empty() ? j[0] : j[p];
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items()) keys.push_back(k);
    return keys;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(PlantEngines, PlantRoutes, kEngines);

TEST(PlantRouteTable, TheElevenPlantRoutesAreRegisteredAsPrivate) {
    // By membership and group, not by position: areas may register in any order.
    auto services = test::servicesWithoutStores();
    const auto table = app::Routers(*services);
    std::set<std::string> plant;
    for (const auto& r : table.routes()) {
        // rfind with position 0 matches only at the start of the path, so this keeps the plant
        // routes and passes over the rest.
        if (r.path.rfind("/plant/", 0) != 0) continue;
        plant.insert(r.method + " " + r.path + " " + r.handlerName);
        EXPECT_EQ(r.group, http::Group::Private) << r.path;
    }
    // Comparing whole sets catches a missing route as well as an extra one; a new plant route has
    // to be added here.
    EXPECT_EQ(plant, (std::set<std::string>{
                         "POST /plant/add MyPlantApi.AddPlant", "POST /plant/page MyPlantApi.PlantPage",
                         "GET /plant/detail MyPlantApi.PlantDetail", "POST /plant/update MyPlantApi.UpdatePlant",
                         "POST /plant/deletePlant MyPlantApi.DeletePlants",
                         "POST /plant/deletePlan MyPlantApi.DeletePlans",
                         "POST /plant/plan/add MyPlantApi.AddCarePlan", "GET /plant/plan/delete MyPlantApi.DeletePlan",
                         "GET /plant/todayTask MyPlantApi.TodayTask", "POST /plant/completeTask MyPlantApi.CompleteTask",
                         "POST /plant/growth/add MyPlantApi.AddGrowthRecord"}));
}

TEST_P(PlantRoutes, BindingFailuresAnswerTheBindingMessageAndDoNothing) {
    for (const char* path : {"/plant/add", "/plant/page", "/plant/update", "/plant/deletePlant", "/plant/deletePlan",
                             "/plant/plan/add", "/plant/completeTask", "/plant/growth/add"}) {
        json r = server->http.post(path, "not json", me).json();
        EXPECT_EQ(r["code"], 7) << path;
        EXPECT_EQ(r["msg"], "请求参数错误") << path;
    }
    // The body is valid JSON this time but lacks a required id or has a wrong type. The answer is
    // the same as for unreadable text.
    EXPECT_EQ(post("/plant/completeTask", {{"remark", "no id"}}, me)["msg"], "请求参数错误");
    EXPECT_EQ(post("/plant/update", {{"name", "no id"}}, me)["msg"], "请求参数错误");
    EXPECT_EQ(post("/plant/growth/add", {{"name", "no plant"}}, me)["msg"], "请求参数错误");
    EXPECT_EQ(post("/plant/add", {{"carePlans", "not a list"}}, me)["msg"], "请求参数错误");
    EXPECT_EQ(seed->count<MyPlant>(), 0);
    // Sent without a token: the request is refused by its HTTP status, before any handler answers
    // with a message.
    EXPECT_EQ(server->http.get("/plant/todayTask").status, 401);
}

TEST_P(PlantRoutes, OutOfRangePeriodsAndTextsTooLongForTheirColumnsChangeNothing) {
    auto addWithPeriod = [&](json period) {
        // nlohmann reads a braced list as an object when each element is a pair that starts with a
        // string, and otherwise as an array. The extra pair of braces thus makes carePlans an
        // array with one object.
        return post("/plant/add", {{"name", "p"}, {"carePlans", {{{"name", "浇水"}, {"period", period}}}}}, me)["msg"];
    };
    // The first two lie one day outside the range on either side. The others do not fit into 32
    // bits, so a check made after narrowing the number could let them through.
    for (const json& period : {json(3651), json(-3651), json(99999999999LL), json(int64_t(1) << 62)})
        EXPECT_EQ(addWithPeriod(period), "请求参数错误") << period;
    EXPECT_EQ(seed->count<MyPlant>(), 0);
    // The lowest period still accepted, which together with -3651 above fixes the limit.
    EXPECT_EQ(addWithPeriod(-3650), "添加成功");
    const std::string plantId = newestPlant();
    EXPECT_EQ(post("/plant/plan/add", {{"carePlan", {{{"plantId", plantId}, {"period", 3651}}}}}, me)["msg"], "请求参数错误");
    // The plan "x" does not exist either, yet the answer is the binding message and not the one of
    // a failed update: the range is checked before any plan is looked up.
    EXPECT_EQ(post("/plant/update", {{"id", plantId}, {"carePlans", {{{"id", "x"}, {"period", -99999}}}}}, me)["msg"],
              "请求参数错误");

    // The name holds 20 characters on every engine; one more is refused before any is written.
    const std::string twenty = [] {
        std::string s;
        for (int i = 0; i < 20; ++i) s += "龟";
        return s;
    }();
    test::RecordLogs logs;
    // The third name needs its length given, because a string made from the literal alone would
    // end at the zero byte. It is short enough, so it is refused for that byte and not for its
    // length.
    for (const std::string& name : {twenty + "a", std::string(10000, 'x'), std::string("a\0b", 3)}) {
        // These names pass the binding and are refused later, so the answer is the route's own
        // failure message.
        EXPECT_EQ(post("/plant/add", {{"name", name}}, me)["msg"], "添加失败");
        EXPECT_EQ(post("/plant/update", {{"id", plantId}, {"name", name}}, me)["msg"], "更新植物失败");
    }
    ASSERT_TRUE(logs->find("添加植物失败"));
    EXPECT_EQ(seed->count<MyPlant>(), 1);
    EXPECT_EQ(post("/plant/update", {{"id", plantId}, {"name", twenty}}, me)["msg"], "更新植物成功");
    EXPECT_EQ(get("/plant/detail?id=" + plantId, me)["data"]["name"], twenty);
    // An id that is not UTF-8 never reaches the database.
    EXPECT_EQ(get("/plant/detail?id=%ff%fe", me)["msg"], "获取失败");
    EXPECT_EQ(get("/plant/plan/delete?id=%ff%fe", me)["msg"], "删除任务失败");
}

TEST_P(PlantRoutes, AttachingFilesThatDoNotExistLogsTheirIds) {
    test::RecordLogs logs;
    // Unknown files do not make the request fail; the plant is added without them, and the log
    // entry is the only trace.
    EXPECT_EQ(post("/plant/add", {{"name", "p"}, {"ossIds", {"ghost-1", "ghost-2"}}}, me)["msg"], "添加成功");
    auto entry = logs->find("attached file records do not exist");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->fields["ossIds"], "ghost-1,ghost-2");
    const files::Oss real = seed->file("leaf.png");
    EXPECT_EQ(post("/plant/growth/add", {{"plantId", newestPlant()}, {"ossIds", {real.Id, "ghost-3"}}}, me)["msg"],
              "添加成长记录成功");
    // The entry of the first request is still in the log, so the loop keeps the last match to get
    // the one of the growth record.
    std::string lastMissing;
    for (const auto& e : logs->entries())
        if (e.message == "attached file records do not exist") lastMissing = e.fields.at("ossIds");
    // Only the missing id is named; the existing file of the same request is attached, as the link
    // count shows.
    EXPECT_EQ(lastMissing, "ghost-3");
    EXPECT_EQ(seed->linkCount("growth_record_oss"), 1);
}

TEST_P(PlantRoutes, PagesCarryAtMostTheMaximumAndAnswerTheRequestedPageSize) {
    for (int i = 0; i < 3; ++i) ASSERT_EQ(post("/plant/add", {{"name", "p" + std::to_string(i)}}, me)["msg"], "添加成功");
    // The limit is lowered only after the plants were added, and applies until the end of the
    // test.
    test::ConfigScope limited([](config::Config& c) { c.system.maxPageSize = 2; });
    // Below zero, at the limit and above it: each answers two of the three plants. The answer
    // repeats the page size that was asked for, not the limit that was applied.
    for (int64_t pageSize : {-1, 2, 50}) {
        json page = post("/plant/page", {{"current", 1}, {"pageSize", pageSize}}, me)["data"];
        EXPECT_EQ(page["list"].size(), 2u) << pageSize;
        EXPECT_EQ(page["total"], 3);
        EXPECT_EQ(page["pageSize"], pageSize);
    }
}

TEST_P(PlantRoutes, TheDailyLoopOverHttp) {
    json add = {{"name", "绿萝"}, {"plantTime", "2020-01-01 00:00:00"}, {"ossIds", json::array()},
                {"carePlans", {{{"icon", "drop"}, {"name", "浇水"}, {"period", 0}, {"targetAction", "ACT_WATER"}}}}};
    EXPECT_EQ(post("/plant/add", add, me)["msg"], "添加成功");
    const std::string plantId = newestPlant();

    auto page = server->http.postJson("/plant/page", {{"current", 1}, {"pageSize", 10}}, me);
    json pj = page.json();
    EXPECT_EQ(pj["data"]["total"], 1);
    EXPECT_EQ(pj["data"]["page"], 1);
    EXPECT_EQ(pj["data"]["pageSize"], 10);
    EXPECT_EQ(pj["data"]["list"][0]["imgList"], json::array());
    EXPECT_EQ(pj["data"]["list"][0]["carePlans"], nullptr);
    // The order of the keys is checked along with their names, so moving a field in the plant's
    // declaration can break this test.
    EXPECT_EQ(keysOf(page.body, {"data", "list", ""}),
              (std::vector<std::string>{"id", "createdAt", "updatedAt", "createdAtStr", "userId", "name", "plantTime",
                                        "status", "placement", "potMaterial", "potSize", "sunlight",
                                        "plantingMaterial", "imgList", "carePlans", "careTasks", "careRecords",
                                        "growthRecords"}));

    json detail = get("/plant/detail?id=" + plantId, me)["data"];
    EXPECT_EQ(detail["careTasks"], nullptr);
    EXPECT_EQ(detail["carePlans"].size(), 1u);
    EXPECT_EQ(detail["careRecords"], json::array());
    EXPECT_EQ(detail["growthRecords"], json::array());

    auto today = server->http.get("/plant/todayTask", me);
    json tj = today.json();
    EXPECT_EQ(tj["msg"], "操作成功");
    ASSERT_EQ(tj["data"]["list"].size(), 1u);
    EXPECT_EQ(keysOf(today.body, {"data", "list", ""}), (std::vector<std::string>{"MyPlant", "hasExpired", "tasks"}));
    EXPECT_EQ(tj["data"]["list"][0]["hasExpired"], false);
    EXPECT_EQ(tj["data"]["list"][0]["MyPlant"]["carePlans"], nullptr);
    // Kept for the completion below. The plan has a period of 0, so its first task is due today
    // and is listed at once.
    const std::string taskId = tj["data"]["list"][0]["tasks"][0]["id"];
    EXPECT_EQ(tj["data"]["list"][0]["tasks"][0]["completedAt"], nullptr);

    auto done = server->http.postJson("/plant/completeTask", {{"taskId", taskId}, {"remark", "ok"}}, me);
    json dj = done.json();
    EXPECT_EQ(dj["code"], 200);
    EXPECT_EQ(keysOf(done.body, {"data"}),
              (std::vector<std::string>{"newBadge", "currentLevel", "isLevelUp", "isGetBadge"}));
    EXPECT_EQ(dj["data"]["newBadge"], nullptr);
    EXPECT_EQ(dj["data"]["currentLevel"]["id"], rewards::kStartingLevelId);
    EXPECT_EQ(dj["data"]["isLevelUp"], false);
    {
        // The recorder lives only for this block. The caller gets a general message while the log
        // holds the cause; a plant that is not found is answered but not logged as an error.
        test::RecordLogs logs;
        EXPECT_EQ(post("/plant/completeTask", {{"taskId", taskId}}, me)["msg"], "完成任务失败");
        auto entry = logs->find("完成任务失败");
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->fields["error"], "任务不存在或已完成");
        EXPECT_EQ(get("/plant/detail?id=no-such-plant", me)["msg"], "获取失败");
        EXPECT_FALSE(logs->find("获取失败"));
    }
    EXPECT_EQ(seed->profile(uid).TotalSunlight, 50);

    // Someone else sees and changes nothing of it.
    const std::string otherId = seed->user();
    auto other = tokenFor(otherId);
    EXPECT_EQ(get("/plant/detail?id=" + plantId, other)["msg"], "获取失败");
    // A day without tasks gives null here and not an empty array, unlike the lists inside a plant.
    EXPECT_EQ(get("/plant/todayTask", other)["data"]["list"], nullptr);
    EXPECT_EQ(post("/plant/update", {{"id", plantId}, {"name", "x"}}, other)["msg"], "更新植物失败");
    EXPECT_EQ(post("/plant/deletePlant", {{"ids", {plantId}}}, other)["msg"], "删除植物失败");
    EXPECT_EQ(post("/plant/growth/add", {{"plantId", plantId}}, other)["msg"], "添加成长记录失败");
    EXPECT_EQ(get("/plant/detail?id=" + plantId, me)["data"]["name"], "绿萝");

    // Read from the detail fetched earlier. It stays valid through the update below, which
    // replaces the plan's tasks but keeps the plan.
    const std::string planId = detail["carePlans"][0]["id"];
    EXPECT_EQ(post("/plant/update", {{"id", plantId}, {"name", "新"}, {"carePlans", {{{"id", planId}, {"period", 2}}}}},
                   me)["msg"],
              "更新植物成功");
    EXPECT_EQ(post("/plant/plan/add", {{"carePlan", {{{"plantId", plantId}, {"name", "施肥"}, {"period", 1}}}}}, me)["msg"],
              "添加任务成功");
    EXPECT_EQ(post("/plant/plan/add", {{"carePlan", {{{"plantId", "nope"}}}}}, me)["msg"], "添加任务失败");
    EXPECT_EQ(post("/plant/growth/add", {{"plantId", plantId}, {"name", "n"}}, me)["msg"], "添加成长记录成功");
    EXPECT_EQ(get("/plant/plan/delete?id=" + planId, me)["msg"], "删除任务成功");
    // The plan is gone after the first call, so repeating the same deletion fails.
    EXPECT_EQ(get("/plant/plan/delete?id=" + planId, me)["msg"], "删除任务失败");
    EXPECT_EQ(post("/plant/deletePlan", {{"ids", json::array()}}, me)["msg"], "删除任务失败");
    EXPECT_EQ(post("/plant/deletePlant", {{"ids", {plantId}}}, me)["msg"], "删除植物成功");
    EXPECT_EQ(get("/plant/detail?id=" + plantId, me)["msg"], "获取失败");
    EXPECT_EQ(get("/plant/todayTask", me)["data"]["list"], nullptr);
    // The plant was deleted, but the count of added plants is not lowered.
    EXPECT_EQ(seed->profile(uid).PlantCount, 1);
}

TEST_P(PlantRoutes, ThirtyTwoSimultaneousCompletionsOfOneUserOverHttp) {
    constexpr int kTasks = 32;
    json plans = json::array();
    // A period of 0 makes all first tasks due today, so one call to the list returns the ids of
    // all of them.
    for (int i = 0; i < kTasks; ++i)
        plans.push_back({{"name", "浇水" + std::to_string(i)}, {"period", 0}, {"targetAction", "ACT_WATER"}});
    ASSERT_EQ(post("/plant/add", {{"name", "大"}, {"carePlans", plans}}, me)["msg"], "添加成功");
    json list = get("/plant/todayTask", me)["data"]["list"];
    ASSERT_EQ(list[0]["tasks"].size(), size_t(kTasks));

    test::RecordLogs logs;
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kTasks; ++i) {
        // The id is copied out before the thread starts and captured by value, because the
        // variable ends with its loop step while the thread may still run.
        const std::string taskId = list[0]["tasks"][i]["id"];
        threads.emplace_back([&, taskId] {
            // A client for each thread, so that the requests reach the server side by side and do
            // not share one connection.
            test::TestHttp http(server->baseUrl());
            auto r = http.postJson("/plant/completeTask", {{"taskId", taskId}}, me);
            if (r.status == 200 && r.json()["code"] == 200) ++ok;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok, kTasks);
    // Each entry is copied because reading a field with [] needs an object that may change. The
    // log gives the cause if a completion failed.
    for (auto e : logs->entries()) EXPECT_NE(e.message, "完成任务失败") << e.fields["error"];
    UserProfile p = seed->profile(uid);
    // No badge is stored in this test, so the spendable balance equals the lifetime one: 32 times
    // 50, which is 1600.
    EXPECT_EQ(p.CurrentSunlight, kTasks * 50);
    EXPECT_EQ(p.TotalSunlight, kTasks * 50);
    EXPECT_EQ(p.WaterCount, kTasks);
}
