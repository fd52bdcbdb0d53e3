// The /oss routes over HTTP on the in-process server (SQLite), with MinIO on s3rver and with
// the stand-in COS bucket.
#include <gtest/gtest.h>

#include <random>

#include "clients/storage/minio.hpp"
#include "identity/jwt.hpp"
#include "oss_support.hpp"
#include "support/test_databases.hpp"
#include "support/test_server.hpp"

using namespace brivanta;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Sends uploads, lookups, lists and deletes through the HTTP routes and checks the JSON answers
// together with the bucket's contents. start builds the server first, then applies the storage
// settings, then makes two tokens: console for an account and mini for an empty one. The helpers
// post with those headers and return the parsed body. Failures inside a handler show up as code 7
// in that body, while a caller without the right to a route gets HTTP 403.
const char* kJwtYaml =
    "jwt:\n  signing-key: oss-route-key-0123456789abcdef0123456789\n  expires-time: 7d\n  buffer-time: 1d\n  issuer: brivanta\n";

// NewJWT takes no key here, so the token depends on the settings in force. start therefore calls
// this only after the server has been built with the JWT text.
std::string tokenFor(std::string id, std::string account) {
    auto claims = identity::NewJWT().CreateClaims(identity::BaseClaims{.ID = std::move(id), .Account = std::move(account)});
    return "Bearer " + identity::NewJWT().CreateToken(claims).value();
}

class OssRoutes : public testing::Test {
protected:
    void start(const std::string& ossType, const std::function<void(config::Config&)>& more = {}) {
        server = std::make_unique<test::TestServer>(
            test::TestServerOptions{.dbType = "sqlite", .extraYaml = database.configYaml() + kJwtYaml});
        // The callback more runs after the storage type is set, so a test can add to that choice
        // or override it.
        scope = std::make_unique<test::ConfigScope>([&](config::Config& c) {
            c.system.ossType = ossType;
            if (more) more(c);
        });
        console = {{"Authorization", tokenFor("admin-id", "admin")}};
        mini = {{"Authorization", tokenFor("mini-id", "")}};
    }
    // This undoes start in reverse: the changed settings end while the server still exists.
    void TearDown() override {
        scope.reset();
        server.reset();
    }

    json uploadFile(const std::string& name, const std::string& content) {
        return server->http.postMultipart("/oss/upload", {}, {{"file", name, content}}, mini).json();
    }
    json post(const std::string& path, const json& body, const test::HeaderList& headers) {
        return server->http.postJson(path, body, headers).json();
    }

    // Declared before the server so that it is destroyed after it; the server is configured to use
    // this database.
    test::TestDatabase database{"sqlite"};
    std::unique_ptr<test::TestServer> server;
    std::unique_ptr<test::ConfigScope> scope;
    test::HeaderList console, mini;
};

}  // namespace

TEST_F(OssRoutes, MinioUploadDeduplicatesListsShowsAndDeletes) {
    auto s3 = test::s3Env();
    if (!s3) GTEST_SKIP() << "s3rver is not provided by the test script";
    // A random base path keeps objects from other runs in the same bucket out of the count.
    const std::string basePath = "route-" + std::to_string(std::random_device{}());
    start("minio", [&](config::Config& c) {
        c.minio = config::Minio{s3->endpoint, s3->accessKey, s3->secretKey, s3->bucket, false, basePath, "http://files.test"};
    });
    upload::S3Client s3client({s3->endpoint, s3->accessKey, s3->secretKey, false});
    // Each object in the listing has one <Key> tag, so counting tags counts objects. Moving on by
    // one after a match keeps the search from finding the same tag again.
    auto objectsInBucket = [&] {
        auto r = s3client.send("GET", "/" + s3->bucket, {{"prefix", basePath + "/"}}, {}, "", 5s);
        size_t n = 0;
        for (size_t at = 0; r.ok() && (at = r->body.find("<Key>", at)) != std::string::npos; ++at) ++n;
        return n;
    };

    auto firstAnswer = server->http.postMultipart("/oss/upload", {}, {{"file", "rose.jpg", "rose picture bytes"}}, mini);
    json first = firstAnswer.json();
    ASSERT_EQ(first["code"], 200) << first.dump();
    EXPECT_EQ(first["msg"], "操作成功");
    json file = first["data"]["file"];
    std::vector<std::string> keys;
    // The plain json type sorts its keys, so the body is parsed again as ordered_json to see the
    // fields in the order they were sent.
    const auto ordered = nlohmann::ordered_json::parse(firstAnswer.body);
    for (const auto& [k, v] : ordered["data"]["file"].items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "createdAt", "updatedAt", "createdAtStr", "name", "url", "tag",
                                              "key", "suffix", "md5"}));
    // An upload answers with this field empty, while the detail route below must fill it in.
    EXPECT_EQ(file["createdAtStr"], "");
    EXPECT_EQ(file["url"], "http://files.test/" + file["key"].get<std::string>());
    EXPECT_EQ(file["key"].get<std::string>().rfind(basePath + "/", 0), 0u);

    json second = uploadFile("other-name.png", "rose picture bytes");
    EXPECT_EQ(second["data"]["file"]["id"], file["id"]);
    // The first upload decides the name: the same bytes sent as other-name.png still answer with
    // rose.jpg.
    EXPECT_EQ(second["data"]["file"]["name"], "rose.jpg");
    EXPECT_EQ(objectsInBucket(), 1u);

    json detail = server->http.get("/oss/getFile?id=" + file["id"].get<std::string>(), mini).json();
    EXPECT_EQ(detail["data"]["key"], file["key"]);
    EXPECT_NE(detail["data"]["createdAtStr"], "");

    // "ose" comes from the middle of "rose.jpg", so the name filter has to match anywhere in the
    // name.
    json list = post("/oss/getFileList", {{"current", 1}, {"pageSize", 10}, {"name", "ose"}}, console);
    EXPECT_EQ(list["data"]["total"], 1);
    EXPECT_EQ(list["data"]["page"], 1);
    EXPECT_EQ(list["data"]["pageSize"], 10);
    EXPECT_EQ(list["data"]["list"][0]["id"], file["id"]);

    json deleted = post("/oss/delete", {{"ids", {file["id"]}}}, console);
    EXPECT_EQ(deleted["code"], 200);
    EXPECT_EQ(deleted["msg"], "删除文件成功!");
    EXPECT_EQ(objectsInBucket(), 0u);

    // After the delete nothing is left to share, so the same bytes get a new id, the new name and
    // a new object.
    json again = uploadFile("other-name.png", "rose picture bytes");
    EXPECT_NE(again["data"]["file"]["id"], file["id"]);
    EXPECT_EQ(again["data"]["file"]["name"], "other-name.png");
    EXPECT_EQ(objectsInBucket(), 1u);
}

