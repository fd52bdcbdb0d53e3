// File records on every engine: de-duplication by content, deletes, the list and the detail,
// with the Tencent COS back end played by a stand-in bucket.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "db/query.hpp"
#include "files/upload_claim.hpp"
#include "core/utils.hpp"
#include "db/migrate.hpp"
#include "files/oss_service.hpp"
#include "oss_support.hpp"
#include "support/test_databases.hpp"

using namespace brivanta;
using files::Oss;

namespace {

// gtest builds a new fixture for each test and engine, so the bucket, its put counter and the
// configuration scope start fresh every time. Members are destroyed in reverse order, so the
// service goes before the database it was built on, and cos outlives both.
class OssServiceTest : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        database = std::make_unique<test::TestDatabase>(GetParam());
        // GTEST_SKIP returns from SetUp and the test body is not run, but TearDown still is. The
        // scope pointer is then null, and resetting it does nothing.
        if (!database->available()) GTEST_SKIP() << GetParam() << " is not provided by the test script";
        // Both tables are needed: one holds the file records, the other the claims on content
        // being uploaded, whose rows one test below reads directly.
        auto st = db::migrate(database->db(), {Oss::schema().table(), files::UploadClaimRecord::schema().table()}, "InnoDB");
        ASSERT_TRUE(st.ok()) << st.error().message;
        service = std::make_unique<files::OssService>(database->db());
        // The change runs at once, inside the ConfigScope constructor, and reads the port and keys
        // of cos, which exists by then as an earlier member.
        scope = std::make_unique<test::ConfigScope>([this](config::Config& c) {
            c.system.ossType = "tencent-cos";
            cos.configure(c, "pics", "https://cdn.test");
        });
    }
    void TearDown() override {
        scope.reset();
    }

    // The object key holds the second of the upload, which the test can't know beforehand. The
    // bucket therefore accepts a whole range of seconds for this name before the service is
    // called.
    Result<Oss> upload(const std::string& name, const std::string& content) {
        cos.accept("pics", name);
        return service->Upload(name, content);
    }
    // For set-up steps that are expected to work. A failure is recorded without stopping the test,
    // and an empty record is returned so that the caller can go on.
    Oss uploaded(const std::string& name, const std::string& content) {
        auto r = upload(name, content);
        EXPECT_TRUE(r.ok()) << r.error().message;
        return r.ok() ? *r : Oss{};
    }
    // Records removed through DeleteFileByIds are not counted: in the first test the count is 1
    // again after one delete and one new upload.
    int64_t liveRows() { return db::Query<Oss>(database->db()).count().value(); }

    test::FakeCos cos;
    std::unique_ptr<test::TestDatabase> database;
    std::unique_ptr<test::ConfigScope> scope;
    std::unique_ptr<files::OssService> service;
};

}  // namespace

TEST_P(OssServiceTest, SameBytesGiveTheFirstRecordUntilItIsDeleted) {
    const std::string bytes = "the same picture";
    Oss first = uploaded("rose.jpg", bytes);
    EXPECT_FALSE(first.Id.empty());
    EXPECT_EQ(first.Name, "rose.jpg");
    EXPECT_EQ(first.Suffix, "jpg");
    EXPECT_EQ(first.Tag, "jpg");
    EXPECT_EQ(first.MD5, core::MD5V(bytes));
    EXPECT_EQ(first.Url, "https://cdn.test/pics/" + first.Key);
    EXPECT_EQ(first.CreatedAtStr, "");  // an insert answer is not loaded back

    // The content decides, not the name: the second upload gets the stored record back with its
    // old name and key, and tulip.png appears nowhere.
    Oss again = uploaded("tulip.png", bytes);
    EXPECT_EQ(again.Id, first.Id);
    EXPECT_EQ(again.Name, "rose.jpg");
    EXPECT_EQ(again.Key, first.Key);
    EXPECT_EQ(again.Url, first.Url);
    // The duplicate's answer is read from the database, so unlike the first answer it has the
    // formatted creation time.
    EXPECT_FALSE(again.CreatedAtStr.empty());
    EXPECT_EQ(cos.puts(), 1);
    EXPECT_EQ(cos.objects().size(), 1u);
    EXPECT_EQ(liveRows(), 1);

    // A deleted record must not serve as a duplicate, because its object is gone. The next upload
    // of the same bytes has to store them again, which makes the second put.
    ASSERT_TRUE(service->DeleteFileByIds({first.Id}).ok());
    EXPECT_TRUE(cos.objects().empty());
    Oss fresh = uploaded("tulip.png", bytes);
    EXPECT_NE(fresh.Id, first.Id);
    EXPECT_EQ(fresh.Name, "tulip.png");
    EXPECT_EQ(cos.puts(), 2);
    EXPECT_EQ(liveRows(), 1);
}

