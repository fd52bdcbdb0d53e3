// The MinIO back end against a real S3 server (s3rver from scripts/test).
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <regex>
#include <thread>

#include "clients/storage/minio.hpp"
#include "oss_support.hpp"
#include "support/ports.hpp"

using namespace brivanta;
using namespace std::chrono_literals;

namespace {

// Tests the MinIO back end in two stages: MinioOnce sets up the bucket and hands out a shared back
// end, which then uploads and deletes. Objects and buckets are checked through a separate S3
// client, so the back end is not its own witness. Tests that upload also install the settings in a
// ConfigScope, because the bucket is read from there at upload time and not only from the value
// given to MinioOnce.
template <class T> T valueOr(Result<T> r, T fallback) { return r.ok() ? std::move(r).value() : fallback; }

// The random part keeps runs apart on a shared server, and the counter keeps calls within one
// process apart even if the random parts are equal.
std::string freshBucket() {
    static std::atomic<int> n{0};
    std::random_device rd;
    return "brivanta-minio-" + std::to_string(rd() % 100000) + "-" + std::to_string(++n);
}

class MinioBackEnd : public testing::Test {
protected:
    void SetUp() override {
        auto found = test::s3Env();
        if (!found) GTEST_SKIP() << "s3rver is not provided by the test script";
        env = *found;
        // The values follow the field order of config::Minio. The empty one is the base path, and
        // the last is the public URL in front of each key.
        settings = config::Minio{env.endpoint, env.accessKey, env.secretKey, env.bucket, false, "", "http://files.test/b"};
    }
    // An empty secret stands for the one from the environment.
    upload::S3Client client(std::string secret = "") const {
        return upload::S3Client({env.endpoint, env.accessKey, secret.empty() ? env.secretKey : secret, false});
    }
    test::S3Env env;
    config::Minio settings;
};

}  // namespace

TEST_F(MinioBackEnd, ExistingBucketIsUsedAfterTheCreationFails) {
    test::RecordLogs logs;
    upload::MinioOnce once;
    auto minio = once.get(settings);
    ASSERT_TRUE(minio.ok()) << minio.error().message;
    EXPECT_EQ((*minio)->bucketName(), env.bucket);
    auto entry = logs->find("Bucket already exists");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->level, log::Level::Info);
    // An existing bucket is a normal start, so the failed creation must leave no warning behind.
    for (const auto& e : logs->entries()) EXPECT_NE(e.level, log::Level::Warn) << e.message;
}

TEST_F(MinioBackEnd, MissingBucketIsCreatedOnceUnderConcurrentFirstUse) {
    settings.bucketName = freshBucket();
    // The fallback is true, so a lookup that fails stops the test instead of passing for a missing
    // bucket. The check after the threads uses false for the same reason.
    ASSERT_FALSE(valueOr(client().BucketExists(settings.bucketName, 5s), true));
    upload::MinioOnce once;
    // Each thread writes only its own slot and the vector is not resized, so no lock is needed.
    std::vector<std::shared_ptr<upload::Minio>> got(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] { got[i] = valueOr(once.get(settings), std::shared_ptr<upload::Minio>()); });
    for (auto& t : threads) t.join();
    // Without this check, eight null pointers would be equal and pass the loop below.
    ASSERT_TRUE(got[0]);
    // Comparing the pointers shows that all callers share one instance, not merely equal ones.
    for (const auto& m : got) EXPECT_EQ(m, got[0]);
    EXPECT_TRUE(valueOr(client().BucketExists(settings.bucketName, 5s), false));
}

TEST_F(MinioBackEnd, FailedSetUpKeepsNothingAndTheNextUseTriesAgain) {
    test::RecordLogs logs;
    upload::MinioOnce once;
    config::Minio unreachable = settings;
    const test::HeldPort nobody;
    unreachable.endpoint = "127.0.0.1:" + std::to_string(nobody.port());
    auto failed = once.get(unreachable);
    ASSERT_FALSE(failed.ok());
    bool warned = false;
    // Level and full text must match in the same entry, and the text ends with the very error that
    // the caller received.
    for (const auto& e : logs->entries())
        warned |= e.level == log::Level::Warn &&
                  e.message == "minio初始化失败,请检查minio可用性或安全配置:" + failed.error().message;
    EXPECT_TRUE(warned);

    // The same once object is used again, so success here means the failure was not remembered.
    auto retried = once.get(settings);
    ASSERT_TRUE(retried.ok()) << retried.error().message;
    EXPECT_EQ((*retried)->client().options().endpoint, env.endpoint);
}

