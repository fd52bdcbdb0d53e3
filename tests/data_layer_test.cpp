// The data layer on every engine: the same records, queries and migrations on SQLite,
// PostgreSQL and MariaDB.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <stdexcept>
#include <future>
#include <thread>

#include "core/current_config.hpp"
#include "db/links.hpp"
#include "db/lock.hpp"
#include "db/migrate.hpp"
#include "db/query.hpp"
#include "db/relations.hpp"
#include "identity/user.hpp"
#include "support/test_databases.hpp"

using namespace brivanta;
using db::Args;
using db::Set;

namespace {

// The far end of the relations below: it has no relation of its own, and is reached as an icon or
// through a join table.
struct Picture : BaseModel {
    std::string Url;
    static const db::Schema<Picture>& schema() {
        static const auto s = db::Schema<Picture>("Picture").base().col("url", &Picture::Url, "url");
        return s;
    }
};

struct Gadget;

// Middle of the relation tree: it belongs to a gadget through gadget_id, points to one icon
// through icon_id, and shares pictures through the join table part_picture.
struct Part : BaseModel {
    std::string GadgetId, Label;
    int64_t Position = 0;
    // Filled only by a preload; the stored link is IconId.
    std::optional<Picture> Icon;
    std::string IconId;
    // Without a value the relation was not loaded; an empty vector means it was loaded and has no
    // rows.
    std::optional<std::vector<Picture>> Pictures;
    static const db::Schema<Part>& schema() {
        // Built on first use and kept for the life of the process, so the returned reference stays
        // valid; C++ makes this initialisation safe when several threads arrive first together.
        static const auto s = db::Schema<Part>("Part")
                                  .base()
                                  .col("gadget_id", &Part::GadgetId, "gadgetId").size(50).index()
                                  .col("label", &Part::Label, "label")
                                  .col("position", &Part::Position, "position")
                                  .col("icon_id", &Part::IconId, "iconId")
                                  .belongsTo("Icon", &Part::Icon, &Part::IconId, "icon")
                                  .manyToMany("Pictures", &Part::Pictures, "part_picture", "part_id", "picture_id", "pictures");
        return s;
    }
};

// Every kind of column, with the names that are reserved words.
struct Gadget : BaseModel {
    std::string Name, Desc, Key, Notes, Password;
    // Zero is left to the column default 1 on insert, and the column is unique. Two gadgets in one
    // test therefore need different tiers, and at most one may leave it at 0.
    int Tier = 0;
    int64_t Count = 0;
    bool Enabled = false;
    double Ratio = 0;
    db::Time DueDate{};
    // No value is stored as NULL and shown as null in JSON, unlike DueDate, which has a value at
    // all times.
    std::optional<db::Time> DoneAt;
    std::optional<std::vector<Part>> Parts;
    std::optional<std::vector<Picture>> Pictures;

    static const db::Schema<Gadget>& schema() {
        // The password column has an empty JSON name, which keeps it out of recordJson, and
        // secret() has its value masked in the SQL log. The key column has no size, and the
        // column-limit test shows that 191 characters then fit. The tests rely on these
        // declarations, so changing a size, default or index here changes what they expect.
        static const auto s = db::Schema<Gadget>("Gadget")
                                  .base()
                                  .col("name", &Gadget::Name, "name").size(50).notNull().comment("名称")
                                  .col("desc", &Gadget::Desc, "desc").size(200)
                                  .col("key", &Gadget::Key, "key")
                                  .col("notes", &Gadget::Notes, "notes").longText()
                                  .col("password", &Gadget::Password, "").secret()
                                  .col("tier", &Gadget::Tier, "tier").def("1").unique("idx_gadget_tier_key")
                                  .col("count", &Gadget::Count, "count")
                                  .col("enabled", &Gadget::Enabled, "enabled")
                                  .col("ratio", &Gadget::Ratio, "ratio")
                                  .col("due_date", &Gadget::DueDate, "dueDate").index()
                                  .col("done_at", &Gadget::DoneAt, "doneAt")
                                  .hasMany("Parts", &Gadget::Parts, "gadget_id", "parts")
                                  .manyToMany("Pictures", &Gadget::Pictures, "gadget_picture", "gadget_id", "picture_id", "pictures");
        return s;
    }
};

// Counts statements on their way to the database.
class CountingExecutor : public db::Executor {
public:
    // Borrows the executor; it must outlive this wrapper.
    explicit CountingExecutor(db::Executor& inner) : inner_(inner) {}
    // Passed through, so code that asks for the engine gets the real one and not the wrapper's.
    db::Engine engine() const override { return inner_.engine(); }
    // Counts before forwarding, so a statement that fails is counted too. The source location is
    // handed on unchanged, and the inner executor still sees the original caller.
    Result<int64_t> exec(const std::string& sql, const Args& a, const std::source_location& w) override {
        ++statements;
        return inner_.exec(sql, a, w);
    }
    Result<db::QueryResult> query(const std::string& sql, const Args& a, const std::source_location& w) override {
        ++statements;
        return inner_.query(sql, a, w);
    }
    // A plain int: use one wrapper from one thread only.
    int statements = 0;

private:
    db::Executor& inner_;
};

// The tables to migrate. The join tables are not listed, though tests insert into part_picture and
// gadget_picture: migrate is relied on to derive them from the many-to-many declarations.
std::vector<db::TableInfo> tables() {
    return {Picture::schema().table(), Part::schema().table(), Gadget::schema().table()};
}

// Runs each test once per engine; GetParam() is the engine's name. The database object belongs to
// the fixture, which googletest builds anew for each test.
class DataLayer : public testing::TestWithParam<std::string> {
protected:
    // Opens the engine's test database and creates the tables. A skip or a fatal failure here
    // keeps the test body from running, so bodies can take a migrated database for granted.
    void SetUp() override {
        database = std::make_unique<test::TestDatabase>(GetParam());
        if (!database->available()) GTEST_SKIP() << GetParam() << " is not provided by the test script";
        auto st = db::migrate(database->db(), tables(), "InnoDB");
        ASSERT_TRUE(st.ok()) << st.error().message;
    }
    // Shares its name with the namespace. Inside the tests db() calls this method, while db::
    // still means the namespace, because a name before :: is looked up among namespaces and types
    // only.
    db::Database& db() { return database->db(); }

