#pragma once
// Tests run once per engine on a fresh database holding every table of the server:
//   class MyTest : public test::EngineTest {};
//   INSTANTIATE_TEST_SUITE_P(Engines, MyTest, testing::Values("sqlite", "pgsql", "mysql"));
// An engine that the test script does not provide skips the test.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/test_databases.hpp"

namespace brivanta::test {

class EngineTest : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        database = std::make_unique<TestDatabase>(GetParam());
        if (!database->available()) GTEST_SKIP() << GetParam() << " is not provided by the test script";
        auto st = database->createServerTables();
        ASSERT_TRUE(st.ok()) << st.error().message;
    }

    db::Database& ex() { return database->db(); }

    std::unique_ptr<TestDatabase> database;
};

}  // namespace brivanta::test
