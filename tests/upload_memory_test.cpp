// An upload's bytes are held once, by the HTTP layer: the file part, the Context's copies, the
// digest and the object store's put all read that one buffer.
#include <gtest/gtest.h>

#include "files/upload_claim.hpp"
#include "clients/storage/upload.hpp"
#include "db/migrate.hpp"
#include "files/oss_service.hpp"
#include "http/context.hpp"
#include "support/test_databases.hpp"

using namespace brivanta;

namespace {
bool inside(std::string_view part, std::string_view whole) {
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

// Keeps where the content it was handed lives.
class RecordingStore : public upload::Oss {
public:
    Status DeleteFile(const std::string&) override { return {}; }
    Result<upload::Uploaded> UploadFile(const std::string& fileName, std::string_view content) override {
        seen = content;
        return upload::Uploaded{"https://files.test/" + fileName, fileName};
    }
    std::string_view seen;
};
}  // namespace

TEST(UploadMemory, TheFilePartViewsTheLentRequestBody) {
    auto held = std::make_shared<const std::string>(
        "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"leaf.png\"\r\n\r\n" + std::string(4096, 'x') +
        "\r\n--B--\r\n");
    http::Context c;
    c.headers = {{"Content-Type", "multipart/form-data; boundary=B"}};
    c.body.lend(held);
    EXPECT_EQ(c.body.data(), held->data());

    http::Context copy = c;  // handlers run on a copy moved to the worker pool
    EXPECT_EQ(copy.body.data(), held->data());
    auto file = copy.formFile("file");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->content, std::string(4096, 'x'));
    EXPECT_TRUE(inside(file->content, *held));

    test::TestDatabase database("sqlite");
    ASSERT_TRUE(db::migrate(database.db(), {files::Oss::schema().table(), files::UploadClaimRecord::schema().table()}, "InnoDB").ok());
    auto store = std::make_shared<RecordingStore>();
    files::OssService files(database.db(), [store] { return Result<std::shared_ptr<upload::Oss>>(store); });
    auto stored = files.Upload(file->fileName, file->content);
    ASSERT_TRUE(stored.ok()) << stored.error().message;
    EXPECT_EQ(store->seen.data(), file->content.data());
    EXPECT_EQ(store->seen.size(), file->content.size());
}
