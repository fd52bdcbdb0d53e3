// Text compares the same way on every engine: identifiers exactly (case and trailing spaces
// count), substring filters with the case of A-Z ignored and every other character exact; a
// MySQL database made with a case-insensitive collation is converted in place at start.
#include <gtest/gtest.h>

#include "db/query.hpp"
#include "identity/mini_user.hpp"
#include "identity/user.hpp"
#include "support/engine_test.hpp"

using namespace brivanta;

namespace {

// Runs once per engine. The helpers add users and look them up by account, by part of the name and
// by MiniOpenId; each test sets up the table itself before it calls the shared identifier check.
class ExactText : public test::EngineTest {
protected:
    void addUser(const std::string& account, const std::string& openId, const std::string& name) {
        identity::User u;
        u.Account = account;
        u.MiniOpenId = openId;
        u.Name = name;
        // A failed ASSERT_TRUE leaves only this helper; the calling test goes on.
        ASSERT_TRUE(db::create(ex(), u).ok());
    }
    int64_t withAccount(const std::string& account) {
        return db::Query<identity::User>(ex()).where("account = ?", account).count().value();
    }
    std::vector<std::string> namesContaining(const std::string& text) {
        std::vector<std::string> names;
        // Sorted by name, so that a result of several rows would compare in a fixed order.
        auto users = db::Query<identity::User>(ex()).whereContains("name", text).order("name").find();
        for (const auto& u : users.value()) names.push_back(u.Name);
        return names;
    }
    // Expects exactly one user with account admin and MiniOpenId oWx-Ab to be in the table
    // already. A near miss has to count 0 or come back as not found.
    void checkIdentifiersCompareExactly() {
        EXPECT_EQ(withAccount("admin"), 1);
        for (const std::string other : {"ADMIN", "Admin", "admin ", " admin"}) EXPECT_EQ(withAccount(other), 0) << other;
        EXPECT_EQ(identity::FindMiniUser(ex(), "oWx-Ab").value().Account, "admin");
        for (const std::string other : {"owx-ab", "OWX-AB", "oWx-Ab "})
            EXPECT_TRUE(identity::FindMiniUser(ex(), other).error().notFound()) << other;
    }
};

TEST_P(ExactText, IdentifiersCompareExactlyAndFiltersIgnoreOnlyTheCaseOfAsciiLetters) {
    addUser("admin", "oWx-Ab", "Rose 玫瑰");
    // The empty account and MiniOpenId keep this row and the next out of the identifier checks;
    // only their names matter.
    addUser("", "", "ÄPFEL");
    addUser("", "", "ＡＢＣ");  // full-width letters
    checkIdentifiersCompareExactly();

    EXPECT_EQ(namesContaining("rose"), std::vector<std::string>{"Rose 玫瑰"});
    EXPECT_EQ(namesContaining("E 玫"), std::vector<std::string>{"Rose 玫瑰"});
    EXPECT_EQ(namesContaining("PFEL"), std::vector<std::string>{"ÄPFEL"});
    // Ä and ä lie outside A-Z, so their case counts, while PFEL above matches because it leaves
    // the Ä out.
    EXPECT_TRUE(namesContaining("äpfel").empty());
    EXPECT_EQ(namesContaining("ＡＢ"), std::vector<std::string>{"ＡＢＣ"});
    EXPECT_TRUE(namesContaining("ａｂ").empty());
}

TEST_P(ExactText, AMysqlDatabaseMadeWithoutCaseIsConvertedInPlace) {
    if (GetParam() != "mysql") GTEST_SKIP() << "only MySQL's tables had a case-insensitive collation";
    const std::string table = identity::User::schema().tableName();
    ASSERT_TRUE(ex().exec("ALTER TABLE " + table + " CONVERT TO CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci", {}).ok());
    addUser("admin", "oWx-Ab", "Rose");
    // Shows that the ALTER took hold; without this, the last check could pass on a table that
    // compared exactly all along.
    EXPECT_EQ(withAccount("ADMIN"), 1);  // the fault being mended
    // Runs over the existing table, whose row must survive: the check that follows looks for the
    // same admin user.
    ASSERT_TRUE(database->createServerTables().ok());
    checkIdentifiersCompareExactly();
}

INSTANTIATE_TEST_SUITE_P(Engines, ExactText, testing::Values("sqlite", "pgsql", "mysql"),
                         [](const auto& info) { return info.param; });

}  // namespace