    // Stores a gadget and returns it with the id the insert generated, which callers use to find
    // the row. The default tier 0 becomes 1 in the database, so a second gadget needs an explicit
    // tier.
    Gadget makeGadget(std::string name, int tier = 0, int64_t count = 0) {
        Gadget g;
        // Replaced by create(); a lookup under this id would find nothing.
        g.Id = "caller-chosen";
        g.Name = std::move(name);
        // Reads g.Name and not name, which has just been moved from.
        g.Key = "k-" + g.Name;
        g.Tier = tier;
        g.Count = count;
        auto st = db::create(db(), g);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function
        // returns a gadget.
        EXPECT_TRUE(st.ok()) << st.error().message;
        return g;
    }

    std::unique_ptr<test::TestDatabase> database;
};

}  // namespace

// Gives the columns values that would betray a lossy path: quotes and a question mark that must
// not count as a placeholder, a number beyond 32 bits, a text beyond the default size, and a time
// with microseconds.
TEST_P(DataLayer, InsertReplacesTheIdAndLoadsEveryColumnKindBack) {
    Gadget g;
    g.Id = "mine";
    g.Name = "fern";
    g.Desc = "it's \"quoted\" ? and 中文";
    g.Key = "k1";
    g.Notes = std::string(5000, 'x');
    g.Password = "hunter2";
    g.Count = 1LL << 40;
    g.Enabled = true;
    // A power of two, so it is exact in binary and no engine has to round it.
    g.Ratio = 0.25;
    g.DueDate = db::parseStored("2026-03-01 08:30:00.123456").value();
    ASSERT_TRUE(db::create(db(), g).ok());
    EXPECT_NE(g.Id, "mine");
    // The text form of a UUID: 32 hex digits and 4 hyphens. Index 14 is the version digit, after 8
    // + 1 + 4 + 1 characters.
    EXPECT_EQ(g.Id.size(), 36u);
    EXPECT_EQ(g.Id[14], '1');  // a time-based UUID
    EXPECT_EQ(db::recordJson(g)["createdAtStr"], "");  // only inserted, never loaded

    auto loaded = db::Query<Gadget>(db()).where("id = ?", g.Id).first();
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    EXPECT_EQ(loaded->Desc, g.Desc);
    EXPECT_EQ(loaded->Notes, g.Notes);
    EXPECT_EQ(loaded->Count, 1LL << 40);
    EXPECT_TRUE(loaded->Enabled);
    EXPECT_DOUBLE_EQ(loaded->Ratio, 0.25);
    EXPECT_EQ(loaded->Tier, 1);  // zero value left to the column default
    EXPECT_EQ(loaded->DueDate, g.DueDate);
    EXPECT_EQ(loaded->CreatedAt, g.CreatedAt);  // microseconds survive
    EXPECT_FALSE(loaded->DoneAt.has_value());
    EXPECT_EQ(loaded->CreatedAtStr, db::formatLocal(g.CreatedAt));

    // The checks by position hold because the JSON object keeps the order of the columns; sorted
    // keys would put count before id.
    auto json = db::recordJson(*loaded);
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys[0], "id");
    EXPECT_EQ(keys[3], "createdAtStr");
    // Left out for its empty JSON name. Relations and empty optionals are present as null instead,
    // so a client can tell them from a missing field.
    EXPECT_FALSE(json.contains("password"));
    EXPECT_FALSE(json.contains("deletedAt"));
    EXPECT_TRUE(json["parts"].is_null());  // not loaded
    EXPECT_TRUE(json["doneAt"].is_null());
    EXPECT_NE(json["dueDate"].get<std::string>().find(".123456"), std::string::npos);
}

// createWithId uses the id in the record, where create() would replace it. Such an id must be
// non-empty and not taken, and a refused insert leaves no row.
TEST_P(DataLayer, InsertUnderTheRecordsOwnIdKeepsItAndATakenIdFails) {
    Gadget g;
    g.Id = "fixed-id";
    g.Name = "seed";
    ASSERT_TRUE(db::createWithId(db(), g).ok());
    EXPECT_EQ(g.Id, "fixed-id");
    auto loaded = db::Query<Gadget>(db()).where("id = ?", "fixed-id").first();
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    EXPECT_EQ(loaded->Name, "seed");
    EXPECT_EQ(loaded->CreatedAt, g.CreatedAt);
    EXPECT_EQ(loaded->Tier, 1);  // zero value left to the column default, as on create

    // A deleted row still holds its id.
    ASSERT_TRUE(db::Query<Gadget>(db()).where("id = ?", "fixed-id").remove().ok());
    Gadget again;
    again.Id = "fixed-id";
    again.Name = "again";
    again.Tier = 2;  // clear of the unique tier, so that only the id collides
    auto taken = db::createWithId(db(), again);
    ASSERT_FALSE(taken.ok());
    // Internal marks a database error whose text is meant for the log and not for the client.
    EXPECT_TRUE(taken.error().internal());
    // unscoped() counts the soft-deleted row too: it is the only one, so the colliding insert
    // added nothing.
    EXPECT_EQ(db::Query<Gadget>(db()).unscoped().count().value(), 1);

    Gadget unnamed;
    unnamed.Name = "no id";
    EXPECT_FALSE(db::createWithId(db(), unnamed).ok());
    EXPECT_EQ(db::Query<Gadget>(db()).unscoped().count().value(), 1);
}

