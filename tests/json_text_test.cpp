// Answers written straight as text must match, byte for byte, what the JSON library dumps for
// the same value.
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "db/record.hpp"
#include "files/oss.hpp"
#include "plant/my_plant.hpp"
#include "plant/plant_answers.hpp"

namespace brivanta {
namespace {

// Takes the direct path: appendJson writes into out through JsonText and no library value is
// built.
template <class T> std::string asText(const T& value) {
    std::string out;
    JsonText text(out);
    appendJson(text, value);
    return out;
}

// Takes the reference path through toJson. An indent of -1 dumps without whitespace and false
// leaves non-ASCII text as UTF-8. The replace handler writes U+FFFD for broken bytes, where the
// default strict handler would throw on the malformed texts below.
template <class T> std::string asTree(const T& value) {
    return toJson(value).dump(-1, ' ', false, Json::error_handler_t::replace);
}

TEST(JsonText, TextsAreEscapedAsTheLibraryDoes) {
    // The text with a NUL is given its length, 15, because a bare literal would end at the NUL
    // after four characters.
    const std::vector<std::string> texts = {
        "",
        "plain",
        "君子兰 🌱",
        "quote \" backslash \\ slash /",
        "\b\f\n\r\t",
        std::string("nul \0 and \x01 \x1f \x7f", 15),
        "<tag> & 'single'",
        "\xff\xfe bad start",            // not UTF-8 at all
        "cut \xe5\x90",                  // a sequence cut short
        "\xc0\xaf overlong slash",       // overlong form
        "\xed\xa0\x80 surrogate",        // UTF-16 surrogate
        "\xf4\x90\x80\x80 past U+10FFFF",
        "\xf0\x9f\x8c",                  // four-byte sequence cut short at the end
    };
    for (const auto& t : texts) EXPECT_EQ(asText(t), asTree(t)) << t;
}

TEST(JsonText, NumbersAndLiteralsAsTheLibraryDoes) {
    // Written as -max - 1 because 9223372036854775808 does not fit a signed 64-bit literal.
    EXPECT_EQ(asText(int64_t(-9223372036854775807 - 1)), asTree(int64_t(-9223372036854775807 - 1)));
    EXPECT_EQ(asText(uint64_t(18446744073709551615u)), asTree(uint64_t(18446744073709551615u)));
    EXPECT_EQ(asText(0.1), asTree(0.1));
    EXPECT_EQ(asText(true), "true");
    EXPECT_EQ(asText(std::optional<int>{}), "null");
    EXPECT_EQ(asText(std::vector<int>{}), "[]");
    // Here b stays ahead of a: object keys keep the order of insertion and are not sorted.
    EXPECT_EQ(asText(Json{{"b", 1}, {"a", nullptr}}), R"({"b":1,"a":null})");
}

TEST(JsonText, RecordsWithRelationsAndTimesMatchTheirTree) {
    plant::MyPlant plant;
    plant.Id = "p1";
    plant.Name = "绿萝\n\"大\"";
    // The fraction is .123400 s, which ends in zeros; the completion time further down is .000001
    // s, which begins with them.
    plant.CreatedAt = db::Time{std::chrono::microseconds{1734220800123400}};
    plant.CreatedAtStr = db::formatLocal(plant.CreatedAt);
    EXPECT_EQ(asText(plant), asTree(plant));  // relations not loaded: null

    files::Oss picture;
    picture.Id = "o1";
    picture.Url = "http://x/\xff";
    plant.ImgList = std::vector<files::Oss>{picture, files::Oss{}};
    plant::CareTask done;
    done.CompletedAt = db::Time{std::chrono::microseconds{1734220800000001}};
    plant::TodayTaskList today{std::vector<plant::PlantTaskVO>{{plant, true, {plant::CareTask{}, done}}}};
    EXPECT_EQ(asText(today), asTree(today));
    // A default list answers null, unlike the bare empty vector above, which is [].
    EXPECT_EQ(asText(plant::TodayTaskList{}), R"({"list":null})");
}

}  // namespace
}  // namespace brivanta
