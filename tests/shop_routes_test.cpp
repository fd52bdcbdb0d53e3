// The /exchange routes over HTTP: who may call them, what each answers, and the shape of items
// and orders in JSON.
#include <gtest/gtest.h>

#include "db/database.hpp"
#include "db/query.hpp"
#include "rewards/user_profile.hpp"
#include "shop/exchange_order.hpp"
#include "support/test_server.hpp"
#include "support/tokens.hpp"

using namespace brivanta;
using nlohmann::json;

namespace {

// Drives the /exchange routes of an in-process server with two tokens, one for a console account
// and one for a buyer who starts with 100 sunlight. Items are created through the console route,
// as an administrator would, and then read or redeemed with the buyer's token. Most checks compare
// the "msg" text of the JSON answer, because that text tells the refusals apart; balances and
// stored rows are read from the database behind the routes. The fixture is built anew for each
// test, so the buyer's balance starts over.
const char* kJwtYaml = "jwt:\n  signing-key: shop-route-key-0123456789abcdef0123456789\n  expires-time: 7d\n  buffer-time: 1d\n  issuer: brivanta\n";

using test::tokenFor;

class ShopRoutes : public testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<test::TestServer>(test::TestServerOptions{.sqlite = true, .extraYaml = kJwtYaml});
        console = tokenFor("admin-id", "admin");
        rewards::UserProfile p;
        p.UserId = "buyer";
        p.CurrentSunlight = 100;
        ASSERT_TRUE(db::create(server->database(), p).ok());
        buyer = tokenFor("buyer");
    }
    // Returns the parsed body and drops the HTTP status; tests that need the status call
    // server->http directly.
    json post(const std::string& path, const json& body, const test::HeaderList& who) {
        return server->http.postJson(path, body, who).json();
    }
    json get(const std::string& path, const test::HeaderList& who) { return server->http.get(path, who).json(); }
    // Creates an item through the console and answers its id.
    std::string item(json body) {
        // Fills in type and price when the caller left them out, so a test names just what matters
        // to it: {"name": "off"} becomes a PHYSICAL item at 10 sunlight.
        body["type"] = body.value("type", "PHYSICAL");
        body["costSunlight"] = body.value("costSunlight", 10);
        EXPECT_EQ(post("/exchange/item/create", body, console)["msg"], "创建成功") << body.dump();
        // The id is looked up by name, so a test must give its items different names. An item that
        // is not found gives an empty id.
        auto found = db::Query<shop::ExchangeItem>(server->database()).where("name = ?", body["name"].get<std::string>()).take();
        return found ? found->Id : "";
    }
    // Reads the buyer's balance from the table, so it shows what was stored and not what a route
    // answered.
    int64_t sunlight() {
        return db::Query<rewards::UserProfile>(server->database()).where("user_id = ?", "buyer").take()->CurrentSunlight;
    }

    std::unique_ptr<test::TestServer> server;
    test::HeaderList console, buyer;
};

}  // namespace

TEST_F(ShopRoutes, OnlyConsoleAccountsKeepItemsAndOrders) {
    for (const char* path : {"/exchange/item/create", "/exchange/item/update", "/exchange/item/delete",
                             "/exchange/item/list", "/exchange/order/list", "/exchange/order/update"}) {
        // The buyer's token is valid but lacks the console role, hence 403; the request without a
        // token further down gets 401.
        auto r = server->http.postJson(path, json{{"id", "x"}}, buyer);
        EXPECT_EQ(r.status, 403) << path;
        EXPECT_EQ(r.json()["msg"], "权限不足") << path;
    }
    EXPECT_EQ(server->http.get("/exchange/list").status, 401);
    EXPECT_EQ(get("/exchange/list?current=1&pageSize=10", buyer)["code"], 200);
}