// Works on five rows g0 to g4 with counts 0, 10, 20, 30 and 40. The tiers run from 1 to 5 because
// the column is unique.
TEST_P(DataLayer, ConditionsListsOrderingPagingAndCount) {
    for (int i = 0; i < 5; ++i) makeGadget("g" + std::to_string(i), i + 1, i * 10);
    // A vector bound to a single ? stands for the whole list. Sorted by count descending, g3 (30)
    // comes before g1 (10).
    auto in = db::Query<Gadget>(db()).where("name IN ?", std::vector<std::string>{"g1", "g3"}).order("count desc").find();
    ASSERT_TRUE(in.ok()) << in.error().message;
    ASSERT_EQ(in->size(), 2u);
    EXPECT_EQ((*in)[0].Name, "g3");

    // An empty list must match no row. Written out as IN () it would be a syntax error on some
    // engines, so it needs its own treatment.
    auto none = db::Query<Gadget>(db()).where("name IN ?", std::vector<std::string>{}).find();
    ASSERT_TRUE(none.ok()) << none.error().message;
    EXPECT_TRUE(none->empty());
    // Everything is NOT IN an empty list, rows with NULL in the column included.
    ASSERT_TRUE(db().exec("UPDATE brivanta_gadget SET \"desc\" = NULL WHERE name = 'g0'", {}).ok());
    // Three spellings of the same condition: plain, in lower case with extra blanks after a quoted
    // name, and behind an AND. The empty list has to be recognised in each of them, and g0 with
    // its NULL must still count.
    for (const char* condition : {"name NOT IN ?", "\"desc\" not   in ?", "count >= 0 AND name NOT IN ?"}) {
        auto notIn = db::Query<Gadget>(db()).where(condition, std::vector<std::string>{}).count();
        ASSERT_TRUE(notIn.ok()) << notIn.error().message;
        EXPECT_EQ(*notIn, 5) << condition;
    }
    auto notInSome = db::Query<Gadget>(db()).where("name NOT IN ?", std::vector<std::string>{"g1", "g3"}).count();
    ASSERT_TRUE(notInSome.ok());
    EXPECT_EQ(*notInSome, 3);

    // Five rows are paged: page 3 of size 2 skips 4 and leaves 1; size 0 gives none; size -1 gives
    // all of them whatever the page; page 0 is read as the first page.
    struct Case {
        int64_t current, pageSize;
        size_t rows;
    } pages[] = {{1, 2, 2}, {3, 2, 1}, {2, 0, 0}, {2, -1, 5}, {0, 3, 3}};
    for (const auto& p : pages) {
        auto rows = db::Query<Gadget>(db()).order("count").page({p.current, p.pageSize, ""}).find();
        ASSERT_TRUE(rows.ok()) << rows.error().message;
        EXPECT_EQ(rows->size(), p.rows) << p.current << "/" << p.pageSize;
    }
    auto count = db::Query<Gadget>(db()).where("count >= ?", 20).count();
    ASSERT_TRUE(count.ok());
    EXPECT_EQ(*count, 3);

    // first() reports an empty result as an error, whereas find() above returned an empty list.
    auto missing = db::Query<Gadget>(db()).where("name = ?", "nope").first();
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message, "record not found");
}

// Three ways to write: updates() with a column list, updateRecord() with a partly filled record,
// and updateColumns() for single columns. They differ in how they treat zero values and
// updated_at.
TEST_P(DataLayer, UpdatesFromColumnsRecordsAndExpressions) {
    Gadget g = makeGadget("rose", 2, 5);
    // Read back from the database, so that the time comparison below is between two stored values.
    auto before = db::Query<Gadget>(db()).where("id = ?", g.Id).first().value();

    // A column list writes zero values too, and moves updated_at.
    auto n = db::Query<Gadget>(db()).where("id = ?", g.Id).updates({{"name", std::string("")}, {"count", 0}});
    ASSERT_TRUE(n.ok()) << n.error().message;
    EXPECT_EQ(*n, 1);
    auto after = db::Query<Gadget>(db()).where("id = ?", g.Id).first().value();
    EXPECT_EQ(after.Name, "");
    EXPECT_EQ(after.Count, 0);
    EXPECT_GT(after.UpdatedAt, before.UpdatedAt);

    // A record writes only its non-zero fields.
    Gadget partial;
    // The id selects the row. Name, Key and Tier stay at their zero values here and so must not
    // overwrite what is stored.
    partial.Id = g.Id;
    partial.Desc = "new";
    ASSERT_TRUE(db::updateRecord(db(), partial).ok());
    after = db::Query<Gadget>(db()).where("id = ?", g.Id).first().value();
    EXPECT_EQ(after.Desc, "new");
    EXPECT_EQ(after.Key, "k-rose");
    EXPECT_EQ(after.Tier, 2);

    // Arithmetic in the database; single columns leave updated_at alone.
    auto stamp = after.UpdatedAt;
    // The expression runs in the database with 7 bound to its placeholder: the count was set to 0
    // above, so 7 results.
    ASSERT_TRUE(db::Query<Gadget>(db()).where("id = ?", g.Id).updateColumns({{"count", db::Expr{"count + ?", {int64_t(7)}}}}).ok());
    after = db::Query<Gadget>(db()).where("id = ?", g.Id).first().value();
    EXPECT_EQ(after.Count, 7);
    EXPECT_EQ(after.UpdatedAt, stamp);

    // An update that matches no row succeeds with 0; callers that need the row to exist must check
    // the number.
    auto nothing = db::Query<Gadget>(db()).where("id = ?", "unknown").updates({{"name", std::string("x")}});
    ASSERT_TRUE(nothing.ok());
    EXPECT_EQ(*nothing, 0);
}

// remove() only sets deleted_at and ordinary queries then leave the row out; after unscoped() the
// same call deletes the row for good.
TEST_P(DataLayer, SoftDeleteHidesRowsThatStayAndUnscopedDeletes) {
    Gadget a = makeGadget("a", 1), b = makeGadget("b", 2);
    ASSERT_TRUE(db::Query<Gadget>(db()).where("id = ?", a.Id).remove().ok());
    EXPECT_EQ(db::Query<Gadget>(db()).count().value(), 1);
    auto kept = db::Query<Gadget>(db()).unscoped().where("id = ?", a.Id).first();
    ASSERT_TRUE(kept.ok());
    EXPECT_TRUE(kept->DeletedAt.has_value());

    ASSERT_TRUE(db::Query<Gadget>(db()).unscoped().where("id = ?", b.Id).remove().ok());
    // The remaining row is a, still there but marked as deleted; b is gone.
    EXPECT_EQ(db::Query<Gadget>(db()).unscoped().count().value(), 1);
}