TEST_P(OssServiceTest, SuffixAndTagComeFromTheLastDot) {
    // Without a dot the whole name is the suffix, with several dots only the part after the last
    // one counts and keeps its case, and a trailing dot gives an empty suffix.
    const std::pair<std::string, std::string> cases[] = {{"photo", "photo"}, {"a.b.JPG", "JPG"}, {"x.", ""}};
    int n = 0;
    for (const auto& [name, suffix] : cases) {
        // The counter makes each content different; equal content would return the record of the
        // first case.
        Oss r = uploaded(name, "content " + std::to_string(n++));
        EXPECT_EQ(r.Suffix, suffix) << name;
        EXPECT_EQ(r.Tag, suffix) << name;
    }
}

TEST_P(OssServiceTest, DeleteStopsAtTheFirstFailureAndKeepsEveryRecord) {
    Oss a = uploaded("a.jpg", "A"), b = uploaded("b.jpg", "B"), c = uploaded("c.jpg", "C");
    // The refusal hits the second of three objects, so the test sees one object before the
    // failure, the failing one and one after it.
    cos.refuseDelete("pics/" + b.Key);
    test::RecordLogs logs;
    auto st = service->DeleteFileByIds({a.Id, b.Id, c.Id});
    ASSERT_FALSE(st.ok());
    // rfind with position 0 matches only at the start, so this checks the prefix and leaves the
    // back end's own text free.
    EXPECT_EQ(st.error().message.rfind("function bucketManager.Delete() failed, err:", 0), 0u) << st.error().message;
    auto entry = logs->find("删除文件失败!");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->fields["error"], st.error().message);

    auto objects = cos.objects();
    EXPECT_EQ(objects.count("pics/" + a.Key), 0u);  // removed before the failure
    EXPECT_EQ(objects.count("pics/" + b.Key), 1u);
    EXPECT_EQ(objects.count("pics/" + c.Key), 1u);  // never tried
    EXPECT_EQ(cos.service.requests("DELETE", "/pics/" + c.Key).size(), 0u);
    // Records are removed only after every object delete has worked, so even a keeps its record
    // although its object is gone. That lets the caller repeat the whole call.
    EXPECT_EQ(liveRows(), 3);
}

TEST_P(OssServiceTest, DeleteOfAnUnknownIdFailsAfterTheEarlierObjects) {
    Oss a = uploaded("a.jpg", "A"), c = uploaded("c.jpg", "C");
    // Here the lookup of the middle id fails, not the bucket, and the result is the same: the
    // first object is gone, the last untouched, both records kept.
    auto st = service->DeleteFileByIds({a.Id, "no-such-id", c.Id});
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().message, "record not found");
    EXPECT_EQ(cos.objects().count("pics/" + a.Key), 0u);
    EXPECT_EQ(cos.objects().count("pics/" + c.Key), 1u);
    EXPECT_EQ(liveRows(), 2);

    ASSERT_TRUE(service->DeleteFileByIds({c.Id, a.Id}).ok());  // a's object is already gone: COS says 204
    EXPECT_EQ(liveRows(), 0);
    EXPECT_EQ(service->GetById(a.Id).error().message, "record not found");
}

TEST_P(OssServiceTest, WithoutABackEndOnlyWorkThatNeedsNoneSucceeds) {
    Oss stored = uploaded("rose.jpg", "stored already");
    for (const std::string type : {"local", "ftp", ""}) {
        // update starts from the current configuration, so only the type changes and the COS
        // settings stay as SetUp left them.
        scope->update([&](config::Config& c) { c.system.ossType = type; });
        testing::internal::CaptureStdout();
        // The type is part of the content, so each round uploads bytes that no record knows and
        // really needs a back end.
        auto fresh = upload("new.jpg", "never stored " + type);
        auto del = service->DeleteFileByIds({stored.Id});
        // The capture ends before the first ASSERT, which could otherwise leave the test with
        // stdout still redirected.
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_FALSE(fresh.ok());
        EXPECT_EQ(fresh.error().message, "no file storage back end for system.oss-type \"" + type + "\"");
        ASSERT_FALSE(del.ok());
        // Compares two truth values: the line must be printed for "local" and must be absent for
        // "ftp" and the empty type.
        EXPECT_EQ(out.find("local\n") != std::string::npos, type == "local") << out;

        // Known content is answered from its record before a back end is chosen, so this works
        // with every type. An empty id list likewise has nothing to delete.
        auto known = upload("again.jpg", "stored already");
        ASSERT_TRUE(known.ok()) << known.error().message;
        EXPECT_EQ(known->Id, stored.Id);
        EXPECT_TRUE(service->DeleteFileByIds({}).ok());
    }
    EXPECT_EQ(cos.puts(), 1);
    EXPECT_EQ(liveRows(), 1);
}