TEST_F(MinioBackEnd, UploadStoresTheBytesUnderTheKeyRuleAndDeleteRemovesThem) {
    settings.basePath = "";
    test::ConfigScope scope([&](config::Config& c) { c.minio = settings; });
    // The MinioOnce is a temporary that is gone after this statement; the returned shared pointer
    // keeps the back end alive.
    auto minio = upload::MinioOnce().get(settings);
    ASSERT_TRUE(minio.ok()) << minio.error().message;

    // The control bytes and \xff, which is not valid UTF-8, show that the content is carried as
    // raw bytes.
    const std::string content = "rose bytes \x01\x02\xff";
    auto stored = (*minio)->UploadFile("rose.jpg", content);
    ASSERT_TRUE(stored.ok()) << stored.error().message;
    // With an empty base path the key starts with "uploads", then a date folder, then 16 digits, a
    // dash, the hash and the extension.
    EXPECT_TRUE(std::regex_match(stored->key,
                                 std::regex("uploads/\\d{4}-\\d{2}-\\d{2}/\\d{16}-fcdc7b4207660a1372d0cd5491ad856e\\.jpg")))
        << stored->key;
    EXPECT_EQ(stored->url, "http://files.test/b/" + stored->key);
    EXPECT_EQ(valueOr(client().GetObject(env.bucket, stored->key, 5s), std::string()), content);

    ASSERT_TRUE((*minio)->DeleteFile(stored->key).ok());
    auto gone = client().GetObject(env.bucket, stored->key, 5s);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().message, "The specified key does not exist.");
}

TEST_F(MinioBackEnd, BasePathAndNamesNeedingEncodingRoundTrip) {
    settings.basePath = "plant pics";
    test::ConfigScope scope([&](config::Config& c) { c.minio = settings; });
    auto minio = upload::MinioOnce().get(settings);
    ASSERT_TRUE(minio.ok()) << minio.error().message;
    auto stored = (*minio)->UploadFile("绿萝 照片.PNG", "green");
    ASSERT_TRUE(stored.ok()) << stored.error().message;
    EXPECT_EQ(stored->key.rfind("plant pics/", 0), 0u) << stored->key;
    EXPECT_EQ(stored->key.substr(stored->key.size() - 4), ".PNG");
    // "plant pics/" is 11 characters long, so substr(11) leaves the part after the base path. Only
    // the space in the base path needs escaping in the URL.
    EXPECT_EQ(stored->url, "http://files.test/b/plant%20pics/" + stored->key.substr(11));  // encoded for a URL
    EXPECT_EQ(valueOr(client().GetObject(env.bucket, stored->key, 5s), std::string()), "green");
    EXPECT_TRUE((*minio)->DeleteFile(stored->key).ok());
}

TEST_F(MinioBackEnd, FailuresCarryTheirLogAndErrorTexts) {
    test::ConfigScope scope([&](config::Config& c) { c.minio = settings; });
    auto minio = upload::MinioOnce().get(settings);
    ASSERT_TRUE(minio.ok()) << minio.error().message;

    struct Case {
        // The call is stored and not run at once, so that it happens while the loop's log recorder
        // is active.
        std::function<Result<upload::Uploaded>()> call;
        std::string logMessage, errorPrefix;
    };
    const std::string missingBucket = freshBucket();
    std::vector<Case> cases{
        {[&] {
             // The bucket setting is read at each upload; this one does not exist.
             scope.update([&](config::Config& c) { c.minio.bucketName = missingBucket; });
             return (*minio)->UploadFile("a.txt", "a");
         },
         "上传文件到minio失败", "上传文件到minio失败, err:The specified bucket does not exist"},
    };
    for (const auto& c : cases) {
        test::RecordLogs logs;
        auto r = c.call();
        ASSERT_FALSE(r.ok());
        // The whole message is compared here, not just its start.
        EXPECT_EQ(r.error().message, c.errorPrefix);
        auto entry = logs->find(c.logMessage);
        ASSERT_TRUE(entry) << c.logMessage;
        EXPECT_EQ(entry->level, log::Level::Error);
        // The log field holds only the cause. Putting "err:" in front of it must give the tail of
        // the returned message, "err:The specified bucket does not exist".
        EXPECT_EQ("err:" + entry->fields["err"], c.errorPrefix.substr(c.errorPrefix.find("err:")));
    }
}