// Loading related records must cost one statement per relation and not one per row: with three
// gadgets and three parts, a query for each row would go well past five.
TEST_P(DataLayer, RelationsLoadWithOneQueryPerRelation) {
    Gadget g1 = makeGadget("one", 1), g2 = makeGadget("two", 2), empty = makeGadget("empty", 3);
    Picture icon, p1, p2;
    icon.Url = "icon";
    p1.Url = "p1";
    p2.Url = "p2";
    for (auto* p : {&icon, &p1, &p2}) ASSERT_TRUE(db::create(db(), *p).ok());
    // Parts 0 and 1 go to the first gadget at positions 10 and 9, part 2 to the second at position
    // 8. They share one icon and are each linked to p2.
    for (int i = 0; i < 3; ++i) {
        Part part;
        part.GadgetId = i < 2 ? g1.Id : g2.Id;
        part.Label = "part" + std::to_string(i);
        part.Position = 10 - i;
        part.IconId = icon.Id;
        ASSERT_TRUE(db::create(db(), part).ok());
        ASSERT_TRUE(db().exec("INSERT INTO brivanta_part_picture (part_id, picture_id) VALUES (?, ?)", {part.Id, p2.Id}).ok());
    }
    for (const auto& [gadget, picture] : {std::pair{g1.Id, p1.Id}, std::pair{g1.Id, p2.Id}, std::pair{g2.Id, p2.Id}})
        ASSERT_TRUE(db().exec("INSERT INTO brivanta_gadget_picture (gadget_id, picture_id) VALUES (?, ?)", {gadget, picture}).ok());

    // Wraps the database only now, so the inserts above are not counted.
    CountingExecutor counting(db());
    // A dotted path loads a relation of the related records, and the second argument orders the
    // rows within a relation.
    auto rows = db::Query<Gadget>(counting)
                    .order("tier")
                    .preload("Parts", "position asc")
                    .preload("Parts.Icon")
                    .preload("Parts.Pictures")
                    .preload("Pictures", "url desc")
                    .find();
    ASSERT_TRUE(rows.ok()) << rows.error().message;
    EXPECT_EQ(counting.statements, 5);  // gadgets, parts, icons, part pictures, gadget pictures
    ASSERT_EQ(rows->size(), 3u);
    const Gadget& one = (*rows)[0];
    ASSERT_EQ(one.Parts->size(), 2u);
    EXPECT_EQ((*one.Parts)[0].Label, "part1");  // position 9 before 10
    EXPECT_EQ((*one.Parts)[0].Icon->Url, "icon");
    EXPECT_EQ((*one.Parts)[0].Pictures->size(), 1u);
    // Sorted by url descending, so p2 comes before p1.
    ASSERT_EQ(one.Pictures->size(), 2u);
    EXPECT_EQ((*one.Pictures)[0].Url, "p2");
    EXPECT_EQ((*rows)[1].Pictures->size(), 1u);

    // The third gadget has no parts or pictures. After a preload that reads as an empty list,
    // where a relation that was not asked for reads as null.
    auto json = db::recordJson((*rows)[2]);
    EXPECT_EQ(json["parts"], Json::array());  // loaded and empty
    EXPECT_EQ(json["pictures"], Json::array());
    EXPECT_FALSE((*rows)[1].Parts->front().CreatedAtStr.empty());  // related records are loaded records
}

// Links manages the rows of the join table alone: it writes and removes pairs of ids and leaves
// the records on both sides untouched.
TEST_P(DataLayer, LinksOfADeclaredManyToManyAreAddedListedAndRemovedByName) {
    Gadget g1 = makeGadget("one", 1), g2 = makeGadget("two", 2);
    Picture p1, p2;
    p1.Url = "p1";
    p2.Url = "p2";
    for (auto* p : {&p1, &p2}) ASSERT_TRUE(db::create(db(), *p).ok());

    CountingExecutor counting(db());
    // The relation is named as in the schema, which supplies the join table and its two columns.
    // Statements go through the counter.
    db::Links<Gadget> pictures(counting, "Pictures");
    ASSERT_TRUE(pictures.add(g1.Id, {p1.Id, p2.Id}).ok());
    EXPECT_EQ(counting.statements, 1);  // one multi-row insert
    ASSERT_TRUE(pictures.add(g2.Id, {p2.Id}).ok());
    ASSERT_TRUE(pictures.add(g2.Id, {}).ok());
    EXPECT_EQ(counting.statements, 2);  // nothing to link, no statement

    // Returns the ids on the far side, one per link and without removing duplicates: p2 is linked
    // to both gadgets and appears twice.
    auto linked = pictures.others({g1.Id, g2.Id});
    ASSERT_TRUE(linked.ok()) << linked.error().message;
    // Sorted first, because the query promises no order.
    std::sort(linked->begin(), linked->end());
    EXPECT_EQ(*linked, (std::vector<std::string>{p1.Id, p2.Id, p2.Id}));
    auto loaded = db::Query<Gadget>(db()).where("id = ?", g1.Id).preload("Pictures").take();
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    EXPECT_EQ(loaded->Pictures->size(), 2u);  // the relation reads what the links wrote

    // The value is the number of links removed: the first gadget had two, and the second one's
    // link to p2 stays.
    EXPECT_EQ(pictures.remove({g1.Id}).value(), 2);
    EXPECT_TRUE(pictures.others({g1.Id}).value().empty());
    EXPECT_EQ(pictures.others({g2.Id}).value(), std::vector<std::string>{p2.Id});
    EXPECT_EQ(db::Query<Picture>(db()).count().value(), 2);  // the linked records stay

    // Only a declared many-to-many relation has links.
    db::Links<Gadget> parts(db(), "Parts");
    // Parts is a has-many relation without a join table, so both calls fail with an error; an
    // unknown relation name below does the same.
    EXPECT_FALSE(parts.add(g1.Id, {p1.Id}).ok());
    EXPECT_FALSE(parts.others({g1.Id}).ok());
    EXPECT_FALSE(db::Links<Gadget>(db(), "NoSuchRelation").remove({g1.Id}).ok());
}

