// The Tencent COS back end against a stand-in bucket on loopback that checks signatures.
#include <gtest/gtest.h>

#include <regex>

#include "clients/storage/tencent_cos.hpp"
#include "core/utils.hpp"
#include "oss_support.hpp"

using namespace brivanta;

namespace {

// Drives a COS back end through uploads and deletes while a fake bucket records the requests,
// objects and signature failures. The fixture points the configuration at that bucket, and a test
// changes it mid-way through scope.update, which the next call on the already built back end must
// notice. Each uploaded name is first given to cos.accept. Checks then compare what the call
// returned with what the bucket saw.
int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class CosBackEnd : public testing::Test {
protected:
    // Member order matters here: the initializer of scope calls cos.configure, so cos has to be
    // constructed first, and it is destroyed last.
    test::FakeCos cos;
    test::ConfigScope scope{[this](config::Config& c) { cos.configure(c, "pics", "https://cdn.test"); }};
    upload::TencentCOS backEnd;
};

}  // namespace

TEST_F(CosBackEnd, UploadPutsUnderPrefixAndSecondStampedKey) {
    cos.accept("pics", "rose.jpg");
    // Reading the clock on both sides of the upload bounds the time in the key without a fixed
    // clock. Equal values are allowed because all three may fall in the same second.
    const int64_t before = nowSeconds();
    auto stored = backEnd.UploadFile("rose.jpg", "rose bytes");
    const int64_t after = nowSeconds();
    ASSERT_TRUE(stored.ok()) << stored.error().message;

    std::smatch m;
    // The hash starts with a letter, so group 1 takes exactly the leading digits. regex_match has
    // to cover the whole key, which leaves no room for a prefix or other text.
    ASSERT_TRUE(std::regex_match(stored->key, m, std::regex("(\\d+)fcdc7b4207660a1372d0cd5491ad856e\\.jpg"))) << stored->key;
    const int64_t second = std::stoll(m[1]);
    EXPECT_GE(second, before);
    EXPECT_LE(second, after);
    EXPECT_EQ(stored->url, "https://cdn.test/pics/" + stored->key);
    EXPECT_EQ(cos.objects(), (std::map<std::string, std::string>{{"pics/" + stored->key, "rose bytes"}}));

    auto puts = cos.service.requests("PUT", "/pics/" + stored->key);
    ASSERT_EQ(puts.size(), 1u);
    const std::string auth = puts[0].header("Authorization").value_or("");
    // The back-references \1 and \2 require q-key-time to repeat the very start and end found in
    // q-sign-time.
    EXPECT_TRUE(std::regex_match(auth, std::regex("q-sign-algorithm=sha1&q-ak=AKIDtestcosid&q-sign-time=(\\d+);(\\d+)&"
                                                  "q-key-time=\\1;\\2&q-header-list=content-length;content-type;host&"
                                                  "q-url-param-list=&q-signature=[0-9a-f]{40}")))
        << auth;
    EXPECT_EQ(puts[0].header("Host"), cos.host());
    EXPECT_TRUE(cos.signatureFailures().empty());
}

TEST_F(CosBackEnd, KeysHoldNoClientTextAndUrlsAreEncoded) {
    // The space tells the two forms of a key apart: the object is stored under "my pics/", while
    // the request path and the URL carry "my%20pics/".
    scope.update([](config::Config& c) { c.tencentCos.pathPrefix = "my pics"; });
    const std::string name = "a.jpg?x=1#y%2F\"z";
    cos.accept("my pics", name);
    auto stored = backEnd.UploadFile(name, "green");
    ASSERT_TRUE(stored.ok()) << stored.error().message;
    // The unsafe extension is dropped; the name is only hashed.
    EXPECT_TRUE(std::regex_match(stored->key, std::regex("\\d+" + core::MD5V("a")))) << stored->key;
    EXPECT_EQ(stored->url, "https://cdn.test/my%20pics/" + stored->key);
    auto all = cos.service.requests();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].path, "/my%20pics/" + stored->key);
    EXPECT_EQ(cos.objects().count("my pics/" + stored->key), 1u);

    // Delete takes the key as the upload returned it, without the path prefix.
    ASSERT_TRUE(backEnd.DeleteFile(stored->key).ok());
    EXPECT_TRUE(cos.objects().empty());
    EXPECT_TRUE(cos.signatureFailures().empty());
}

TEST_F(CosBackEnd, AWrongSecretIsRefusedByTheBucket) {
    cos.accept("pics", "rose.jpg");
    scope.update([](config::Config& c) { c.tencentCos.secretKey = "not-the-secret"; });
    auto stored = backEnd.UploadFile("rose.jpg", "x");
    ASSERT_FALSE(stored.ok());
    EXPECT_NE(stored.error().message.find("403 SignatureDoesNotMatch"), std::string::npos) << stored.error().message;
    EXPECT_EQ(cos.signatureFailures(), std::vector<std::string>{"signature"});
    EXPECT_TRUE(cos.objects().empty());
}

TEST_F(CosBackEnd, SettingsAreReadAtEveryCall) {
    cos.accept("other", "a.txt");
    // The back end exists before this change, so a URL on img.test shows that the call itself read
    // the settings.
    scope.update([](config::Config& c) {
        c.tencentCos.pathPrefix = "other";
        c.tencentCos.baseUrl = "https://img.test";
    });
    auto stored = backEnd.UploadFile("a.txt", "a");
    ASSERT_TRUE(stored.ok()) << stored.error().message;
    EXPECT_EQ(stored->url, "https://img.test/other/" + stored->key);
    EXPECT_EQ(cos.objects().count("other/" + stored->key), 1u);
}

TEST_F(CosBackEnd, FailuresCarryTheirLogAndErrorTexts) {
    {
        cos.acceptObject("pics/1700000000kept.jpg");
        cos.refuseDelete("pics/1700000000kept.jpg");
        test::RecordLogs logs;
        auto st = backEnd.DeleteFile("1700000000kept.jpg");
        ASSERT_FALSE(st.ok());
        const std::string detail = "DELETE http://" + cos.host() +
                                   "/pics/1700000000kept.jpg: 403 AccessDenied(Message: Access Denied., RequestId: fake-request-1)";
        // The returned error joins the fixed text and the detail, while the log entry keeps the
        // detail apart in its err field.
        EXPECT_EQ(st.error().message, "function bucketManager.Delete() failed, err:" + detail);
        auto entry = logs->find("function bucketManager.Delete() failed");
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->fields["err"], detail);
    }
}
