// The sunlight shop on every engine: redeems and cancellations under parallel requests spend and
// refund exactly once, the edge cases of stock, limits, prices and time windows, and the lists.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

#include "db/database.hpp"
#include "db/query.hpp"
#include "files/oss.hpp"
#include "rewards/user_profile.hpp"
#include "shop/exchange_service.hpp"
#include "shop/item_time.hpp"
#include "support/engine_test.hpp"

using namespace brivanta;
using shop::ExchangeItem;
using shop::ExchangeOrder;

namespace {

// Exercises the exchange service directly, without HTTP, on each of the three engines. The
// fixture's helpers store users and items in the test database, redeem through the service and
// read balances, stock and orders back, so the checks rest on stored rows as well as on returned
// statuses. The parallel tests release their threads together and then compare three things that
// must agree: how many calls succeeded, how many orders exist and how much sunlight was spent.
// Items cost kPrice unless a test changes that, which keeps the expected balances easy to work
// out.
constexpr int64_t kPrice = 10;

class ShopService : public test::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // A skip or fatal failure in the base SetUp returns just from that function, so it has to
        // be checked here before database is used.
        if (IsSkipped() || HasFatalFailure()) return;
        shop = std::make_unique<shop::ExchangeService>(database->db());
    }

    std::string user(int64_t sunlight) {
        rewards::UserProfile p;
        // The counter keeps user ids distinct within a test; user() and item() are called from the
        // test's own thread, so a plain int is enough.
        p.UserId = "user-" + std::to_string(++users);
        p.CurrentSunlight = sunlight;
        EXPECT_TRUE(db::create(ex(), p).ok());
        return p.UserId;
    }
    int64_t sunlight(const std::string& userId) {
        return db::Query<rewards::UserProfile>(ex()).where("user_id = ?", userId).take().value().CurrentSunlight;
    }
    // An item on sale, changed by `adjust` before it is stored.
    ExchangeItem item(int stock, const std::function<void(ExchangeItem&)>& adjust = {}) {
        ExchangeItem i;
        i.Name = "item-" + std::to_string(++items);
        i.Type = "PHYSICAL";
        i.CostSunlight = kPrice;
        i.Stock = stock;
        i.Status = shop::kItemOnSale;
        // Runs after the defaults are set, so a test can override any of them, the name included.
        if (adjust) adjust(i);
        EXPECT_TRUE(db::create(ex(), i).ok());
        // The returned copy carries the Id under which the item was stored; tests pass that Id to
        // the service.
        return i;
    }
    // Fetches the stored row, because the ExchangeItem a test holds is a copy that does not follow
    // later redeems.
    ExchangeItem reread(const ExchangeItem& i) {
        return db::Query<ExchangeItem>(ex()).unscoped().where("id = ?", i.Id).take().value();
    }
    Status redeem(const std::string& userId, const std::string& itemId, int64_t quantity = 1) {
        return shop->UserExchange(userId, {.itemId = itemId, .quantity = quantity});
    }
    // Turns a status into text, so that a failed comparison prints the message received, or "ok"
    // when the call succeeded against expectation.
    std::string refusal(const Status& st) { return st.ok() ? "ok" : st.error().message; }
    // Asks for no particular order of rows, so taking at(0) from the result is meaningful just
    // while the user has a single order.
    std::vector<ExchangeOrder> ordersOf(const std::string& userId) {
        return db::Query<ExchangeOrder>(ex()).where("user_id = ?", userId).find().value();
    }
    int64_t orderCount(const std::string& itemId) {
        return db::Query<ExchangeOrder>(ex()).where("item_id = ?", itemId).count().value();
    }
    // Runs call(i) for i in [0, n) on n threads released at once; returns how many succeeded.
    int parallel(int n, const std::function<Status(int)>& call) {
        // The latch opens when n threads have arrived, so its count must equal the number of
        // threads started below.
        std::latch start(n);
        std::atomic<int> ok{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < n; ++i)
            threads.emplace_back([&, i] {
                // Waits here until the last thread has started; without this the early threads
                // could finish before the late ones begin, and the calls would hardly overlap.
                start.arrive_and_wait();
                if (call(i)) ++ok;
            });
        // The threads hold references to start, ok and call, so they must end before this function
        // returns. Joining also makes the count final.
        for (auto& t : threads) t.join();
        return ok;
    }

    std::unique_ptr<shop::ExchangeService> shop;
    int users = 0, items = 0;
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(ShopEngines, ShopService, testing::Values("sqlite", "pgsql", "mysql"));

