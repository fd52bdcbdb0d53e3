// Stored recognitions on every engine: the candidates kept as JSON text, the caller's history
// page and the permanent delete of the caller's own records.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/background_tasks.hpp"
#include "db/database.hpp"
#include "db/query.hpp"
#include "recognition/classify_record.hpp"
#include "recognition/ocr_service.hpp"
#include "support/test_databases.hpp"

using namespace brivanta;
using recognition::ClassifyRecord;

namespace {

// Each test runs once per engine named in the suite below, on a database of its own. Records go in
// through add(), and the tests then read them back raw, as records, or through the service.
class RecognitionStore : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        database = std::make_unique<test::TestDatabase>(GetParam());
        // Skipping here returns from SetUp and the test body does not run, so an absent engine
        // never leads to a use of the null ocr.
        if (!database->available()) GTEST_SKIP() << GetParam() << " is not provided by the test script";
        auto st = database->createServerTables();
        ASSERT_TRUE(st.ok()) << st.error().message;
        ocr = std::make_unique<recognition::OcrService>(database->db(), background);
    }
    db::Database& ex() { return database->db(); }
    // Writes a row directly, without going through the service. The returned copy carries the Id
    // by which tests find the row again.
    ClassifyRecord add(const std::string& userId, uint64_t logId, std::vector<recognition::ResultItem> items = {}) {
        ClassifyRecord r;
        r.UserId = userId;
        r.LogId = logId;
        r.AllResults.items = std::move(items);
        EXPECT_TRUE(db::create(ex(), r).ok());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // distinct creation times
        return r;
    }
    // The column as the engine holds it.
    db::Value storedResults(const std::string& id) {
        // Plain SQL goes around the record's own decoding, so the test sees the column itself. A
        // missing row makes at(0) throw instead of giving a made-up value.
        auto rows = ex().query("SELECT all_results FROM " + ClassifyRecord::schema().tableName() + " WHERE id = ?", {id});
        EXPECT_TRUE(rows.ok());
        return rows->rows.at(0).at(0);
    }
    // Unscoped, and value() expects the row to exist.
    ClassifyRecord load(const std::string& id) {
        return db::Query<ClassifyRecord>(ex()).unscoped().where("id = ?", id).take().value();
    }

    // The service uses both the database and the background tasks, so it is declared last and
    // destroyed first.
    std::unique_ptr<test::TestDatabase> database;
    core::BackgroundTasks background{1};
    std::unique_ptr<recognition::OcrService> ocr;
};

}  // namespace

// The engine's name becomes the end of the test name, which lets one engine be picked with a
// filter.
INSTANTIATE_TEST_SUITE_P(Engines, RecognitionStore, testing::Values("sqlite", "pgsql", "mysql"),
                         [](const auto& info) { return info.param; });