// The body's return value decides: an error rolls the whole transaction back, an empty Status
// commits it.
TEST_P(DataLayer, TransactionsCommitOrRollBackAsOneUnit) {
    Gadget g = makeGadget("tx", 1, 1);
    auto failed = db().transaction([&](db::Executor& tx) -> Status {
        // Must go through tx and not db(); a statement sent to db() would not belong to this
        // transaction.
        if (auto r = db::Query<Gadget>(tx).where("id = ?", g.Id).updateColumns({{"count", 99}}); !r) return r.error();
        Gadget other;
        other.Name = "inside";
        if (auto st = db::create(tx, other); !st) return st;
        return makeError("changed my mind");
    });
    EXPECT_FALSE(failed.ok());
    // The 99 written inside is gone and the count is 1 again.
    EXPECT_EQ(db::Query<Gadget>(db()).where("id = ?", g.Id).first()->Count, 1);
    EXPECT_EQ(db::Query<Gadget>(db()).count().value(), 1);

    auto ok = db().transaction([&](db::Executor& tx) -> Status {
        // Locks the row until the transaction ends, so the count read here is still current when
        // it is written back.
        auto locked = db::Query<Gadget>(tx).where("id = ?", g.Id).forUpdate().first();
        if (!locked) return locked.error();
        auto r = db::Query<Gadget>(tx).where("id = ?", g.Id).updateColumns({{"count", locked->Count + 1}});
        if (!r) return r.error();
        return {};
    });
    ASSERT_TRUE(ok.ok()) << ok.error().message;
    EXPECT_EQ(db::Query<Gadget>(db()).where("id = ?", g.Id).first()->Count, 2);

    // Outside a transaction a failing statement comes back as an error value as well; nothing is
    // thrown.
    auto bad = db().exec("INSERT INTO no_such_table VALUES (1)", {});
    EXPECT_FALSE(bad.ok());
}

// Eight threads each add one 25 times, so the count must end at 200; any lost update leaves it
// lower.
TEST_P(DataLayer, ParallelWritersLoseNoUpdate) {
    Gadget g = makeGadget("counter", 1, 0);
    constexpr int kThreads = 8, kEach = 25;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                auto st = db().transaction([&](db::Executor& tx) -> Status {
                    // Without this lock two threads could both read 5 and both write 6.
                    auto row = db::Query<Gadget>(tx).where("id = ?", g.Id).forUpdate().first();
                    if (!row) return row.error();
                    // The new value is computed here and not by the database, so correctness rests
                    // on the read and the write being one protected step.
                    auto r = db::Query<Gadget>(tx).where("id = ?", g.Id).updateColumns({{"count", row->Count + 1}});
                    if (!r) return r.error();
                    return {};
                });
                // ASSERT would only leave the lambda, so failures are recorded and counted and the
                // thread carries on.
                if (!st) {
                    ++failures;
                    ADD_FAILURE() << st.error().message;
                }
            }
        });
    // The threads use locals of this function by reference, so they are joined before anything is
    // judged.
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(db::Query<Gadget>(db()).where("id = ?", g.Id).first()->Count, kThreads * kEach);
}

TEST_P(DataLayer, MigrationIsRepeatableAndAddsWhatIsMissing) {
    Gadget g = makeGadget("keep", 4);
    // Counts the columns of brivanta_gadget in the engine's own catalogue. The two servers are
    // asked for the current schema or database only, so a table of the same name elsewhere is not
    // counted.
    auto schemaRows = [&] {
        std::string sql = GetParam() == "sqlite"
                              ? "SELECT name FROM pragma_table_info('brivanta_gadget') ORDER BY name"
                              : GetParam() == "pgsql"
                                    ? "SELECT column_name FROM information_schema.columns WHERE table_name = 'brivanta_gadget' AND table_schema = current_schema() ORDER BY column_name"
                                    : "SELECT column_name FROM information_schema.columns WHERE table_name = 'brivanta_gadget' AND table_schema = DATABASE() ORDER BY column_name";
        return db().query(sql, {}).value().rows.size();
    };
    size_t columnsBefore = schemaRows();
    // A second run over an up-to-date schema must succeed and leave the columns alone.
    ASSERT_TRUE(db::migrate(db(), tables(), "InnoDB").ok());
    EXPECT_EQ(schemaRows(), columnsBefore);

    // A copy: the schema object is static and shared with the other tests, so the extra column
    // must not be added to it.
    db::TableInfo wider = Gadget::schema().table();
    db::ColumnInfo extra{"extra_note", db::ColumnType::Text, 20};
    // Naming an index on the new column has the migration cover a new index together with a new
    // column.
    extra.index = "idx_gadget_extra";
    wider.columns.push_back(extra);
    auto st = db::migrate(db(), {wider}, "InnoDB");
    ASSERT_TRUE(st.ok()) << st.error().message;
    EXPECT_EQ(schemaRows(), columnsBefore + 1);
    // The row written before the change is still there with its value, so the table was extended
    // and not rebuilt empty.
    EXPECT_EQ(db::Query<Gadget>(db()).where("id = ?", g.Id).first()->Tier, 4);
    ASSERT_TRUE(db().exec("UPDATE brivanta_gadget SET extra_note = ? WHERE id = ?", {"hi", g.Id}).ok());
}

