#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "db/schema.hpp"
#include "db/statement_text.hpp"
#include "db/value.hpp"
#include "utils/uniqueid/uniqueid.hpp"

using namespace brivanta;

TEST(UniqueId, IdsAreTimeBasedAndNamesHaveTheirShape) {
    std::set<std::string> ids;
    for (int i = 0; i < 1000; ++i) ids.insert(uniqueid::GenerateId());
    EXPECT_EQ(ids.size(), 1000u);
    EXPECT_TRUE(std::regex_match(*ids.begin(), std::regex("[0-9a-f]{8}-[0-9a-f]{4}-1[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}")));
    std::string name = uniqueid::GenerateName();
    EXPECT_EQ(name.substr(0, 6), "花友");
    EXPECT_TRUE(std::regex_match(name.substr(6), std::regex("[0-9a-f]{2}-[0-9a-f]{3}"))) << name;
}

TEST(Statement, PlaceholdersListsAndMasking) {
    struct Case {
        std::string sql;
        db::Args args;
        std::string bound, shown;
    } cases[] = {
        {"a = ? AND b IN ?", {1, std::vector<std::string>{"x", "y"}}, "a = :p0 AND b IN (:p1,:p2)", "a = 1 AND b IN ('x','y')"},
        {"id IN ?", {std::vector<std::string>{}}, "id IN (NULL)", "id IN (NULL)"},
        {"note = '?' AND x = ?", {"it's"}, "note = '?' AND x = :p0", "note = '?' AND x = 'it''s'"},
        {"\"key\" = ?", {db::Arg(db::Value(std::string("pw")), true)}, "\"key\" = :p0", "\"key\" = '***'"},
    };
    for (const auto& c : cases) {
        auto b = db::bindStatement(c.sql, c.args);
        EXPECT_EQ(b.sql, c.bound);
        EXPECT_EQ(b.shown, c.shown);
    }
    auto secret = db::bindStatement("p = ?", {db::Arg(db::Value(std::string("hunter2")), true)});
    EXPECT_EQ(db::maskSecrets("duplicate value hunter2 here", secret.secrets), "duplicate value *** here");
}

TEST(Times, StoredAndJsonForms) {
    auto t = db::parseStored("2026-03-01 08:30:05.120000").value();
    EXPECT_EQ(db::formatStored(t), "2026-03-01 08:30:05.120000");
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    EXPECT_EQ(db::formatRfc3339(t), "2026-03-01T16:30:05.12+08:00");
    EXPECT_EQ(db::formatLocal(t), "2026-03-01 16:30:05");
    EXPECT_EQ(db::formatStored(db::startOfDay(t)), "2026-02-28 16:00:00.000000");
    EXPECT_EQ(db::parseLocal("2026-03-01 16:30:05"), db::parseStored("2026-03-01 08:30:05"));
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(db::formatRfc3339(db::parseStored("2026-03-01 08:30:05").value()), "2026-03-01T08:30:05Z");
    unsetenv("TZ");
    tzset();
}

TEST(TableNames, SnakeCaseOfTypeNames) {
    for (auto [type, table] : {std::pair{"MyPlant", "my_plant"}, {"SysOperationRecord", "sys_operation_record"},
                               {"Oss", "oss"}, {"UserRole", "user_role"}, {"MD5Record", "md5_record"}})
        EXPECT_EQ(db::snakeCase(type), table);
}