TEST_P(RecognitionStore, CandidatesAreJsonTextEmptyIsBracketsAndNullReadsEmpty) {
    const recognition::ResultItem rose{0.91, "月季", recognition::BaikeInfo{"https://baike.example/rose", "https://img/r.jpg", "蔷薇科"}};
    const recognition::ResultItem plain{0.05, "非植物", std::nullopt};
    // This is 2^64 - 1, which does not fit a signed 64-bit integer, so an engine or a conversion
    // that went through one would change it.
    const auto full = add("u1", 18446744073709551615ull, {rose, plain});  // the largest log id survives
    const auto empty = add("u1", 0);

    // std::get throws unless the value is text, so this also shows that an empty list is not
    // stored as NULL.
    EXPECT_EQ(std::get<std::string>(storedResults(empty.Id)), "[]");
    // Parsing and dumping again removes any difference in spacing, while the order of the members
    // is still compared.
    const Json kept = Json::parse(std::get<std::string>(storedResults(full.Id)));
    EXPECT_EQ(kept.dump(), R"([{"score":0.91,"name":"月季","baike_info":{"baike_url":"https://baike.example/rose",)"
                           R"("image_url":"https://img/r.jpg","description":"蔷薇科"}},)"
                           R"({"score":0.05,"name":"非植物","baike_info":null}])");

    const auto back = load(full.Id);
    EXPECT_EQ(back.LogId, 18446744073709551615ull);
    EXPECT_EQ(toJson(back.AllResults.items), toJson(full.AllResults.items));
    // The record's own JSON form names its fields logId and allResults, but inside a candidate the
    // platform's spelling, such as baike_info, is kept.
    const Json shown = back;
    EXPECT_EQ(shown["logId"], 18446744073709551615ull);
    EXPECT_EQ(shown["allResults"][0]["baike_info"]["description"], "蔷薇科");

    // add() writes "[]" for an empty list, so a NULL has to be forced in by hand.
    ASSERT_TRUE(ex().exec("UPDATE " + ClassifyRecord::schema().tableName() + " SET all_results = NULL WHERE id = ?",
                          {full.Id}).ok());
    EXPECT_TRUE(load(full.Id).AllResults.items.empty());
    // A client is shown an empty array and not null.
    EXPECT_EQ(Json(load(full.Id))["allResults"], Json::array());
}

// The log ids 1, 2 and 3 follow the order of creation, so they serve as marks when the sorting is
// checked.
TEST_P(RecognitionStore, TheHistoryPagesOnlyTheCallersRecordsNewestFirst) {
    const auto oldest = add("me", 1);
    add("other", 99);
    add("me", 2);
    add("me", 3);
    // Newest first the caller has 3, 2, 1; with two to a page, page 2 holds only record 1. The
    // keyword matches nothing that was stored, and the total of 3 shows that it does not filter.
    auto page = ocr->MyClassifyLog({.current = 2, .pageSize = 2, .keyword = "ignored"}, "me");
    ASSERT_TRUE(page.ok()) << page.error().message;
    EXPECT_EQ(page->total, 3);
    ASSERT_EQ(page->list.size(), 1u);
    EXPECT_EQ(page->list[0].Id, oldest.Id);

    page = ocr->MyClassifyLog({.current = 1, .pageSize = 10}, "me");
    ASSERT_TRUE(page.ok());
    std::vector<uint64_t> order;
    for (const auto& r : page->list) order.push_back(r.LogId);
    EXPECT_EQ(order, (std::vector<uint64_t>{3, 2, 1}));
    // A user without records gets an empty page and not an error.
    EXPECT_EQ(ocr->MyClassifyLog({.current = 1, .pageSize = 10}, "nobody")->total, 0);
}

TEST_P(RecognitionStore, DeletingRemovesOnlyTheCallersRowsForGood) {
    const auto mine = add("me", 1), alsoMine = add("me", 2), theirs = add("other", 3);
    // Ids that belong to someone else or to nobody are passed over without failing the call. Of
    // the three named, only mine is removed, which leaves 3 - 1 = 2 rows.
    EXPECT_TRUE(ocr->DeleteClassifyLog({mine.Id, theirs.Id, "no-such-id"}, "me").ok());
    auto all = [&] { return db::Query<ClassifyRecord>(ex()).unscoped().count().value(); };
    EXPECT_EQ(all(), 2);  // gone from the table, not only hidden
    EXPECT_EQ(db::Query<ClassifyRecord>(ex()).unscoped().where("id = ?", theirs.Id).count().value(), 1);
    EXPECT_EQ(db::Query<ClassifyRecord>(ex()).unscoped().where("id = ?", alsoMine.Id).count().value(), 1);
    // An empty list must not turn into a delete without an id condition: the caller still owns
    // alsoMine, which would then disappear and bring the count down to 1.
    EXPECT_TRUE(ocr->DeleteClassifyLog({}, "me").ok());  // nothing named, nothing removed
    EXPECT_EQ(all(), 2);
}