TEST_P(ShopService, ThirtyTwoUsersOnTenUnitsGetTenOrdersAndTheOthersKeepTheirSunlight) {
    const ExchangeItem hot = item(10);
    std::vector<std::string> buyers;
    for (int i = 0; i < 32; ++i) buyers.push_back(user(100));
    // Every buyer can afford the item, so stock is the one thing that can refuse: 10 units, 10
    // successes.
    EXPECT_EQ(parallel(32, [&](int i) { return redeem(buyers[i], hot.Id); }), 10);
    EXPECT_EQ(reread(hot).Stock, 0);
    EXPECT_EQ(orderCount(hot.Id), 10);
    int64_t spent = 0;
    for (const auto& b : buyers) {
        const int64_t left = sunlight(b);
        EXPECT_TRUE(left == 100 || left == 100 - kPrice) << left;
        // Ties payment to order per buyer: 90 left means exactly one order, 100 left means none.
        // Totals alone would miss one buyer paying for another's order.
        EXPECT_EQ(int64_t(ordersOf(b).size()), left == 100 ? 0 : 1);
        spent += 100 - left;
    }
    EXPECT_EQ(spent, 10 * kPrice);
}

TEST_P(ShopService, OneUserRedeemingSixteenItemsAtOnceNeverGoesBelowZero) {
    const std::string buyer = user(3 * kPrice);
    std::vector<ExchangeItem> shelf;
    // Unlimited stock and sixteen different items leave the buyer's balance as the sole limit: 30
    // sunlight pays for three items at 10, whichever requests come first.
    for (int i = 0; i < 16; ++i) shelf.push_back(item(-1));
    const int won = parallel(16, [&](int i) { return redeem(buyer, shelf[i].Id); });
    EXPECT_EQ(won, 3);
    EXPECT_EQ(sunlight(buyer), 0);
    EXPECT_EQ(int64_t(ordersOf(buyer).size()), won);
}

TEST_P(ShopService, ALimitOfTwoHoldsUnderSixteenParallelRedeems) {
    const std::string buyer = user(1000);
    // Sixteen redeems would cost 160 of 1000 sunlight and the stock is unlimited, so just the
    // limit per user can refuse. Two get through and leave 1000 - 20 = 980.
    const ExchangeItem limited = item(-1, [](ExchangeItem& i) { i.LimitPerUser = 2; });
    EXPECT_EQ(parallel(16, [&](int) { return redeem(buyer, limited.Id); }), 2);
    EXPECT_EQ(orderCount(limited.Id), 2);
    EXPECT_EQ(sunlight(buyer), 1000 - 2 * kPrice);
}

TEST_P(ShopService, SixteenParallelCancelsRefundOnceAndACancelledOrderIsFinal) {
    const std::string buyer = user(100);
    const ExchangeItem limited = item(5);
    // Three units take the balance from 100 to 70 and the stock from 5 to 2.
    ASSERT_TRUE(redeem(buyer, limited.Id, 3).ok());
    const std::string orderId = ordersOf(buyer).at(0).Id;
    // One cancel wins and gives back 30 sunlight and 3 units. A second refund would show below as
    // a balance of 130 and a stock of 8.
    EXPECT_EQ(parallel(16, [&](int) { return shop->UpdateOrderStatus({.id = orderId, .status = 5}); }), 1);
    EXPECT_EQ(sunlight(buyer), 100);
    EXPECT_EQ(reread(limited).Stock, 5);

    // Neither another status nor a second cancel moves it, nor pays again.
    for (int status : {1, 2, 4, 5}) {
        // The call carries a tracking number and a remark, so a refused update that still wrote
        // part of its data would show in TrackingNo below.
        auto st = shop->UpdateOrderStatus({.id = orderId, .status = status, .trackingNo = "SF1", .remark = "r"});
        EXPECT_EQ(refusal(st), "订单已取消") << status;
    }
    const ExchangeOrder after = ordersOf(buyer).at(0);
    EXPECT_EQ(after.Status, shop::kOrderCancelled);
    EXPECT_EQ(after.TrackingNo, "");
    EXPECT_FALSE(after.CompletedAt.has_value());
    EXPECT_EQ(sunlight(buyer), 100);
    EXPECT_EQ(reread(limited).Stock, 5);
}