TEST_P(OssServiceTest, ListFiltersByNameSubstringCountsThenPagesNewestFirst) {
    for (const std::string name : {"rose.jpg", "tulip.gif", "pro.png"}) uploaded(name, name);
    struct Case {
        std::string name, keyword;
        int64_t current, pageSize;
        int64_t total;
        std::vector<std::string> names;
    };
    // The total counts all matches before paging: with three records and page size 2, page 2 holds
    // only rose.jpg while the total stays 3.
    const Case cases[] = {
        {"ro", "", 1, 10, 2, {"pro.png", "rose.jpg"}},
        {"ro", "tulip", 1, 10, 2, {"pro.png", "rose.jpg"}},  // keyword changes nothing
        {"", "", 1, 10, 3, {"pro.png", "tulip.gif", "rose.jpg"}},
        {"", "", 2, 2, 3, {"rose.jpg"}},
        {"lily", "", 1, 10, 0, {}},
    };
    for (const auto& c : cases) {
        files::GetOssFileList req;
        req.Name = c.name;
        req.keyword = c.keyword;
        req.current = c.current;
        req.pageSize = c.pageSize;
        auto got = service->GetFileList(req);
        ASSERT_TRUE(got.ok()) << got.error().message;
        EXPECT_EQ(got->total, c.total) << c.name;
        std::vector<std::string> names;
        for (const auto& r : got->list) names.push_back(r.Name);
        EXPECT_EQ(names, c.names) << c.name << " page " << c.current;
    }
}

TEST_P(OssServiceTest, DetailFindsLiveRecordsOnly) {
    Oss r = uploaded("rose.jpg", "R");
    auto got = service->GetById(r.Id);
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_EQ(got->Key, r.Key);
    EXPECT_FALSE(got->CreatedAtStr.empty());
    EXPECT_EQ(service->GetById("missing").error().message, "record not found");
}

TEST_P(OssServiceTest, SimultaneousUploadsOfNewContentGiveOneObjectAndOneRecord) {
    cos.putDelay = std::chrono::milliseconds(100);
    const int n = 6;
    // All names are registered before the threads start, so no upload can meet an unknown path.
    for (int i = 0; i < n; ++i) cos.accept("pics", "same-" + std::to_string(i) + ".jpg");
    // Sized in advance so that each thread writes only its own element and no lock is needed.
    std::vector<std::string> ids(n);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
            auto r = service->Upload("same-" + std::to_string(i) + ".jpg", "one content");
            // A failure puts its text in the slot, so one failed upload beside a good one makes
            // the set below larger than 1.
            ids[i] = r.ok() ? r->Id : "failed: " + r.error().message;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 1u) << ids[0] << " " << ids[1];
    EXPECT_EQ(cos.puts(), 1);
    EXPECT_EQ(liveRows(), 1);
}

// The object store may take minutes: an upload holds no database session meanwhile, so that a
// pool of one still serves everyone else.
TEST_P(OssServiceTest, NoDatabaseSessionIsHeldWhileTheObjectIsStored) {
    auto options = database->options();
    // With a single connection, a query made during the put can succeed only if the upload has
    // given its session back. The short pool wait turns a held session into an error soon.
    options.maxOpenConns = 1;
    options.poolWait = std::chrono::milliseconds(500);
    auto small = db::Database::open(options);
    ASSERT_TRUE(small.ok()) << small.error().message;
    files::OssService onSmallPool(**small);
    // Stays empty if the hook never ran, which the test must tell apart from a query that
    // succeeded.
    std::optional<Status> meanwhile;
    cos.duringPut = [&] {
        auto r = (*small)->query("SELECT 1", {});
        meanwhile = r ? Status{} : Status{r.error()};
    };
    cos.accept("pics", "slow.jpg");
    auto r = onSmallPool.Upload("slow.jpg", "slow content");
    ASSERT_TRUE(r.ok()) << r.error().message;
    ASSERT_TRUE(meanwhile.has_value());
    EXPECT_TRUE(meanwhile->ok()) << meanwhile->error().message;
    EXPECT_EQ(liveRows(), 1);
}

// A process killed in the middle of an upload leaves its claim behind, no longer renewed: the
// next upload of that content takes it over instead of waiting for it.
TEST_P(OssServiceTest, AClaimLeftByAStoppedUploaderIsTakenOver) {
    files::UploadClaimRecord left;
    left.MD5 = core::MD5V("left behind");
    ASSERT_TRUE(db::create(database->db(), left).ok());
    // Moves the claim's last renewal an hour back, so that it looks abandoned and not like an
    // upload still running.
    ASSERT_TRUE(db::Query<files::UploadClaimRecord>(database->db()).where("id = ?", left.Id)
                    .updateColumns({{"updated_at", db::now() - std::chrono::hours(1)}}).ok());
    auto r = upload("left.jpg", "left behind");
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(liveRows(), 1);
    // The upload that took the claim over also removes it when done.
    EXPECT_EQ(db::Query<files::UploadClaimRecord>(database->db()).count().value(), 0);
}

TEST_P(OssServiceTest, ABackEndFailureWritesNoRecord) {
    // Only the client's key changes. The bucket still checks with its own, so the signatures
    // differ and the put is answered with 403.
    scope->update([](config::Config& c) { c.tencentCos.secretKey = "wrong"; });
    auto r = upload("rose.jpg", "R");
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message.find("SignatureDoesNotMatch"), std::string::npos);
    EXPECT_EQ(liveRows(), 0);
}

INSTANTIATE_TEST_SUITE_P(Oss, OssServiceTest, testing::Values("sqlite", "pgsql", "mysql"),
                         [](const auto& info) { return info.param; });
