/*
 * Checks PathExist against real entries in a private temporary directory, and MD5V against fixed
 * digests. PathExist has three outcomes here: true for a directory, false for nothing there, and
 * an error when a regular file has the name or stands in the middle of the path.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "core/utils.hpp"

namespace fs = std::filesystem;
using brivanta::core::MD5V;
using brivanta::core::PathExist;

namespace {

class UtilsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "brivanta-utils-XXXXXX").string();
        // mkdtemp puts the final name into tmpl's own buffer, so root_ can be taken from it only
        // afterwards.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

TEST_F(UtilsTest, PathExistTellsDirectoriesFilesAndNothing) {
    std::ofstream(root_ / "file") << "x";
    auto dir = PathExist(root_.string());
    ASSERT_TRUE(dir.ok());
    EXPECT_TRUE(dir.value());

    auto missing = PathExist((root_ / "missing").string());
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(missing.value());

    auto file = PathExist((root_ / "file").string());
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.error().message, "存在同名文件");

    // A file in the middle of the path is a file-system error, not "nothing there".
    auto under = PathExist((root_ / "file" / "x").string());
    ASSERT_FALSE(under.ok());
    EXPECT_NE(under.error().message, "存在同名文件");
}

TEST_F(UtilsTest, PathExistFollowsSymlinksToDirectories) {
    fs::create_directory(root_ / "real");
    fs::create_directory_symlink(root_ / "real", root_ / "link");
    // The link itself is not a directory; the answer is true because its target is one.
    auto r = PathExist((root_ / "link").string());
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.value());
}

TEST(UtilsMd5, KnownDigests) {
    struct Case { std::string_view in; const char* want; };
    // The explicit length 3 keeps the bytes from the embedded NUL on; a view made from the bare
    // literal would end after "a".
    for (auto c : {Case{"", "d41d8cd98f00b204e9800998ecf8427e"},
                   Case{"abc", "900150983cd24fb0d6963f7d28e17f72"},
                   Case{"The quick brown fox jumps over the lazy dog",
                        "9e107d9d372bb6826bd81d3542a419d6"},
                   Case{std::string_view("a\0b", 3), "70350f6027bce3713f6b76473084309b"},
                   Case{"日志", "456d29ef8bafd5202547e50d3e64d4ea"}}) {
        EXPECT_EQ(MD5V(c.in), c.want);
    }
}

}  // namespace