TEST_P(ShopService, RedeemRefusalsChangeNothing) {
    const std::string buyer = user(3 * kPrice);
    const db::Time now = db::now();
    const ExchangeItem ended = item(-1, [&](ExchangeItem& i) { i.EndTime = now - std::chrono::hours(1); });
    const ExchangeItem early = item(-1, [&](ExchangeItem& i) { i.StartTime = now + std::chrono::hours(1); });
    const ExchangeItem open = item(-1, [&](ExchangeItem& i) {
        i.StartTime = now - std::chrono::hours(1);
        i.EndTime = now + std::chrono::hours(1);
    });
    const ExchangeItem off = item(-1, [](ExchangeItem& i) { i.Status = 2; });
    const ExchangeItem two = item(2);
    // Two units cost 2 × 2^62 = 2^63, one more than the largest int64_t. Unchecked, the total
    // could turn negative and pass a comparison with the balance.
    const ExchangeItem huge = item(-1, [](ExchangeItem& i) { i.CostSunlight = int64_t(1) << 62; });
    const ExchangeItem priced30 = item(-1, [](ExchangeItem& i) { i.CostSunlight = int64_t(1) << 30; });
    const ExchangeItem deleted = item(-1);
    // Deleted through the service, so the case below meets an item that once existed, unlike
    // "no-such-item".
    ASSERT_TRUE(shop->DeleteItem(deleted.Id).ok());
    struct Case {
        std::string itemId;
        int64_t quantity;
        std::string answer;
    };
    // Each case should fail for one reason. Three units of the item with stock 2 cost 30, just
    // what the buyer has, so stock is what refuses; four units of the open item cost 40, so the
    // balance does. One unit more than kMaxRedeemQuantity is answered as bad input, which shows
    // that the quantity is checked before the balance.
    const std::vector<Case> cases{
        {ended.Id, 1, "兑换已结束"},
        {early.Id, 1, "兑换尚未开始"},
        {off.Id, 1, "商品不存在或已下架"},
        {deleted.Id, 1, "商品不存在或已下架"},
        {"no-such-item", 1, "商品不存在或已下架"},
        {two.Id, 3, "库存不足"},
        {open.Id, 4, "阳光值不足"},
        {priced30.Id, int64_t(1) << 40, "请求参数错误"},
        {open.Id, shop::kMaxRedeemQuantity + 1, "请求参数错误"},
        {huge.Id, 2, "请求参数错误"},  // the total does not fit 64 bits
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(redeem(buyer, c.itemId, c.quantity)), c.answer) << c.answer;
    // The cases share one buyer, so a single check after the loop covers them together.
    EXPECT_EQ(sunlight(buyer), 3 * kPrice);
    EXPECT_TRUE(ordersOf(buyer).empty());
    EXPECT_EQ(reread(two).Stock, 2);

    // Exactly the price is enough, and the balance ends at 0; a user without a profile has none.
    EXPECT_TRUE(redeem(buyer, open.Id, 3).ok());
    EXPECT_EQ(sunlight(buyer), 0);
    // A missing profile is answered like an empty balance, not as an error of its own.
    EXPECT_EQ(refusal(redeem("no-profile", open.Id)), "阳光值不足");
}