// Secrets must stay out of the log and out of error texts on each path: whole-record inserts,
// column-list updates, and drivers that quote a bound value in their error message.
TEST_P(DataLayer, SqlLogShowsRowsAndMasksSecrets) {
    // A second database that logs its statements. It needs no availability check, as SetUp has
    // already skipped an engine that is missing.
    test::TestDatabase logged(GetParam(), "info");
    auto withUsers = tables();
    withUsers.push_back(identity::User::schema().table());
    ASSERT_TRUE(db::migrate(logged.db(), withUsers, "InnoDB").ok());
    // Started after the migration, so the text examined below holds only the statements of this
    // test.
    testing::internal::CaptureStdout();
    Gadget g;
    g.Name = "logged";
    g.Password = "s3cret-value";
    ASSERT_TRUE(db::create(logged.db(), g).ok());
    (void)db::Query<Gadget>(logged.db()).find();
    // Column-list writes of secrets: the sign-in's session-key write, as the user service runs it.
    ASSERT_TRUE(db::Query<Gadget>(logged.db()).where("id = ?", g.Id).updateColumns({{"password", std::string("s3cret-value")}}).ok());
    // The real user record, to show that its session_key column is declared secret and not only
    // the test's own password.
    identity::User user;
    ASSERT_TRUE(db::create(logged.db(), user).ok());
    ASSERT_TRUE(db::Query<identity::User>(logged.db()).where("id = ?", user.Id).updateColumns({{"session_key", std::string("s3cret-value")}}).ok());
    // Statements whose driver error quotes the bound secret back.
    const std::string failing = GetParam() == "sqlite" ? "ATTACH DATABASE ? AS probe"  // "unable to open database: <file>"
                                : GetParam() == "pgsql" ? "SELECT CAST(? AS INTEGER)"  // invalid input syntax: "<value>"
                                                        : "SELECT * FROM ?";           // syntax error near '<value>'
    // Raw SQL has no column that could declare the value secret, so the argument itself carries
    // the mark: the true after the value.
    auto failed = logged.db().exec(failing, {db::Arg(db::Value(std::string("/no/such/dir/s3cret-value")), true)});
    // Capturing ends before the checks, so that their own failure messages reach the console.
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(failed.error().internal());
    EXPECT_EQ(failed.error().message.find("s3cret-value"), std::string::npos) << failed.error().message;
    EXPECT_NE(failed.error().message.find("***"), std::string::npos) << failed.error().message;  // it was there
    EXPECT_NE(out.find("[rows:1]"), std::string::npos);
    EXPECT_NE(out.find("INSERT INTO brivanta_gadget"), std::string::npos);
    // The column is named and the value masked, so the log still tells which secret was written.
    EXPECT_NE(out.find("UPDATE brivanta_gadget SET \"password\" = '***'"), std::string::npos) << out;
    EXPECT_NE(out.find("UPDATE brivanta_user SET \"session_key\" = '***'"), std::string::npos) << out;
    EXPECT_EQ(out.find("s3cret-value"), std::string::npos) << out;

    testing::internal::CaptureStdout();
    (void)db::Query<Gadget>(db()).find();  // the fixture's database is silent
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// A pooled session may be dead by the time it is next used. The pool has to replace it without the
// caller seeing an error.
TEST_P(DataLayer, KilledSessionsAreReopened) {
    if (GetParam() == "sqlite") GTEST_SKIP() << "no server to lose";
    makeGadget("alive");
    // A session outside the pool does the killing; both queries exclude the session they run on,
    // so it survives.
    auto other = database->openAnother();
    ASSERT_TRUE(other.ok());
    // Kill every other session on this database, as a server restart would: the pool's idle one
    // among them.
    int killed = 0;
    if (GetParam() == "pgsql") {
        // Terminates the sessions as a side effect of the SELECT and returns one boolean per
        // session, true if the signal was sent.
        auto r = (*other)->query("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() AND pid <> pg_backend_pid()", {});
        ASSERT_TRUE(r.ok()) << r.error().message;
        for (const auto& row : r->rows) {
            bool done = false;
            db::fromValue(row[0], done);
            killed += done;
        }
    } else {
        // Lists the sessions first and then kills them one by one; each successful KILL adds one.
        auto ids = (*other)->query("SELECT id FROM information_schema.processlist WHERE db = DATABASE() AND id <> CONNECTION_ID()", {});
        ASSERT_TRUE(ids.ok());
        for (const auto& row : ids->rows) killed += (*other)->exec("KILL " + db::detail::idText(row[0]), {}).ok();
    }
    // With no session killed, the queries below would prove nothing.
    ASSERT_GE(killed, 1);
    // The first query meets the dead session; the following ones show that the pool stays usable
    // afterwards.
    for (int i = 0; i < 3; ++i) {
        auto n = db::Query<Gadget>(db()).count();
        ASSERT_TRUE(n.ok()) << n.error().message;
        EXPECT_EQ(*n, 1);
    }
}

// Engines differ on oversized or malformed values: some refuse, some cut short, some store them as
// they are. Here a value must either be stored whole or be refused with the old one kept, on all
// three.
TEST_P(DataLayer, WritesAreHeldToTheirColumnsTheSameOnEveryEngine) {
    Gadget g = makeGadget("rose");
    // The character takes three bytes in UTF-8, which separates a limit in characters from one in
    // bytes.
    const std::string fifty = [] {
        std::string s;
        for (int i = 0; i < 50; ++i) s += "龟";
        return s;
    }();
    // Covers both sides of a limit: 50 and 51 characters for name, 191 and 192 for key. Beyond
    // those it refuses a zero byte (the explicit length 3 keeps it in the string), bytes that are
    // not UTF-8, and 2 to the power of 40 for the int column tier.
    struct Case {
        std::string column;
        db::Value value;
        bool stored;
    } cases[] = {
        {"name", fifty, true},  // fifty characters, 150 bytes
        {"name", fifty + "a", false},
        {"name", std::string(10000, 'x'), false},
        {"key", std::string(191, 'k'), true},  // declared without a size
        {"key", std::string(192, 'k'), false},
        {"notes", std::string(10000, 'n'), true},
        {"name", std::string("a\0b", 3), false},
        {"name", std::string("\xff\xfe"), false},
        {"tier", int64_t(1) << 40, false},
    };
    // The cases share one row, so the value before each write is whatever the last accepted case
    // left there.
    for (const auto& c : cases) {
        // The name is quoted because key is a reserved word on some engines.
        auto before = db().query("SELECT " + db::detail::quote(c.column) + " FROM brivanta_gadget WHERE id = ?", {g.Id});
        auto written = db::Query<Gadget>(db()).where("id = ?", g.Id).updateColumns({{c.column, c.value}});
        EXPECT_EQ(written.ok(), c.stored) << c.column;
        auto after = db().query("SELECT " + db::detail::quote(c.column) + " FROM brivanta_gadget WHERE id = ?", {g.Id});
        ASSERT_TRUE(before.ok() && after.ok());
        // Values are compared as text, so it does not matter in which type a driver hands a column
        // back.
        std::string text;
        db::fromValue(after->rows.at(0).at(0), text);
        if (c.stored) {
            std::string want;
            db::fromValue(c.value, want);
            EXPECT_EQ(text, want) << c.column;
        } else {
            EXPECT_TRUE(written.error().internal());
            std::string was;
            db::fromValue(before->rows.at(0).at(0), was);
            EXPECT_EQ(text, was) << c.column;
        }
    }
    // Inserts and conditions are held to the same rules.
    Gadget tooLong;
    // 51 characters, one over the limit of name.
    tooLong.Name = fifty + "b";
    EXPECT_FALSE(db::create(db(), tooLong).ok());
    // A condition is refused with an error too; an empty result would wrongly say that no such row
    // exists.
    auto lookup = db::Query<Gadget>(db()).where("name = ?", std::string("\xff\xfe")).find();
    ASSERT_FALSE(lookup.ok());
    EXPECT_TRUE(lookup.error().internal());
    EXPECT_EQ(db::Query<Gadget>(db()).count().value(), 1);
}

// An internal error shows the client only the fallback text passed to clientText, while "record
// not found" is shown as it is. Callers can thus hand any error to clientText without leaking
// driver details.
TEST_P(DataLayer, DriverTextsAreForTheLogAndRecordNotFoundForTheCaller) {
    auto broken = db().query("SELECT nothing FROM no_such_table", {});
    ASSERT_FALSE(broken.ok());
    EXPECT_TRUE(broken.error().internal());
    EXPECT_FALSE(broken.error().notFound());  // a failed lookup is not an empty one
    EXPECT_EQ(broken.error().clientText("获取失败"), "获取失败");
    auto missing = db::Query<Gadget>(db()).where("name = ?", "nope").first();
    ASSERT_FALSE(missing.ok());
    EXPECT_FALSE(missing.error().internal());
    EXPECT_TRUE(missing.error().notFound());
    EXPECT_EQ(missing.error().clientText("获取失败"), "record not found");
    // In a transaction as well.
    auto st = db().transaction([](db::Executor& tx) -> Status {
        auto r = tx.exec("UPDATE no_such_table SET x = 1", {});
        if (!r) return r.error();
        return {};
    });
    // The error keeps its internal mark on the way out through transaction().
    ASSERT_FALSE(st.ok());
    EXPECT_TRUE(st.error().internal());
}

// One thread holds the lock while a second call tries for it. Two promises order the steps, so the
// test needs no sleeps.
TEST_P(DataLayer, ANamedLockNotObtainedInTimeIsForTheLogOnly) {
    if (GetParam() != "mysql") GTEST_SKIP() << "only MySQL's named lock gives up waiting";
    std::promise<void> held, release;
    std::thread holder([&] {
        (void)db::lockedTransaction(db(), "gadget-name:x", [&](db::Executor&) -> Status {
            // Signalled from inside the body, so the lock is certainly held when the main thread
            // goes on.
            held.set_value();
            release.get_future().wait();
            return {};
        });
    });
    held.get_future().wait();
    // Gives up after one second. The holder waits for release, so the lock cannot come free before
    // that.
    auto st = db::lockedTransaction(db(), "gadget-name:x", [](db::Executor&) -> Status { return {}; },
                                    std::chrono::seconds(1));
    // Releases and joins before the first ASSERT: leaving the function with a joinable thread
    // would terminate the process.
    release.set_value();
    holder.join();
    ASSERT_FALSE(st.ok());
    EXPECT_TRUE(st.error().internal()) << st.error().message;
    EXPECT_EQ(st.error().clientText("保存失败"), "保存失败");
}

TEST_P(DataLayer, PagesAreBoundedByTheMaximumPageSize) {
    for (int i = 0; i < 5; ++i) makeGadget("g" + std::to_string(i), i + 1, i);
    // The configuration is shared by the whole process, so the current one is kept to be put back
    // at the end.
    auto previous = core::config();
    // A fresh configuration in which only the page limit is set; the old object is not modified,
    // as others may hold it.
    auto limited = std::make_shared<config::Config>();
    limited->system.maxPageSize = 3;
    core::setConfig(limited);
    // With a maximum of 3, sizes -1 and 10 both give 3 rows. Page 2 of size 3 skips 3 of the five
    // and leaves 2. Size 0 still means no rows and not the maximum.
    struct Case {
        int64_t current, pageSize;
        size_t rows;
    } pages[] = {{1, -1, 3}, {1, 10, 3}, {2, 2, 2}, {2, 3, 2}, {1, 0, 0}};
    for (const auto& p : pages) {
        auto rows = db::Query<Gadget>(db()).order("count").page({p.current, p.pageSize, ""}).find();
        ASSERT_TRUE(rows.ok()) << rows.error().message;
        EXPECT_EQ(rows->size(), p.rows) << p.current << "/" << p.pageSize;
    }
    core::setConfig(previous);
}

// Tests written below this line are included too, because googletest combines tests and parameters
// when it starts. The function names each run after its engine.
INSTANTIATE_TEST_SUITE_P(Engines, DataLayer, testing::Values("sqlite", "pgsql", "mysql"),
                         [](const auto& info) { return info.param; });

// Statements are prepared once per connection and kept: many texts (IN lists of every length,
// past the number kept and past the length kept), values that change between runs and a failed
// transaction in between must not change any answer.
TEST_P(DataLayer, KeptStatementsAnswerLikeFreshOnes) {
    std::vector<std::string> ids;
    for (int i = 0; i < 5; ++i) ids.push_back(makeGadget("g" + std::to_string(i), i + 1, i * 10).Id);
    // Each length gives a different statement text, so 300 of them push earlier ones out of the
    // connection's store.
    for (size_t n = 1; n <= 300; ++n) {
        std::vector<std::string> list(n, "none");
        // Only the last entry is a real id: for n = 7 it is ids[2], as 7 % 5 is 2. One row must
        // match each time, and a stale binding would give another count.
        list[n - 1] = ids[n % ids.size()];
        auto count = db::Query<Gadget>(db()).where("id IN ? AND count >= ?", list, int64_t(0)).count();
        ASSERT_TRUE(count.ok()) << count.error().message;
        ASSERT_EQ(*count, 1) << n;
    }
    std::vector<std::string> longList(600, std::string(40, 'x'));  // a text of ~26 KB
    longList.push_back(ids[0]);
    auto longCount = db::Query<Gadget>(db()).where("id IN ?", longList).count();
    ASSERT_TRUE(longCount.ok()) << longCount.error().message;
    EXPECT_EQ(*longCount, 1);
    auto failed = db().transaction([&](db::Executor& tx) -> Status {
        // Uses a statement successfully inside the transaction before the next one fails, so the
        // rollback happens with statements already kept.
        if (auto r = db::Query<Gadget>(tx).where("count >= ?", int64_t(20)).count(); !r || *r != 3) return makeError("count");
        auto r = tx.exec("UPDATE no_such_table SET x = ?", {int64_t(1)});
        return r ? Status{} : r.error();
    });
    EXPECT_FALSE(failed.ok());
    // The same text runs with changing values: the counts 0, 10, 20, 30 and 40 give 5, 3, 1 and 0
    // matches. An answer left over from an earlier run would show.
    for (auto [floor, matching] : {std::pair<int64_t, int64_t>{0, 5}, {20, 3}, {40, 1}, {50, 0}}) {
        auto r = db::Query<Gadget>(db()).where("count >= ?", floor).count();
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(*r, matching) << floor;
    }
}

// Transactions that run at once (on SQLite, grouped into one database transaction) each keep
// their own outcome: a refused, throwing or failing one (a taken unique value) leaves nothing
// behind and does not take the others with it; its caller gets its own error or exception.
TEST_P(DataLayer, ParallelTransactionsKeepTheirOwnOutcome) {
    Gadget counter = makeGadget("counter", 1, 0);
    constexpr int kThreads = 8, kEach = 30;
    // Every transaction lands in one of these four, and the threads update them together, hence
    // atomic.
    std::atomic<int> committed{0}, refused{0}, thrown{0}, failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // Numbers the transactions 0 to 239 without overlap; the outcome of each follows
                // from its number alone.
                const int n = t * kEach + i;
                try {
                    auto st = db().transaction([&](db::Executor& tx) -> Status {
                        auto row = db::Query<Gadget>(tx).where("id = ?", counter.Id).forUpdate().first();
                        if (!row) return row.error();
                        // Written before the outcome is known, so a transaction that fails later
                        // has a change to undo.
                        auto r = db::Query<Gadget>(tx).where("id = ?", counter.Id).updateColumns({{"count", row->Count + 1}});
                        if (!r) return r.error();
                        Gadget mark;
                        mark.Name = "mark-" + std::to_string(n);
                        // Multiples of 7 take the counter's tier 1 and violate the unique index;
                        // the others get 11 or more. The insert comes before the two checks below,
                        // so 21 counts as failed and not as refused.
                        mark.Tier = n % 7 == 0 ? counter.Tier : n + 10;  // tiers are unique
                        if (auto st = db::create(tx, mark); !st) return st;
                        if (n % 3 == 0) return makeError("refused " + std::to_string(n));
                        // Reached only by numbers that are not multiples of 3: 15 is refused
                        // above, 5 throws.
                        if (n % 5 == 0) throw std::runtime_error("thrown " + std::to_string(n));
                        return {};
                    });
                    if (st) ++committed;
                    else if (st.error().message == "refused " + std::to_string(n)) ++refused;
                    else if (n % 7 == 0) ++failed;
                    else ADD_FAILURE() << n << ": " << st.error().message;
                } catch (const std::runtime_error& e) {
                    // The exception has to arrive in the thread whose body threw it, with that
                    // body's own number in the text.
                    EXPECT_EQ(std::string(e.what()), "thrown " + std::to_string(n));
                    ++thrown;
                }
            }
        });
    for (auto& t : threads) t.join();
    const int total = kThreads * kEach;
    int expectCommitted = 0;
    // Counts the numbers divisible by none of 3, 5 and 7. Of the 240 that is 109; the rest are 35
    // failed, 68 refused and 28 thrown.
    for (int n = 0; n < total; ++n) expectCommitted += n % 3 != 0 && n % 5 != 0 && n % 7 != 0;
    EXPECT_EQ(committed.load(), expectCommitted);
    EXPECT_EQ(committed.load() + refused.load() + thrown.load() + failed.load(), total);
    // Each commit added exactly one, so any leftover of an undone transaction, or a commit lost
    // along with one, makes the two differ.
    EXPECT_EQ(db::Query<Gadget>(db()).where("id = ?", counter.Id).first()->Count, committed.load());
    EXPECT_EQ(db::Query<Gadget>(db()).where("name LIKE ?", "mark-%").count().value(), committed.load());
}

