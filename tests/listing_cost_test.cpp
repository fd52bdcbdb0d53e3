// What keeps listings cheap as tables grow, on every engine: indexes that an existing table
// lacks are built after start without blocking its writers, and the broad listings' totals are
// counted once for a few seconds instead of on every page.
#include <gtest/gtest.h>

#include "db/migrate.hpp"
#include "db/query.hpp"
#include "support/engine_test.hpp"

using namespace brivanta;

namespace {

// One table declared twice: as a server that predates the index made it, and as it is now.
struct Sprout : BaseModel {
    std::string Bed;
    int64_t Height = 0;
    static const db::Schema<Sprout>& schema() {
        static const auto s = db::Schema<Sprout>("Sprout")
                                  .fixedTable("scale_sprout")
                                  .base()
                                  .col("bed", &Sprout::Bed, "bed")
                                  .col("height", &Sprout::Height, "height");
        return s;
    }
};

struct IndexedSprout : BaseModel {
    std::string Bed;
    int64_t Height = 0;
    static const db::Schema<IndexedSprout>& schema() {
        static const auto s = db::Schema<IndexedSprout>("IndexedSprout")
                                  .fixedTable("scale_sprout")
                                  .base()
                                  .col("bed", &IndexedSprout::Bed, "bed")
                                  .col("height", &IndexedSprout::Height, "height")
                                  .indexOn({"bed", "height"});
        return s;
    }
};

class ListingCost : public test::EngineTest {
protected:
    bool hasIndex(const std::string& name) {
        std::string sql;
        switch (ex().engine()) {
            case db::Engine::Sqlite: sql = "SELECT name FROM sqlite_master WHERE type = 'index' AND name = ?"; break;
            case db::Engine::Postgres: sql = "SELECT indexname FROM pg_indexes WHERE indexname = ?"; break;
            case db::Engine::Mysql:
                sql = "SELECT index_name FROM information_schema.statistics WHERE table_schema = DATABASE() AND "
                      "index_name = ?";
                break;
        }
        auto r = ex().query(sql, {name});
        return r && !r->rows.empty();
    }
};

TEST_P(ListingCost, AnIndexThatAnExistingTableLacksIsBuiltAfterStartWithoutBlocking) {
    ASSERT_TRUE(db::migrate(ex(), {Sprout::schema().table()}, "InnoDB").ok());
    Sprout row;
    row.Bed = "east";
    ASSERT_TRUE(db::create(ex(), row).ok());

    std::vector<db::IndexBuild> deferred;
    ASSERT_TRUE(db::migrate(ex(), {IndexedSprout::schema().table()}, "InnoDB", &deferred).ok());
    const std::string name = "idx_scale_sprout_bed_height";
    if (GetParam() == "sqlite") {  // no online build there: built at once
        EXPECT_TRUE(deferred.empty());
        EXPECT_TRUE(hasIndex(name));
        return;
    }
    ASSERT_EQ(deferred.size(), 1u);
    EXPECT_EQ(deferred[0].name, name);
    EXPECT_FALSE(hasIndex(name));
    auto built = db::buildIndex(ex(), deferred[0]);
    ASSERT_TRUE(built.ok()) << built.error().message;
    EXPECT_TRUE(hasIndex(name));

    // Built once: the next start finds it and lists nothing.
    deferred.clear();
    ASSERT_TRUE(db::migrate(ex(), {IndexedSprout::schema().table()}, "InnoDB", &deferred).ok());
    EXPECT_TRUE(deferred.empty());
}

TEST_P(ListingCost, ABroadTotalIsCountedOnceUntilThisProcessWritesTheTable) {
    ASSERT_TRUE(db::migrate(ex(), {Sprout::schema().table()}, "InnoDB").ok());
    auto plant = [&](std::string bed) {
        Sprout row;
        row.Bed = std::move(bed);
        ASSERT_TRUE(db::create(ex(), row).ok());
    };
    auto total = [&](const std::string& bed) { return db::Query<Sprout>(ex()).where("bed = ?", bed).recentCount().value_or(-1); };
    plant("east");
    plant("east");
    EXPECT_EQ(total("east"), 2);
    EXPECT_EQ(total("west"), 0);

    // A row written past the data layer (as another server writes) shows once the total is
    // counted again ...
    ASSERT_TRUE(ex().exec("INSERT INTO scale_sprout (id, bed, height) VALUES ('outside', 'east', 0)", {}).ok());
    EXPECT_EQ(total("east"), 2);
    // ... which this process's own writes cause at once: a caller sees what it changed.
    plant("east");
    EXPECT_EQ(total("east"), 4);
    ASSERT_TRUE(db::Query<Sprout>(ex()).where("id = ?", "outside").remove().ok());
    EXPECT_EQ(total("east"), 3);
    // Arithmetic on counters moves no row in or out of a listing and keeps the total.
    ASSERT_TRUE(ex().exec("INSERT INTO scale_sprout (id, bed, height) VALUES ('outside-2', 'east', 0)", {}).ok());
    ASSERT_TRUE(db::Query<Sprout>(ex()).where("bed = ?", "east").updates({{"height", db::Expr{"height + 1", {}}}}).ok());
    EXPECT_EQ(total("east"), 3);
    ASSERT_TRUE(db::Query<Sprout>(ex()).where("id = ?", "outside-2").updates({{"bed", "west"}}).ok());
    EXPECT_EQ(total("east"), 3);
    EXPECT_EQ(total("west"), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, ListingCost, testing::Values("sqlite", "pgsql", "mysql"));

}  // namespace