TEST_P(ShopService, QuantitiesStockLimitsAndVirtualItemsAsTheShopPromises) {
    const std::string buyer = user(1000);
    // Quantity 0 buys one; unlimited stock stays unlimited.
    const ExchangeItem unlimited = item(-1);
    ASSERT_TRUE(redeem(buyer, unlimited.Id, 0).ok());
    EXPECT_EQ(ordersOf(buyer).at(0).Quantity, 1);
    EXPECT_EQ(reread(unlimited).Stock, -1);

    // One order of 5 units (bought before the limit) counts as one against a limit of 2; five
    // units in one request do not pass it; cancelled orders do not count.
    const ExchangeItem limited = item(-1);
    ASSERT_TRUE(redeem(buyer, limited.Id, 5).ok());
    // Written straight to the table, because the five units had to be bought while no limit was
    // set.
    ASSERT_TRUE(db::Query<ExchangeItem>(ex()).where("id = ?", limited.Id).updates({{"limit_per_user", 2}}).ok());
    // Orders already held plus the units now asked for must not exceed the limit: 1 + 2 = 3 is
    // refused, 1 + 1 = 2 passes next, and after that 2 + 1 = 3 is refused again.
    EXPECT_EQ(refusal(redeem(buyer, limited.Id, 2)), "已达到兑换上限");
    ASSERT_TRUE(redeem(buyer, limited.Id, 1).ok());
    EXPECT_EQ(refusal(redeem(buyer, limited.Id, 1)), "已达到兑换上限");
    // Sorting by quantity puts the order of 5 units first, so that is the one cancelled. One order
    // still counts, and 1 + 1 = 2 fits the limit again.
    const auto held = db::Query<ExchangeOrder>(ex()).where("item_id = ?", limited.Id).order("quantity desc").find().value();
    ASSERT_TRUE(shop->UpdateOrderStatus({.id = held.at(0).Id, .status = 5}).ok());
    EXPECT_TRUE(redeem(buyer, limited.Id, 1).ok());

    // A virtual item is delivered at once; the order keeps the price of all its units.
    const ExchangeItem code = item(4, [](ExchangeItem& i) { i.Type = "VIRTUAL"; });
    ASSERT_TRUE(redeem(buyer, code.Id, 2).ok());
    const auto virtualOrder = db::Query<ExchangeOrder>(ex()).where("item_id = ?", code.Id).take().value();
    EXPECT_EQ(virtualOrder.Status, shop::kOrderCompleted);
    EXPECT_TRUE(virtualOrder.CompletedAt.has_value());
    EXPECT_EQ(virtualOrder.CostSunlight, 2 * kPrice);
    EXPECT_EQ(virtualOrder.ItemType, "VIRTUAL");
    // Virtual items use up stock like others: 4 - 2 = 2.
    EXPECT_EQ(reread(code).Stock, 2);

    // Cancelling an unlimited item's order refunds and leaves the stock unlimited.
    const int64_t before = sunlight(buyer);
    const auto unlimitedOrder = db::Query<ExchangeOrder>(ex()).where("item_id = ?", unlimited.Id).take().value();
    ASSERT_TRUE(shop->UpdateOrderStatus({.id = unlimitedOrder.Id, .status = 5}).ok());
    EXPECT_EQ(sunlight(buyer), before + kPrice);
    EXPECT_EQ(reread(unlimited).Stock, -1);
}

TEST_P(ShopService, OrderUpdatesWriteWhatTheyCarryAndUnknownOrdersDoNotFail) {
    const std::string buyer = user(100);
    const ExchangeItem parcel = item(-1);
    ASSERT_TRUE(redeem(buyer, parcel.Id).ok());
    const std::string id = ordersOf(buyer).at(0).Id;
    // Status 2 with texts, followed by status 4 without: the checks below need both calls, the
    // first for the texts and the second for the completion time.
    ASSERT_TRUE(shop->UpdateOrderStatus({.id = id, .status = 2, .trackingNo = "SF100", .remark = "已发货"}).ok());
    ASSERT_TRUE(shop->UpdateOrderStatus({.id = id, .status = 4}).ok());  // empty texts leave theirs
    const ExchangeOrder done = ordersOf(buyer).at(0);
    EXPECT_EQ(done.Status, shop::kOrderCompleted);
    EXPECT_EQ(done.TrackingNo, "SF100");
    EXPECT_EQ(done.Remark, "已发货");
    EXPECT_TRUE(done.CompletedAt.has_value());

    // A plain status change on an unknown order matches no row and still succeeds. A cancel needs
    // the order itself to know what to refund, so it reports not found.
    EXPECT_TRUE(shop->UpdateOrderStatus({.id = "no-such-order", .status = 2}).ok());
    auto cancel = shop->UpdateOrderStatus({.id = "no-such-order", .status = 5});
    ASSERT_FALSE(cancel.ok());
    EXPECT_TRUE(cancel.error().notFound());
    // Just the one redeem has been paid; neither call on the unknown order moved any sunlight.
    EXPECT_EQ(sunlight(buyer), 100 - kPrice);
}