TEST_F(ShopRoutes, ItemInputIsCheckedBeforeAnythingIsStored) {
    struct Case {
        json body;
        std::string answer;
    };
    // Stock 1LL << 40 does not fit 32 bits, and "2030-13-01" has a month 13. The name of 101
    // characters gets another answer than the rest: it passes the request checks and is refused
    // when the item is created.
    const std::vector<Case> cases{
        {{{"name", "a"}, {"type", "PHYSICAL"}}, "请求参数错误"},                          // no price
        {{{"name", "a"}, {"type", "PHYSICAL"}, {"costSunlight", 0}}, "请求参数错误"},
        {{{"type", "PHYSICAL"}, {"costSunlight", 1}}, "请求参数错误"},                    // no name
        {{{"name", "a"}, {"type", "PHYSICAL"}, {"costSunlight", 1}, {"stock", 1LL << 40}}, "请求参数错误"},
        {{{"name", "a"}, {"type", "PHYSICAL"}, {"costSunlight", 1}, {"startTime", "2030-13-01"}}, "请求参数错误"},
        {{{"name", "a"}, {"type", "PHYSICAL"}, {"costSunlight", 1}, {"endTime", "soon"}}, "请求参数错误"},
        {{{"name", std::string(101, 'n')}, {"type", "PHYSICAL"}, {"costSunlight", 1}}, "创建失败"},
    };
    for (const auto& c : cases) EXPECT_EQ(post("/exchange/item/create", c.body, console)["msg"], c.answer) << c.body.dump();
    // The count covers the whole table, so a refused request that still left a row would show
    // here.
    EXPECT_EQ(db::Query<shop::ExchangeItem>(server->database()).count().value(), 0);

    const std::string id = item({{"name", "壶"}});
    // The update route applies the same rule as creation: a price of 0 is refused.
    EXPECT_EQ(post("/exchange/item/update", {{"id", id}, {"name", "壶"}, {"costSunlight", 0}}, console)["msg"],
              "请求参数错误");
    EXPECT_EQ(post("/exchange/item/update", {{"id", id}, {"name", "壶"}, {"costSunlight", 2}, {"status", 1},
                                             {"endTime", "2030-01-01 00:00:00"}},
                   console)["msg"],
              "更新成功");
    EXPECT_EQ(post("/exchange/item/delete", json::object(), console)["msg"], "请求参数错误");
}

TEST_F(ShopRoutes, TheShopShowsItemsOnSaleWithTimesInRfc3339) {
    // A start far in the future gives an item that the shop displays but does not yet redeem,
    // which the last check of this test relies on.
    const std::string later = item({{"name", "later"}, {"startTime", "2999-01-01 00:00:00"}, {"stock", 2}});
    const std::string off = item({{"name", "off"}});
    // Status 2 takes the item out of the shop while the console can still list it.
    ASSERT_EQ(post("/exchange/item/update", {{"id", off}, {"name", "off"}, {"costSunlight", 10}, {"status", 2}},
                   console)["msg"],
              "更新成功");
    const std::string gone = item({{"name", "gone"}});
    ASSERT_EQ(post("/exchange/item/delete", {{"id", gone}}, console)["msg"], "删除成功");

    const json detail = get("/exchange/detail?id=" + later, buyer);
    ASSERT_EQ(detail["code"], 200);
    const std::string start = detail["data"]["startTime"];
    // Item times are read as UTC and may be written in another zone. At five hours west of UTC,
    // 2999-01-01 00:00:00 becomes 2998-12-31T19:00:00-05:00, so both dates are right.
    EXPECT_TRUE(start.starts_with("2999-01-01T") || start.starts_with("2998-12-31T")) << start;  // server zone
    // The part "2999-01-01T00:00:00" is 19 characters long; searching from index 19 skips the
    // hyphens of the date and finds just the sign of a zone offset.
    EXPECT_TRUE(start.ends_with("Z") || start.find('+', 19) != std::string::npos ||
                start.find('-', 19) != std::string::npos) << start;
    EXPECT_TRUE(detail["data"]["endTime"].is_null());
    EXPECT_EQ(detail["data"]["stock"], 2);
    // The key is present even though the item was created without an image.
    EXPECT_TRUE(detail["data"].contains("image"));
    // Off sale, deleted and unknown items get the same answer, so a buyer cannot tell them apart.
    for (const auto& id : {off, gone, std::string("no-such-item")})
        EXPECT_EQ(get("/exchange/detail?id=" + id, buyer)["msg"], "商品不存在") << id;
    EXPECT_EQ(get("/exchange/detail", buyer)["msg"], "参数错误");

    // The buyer's status=2 has no effect: the one item returned is "later", which is on sale.
    const json page = get("/exchange/list?current=1&pageSize=10&status=2", buyer)["data"];
    EXPECT_EQ(page["total"], 1);
    EXPECT_EQ(page["page"], 1);
    EXPECT_EQ(page["pageSize"], 10);
    EXPECT_EQ(page["list"][0]["name"], "later");
    // For the console the status does filter, so the single match here is "off", not "later".
    EXPECT_EQ(post("/exchange/item/list", {{"current", 1}, {"pageSize", 10}, {"status", 2}}, console)["data"]["total"], 1);
    EXPECT_EQ(get("/exchange/list?current=x", buyer)["msg"], "请求参数错误");

    // Shown, but not yet for sale.
    EXPECT_EQ(post("/exchange/redeem", {{"itemId", later}}, buyer)["msg"], "兑换尚未开始");
}

