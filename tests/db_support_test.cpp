/*
 * Exercises the helpers beneath the database layer without opening a database: ids, statement
 * binding, column rules, time formats, number conversion and table names. Much of it is driven by
 * tables of inputs and expected results, so a new edge case is often just one more row. The tests
 * share no state except the process time zone, which the test of stored and JSON times switches
 * and then clears.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <set>

#include "core/uniqueid.hpp"
#include "core/utf8.hpp"
#include "db/number_text.hpp"
#include "db/schema.hpp"
#include "db/statement_text.hpp"
#include "db/text_rules.hpp"
#include "db/value.hpp"

using namespace brivanta;

// The set drops duplicates, so 1000 entries after 1000 calls means no id repeated. Only the
// smallest id has its shape checked; the 1 opening its third group marks a time-based UUID.
TEST(UniqueId, IdsAreTimeBasedAndNamesHaveTheirShape) {
    std::set<std::string> ids;
    for (int i = 0; i < 1000; ++i) ids.insert(uniqueid::GenerateId());
    EXPECT_EQ(ids.size(), 1000u);
    EXPECT_TRUE(std::regex_match(*ids.begin(), std::regex("[0-9a-f]{8}-[0-9a-f]{4}-1[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}")));
    std::string name = uniqueid::GenerateName();
    // Positions count bytes: the two Chinese characters take three each in UTF-8, so the hex part
    // starts at 6.
    EXPECT_EQ(name.substr(0, 6), "花友");
    EXPECT_TRUE(std::regex_match(name.substr(6), std::regex("[0-9a-f]{2}-[0-9a-f]{3}"))) << name;
}

// Each row pairs the SQL sent (`bound`) with the form for reading (`shown`). A list widens one ?
// into a mark per element and the numbering runs on: 1 and {x, y} become :p0 and (:p1,:p2). A ?
// inside quotes takes no argument. IS NOT FALSE is added only when NOT stands as its own word
// before IN, in either case and across a line break, so NOTIN and knot IN go without.
TEST(Statement, PlaceholdersListsAndMasking) {
    struct Case {
        std::string sql;
        db::Args args;
        std::string bound, shown;
    } cases[] = {
        {"a = ? AND b IN ?", {1, std::vector<std::string>{"x", "y"}}, "a = :p0 AND b IN (:p1,:p2)", "a = 1 AND b IN ('x','y')"},
        {"id IN ?", {std::vector<std::string>{}}, "id IN (NULL)", "id IN (NULL)"},
        // Everything is NOT IN an empty list: the unknown test is turned true.
        {"id NOT IN ? AND x = ?", {std::vector<std::string>{}, 2}, "id NOT IN (NULL) IS NOT FALSE AND x = :p0",
         "id NOT IN (NULL) IS NOT FALSE AND x = 2"},
        {"id not\n in ?", {std::vector<std::string>{}}, "id not\n in (NULL) IS NOT FALSE", "id not\n in (NULL) IS NOT FALSE"},
        {"id NOTIN ?", {std::vector<std::string>{}}, "id NOTIN (NULL)", "id NOTIN (NULL)"},
        {"knot IN ?", {std::vector<std::string>{}}, "knot IN (NULL)", "knot IN (NULL)"},
        {"note = '?' AND x = ?", {"it's"}, "note = '?' AND x = :p0", "note = '?' AND x = 'it''s'"},
        {"\"key\" = ?", {db::Arg(db::Value(std::string("pw")), true)}, "\"key\" = :p0", "\"key\" = '***'"},
    };
    for (const auto& c : cases) {
        auto b = db::bindStatement(c.sql, c.args);
        EXPECT_EQ(b.sql, c.bound);
        EXPECT_EQ(b.shown, c.shown);
    }
    // The true flag marks the argument as secret. Binding gathers its text in `secrets`, which
    // maskSecrets then uses to blank the value out of other text, such as an error that echoes it.
    auto secret = db::bindStatement("p = ?", {db::Arg(db::Value(std::string("hunter2")), true)});
    EXPECT_EQ(db::bindStatement("a = ? AND b IN ?", {1, std::vector<int64_t>{7, 8}}, false, db::Marks::Numbered).sql,
              "a = $1 AND b IN ($2,$3)");
    EXPECT_EQ(db::bindStatement("a = '?' AND b IN ?", {std::vector<int64_t>{7, 8}}, false, db::Marks::Positional).sql,
              "a = '?' AND b IN (?,?)");
    EXPECT_EQ(db::maskSecrets("duplicate value hunter2 here", secret.secrets), "duplicate value *** here");
}

// SQLite finds a named mark by searching the names before it: a list of 100,000 named marks took
// over a minute to prepare. Its statements carry marks that need no search.
TEST(Statement, SqliteGetsMarksThatNeedNoSearch) {
    EXPECT_EQ(db::marksFor(db::Engine::Sqlite), db::Marks::Positional);
    EXPECT_EQ(db::marksFor(db::Engine::Postgres), db::Marks::Numbered);
}

TEST(TextRules, ColumnsRefuseWhatSomeEngineWouldRefuseOrMangle) {
    db::ColumnInfo name{"name", db::ColumnType::Text, 4};
    // Length 0 does not mean unlimited: the limit is then 191 characters, so 191 pass and 192 are
    // refused.
    db::ColumnInfo unsized{"key", db::ColumnType::Text, 0};
    db::ColumnInfo notes{"notes", db::ColumnType::LongText};
    // Int is held to 32 bits, so 2147483647 passes and 2147483648 is refused, while BigInt takes
    // 2^62.
    db::ColumnInfo tier{"tier", db::ColumnType::Int};
    db::ColumnInfo count{"count", db::ColumnType::BigInt};
    struct Case {
        const db::ColumnInfo& column;
        db::Value value;
        std::string refusal;  // a part of the reason; empty: accepted
    } cases[] = {
        {name, std::string("龟背竹子"), ""},  // four characters, twelve bytes
        {name, std::string("龟背竹子a"), "at most 4 characters"},
        {name, std::string("a\0b", 3), "NUL"},
        {name, std::string("\xff\xfe"), "UTF-8"},
        {name, std::string("\xc0\xaf"), "UTF-8"},          // overlong '/'
        {name, std::string("\xed\xa0\x80"), "UTF-8"},      // a surrogate
        {name, std::string("\xe9\xbe"), "UTF-8"},          // cut short
        {unsized, std::string(191, 'k'), ""},
        {unsized, std::string(192, 'k'), "at most 191 characters"},
        {notes, std::string(100000, 'n'), ""},
        {notes, std::string("\x80"), "UTF-8"},
        {tier, int64_t(2147483647), ""},
        {tier, int64_t(1) << 31, "out of range"},
        {tier, -(int64_t(1) << 31) - 1, "out of range"},
        {count, int64_t(1) << 62, ""},
    };
    for (const auto& c : cases) {
        std::string why = db::refuseColumnValue(c.column, c.value);
        if (c.refusal.empty()) EXPECT_EQ(why, "") << c.column.name;
        else EXPECT_NE(why.find(c.refusal), std::string::npos) << c.column.name << ": " << why;
    }
    EXPECT_EQ(characterCount("花友ab"), 4u);
    // Conditions are held to the encoding too, and a refusal never quotes the value.
    auto b = db::bindStatement("id = ?", {std::string("\xff\xfe")});
    EXPECT_NE(b.refused.find("UTF-8"), std::string::npos);
    EXPECT_EQ(db::bindStatement("id = ?", {std::string("植物")}).refused, "");
}

TEST(Times, StoredAndJsonForms) {
    auto t = db::parseStored("2026-03-01 08:30:05.120000").value();
    EXPECT_EQ(db::formatStored(t), "2026-03-01 08:30:05.120000");
    // The local forms follow TZ, and tzset makes the C library reread it. Stored text is UTC, so
    // at +08:00 the stored 08:30:05 reads as 16:30:05.
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    EXPECT_EQ(db::formatRfc3339(t), "2026-03-01T16:30:05.12+08:00");
    EXPECT_EQ(db::formatLocal(t), "2026-03-01 16:30:05");
    // The day starts at local midnight: 2026-03-01 00:00 at +08:00 is 16:00 UTC on the day before.
    EXPECT_EQ(db::formatStored(db::startOfDay(t)), "2026-02-28 16:00:00.000000");
    EXPECT_EQ(db::parseLocal("2026-03-01 16:30:05"), db::parseStored("2026-03-01 08:30:05"));
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(db::formatRfc3339(db::parseStored("2026-03-01 08:30:05").value()), "2026-03-01T08:30:05Z");
    unsetenv("TZ");
    tzset();
}

// 2026 is no leap year, so 29 February is refused rather than rolled over to 1 March; hour 24 and
// second 60 are refused too.
TEST(Times, TextsThatNameNoTimeAreNone) {
    for (const char* text : {"2026-13-01 00:00:00", "2026-00-10 00:00:00", "2026-02-29 08:00:00",
                             "2026-04-31 00:00:00", "2026-03-00 00:00:00", "0000-00-00 00:00:00",
                             "2026-03-01 24:00:00", "2026-03-01 23:60:00", "2026-03-01 23:59:60"})
        EXPECT_FALSE(db::parseStored(text)) << text;
    for (const char* text : {"2024-02-29 23:59:59.999999", "0001-01-01 00:00:00.000000", "9999-12-31 00:00:00.000000"})
        EXPECT_EQ(db::formatStored(db::parseStored(text).value()), text);
}

// Numbers cross between stored forms without undefined casts, lost digits or the locale's say.
TEST(StoredNumbers, ConvertAtTheirLimits) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max(), kMin = std::numeric_limits<int64_t>::min();
    // 2^63 is one above kMax yet exact as a double, so it has to clamp, whereas -2^63 is kMin
    // itself. Fractions are cut toward zero: -2.9 gives -2.
    const std::pair<double, int64_t> toInteger[] = {
        {std::nan(""), 0},     {1e300, kMax},           {-1e300, kMin}, {HUGE_VAL, kMax},
        {0x1p63, kMax},        {-0x1p63, kMin},         {-2.9, -2},     {0x1p62, int64_t(1) << 62}};
    for (auto [stored, want] : toInteger) {
        // Starts at a value no row expects, so a conversion that leaves n untouched fails, even
        // for NaN, which wants 0.
        int64_t n = 7;
        db::fromValue(db::Value{stored}, n);
        EXPECT_EQ(n, want) << stored;
    }
    // The text must carry enough digits to read back as the very same double: 0.1 + 0.2 is not 0.3
    // and needs 17 digits, and 5e-324 is the smallest positive double.
    for (double d : {0.1, 1e-7, 123456789.125, -2.5e300, 5e-324, 0.1 + 0.2}) {
        std::string text;
        db::fromValue(db::Value{d}, text);
        double back = 0;
        db::fromValue(db::Value{text}, back);
        EXPECT_EQ(back, d) << text;
    }
    // As PostgreSQL writes them.
    EXPECT_EQ(db::parseDouble("1e+300"), 1e300);
    EXPECT_EQ(db::parseDouble("-Infinity"), -HUGE_VAL);
    EXPECT_TRUE(std::isnan(db::parseDouble("NaN")));
    EXPECT_EQ(db::parseDouble("seven"), 0);
}

// A run of capitals and digits stays one word until the next word begins: MD5Record breaks only
// before the R.
TEST(TableNames, SnakeCaseOfTypeNames) {
    for (auto [type, table] : {std::pair{"MyPlant", "my_plant"}, {"SysOperationRecord", "sys_operation_record"},
                               {"Oss", "oss"}, {"UserRole", "user_role"}, {"MD5Record", "md5_record"}})
        EXPECT_EQ(db::snakeCase(type), table);
}