TEST_P(ShopService, ItemsTakeTheDefaultsAndTimesParseOrAreRefused) {
    // Stock and status are left out on purpose: creation turns them into unlimited stock and on
    // sale, as checked next.
    ASSERT_TRUE(shop->CreateItem({.name = "水壶", .type = "PHYSICAL", .costSunlight = 5,
                                  .startTime = "2030-01-02 03:04:05", .endTime = "2030-02-01"})
                    .ok());
    ExchangeItem stored = db::Query<ExchangeItem>(ex()).where("name = ?", "水壶").take().value();
    EXPECT_EQ(stored.Stock, -1);  // stock 0 is unlimited
    EXPECT_EQ(stored.Status, shop::kItemOnSale);
    EXPECT_EQ(*stored.StartTime, *shop::ParseItemTime("2030-01-02 03:04:05"));
    // A date without a time stands for midnight at its start.
    EXPECT_EQ(db::formatStored(*stored.EndTime), "2030-02-01 00:00:00.000000");  // UTC

    // Covers digits left out, a day February lacks, other separators, plain words, hour 24 and
    // year 0. Each text is tried as an end time on creation and as a start time on update, so both
    // fields and both calls are checked.
    for (const std::string bad : {"2030-1-2", "2030-02-30", "2030/01/02", "2030-01-02T03:04:05", "tomorrow",
                                  "2030-01-02 24:00:00", "0000-01-01"}) {
        auto st = shop->CreateItem({.name = "坏", .type = "PHYSICAL", .costSunlight = 5, .endTime = bad});
        ASSERT_FALSE(st.ok()) << bad;
        EXPECT_TRUE(st.error().is(ErrorKind::Invalid)) << bad;
        auto up = shop->UpdateItem({.id = stored.Id, .name = "改", .costSunlight = 5, .startTime = bad});
        EXPECT_TRUE(!up.ok() && up.error().is(ErrorKind::Invalid)) << bad;
    }
    // The refused creations share this name, so one count shows that none of them left a row.
    EXPECT_EQ(db::Query<ExchangeItem>(ex()).where("name = ?", "坏").count().value(), 0);
    auto cheap = shop->UpdateItem({.id = stored.Id, .name = "改", .costSunlight = 0});
    EXPECT_TRUE(!cheap.ok() && cheap.error().is(ErrorKind::Invalid));
    // The refused updates asked for another name; the old one shows that they were turned down
    // before writing.
    EXPECT_EQ(reread(stored).Name, "水壶");

    // An update writes every field, the times only when given: an omitted status takes it off sale.
    ASSERT_TRUE(shop->UpdateItem({.id = stored.Id, .name = "新水壶", .costSunlight = 7, .stock = 3}).ok());
    const ExchangeItem updated = reread(stored);
    EXPECT_EQ(updated.Name, "新水壶");
    // The update named no type, so the stored "PHYSICAL" was replaced by an empty text. Callers
    // have to send the fields they want to keep, apart from the times.
    EXPECT_EQ(updated.Type, "");
    EXPECT_EQ(updated.CostSunlight, 7);
    EXPECT_EQ(updated.Stock, 3);
    EXPECT_EQ(updated.Status, 0);
    EXPECT_EQ(updated.StartTime, stored.StartTime);
    EXPECT_EQ(updated.EndTime, stored.EndTime);
    // Status 0 is not on sale, so the buyer's view no longer finds the item.
    EXPECT_FALSE(shop->UserItemDetail(stored.Id).ok());
    // Updating an unknown item succeeds without effect, as a plain status change does for an
    // unknown order.
    EXPECT_TRUE(shop->UpdateItem({.id = "no-such-item", .name = "x", .costSunlight = 1}).ok());
}