TEST_F(ShopRoutes, RedeemingAnswersItsRefusalsAndCancellingIsFinal) {
    // At 1LL << 30 sunlight this item is far beyond the buyer's 100, so redeeming one unit fails
    // on the balance although 3 are in stock.
    const std::string id = item({{"name", "手套"}, {"stock", 3}, {"costSunlight", 1LL << 30}});
    const std::string cheap = item({{"name", "种子"}, {"stock", 3}});
    struct Case {
        json body;
        std::string answer;
    };
    // The order matters: the cases share one buyer, and the one that succeeds comes last. Four
    // units of the cheap item would cost 40 of 100 sunlight, so that refusal can come from the
    // stock of 3 alone.
    const std::vector<Case> cases{
        {json::object(), "请求参数错误"},
        {{{"itemId", id}, {"quantity", 1LL << 40}}, "请求参数错误"},
        {{{"itemId", id}, {"quantity", "1"}}, "请求参数错误"},
        {{{"itemId", id}}, "阳光值不足"},
        {{{"itemId", cheap}, {"quantity", 4}}, "库存不足"},
        {{{"itemId", "nothing"}}, "商品不存在或已下架"},
        {{{"itemId", cheap}, {"quantity", 2}, {"recipientName", "李四"}, {"phone", "13800000000"}}, "兑换成功"},
    };
    for (const auto& c : cases) EXPECT_EQ(post("/exchange/redeem", c.body, buyer)["msg"], c.answer) << c.body.dump();
    // Two units at 10 leave 100 - 20 = 80; the refused requests before them took nothing.
    EXPECT_EQ(sunlight(), 80);

    // The userId in the query is ignored: the buyer gets the order that belongs to the token, and
    // another user's token below sees none.
    const json mine = get("/exchange/orders?current=1&pageSize=10&userId=someone-else", buyer)["data"];
    ASSERT_EQ(mine["total"], 1);
    const json order = mine["list"][0];
    // The order stores the total for its units, 2 × 10, not the price of one.
    EXPECT_EQ(order["costSunlight"], 20);
    EXPECT_EQ(order["quantity"], 2);
    EXPECT_EQ(order["status"], 1);
    EXPECT_EQ(order["recipientName"], "李四");
    EXPECT_EQ(order["item"]["name"], "种子");
    EXPECT_TRUE(order["completedAt"].is_null());
    EXPECT_EQ(get("/exchange/orders?current=1&pageSize=10", tokenFor("other"))["data"]["total"], 0);

    const std::string orderId = order["id"];
    EXPECT_EQ(post("/exchange/order/update", {{"id", orderId}}, console)["msg"], "请求参数错误");  // no status
    // Status 5 cancels the order and pays its 20 sunlight back.
    EXPECT_EQ(post("/exchange/order/update", {{"id", orderId}, {"status", 5}}, console)["msg"], "更新成功");
    EXPECT_EQ(post("/exchange/order/update", {{"id", orderId}, {"status", 5}}, console)["msg"], "订单已取消");
    EXPECT_EQ(post("/exchange/order/update", {{"id", orderId}, {"status", 1}}, console)["msg"], "订单已取消");
    // 80 + 20 = 100. Had the repeated cancel paid again, this would be 120.
    EXPECT_EQ(sunlight(), 100);
    // The keyword is one character of the recipient's name, so a partial match is enough, and a
    // cancelled order stays in the list.
    const json listed = post("/exchange/order/list", {{"current", 1}, {"pageSize", 10}, {"keyword", "李"}}, console);
    EXPECT_EQ(listed["data"]["list"][0]["status"], 5);
}
