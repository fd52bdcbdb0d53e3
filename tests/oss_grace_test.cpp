// File records shared by content on every engine: a record that nothing uses outlives its last
// upload by the grace setting, and the sweep removes it afterwards; uploads that the database
// would refuse store no object.
#include <gtest/gtest.h>

#include "db/query.hpp"
#include "files/oss_references.hpp"
#include "files/oss_service.hpp"
#include "oss_support.hpp"
#include "plant/my_plant.hpp"
#include "plant/my_plant_service.hpp"
#include "support/test_databases.hpp"

using namespace brivanta;
using files::Oss;

namespace {

// Runs uploads, plant attachments, plant deletions and the sweep against a real database per
// engine, with objects going to a fake COS bucket. Records are shared by content, so two uploads
// of equal bytes lead to one id, and the tests follow that id to see whether the record survives.
// Age is simulated by rewriting updated_at or by changing the grace setting, never by waiting. The
// later tests compare the bucket's put count and contents with the records to show that neither
// side is left with a stray entry.
class OssGrace : public testing::TestWithParam<std::string> {
protected:
    // A skip returns from here before the services are built, and the test body then does not run.
    // The tables have to exist before a test uses the services.
    void SetUp() override {
        database = std::make_unique<test::TestDatabase>(GetParam());
        if (!database->available()) GTEST_SKIP() << GetParam() << " is not provided by the test script";
        auto st = database->createServerTables();
        ASSERT_TRUE(st.ok()) << st.error().message;
        files = std::make_unique<files::OssService>(database->db());
        plantServices = std::make_unique<test::PlantServices>(database->db());
        plants = &plantServices->plants;
        scope = std::make_unique<test::ConfigScope>([this](config::Config& c) {
            c.system.ossType = "tencent-cos";
            c.system.unusedFileGrace = "24h";
            cos.configure(c, "pics", "https://cdn.test");
        });
    }
    // This also runs after a skip, when scope is still null; resetting a null pointer does
    // nothing. Otherwise it ends the settings before the services, database and bucket are
    // destroyed.
    void TearDown() override {
        scope.reset();
    }

    Result<Oss> upload(const std::string& name, const std::string& content) {
        cos.accept("pics", name);
        return files->Upload(name, content);
    }
    // A plant of `user` showing the file, then the plant deleted.
    void attachThenDeletePlant(const std::string& user, const std::string& ossId) {
        plant::CreateMyPlant req;
        req.name = "fern";
        req.ossIds = {ossId};
        ASSERT_TRUE(plants->AddPlant(user, req).ok());
        // This takes the user's first plant, so the helper suits a user who has no other one. A
        // failed ASSERT leaves only the helper, not the calling test.
        auto plant = db::Query<plant::MyPlant>(database->db()).where("user_id = ?", user).first();
        ASSERT_TRUE(plant.ok()) << plant.error().message;
        auto st = plants->DeletePlants(user, {plant->Id});
        ASSERT_TRUE(st.ok()) << st.error().message;
    }
    void age(const std::string& id, std::chrono::hours by) {
        auto n = db::Query<Oss>(database->db()).where("id = ?", id).updateColumns({{"updated_at", db::now() - by}});
        ASSERT_TRUE(n.ok()) << n.error().message;
    }
    bool exists(const std::string& id) { return files->GetById(id).ok(); }

    // Members are destroyed in reverse order, so the services go before the database they were
    // built on, and the bucket goes last.
    test::FakeCos cos;
    std::unique_ptr<test::TestDatabase> database;
    std::unique_ptr<test::ConfigScope> scope;
    std::unique_ptr<files::OssService> files;
    std::unique_ptr<test::PlantServices> plantServices;
    // Borrowed from plantServices, which owns the object; it is valid only as long as that is.
    const plant::MyPlantService* plants = nullptr;
};

}  // namespace

TEST_P(OssGrace, AnotherUsersDeleteKeepsAYoungSharedUploadForItsUploader) {
    auto a = upload("mine.jpg", "shared bytes");  // user A has not attached it yet
    ASSERT_TRUE(a.ok()) << a.error().message;
    auto b = upload("theirs.jpg", "shared bytes");
    ASSERT_TRUE(b.ok());
    // The names differ but the bytes do not, so both uploads must answer with the same record.
    ASSERT_EQ(b->Id, a->Id);
    attachThenDeletePlant("user-b", b->Id);
    EXPECT_TRUE(exists(a->Id));

    // Once the grace has passed, nothing keeps an unused record.
    scope->update([](config::Config& c) { c.system.unusedFileGrace = "0s"; });
    // The same steps as above with only the grace changed, so the removal can be put down to the
    // grace alone.
    attachThenDeletePlant("user-b", b->Id);
    EXPECT_FALSE(exists(a->Id));
}

