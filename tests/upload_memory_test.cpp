// An upload's bytes are held once, by the HTTP layer: the file part, the Context's copies and
// the in-memory part all view that one buffer.
#include <gtest/gtest.h>

#include "clients/storage/upload.hpp"
#include "http/context.hpp"

using namespace brivanta;

namespace {
bool inside(std::string_view part, std::string_view whole) {
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}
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

    auto part = upload::MemoryFilePart::viewing(file->fileName, file->content);
    ASSERT_TRUE(part.inMemory());
    EXPECT_EQ(part.inMemory()->data(), file->content.data());
}