TEST_F(OssRoutes, FailureAnswersAndTheirLogs) {
    test::FakeCos cos;
    start("tencent-cos", [&](config::Config& c) { cos.configure(c); });
    cos.accept("pics", "a.jpg");
    cos.accept("pics", "b.jpg");
    json a = uploadFile("a.jpg", "A")["data"]["file"];
    json b = uploadFile("b.jpg", "B")["data"]["file"];
    // The key is made during the upload, so the refusal can be set up only once b is stored.
    cos.refuseDelete("pics/" + b["key"].get<std::string>());

    struct Case {
        // The calls run in table order inside the loop. The first one changes the bucket, and the
        // checks after the loop depend on that.
        std::function<json()> call;
        std::string msg;
    };
    const Case cases[] = {
        {[&] { return post("/oss/delete", {{"ids", {a["id"], b["id"]}}}, console); }, "删除文件失败!"},
        {[&] { return post("/oss/delete", {{"ids", "not a list"}}, console); }, ""},
        {[&] { return server->http.postMultipart("/oss/upload", {{"file", "not a file"}}, {}, mini).json(); },
         "接收文件失败!"},
        {[&] { return server->http.get("/oss/getFile?id=nope", mini).json(); }, "record not found"},
    };
    for (const auto& c : cases) {
        json r = c.call();
        EXPECT_EQ(r["code"], 7) << r.dump();
        // An empty msg in the table means that the wording is left open, but some text must be
        // there.
        if (!c.msg.empty()) EXPECT_EQ(r["msg"], c.msg);
        else EXPECT_FALSE(r["msg"].get<std::string>().empty());
    }
    // a's object went before b's refusal; both records stay.
    EXPECT_EQ(cos.objects().count("pics/" + a["key"].get<std::string>()), 0u);
    EXPECT_EQ(post("/oss/getFileList", {{"current", 1}, {"pageSize", 10}}, console)["data"]["total"], 2);
}

TEST_F(OssRoutes, WithoutABackEndOnlyStoredContentAndEmptyDeletesSucceed) {
    test::FakeCos cos;
    start("tencent-cos", [&](config::Config& c) { cos.configure(c); });
    cos.accept("pics", "kept.jpg");
    // This upload needs the working bucket, so it comes before the switch to "local", for which no
    // back end is available.
    json kept = uploadFile("kept.jpg", "kept")["data"]["file"];
    scope->update([](config::Config& c) { c.system.ossType = "local"; });

    EXPECT_EQ(uploadFile("new.jpg", "new")["msg"], "上传文件失败!");
    // These bytes are already recorded, so the answer comes from the record and needs no back end;
    // the new content above does need one and fails.
    EXPECT_EQ(uploadFile("same.jpg", "kept")["data"]["file"]["id"], kept["id"]);
    EXPECT_EQ(post("/oss/delete", {{"ids", {kept["id"]}}}, console)["msg"], "删除文件失败!");
    // With no ids there is no object to remove, so this succeeds where the delete above fails.
    EXPECT_EQ(post("/oss/delete", {{"ids", json::array()}}, console)["msg"], "删除文件成功!");
}

TEST_F(OssRoutes, ListAndDeleteAreConsoleRoutes) {
    start("local");
    for (const std::string path : {"/oss/delete", "/oss/getFileList"}) {
        // Both routes get the same body, as the refusal is expected from the token and not from
        // what is asked.
        auto r = server->http.postJson(path, {{"ids", json::array()}}, mini);
        EXPECT_EQ(r.status, 403) << path;
        EXPECT_EQ(r.json()["msg"], "权限不足");
    }
    // The id is unknown, yet the status is 200: a missing record is reported in the body, which
    // shows that the mini token got past the gate.
    EXPECT_EQ(server->http.get("/oss/getFile?id=x", mini).status, 200);
}