// A named lock ends with its transaction however the body leaves it, a throw included: the
// session goes back to the pool, and a lock it kept would shut out every other process.
TEST_P(DataLayer, ANamedLockIsFreeOnceItsBodyHasThrown) {
    // The exception must pass through lockedTransaction to the caller and not be turned into an
    // error Status.
    EXPECT_THROW((void)db::lockedTransaction(db(), "named-lock-test", [](db::Executor&) -> Status {
        throw std::runtime_error("body failed");
    }), std::runtime_error);
    // Needs a different session: the one that holds a named lock may take it again, so the pool's
    // own session could not tell whether it was released.
    auto other = database->openAnother();
    ASSERT_TRUE(other.ok()) << other.error().message;
    bool ran = false;
    // The one-second limit makes a lock left behind show up as an error instead of a long wait.
    auto st = db::lockedTransaction(**other, "named-lock-test", [&](db::Executor&) -> Status {
        ran = true;
        return {};
    }, std::chrono::seconds(1));
    EXPECT_TRUE(st.ok()) << st.error().message;
    EXPECT_TRUE(ran);
}

// With every session of the pool taken (here one, held by a transaction that waits), a caller
// waits for the pool's limit and then fails as on a database that is down; the pool counts it.
TEST_P(DataLayer, AFullPoolFailsCallersAfterItsWait) {
    if (GetParam() == "sqlite") GTEST_SKIP() << "SQLite's transactions run on a connection of their own";
    // Takes over the connection settings of the fixture's database, but opens a separate pool, so
    // the fixture's own is unaffected.
    auto options = database->options();
    options.maxOpenConns = 1;
    options.maxIdleConns = 1;
    // Short enough for a quick test; nothing frees the session during this time.
    options.poolWait = std::chrono::milliseconds(300);
    options.logMode = "silent";
    auto small = db::Database::open(options);
    ASSERT_TRUE(small.ok()) << small.error().message;
    std::promise<void> holding, done;
    std::thread holder([&] {
        (void)(*small)->transaction([&](db::Executor&) -> Status {
            // By the time the body runs, the transaction has taken the only session.
            holding.set_value();
            done.get_future().wait();
            return {};
        });
    });
    holding.get_future().wait();
    // Waits out the 300 milliseconds and then fails; the holder does not finish until done is set
    // further down.
    auto starved = (*small)->query("SELECT 1", {});
    ASSERT_FALSE(starved.ok());
    EXPECT_TRUE(starved.error().internal()) << starved.error().message;
    EXPECT_EQ((*small)->poolStats().waitsTimedOut, 1u);
    done.set_value();
    holder.join();
    // With the transaction over, its session is back in the pool, so the earlier timeout has done
    // no lasting harm.
    EXPECT_TRUE((*small)->query("SELECT 1", {}).ok());
}