TEST_P(OssGrace, TheSweepRemovesOnlyOldRecordsThatNothingUses) {
    auto young = upload("young.jpg", "young"), old = upload("old.jpg", "old"), used = upload("used.jpg", "used"),
         renewed = upload("renewed.jpg", "renewed");
    for (auto* r : {&young, &old, &used, &renewed}) ASSERT_TRUE(r->ok()) << r->error().message;
    plant::CreateMyPlant req;
    req.name = "fern";
    req.ossIds = {used->Id};
    ASSERT_TRUE(plants->AddPlant("user-a", req).ok());
    // 25 hours is one more than the 24h grace from SetUp, so these three count as old while young
    // does not.
    for (auto* r : {&old, &used, &renewed}) age((*r)->Id, std::chrono::hours(25));
    // A new upload of the same bytes restarts the grace: its uploader is about to attach it.
    ASSERT_EQ(upload("again.jpg", "renewed")->Id, renewed->Id);

    auto removed = plantServices->references.SweepUnused(database->db());
    ASSERT_TRUE(removed.ok()) << removed.error().message;
    // Of four records, young is too recent, used is attached to a plant and renewed was uploaded
    // again, which leaves only old.
    EXPECT_EQ(*removed, 1);
    EXPECT_TRUE(exists(young->Id));
    EXPECT_FALSE(exists(old->Id));
    EXPECT_TRUE(exists(used->Id));
    EXPECT_TRUE(exists(renewed->Id));
    EXPECT_EQ(plantServices->references.SweepUnused(database->db()).value(), 0);  // a second sweeper finds nothing
}

TEST_P(OssGrace, AnAttachOfUnknownIdsSucceedsAndLogsThem) {
    auto file = upload("rose.jpg", "R");
    ASSERT_TRUE(file.ok());
    test::RecordLogs logs;
    plant::CreateMyPlant req;
    req.name = "fern";
    // One known id and two unknown ones: the log must list just the unknown ones, in request order
    // and joined by a comma.
    req.ossIds = {file->Id, "no-such-file", "gone-too"};
    ASSERT_TRUE(plants->AddPlant("user-a", req).ok());
    auto entry = logs->find("attached file records do not exist");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->fields["ossIds"], "no-such-file,gone-too");
}

TEST_P(OssGrace, ANameTheDatabaseRefusesStoresNoObject) {
    struct Case {
        std::string name;
        bool ok;
    };
    std::string wide;
    // Each of these characters takes three bytes, so this name passes only if the limit counts
    // characters: 565 bytes are accepted here, while 192 ASCII bytes are refused below.
    for (int i = 0; i < 187; ++i) wide += "绿";  // 191 characters with ".jpg", 565 bytes
    // The explicit length 8 keeps the text after the embedded nul; without it the string would end
    // at "nul".
    const Case cases[] = {
        {std::string(188, 'a') + ".jpg", false},  // 192 characters
        {std::string(187, 'a') + ".jpg", true},
        {wide + ".jpg", true},
        {"bad\xff\xfe.jpg", false},
        {std::string("nul\0.jpg", 8), false},
        {"\xc0\xaf.jpg", false},  // overlong '/'
    };
    // The number n makes each content different, so no upload can be answered from an earlier
    // record. The total in puts is what the bucket should have received so far.
    int n = 0, puts = 0;
    for (const auto& c : cases) {
        auto r = upload(c.name, "content " + std::to_string(n++));
        EXPECT_EQ(r.ok(), c.ok) << c.name << (r.ok() ? "" : " " + r.error().message);
        // An accepted case adds 1 and a refused one adds 0, so the total runs 0, 1, 2 and then
        // stays at 2.
        puts += c.ok;
        EXPECT_EQ(cos.puts(), puts) << c.name;
    }
    EXPECT_EQ(cos.objects().size(), size_t(puts));
}

TEST_P(OssGrace, ARecordThatCannotBeWrittenTakesItsObjectAway) {
    // The long host makes the stored URL over 200 characters while the file name stays short. The
    // put therefore succeeds, and the failure comes only when the record is written.
    scope->update([](config::Config& c) { c.tencentCos.baseUrl = "https://" + std::string(200, 'c') + ".test"; });
    auto r = upload("rose.jpg", "R");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(cos.puts(), 1);
    EXPECT_TRUE(cos.objects().empty());
    EXPECT_EQ(db::Query<Oss>(database->db()).count().value(), 0);
}

// The second argument names each instance after its engine, so a report shows Oss/OssGrace with
// the test name and then, say, /sqlite.
INSTANTIATE_TEST_SUITE_P(Oss, OssGrace, testing::Values("sqlite", "pgsql", "mysql"),
                         [](const auto& info) { return info.param; });
