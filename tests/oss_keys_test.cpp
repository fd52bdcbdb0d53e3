// Object keys keep nothing of the client's file name but a safe extension.
#include <gtest/gtest.h>

#include "clients/storage/upload.hpp"
#include "core/utils.hpp"

using namespace brivanta;

// Checks by table that an object's leaf name is the hash of the base name followed by the
// extension, if that is kept.
TEST(ObjectLeaf, OnlyASafeExtensionSurvives) {
    struct Case {
        // The expected ext includes its dot. Ten letters are kept and eleven are dropped, and a
        // dot before a slash starts no extension, so "dir.d/name" is hashed whole.
        std::string name, base, ext;
    };
    const Case cases[] = {
        {"rose.jpg", "rose", ".jpg"},
        {"a.b.JPG", "a.b", ".JPG"},
        {"a.jpg?x=1#y%2F\"z", "a", ""},
        {"<svg>", "<svg>", ""},
        {"x.<svg>", "x", ""},
        {"photo", "photo", ""},
        {"photo.", "photo", ""},
        {"long.ABCDEFGHIJ", "long", ".ABCDEFGHIJ"},
        {"long.ABCDEFGHIJK", "long", ""},
        {"dir.d/name", "dir.d/name", ""},
        {"绿萝.图片", "绿萝", ""},
        {"a.p g", "a", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(upload::objectLeaf(c.name), core::MD5V(c.base) + c.ext) << c.name;
}