TEST_P(ShopService, ListsFilterPageAndCarryTheirRelations) {
    files::Oss picture;
    picture.Name = "p.png";
    ASSERT_TRUE(db::create(ex(), picture).ok());
    // The sort values decide the lists below: hidden has 0, second 1, first and third 2. First and
    // third tie on purpose, so that the order among equals is tested too.
    const ExchangeItem first = item(-1, [&](ExchangeItem& i) {
        i.Name = "100% 纯棉手套";
        i.Sort = 2;
        i.ImageId = picture.Id;
    });
    const ExchangeItem second = item(-1, [](ExchangeItem& i) { i.Sort = 1; i.Type = "VIRTUAL"; });
    const ExchangeItem third = item(-1, [](ExchangeItem& i) { i.Sort = 2; });
    const ExchangeItem hidden = item(-1, [](ExchangeItem& i) { i.Status = 3; });

    auto names = [](const auto& page) {
        std::vector<std::string> out;
        for (const auto& i : page.list) out.push_back(i.Name);
        return out;
    };
    auto all = shop->AdminItemList({.current = 1, .pageSize = 10}).value();
    EXPECT_EQ(all.total, 4);
    EXPECT_EQ(names(all).front(), hidden.Name);  // sort 0 first
    // The total counts the matches on all pages, 3 here, while the page holds 2. Third comes
    // before first because it was created later.
    auto onSale = shop->UserItemList({.current = 1, .pageSize = 2, .status = 3}).value();
    EXPECT_EQ(onSale.total, 3);  // the status asked for is not used
    EXPECT_EQ(names(onSale), (std::vector<std::string>{second.Name, third.Name}));  // then the newest
    auto matched = shop->UserItemList({.current = 1, .pageSize = 10, .keyword = "100%"}).value();
    ASSERT_EQ(matched.total, 1);
    ASSERT_TRUE(matched.list[0].Image.has_value());
    EXPECT_EQ(matched.list[0].Image->Id, picture.Id);
    // The percent sign is searched as a character. As an SQL wildcard it would match the three
    // items on sale instead of the one with "100%" in its name.
    EXPECT_EQ(shop->UserItemList({.current = 1, .pageSize = 10, .keyword = "%"}).value().total, 1);
    EXPECT_EQ(shop->AdminItemList({.current = 1, .pageSize = 10, .type = "VIRTUAL"}).value().total, 1);
    EXPECT_EQ(shop->AdminItemList({.current = 1, .pageSize = 10, .status = 3}).value().total, 1);
    EXPECT_EQ(shop->UserItemDetail(first.Id).value().Image->Id, picture.Id);
    EXPECT_FALSE(shop->UserItemDetail(hidden.Id).ok());

    const std::string a = user(1000), b = user(1000);
    ASSERT_TRUE(redeem(a, first.Id).ok());
    ASSERT_TRUE(shop->UserExchange(b, {.itemId = third.Id, .recipientName = "张三"}).ok());
    ASSERT_TRUE(redeem(b, second.Id).ok());
    // Deleted after it was redeemed, to see what an order still shows once its item is gone.
    ASSERT_TRUE(shop->DeleteItem(third.Id).ok());
    // Both the keyword and the userId of the request are ignored: b gets the two orders of b,
    // though the keyword matches neither and the userId names a.
    auto mine = shop->UserOrderList(b, {.current = 1, .pageSize = 10, .keyword = "nothing", .userId = a}).value();
    ASSERT_EQ(mine.total, 2);
    EXPECT_EQ(mine.list[0].ItemId, second.Id);  // newest first
    EXPECT_FALSE(mine.list[1].Item.has_value());  // its item was deleted
    // The order holds its own copy of the item's name, so it stays readable after the deletion.
    EXPECT_EQ(mine.list[1].ItemName, third.Name);
    // The one completed order is that of the virtual item, which was completed when it was
    // redeemed.
    auto completed = shop->UserOrderList(b, {.current = 1, .pageSize = 10, .status = 4}).value();
    EXPECT_EQ(completed.total, 1);

    auto ofA = shop->AdminOrderList({.current = 1, .pageSize = 10, .userId = a}).value();
    ASSERT_EQ(ofA.total, 1);
    ASSERT_TRUE(ofA.list[0].Item.has_value());
    // Relations load two levels deep here: the order's item, and that item's picture.
    EXPECT_EQ(ofA.list[0].Item->Image->Id, picture.Id);
    // The administrator's keyword is compared with the recipient's name here and with the item's
    // name in the next check.
    EXPECT_EQ(shop->AdminOrderList({.current = 1, .pageSize = 10, .keyword = "张"}).value().total, 1);
    EXPECT_EQ(shop->AdminOrderList({.current = 1, .pageSize = 10, .keyword = "纯棉"}).value().total, 1);
    // Filters combine: the keyword finds the glove order, but that item is PHYSICAL and its order
    // was never completed, so nothing has status 4 as well.
    EXPECT_EQ(shop->AdminOrderList({.current = 1, .pageSize = 10, .keyword = "纯棉", .status = 4}).value().total, 0);
    // There are three orders in all, so page 2 with two per page holds the remaining one.
    EXPECT_EQ(shop->AdminOrderList({.current = 2, .pageSize = 2}).value().list.size(), 1u);
}
