// Tokens, the gates, password sign-in, captcha and sign-out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <unistd.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "app/redis_setup.hpp"
#include "app/routes.hpp"
#include "app/services.hpp"
#include "clients/redis_client.hpp"
#include "core/current_config.hpp"
#include "core/duration.hpp"
#include "core/utils.hpp"
#include "db/database.hpp"
#include "http/dispatcher.hpp"
#include "http/envelope.hpp"
#include "identity/auth_gate.hpp"
#include "identity/captcha.hpp"
#include "identity/jwt.hpp"
#include "identity/jwt_service.hpp"
#include "identity/password.hpp"
#include "identity/user.hpp"
#include "support/binaries.hpp"
#include "support/redis_process.hpp"
#include "support/test_server.hpp"

using namespace brivanta;
using namespace std::chrono;

namespace {

// Copies the current config, replaces only its jwt settings and installs the copy, so the other
// settings survive. The config is shared by the whole process and nothing here restores it: a key
// set by one test is still there for the next. Tests that sign or parse tokens therefore call this
// first, directly or through the fixture.
void useJwtSettings(std::string key, std::string expires = "7d", std::string issuer = "brivanta") {
    auto cfg = std::make_shared<config::Config>(*core::config());
    cfg->jwt.signingKey = std::move(key);
    cfg->jwt.expiresTime = std::move(expires);
    cfg->jwt.bufferTime = "1d";
    cfg->jwt.issuer = std::move(issuer);
    core::setConfig(cfg);
}

// Encodes as the token format does: base64 with '-' and '_' in place of '+' and '/', and no '=' at
// the end. For example "a" becomes "YQ==" and then "YQ". The buffer has 4 characters for each 3
// bytes begun, so 27 bytes need 36.
std::string b64url(const std::string& s) {
    std::string out(4 * ((s.size() + 2) / 3), '\0');
    // EVP_EncodeBlock also writes a closing NUL that its return value doesn't count. It falls on
    // the string's own terminator, so the buffer needs no extra byte.
    out.resize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                               reinterpret_cast<const unsigned char*>(s.data()), int(s.size())));
    while (!out.empty() && out.back() == '=') out.pop_back();
    // The order matters little here, but the padding is already gone, so only the two differing
    // letters are left to map.
    for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
    return out;
}

// Reads the middle part of a token without checking its signature, so it takes only tokens the
// tests know to be well formed. The ordered json type keeps the keys as they were written, which
// the wire form test compares.
nlohmann::ordered_json payloadOf(const std::string& token) {
    // The payload lies between the first and the last dot. For "h.p.s" a is 1 and b is 3, so
    // substr(2, 1) gives "p".
    auto a = token.find('.'), b = token.rfind('.');
    std::string p = token.substr(a + 1, b - a - 1);
    for (char& c : p) c = c == '-' ? '+' : c == '_' ? '/' : c;
    while (p.size() % 4) p += '=';
    std::string out(p.size(), '\0');
    // EVP_DecodeBlock wants a length divisible by 4 and counts padding as zero bytes: "YQ==" gives
    // n = 3 with "a" and two NULs. The loop below drops those NULs, since the json parser would
    // refuse them after the closing brace.
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(p.data()), int(p.size()));
    out.resize(n);
    while (!out.empty() && out.back() == '\0') out.pop_back();
    return nlohmann::ordered_json::parse(out);
}

// A client of the test script's Redis, the one the test servers use; null without it.
std::shared_ptr<clients::RedisClient> testRedis() {
    const char* addr = std::getenv("BRIVANTA_TEST_REDIS_ADDR");
    if (!addr) return nullptr;
    config::Redis r;
    r.addr = addr;
    return app::InitRedis(r);
}

// Whole seconds since the epoch, the unit of the exp and nbf claims, so tests can add to it or
// subtract from it directly.
int64_t nowSeconds() { return duration_cast<seconds>(system_clock::now().time_since_epoch()).count(); }

// Signs with the key configured at the time of the call, not the one in force when the claims were
// made. It takes success for granted, so the test of an empty key calls CreateToken itself.
std::string signedToken(const identity::CustomClaims& claims) { return identity::NewJWT().CreateToken(claims).value(); }

// The times come from the current settings, so the expiry wanted must be configured before this
// call. Tests then change single fields of the result. An empty account stands for a mini-program
// user, whom the console gate refuses.
identity::CustomClaims claimsFor(std::string id, std::string account = "") {
    return identity::NewJWT().CreateClaims(identity::BaseClaims{.ID = std::move(id), .Account = std::move(account)});
}

}  // namespace

// Expected values are nanoseconds: "1d12h" is 24 + 12 = 36 hours, and a bare "3600" is 3600 ns,
// not an hour. Text after the day part that can't be read is dropped, so "2dxyz" is 48 hours,
// while text with no number at all is an error.
TEST(Duration, TextsWithTheDayUnit) {
    struct Case {
        const char* text;
        int64_t ns;
        bool ok;
    } cases[] = {
        {"7d", int64_t(168) * 3600 * 1000000000, true},
        {"1d12h", int64_t(36) * 3600 * 1000000000, true},
        {" 90m ", int64_t(90) * 60 * 1000000000, true},
        {"1h30m", int64_t(90) * 60 * 1000000000, true},
        {"3600", 3600, true},
        {"0", 0, true},
        {"1.5s", 1500000000, true},
        {"h1d", 0, true},   // a d in the wrong place gives 0
        {"2dxyz", int64_t(48) * 3600 * 1000000000, true},
        {"abc", 0, false},
        {"", 0, false},
    };
    for (const auto& c : cases) {
        auto d = timer::ParseDuration(c.text);
        EXPECT_EQ(d.ok(), c.ok) << c.text;
        // The value is compared only where there is one; a wrong ok flag has already been reported
        // by the line above.
        if (d.ok() && c.ok) {
            EXPECT_EQ(d->count(), c.ns) << c.text;
        }
    }
    // A number beyond any floating type is refused, not thrown.
    EXPECT_FALSE(timer::ParseDuration(std::string(5000, '9') + "s").ok());
}

TEST(Jwt, WireFormAndExpiry) {
    useJwtSettings("key-one");
    auto claims = claimsFor("user-1", "admin");
    std::string token = signedToken(claims);
    // The header is compared as encoded text, so the order of its two fields and the lack of
    // spaces count too.
    EXPECT_EQ(token.substr(0, token.find('.')), b64url(R"({"alg":"HS256","typ":"JWT"})"));
    auto p = payloadOf(token);
    std::vector<std::string> keys;
    for (auto it = p.begin(); it != p.end(); ++it) keys.push_back(it.key());
    // Comparing vectors checks the order of the claims as well as their names. A plain json object
    // would sort the keys and hide a change of order.
    EXPECT_EQ(keys, (std::vector<std::string>{"UUID", "ID", "Account", "BufferTime", "iss", "aud", "exp", "nbf",
                                              "IssuedAtMicros"}));
    // The microsecond stamp divided by 1000000 must agree with nbf in seconds; one second is
    // allowed for rounding.
    EXPECT_NEAR(p["IssuedAtMicros"].get<int64_t>() / 1000000, p["nbf"].get<int64_t>(), 1);
    // claimsFor sets no UUID, and the claim is still written, as zeros, rather than left out.
    EXPECT_EQ(p["UUID"], "00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(p["aud"], nlohmann::ordered_json::array({"brivanta"}));
    // The buffer time "1d" goes into the token as seconds: 24 * 3600 = 86400.
    EXPECT_EQ(p["BufferTime"], 86400);
    // "7d" is 7 * 86400 = 604800 seconds. The tolerance of 1 covers a clock tick between making
    // the claims and reading the time here.
    EXPECT_NEAR(p["exp"].get<int64_t>() - nowSeconds(), 604800, 1);

    auto parsed = identity::NewJWT().ParseToken(token);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(parsed->Base.ID, "user-1");
    EXPECT_EQ(parsed->Base.Account, "admin");

    // With an empty issuer the iss claim is left out altogether, not written as an empty string.
    useJwtSettings("key-one", "7d", "");
    EXPECT_FALSE(payloadOf(signedToken(claimsFor("u"))).contains("iss"));
}

// Each bad token starts from valid claims or a valid token and changes what its case is about, so
// the error can be tied to that change. The table then fixes which error wins when several apply:
// a token both expired and not yet valid reads as expired.
TEST(Jwt, ErrorsAndTheirPrecedence) {
    useJwtSettings("key-one");
    auto expired = claimsFor("u");
    expired.Registered.ExpiresAt = nowSeconds() - 1;
    auto future = claimsFor("u");
    future.Registered.NotBefore = nowSeconds() + 100;
    auto both = expired;
    both.Registered.NotBefore = nowSeconds() + 100;
    auto noExpiry = claimsFor("u");
    // The expiry is optional: a token without one is expected to be valid below.
    noExpiry.Registered.ExpiresAt.reset();
    std::string good = signedToken(claimsFor("u"));
    // Keeps the signed header and payload and swaps in a signature that is proper base64url but
    // wrong. The failure must then come from comparing the signature, not from decoding it.
    std::string forged = good.substr(0, good.rfind('.') + 1) + b64url("not the signature at all, 32 by");
    // The substr gives the payload with its leading dot, and the last "." leaves the signature
    // empty. The expected error is the one for an invalid token, not for a bad signature: the
    // algorithm is judged first.
    std::string noneAlg = b64url(R"({"alg":"none","typ":"JWT"})") + good.substr(good.find('.'), good.rfind('.') - good.find('.')) + ".";

    auto farExpiry = claimsFor("u");
    // 4e18 fits int64_t, whose largest value is about 9.2e18, but no longer fits once multiplied
    // by 1000 to turn seconds into milliseconds. The token is signed properly, so its refusal can
    // only be due to this value.
    farExpiry.Registered.ExpiresAt = int64_t(4e18);
    const std::string payload = good.substr(good.find('.'), good.rfind('.') - good.find('.'));
    // `payload` already begins with its dot, so the header goes straight in front of it. "AAAA" is
    // decodable but is not the right signature, yet the cases expect the error for the header.
    auto withHeader = [&](const std::string& header) { return b64url(header) + payload + ".AAAA"; };

    struct Case {
        std::string token;
        const char* error;  // nullptr: valid
    } cases[] = {
        // A header whose "alg" is not the text HS256 is refused like any bad token, never thrown on.
        {"eyJhbGciOjV9.e30.AAAA", identity::kTokenInvalid},
        {withHeader(R"({"alg":null})"), identity::kTokenInvalid},
        {withHeader(R"({"alg":["HS256"]})"), identity::kTokenInvalid},
        {withHeader(R"({"alg":{"a":1}})"), identity::kTokenInvalid},
        {withHeader(R"({"typ":"JWT"})"), identity::kTokenInvalid},
        {signedToken(farExpiry), identity::kTokenInvalid},  // would overflow the time check
        {signedToken(expired), identity::kTokenExpired},
        {signedToken(future), identity::kTokenNotValidYet},
        {signedToken(both), identity::kTokenExpired},
        {"not-a-token", identity::kTokenMalformed},
        {"a.b", identity::kTokenMalformed},
        {"bearer " + good, identity::kTokenMalformed},
        {forged, identity::kTokenSignatureInvalid},
        {noneAlg, identity::kTokenInvalid},
        {signedToken(noExpiry), nullptr},
        {good, nullptr},
    };
    // ParseToken takes the bare token: "bearer " in front of a good one makes it malformed. Taking
    // the prefix off is the work of GetToken.
    for (const auto& c : cases) {
        auto r = identity::NewJWT().ParseToken(c.token);
        if (!c.error) {
            EXPECT_TRUE(r.ok()) << c.token;
        } else {
            // Stops the test here if the token was accepted, because the next line reads an error
            // that would not exist.
            ASSERT_FALSE(r.ok()) << c.token;
            EXPECT_EQ(r.error().message, c.error) << c.token;
        }
    }
    // The key is read when NewJWT is called, so the same token fails as soon as another key is
    // configured.
    useJwtSettings("another-key");
    EXPECT_EQ(identity::NewJWT().ParseToken(good).error().message, identity::kTokenSignatureInvalid);

    // 3600 ns is 3.6 microseconds, far below the one-second step of exp, so the expiry is no later
    // than the moment of signing.
    useJwtSettings("key-one", "3600");  // nanoseconds: expired at once
    EXPECT_EQ(identity::NewJWT().ParseToken(signedToken(claimsFor("u"))).error().message, identity::kTokenExpired);

    // An empty key is refused both for signing and for parsing, so a server with no key configured
    // can't issue or accept tokens.
    useJwtSettings("");
    EXPECT_FALSE(identity::NewJWT().CreateToken(claimsFor("u")).ok());
    EXPECT_FALSE(identity::NewJWT().ParseToken(good).ok());
}

// The last character of a signature carries bits that no byte uses: a token that differs from a
// signed one in any character, those bits included, is not that token.
TEST(Jwt, NoOtherSpellingOfASignatureVerifies) {
    // An HS256 signature has 32 bytes, or 256 bits, but its 43 characters hold 258. The last
    // character thus has 2 spare bits, and a decoder that ignores them would read four different
    // letters as the same signature.
    useJwtSettings("key-one");
    const std::string good = signedToken(claimsFor("u"));
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    // Takes the last character of the signature, the payload and the header in turn. With 63 other
    // letters at each place, 189 changed tokens are tried.
    for (size_t at : {good.size() - 1, good.rfind('.') - 1, good.find('.') - 1}) {
        for (char c : alphabet) {
            if (c == good[at]) continue;
            std::string changed = good;
            changed[at] = c;
            EXPECT_FALSE(identity::NewJWT().VerifySignature(changed).ok()) << changed;
        }
    }
    // The unchanged token must still verify, which shows that the refusals above come from the
    // changed letter and not from the settings.
    EXPECT_TRUE(identity::NewJWT().VerifySignature(good).ok());
}

// The header name is matched whatever its case, and the "Bearer " prefix may be there or not. With
// no token the user id reads as "0", a value the sign-out test relies on when it looks into Redis.
TEST(Jwt, RequestHelpers) {
    useJwtSettings("key-one");
    std::string token = signedToken(claimsFor("user-7"));
    http::Context bearer, bare, none;
    bearer.headers = {{"Authorization", "Bearer " + token}, {"Host", "plants.example.com:8888"}};
    bare.headers = {{"authorization", token}, {"Host", "127.0.0.1:8888"}};
    EXPECT_EQ(identity::GetToken(bearer), token);
    EXPECT_EQ(identity::GetToken(bare), token);
    EXPECT_EQ(identity::GetUserId(bearer), "user-7");
    EXPECT_EQ(identity::GetUserId(none), "0");

    identity::ClearToken(bearer);
    identity::ClearToken(bare);
    // ClearToken appends its header, so it is the last one. Max-Age=0 makes the browser drop the
    // cookie. The port is cut from the host for the Domain attribute, and an IP address gives no
    // Domain at all.
    EXPECT_EQ(bearer.responseHeaders().back().second, "brivanta-token=; Path=/; Domain=plants.example.com; Max-Age=0");
    EXPECT_EQ(bare.responseHeaders().back().second, "brivanta-token=; Path=/; Max-Age=0");
}

// A host that can't be used doesn't make ClearToken fail; the cookie is cleared without a Domain
// attribute. Only a plain DNS name passes, less a numeric port: "Plants-1.example.com:443" keeps
// its letter case and loses ":443". The label of 64 letters is one longer than DNS allows.
TEST(Jwt, CookieDomainOnlyFromAPlainHostName) {
    struct Case {
        std::optional<std::string> host;
        const char* domain;  // nullptr: no Domain attribute
    } cases[] = {
        {"plants.example.com", "plants.example.com"},
        {"Plants-1.example.com:443", "Plants-1.example.com"},
        {"localhost:8888", "localhost"},
        {"evil.example; SameSite=None", nullptr},
        {"evil.example;SameSite=None:80", nullptr},
        {"evil.example\r\nSet-Cookie: x=1", nullptr},
        {"a.example:80:90", nullptr},
        {"a.example:", nullptr},
        {"a.example:http", nullptr},
        {"a..example", nullptr},
        {".example.com", nullptr},
        {"example.com.", nullptr},
        {"-a.example", nullptr},
        {"a-.example", nullptr},
        {"under_score.example", nullptr},
        {"sp ace.example", nullptr},
        {std::string(64, 'a') + ".example", nullptr},
        {"10.0.0.1", nullptr},
        {"10.0.0.1:8080", nullptr},
        {"[::1]:8080", nullptr},
        {"::1", nullptr},
        {"", nullptr},
        {std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        http::Context ctx;
        // No Host header at all and an empty one are separate cases, so the header is added only
        // when the case has a value.
        if (c.host) ctx.headers = {{"Host", *c.host}};
        identity::ClearToken(ctx);
        const std::string expected = c.domain ? "brivanta-token=; Path=/; Domain=" + std::string(c.domain) + "; Max-Age=0"
                                              : "brivanta-token=; Path=/; Max-Age=0";
        EXPECT_EQ(ctx.responseHeaders().back().second, expected) << c.host.value_or("(none)");
    }
}

// The gates, in front of routes of each group, with the real Redis when the test script runs one.
class Gates : public testing::Test {
protected:
    // With no Redis address the test is skipped, but an address that can't be reached is a
    // failure, so a broken setup isn't mistaken for an absent one. The blacklist must exist before
    // the dispatcher, whose gate is built over it.
    void SetUp() override {
        const char* addr = std::getenv("BRIVANTA_TEST_REDIS_ADDR");
        if (!addr) GTEST_SKIP() << "needs the test script's Redis";
        redis = testRedis();
        ASSERT_TRUE(redis) << "the test script's Redis at " << addr << " is unreachable";
        blacklist = std::make_unique<identity::JwtService>(redis);
        useJwtSettings("gate-key");
        dispatcher = gatesOver(*blacklist);
    }

    // The gates over `signedOut` in front of one private and one console route.
    static std::unique_ptr<http::Dispatcher> gatesOver(const identity::JwtService& signedOut) {
        // The console route gets the private group's gate as well as its own: the tests below
        // expect 401 and 503 from it, answers that belong to the token check. The account check
        // comes after that.
        http::RouteTable table;
        table.use(http::Group::Private, identity::AuthMiddleware(signedOut));
        table.use(http::Group::Console, identity::ConsoleMiddleware);
        // Answers with the user id read from the request, so a test can see whose token was let
        // through.
        auto echo = [](http::Context& c) { http::OkWithData(c, Json{{"userId", identity::GetUserId(c)}}); };
        table.get("/private", http::Group::Private, "T.Private", echo);
        table.get("/console", http::Group::Console, "T.Console", echo);
        return std::make_unique<http::Dispatcher>(table, "", std::vector<http::PrefixHandler>{}, false);
    }

    // Runs a request through the gates in this process, with no network. An empty authorization
    // means that no header is sent. The answer is written into the same context, which is returned
    // for the test to read.
    http::Context call(const std::string& path, const std::string& authorization) {
        http::Context c;
        c.method = "GET";
        c.path = path;
        if (!authorization.empty()) c.headers.emplace_back("Authorization", authorization);
        dispatcher->dispatch(c);
        return c;
    }
    static nlohmann::json body(const http::Context& c) { return nlohmann::json::parse(c.responseBody()); }

    // Members are destroyed in reverse order, so the dispatcher goes before the blacklist its gate
    // was built over, and the blacklist before its Redis client.
    std::shared_ptr<clients::RedisClient> redis;
    std::unique_ptr<identity::JwtService> blacklist;
    std::unique_ptr<http::Dispatcher> dispatcher;
};

// No token and an empty one read alike and leave the cookie alone. A token that is present but
// unusable has its cookie cleared, so the browser stops sending it. Code 7 in the body marks the
// failure next to the HTTP status.
TEST_F(Gates, AnswersOfThePrivateGate) {
    auto expired = claimsFor("gate-user");
    expired.Registered.ExpiresAt = nowSeconds() - 1;
    struct Case {
        std::string authorization;
        int status;
        const char* msg;
        bool clearsCookie;
    } cases[] = {
        {"", 401, "未登录或非法访问", false},
        {"Bearer ", 401, "未登录或非法访问", false},
        {"garbage", 401, "这不是一个token", true},
        {"Bearer " + signedToken(expired), 401, "登录过期", true},
    };
    for (const auto& c : cases) {
        auto r = call("/private", c.authorization);
        EXPECT_EQ(r.status(), c.status) << c.authorization;
        EXPECT_EQ(body(r)["msg"], c.msg);
        EXPECT_EQ(body(r)["code"], 7);
        EXPECT_TRUE(body(r)["data"].is_null());
        bool cleared = false;
        // Looks through the whole list of headers, as the place of Set-Cookie among them isn't
        // fixed.
        for (const auto& [k, v] : r.responseHeaders()) cleared |= k == "Set-Cookie";
        EXPECT_EQ(cleared, c.clearsCookie) << c.authorization;
    }
    auto ok = call("/private", "Bearer " + signedToken(claimsFor("gate-user")));
    EXPECT_EQ(ok.status(), 200);
    EXPECT_EQ(body(ok)["data"]["userId"], "gate-user");
}

// The blacklist is asked before the token's own faults are answered.
TEST_F(Gates, ASignedOutTokenReadsAsSignedOutEvenOnceExpired) {
    // The process id keeps this user apart from those of other runs that share the same Redis.
    auto expired = claimsFor("gate-signed-out-" + std::to_string(::getpid()));
    expired.Registered.ExpiresAt = nowSeconds() - 1;
    const std::string token = signedToken(expired);
    // Signing out must work for an expired token too, provided its signature is right.
    ASSERT_TRUE(blacklist->SignOut(token).ok());
    auto r = call("/private", "Bearer " + token);
    EXPECT_EQ(r.status(), 401);
    EXPECT_EQ(body(r)["msg"], "未登录或令牌失效");
    // Unlike the plain expired token in the test above, a signed-out one doesn't get its cookie
    // cleared by the gate.
    for (const auto& [k, v] : r.responseHeaders()) EXPECT_NE(k, "Set-Cookie");
}

// The token is first admitted through the readable blacklist. The 503 answers after that can then
// be blamed only on the blacklist, and not on the token or the key.
TEST_F(Gates, UnreadableBlacklistRefusesTheRequest) {
    const std::string token = "Bearer " + signedToken(claimsFor("gate-user"));
    ASSERT_EQ(call("/private", token).status(), 200);
    // Nothing is expected to listen on port 1. The connect call still has to return a client; the
    // failure shows up only when a command is sent.
    std::shared_ptr<clients::RedisClient> unreachable = clients::RedisClient::connectSingle("127.0.0.1:1", "", 0).value();
    // Two ways of being unreadable: no client at all, and a client whose server doesn't answer.
    // Both must lead to the same refusal, for private and console routes alike.
    const identity::JwtService withoutRedis(nullptr), redisDown(unreachable);
    for (const auto* unreadable : {&withoutRedis, &redisDown}) {
        dispatcher = gatesOver(*unreadable);
        for (const char* path : {"/private", "/console"}) {
            auto r = call(path, token);
            EXPECT_EQ(r.status(), 503) << path;
            EXPECT_EQ(body(r)["code"], 7);
            EXPECT_EQ(body(r)["msg"], "服务暂不可用，请稍后重试");
            EXPECT_TRUE(body(r)["data"].is_null());
        }
    }
    // With the readable blacklist back, the same token is admitted again: the refusals left no
    // mark on it.
    dispatcher = gatesOver(*blacklist);
    EXPECT_EQ(call("/private", token).status(), 200);
}

// The routes of the console, as the console's paths are laid out.
static bool listedAsConsole(const std::string& path) {
    auto under = [&](const char* prefix) { return path.rfind(prefix, 0) == 0; };
    // These are listed one by one because their prefixes also hold routes of other groups:
    // /oss/getFileList is for the console, /oss/getFile is not. The list is kept by hand, apart
    // from the route table, so a route put into the wrong group shows up. A new console route has
    // to be entered here unless a prefix below covers it.
    static const std::set<std::string> single = {
        "/menu/getAllMenuTree", "/menu/save", "/menu/update", "/menu/delete", "/menu/detail",
        "/oss/delete", "/oss/getFileList", "/topic/add", "/topic/update", "/topic/delete",
        "/wiki-class/add", "/wiki-class/update", "/wiki-class/delete",
        "/wiki/add", "/wiki/update", "/wiki/delete", "/wiki/uploadImg",
        "/config/level/add", "/config/level/update", "/config/badge/add", "/config/badge/update",
        "/config/badge/delete"};
    // /user/info is the one path under /user/ that doesn't count as a console route.
    return (under("/user/") && path != "/user/info") || under("/client/") || under("/role/") || under("/statistics/") ||
           under("/exchange/item/") || under("/exchange/order/") || single.count(path) > 0;
}

// Every registered console route, behind the gates the server really installs: a mini-program
// token is refused on each, a console token reaches the handler.
TEST_F(Gates, EveryConsoleRouteOfTheRouteTable) {
    // No database is needed: the real routes are only read from the table, and their handlers are
    // replaced by stubs before a request is sent.
    app::Services services(db::Database::unconfigured(), redis);
    const http::RouteTable registered = app::Routers(services);
    http::RouteTable consoleOnly;
    // Takes over the gates of both groups, since a console route passes the private one too.
    // Without that one a request with no valid token would not be tested as the server treats it.
    for (auto g : {http::Group::Private, http::Group::Console})
        for (const auto& m : registered.middleware(g)) consoleOnly.use(g, m);
    std::vector<const http::Route*> console;
    for (const auto& r : registered.routes()) {
        // An equality, so it fails both for a console route absent from the list above and for a
        // listed path registered in another group.
        EXPECT_EQ(r.group == http::Group::Console, listedAsConsole(r.path)) << r.method << " " << r.path;
        if (r.group != http::Group::Console) continue;
        // The pointers lead into the routes of `registered`, which must stay alive and unchanged
        // until the loop below is done.
        console.push_back(&r);
        consoleOnly.add(r.method, r.path, r.group, r.handlerName,
                        [](http::Context& c) { http::OkWithData(c, Json{{"reached", identity::GetUserId(c)}}); });
    }
    // With no console routes found, the loop below would check nothing and the test would pass.
    ASSERT_FALSE(console.empty());
    http::Dispatcher d(consoleOnly, "", {}, false);
    const std::string mini = "Bearer " + signedToken(claimsFor("mini-user"));
    const std::string admin = "Bearer " + signedToken(claimsFor("admin-user", "admin"));
    for (const auto* r : console) {
        // The two tokens differ in the account claim as well as the user, and that claim decides
        // between 403 and 200. The 200 case also checks that the stub saw the right user.
        for (const auto& [authorization, status] : {std::pair{mini, 403}, std::pair{admin, 200}}) {
            http::Context c;
            c.method = r->method;
            c.path = r->path;
            c.headers.emplace_back("Authorization", authorization);
            d.dispatch(c);
            EXPECT_EQ(c.status(), status) << r->method << " " << r->path;
            auto b = body(c);
            if (status == 403) {
                EXPECT_EQ(b["code"], 7) << r->path;
                EXPECT_EQ(b["msg"], "权限不足") << r->path;
                EXPECT_TRUE(b["data"].is_null()) << r->path;
            } else {
                EXPECT_EQ(b["data"]["reached"], "admin-user") << r->path;
            }
        }
    }
}

// Every registered route behind the gates the server really installs. Without a token exactly
// the sign-in, sign-out, location and callback routes reach their handlers and every other
// route is refused by the gate (a private route registered as public fails here); with a
// mini-program token exactly the console's routes refuse.
TEST_F(Gates, EachRegisteredRouteAdmitsExactlyItsCallers) {
    // The complete list of routes that answer without a token. A new public route has to be added
    // here, otherwise the comparison at the end of the test fails.
    const std::set<std::string> expected = {
        "POST /auth/login",      "GET /auth/captcha",    "GET /auth/logout",          "GET /auth/miniLogin",
        "GET /auth/getLocation", "GET /auth/getWeather", "POST /callback/mediaCheck",
    };
    app::Services services(db::Database::unconfigured(), redis);
    const http::RouteTable registered = app::Routers(services);
    http::RouteTable stubbed;
    for (auto g : {http::Group::Public, http::Group::Private, http::Group::Console})
        for (const auto& m : registered.middleware(g)) stubbed.use(g, m);
    // Each route keeps its method, path and group but gets a stub that says "reached". The real
    // handlers would need a database and outside services.
    for (const auto& r : registered.routes())
        stubbed.add(r.method, r.path, r.group, r.handlerName, [](http::Context& c) {
            http::OkWithData(c, Json{{"reached", true}});
        });
    http::Dispatcher d(stubbed, "", {}, false);
    auto send = [&](const http::Route& r, const std::string& authorization) {
        http::Context c;
        c.method = r.method;
        c.path = r.path;
        if (!authorization.empty()) c.headers.emplace_back("Authorization", authorization);
        d.dispatch(c);
        return c;
    };
    const std::string mini = "Bearer " + signedToken(claimsFor("mini-user"));
    std::set<std::string> reached, consoleExpected, consoleRefused;
    for (const auto& r : registered.routes()) {
        const std::string route = r.method + " " + r.path;
        const http::Context anonymous = send(r, "");
        // Status 200 alone isn't taken as proof; the stub's own mark must be in the body as well.
        if (anonymous.status() == 200 && body(anonymous)["data"]["reached"] == true) {
            reached.insert(route);
            EXPECT_EQ(r.group, http::Group::Public) << route;  // the API document says so too
        } else {
            EXPECT_EQ(anonymous.status(), 401) << route;
            EXPECT_EQ(body(anonymous)["msg"], "未登录或非法访问") << route;
        }
        // Expected by path, not by the group in the table, so that the final comparison sets two
        // independent sources against each other.
        if (listedAsConsole(r.path)) consoleExpected.insert(route);
        const http::Context signedIn = send(r, mini);
        if (signedIn.status() == 403 && body(signedIn)["msg"] == "权限不足") consoleRefused.insert(route);
        else EXPECT_EQ(signedIn.status(), 200) << route;
    }
    // Comparing whole sets finds errors both ways: a route that is open but not listed, and one
    // that is listed but refuses.
    EXPECT_EQ(reached, expected);
    EXPECT_EQ(consoleRefused, consoleExpected);
}

// A valid token without an account gets 403, since the caller is known but not entitled. No token
// gets 401, because the token check runs before the account check.
TEST_F(Gates, ConsoleRoutesNeedAnAccount) {
    auto mini = call("/console", "Bearer " + signedToken(claimsFor("mini-user")));
    EXPECT_EQ(mini.status(), 403);
    EXPECT_EQ(body(mini)["msg"], "权限不足");
    EXPECT_TRUE(body(mini)["data"].is_null());
    EXPECT_EQ(call("/console", "Bearer " + signedToken(claimsFor("admin-user", "admin"))).status(), 200);
    EXPECT_EQ(call("/console", "").status(), 401);
}

// Over HTTP on the real server, with SQLite and the test script's Redis.
class SignIn : public testing::Test {
protected:
    // The check for Redis comes before the server is started, so a skipped test costs nothing. The
    // admin row is then written straight into the server's database, with the password hashed as
    // sign-in expects it.
    void SetUp() override {
        if (!std::getenv("BRIVANTA_TEST_REDIS_ADDR")) GTEST_SKIP() << "needs the test script's Redis";
        server = std::make_unique<test::TestServer>(test::TestServerOptions{.sqlite = true});
        redis = testRedis();
        ASSERT_TRUE(redis) << "the test script's Redis, which the server uses, is unreachable";
        admin.Account = "admin";
        admin.Name = "管理员";
        admin.Password = identity::HashPassword("right-password").value();
        ASSERT_TRUE(db::create(server->database(), admin).ok());
    }
    // Puts a known answer into the captcha store that the server in this same process also reads,
    // so a test needn't read an image. The static counter gives a fresh id at each call, across
    // tests too.
    std::string captcha(const std::string& answer) {
        static int n = 0;
        std::string id = "test-captcha-" + std::to_string(++n);
        identity::defaultCaptchaStore().set(id, answer);
        return id;
    }
    test::TestResponse login(const std::string& account, const std::string& password, const std::string& id,
                             const std::string& answer) {
        return server->http.postJson("/auth/login",
                                     {{"account", account}, {"password", password}, {"captcha", answer}, {"captchaId", id}});
    }

    std::unique_ptr<test::TestServer> server;
    std::shared_ptr<clients::RedisClient> redis;
    identity::User admin;
};

TEST_F(SignIn, CaptchaRouteGivesAnImage) {
    auto r = server->http.get("/auth/captcha").json();
    EXPECT_EQ(r["code"], 200);
    // rfind with position 0 returns 0 only when the text starts with the prefix.
    EXPECT_EQ(r["data"]["captcha"].get<std::string>().rfind("data:image/png;base64,", 0), 0u);
    EXPECT_FALSE(r["data"]["captchaId"].get<std::string>().empty());
}

// One try uses up a captcha, whether the answer was right or wrong and whether the password then
// matched. Tests that go on must therefore ask for a new one.
TEST_F(SignIn, PasswordLoginAndItsFailures) {
    std::string id = captcha("1234");
    EXPECT_EQ(login("admin", "right-password", id, "9999").json()["msg"], "验证码错误");
    EXPECT_EQ(login("admin", "right-password", id, "1234").json()["msg"], "验证码错误");  // used up

    id = captcha("1234");
    // The captcha is right, so the answer is about the password. The next line shows that the
    // captcha was used up all the same.
    EXPECT_EQ(login("admin", "wrong", id, "1234").json()["msg"], "用户名不存在或者密码错误");
    EXPECT_EQ(login("admin", "right-password", id, "1234").json()["msg"], "验证码错误");
    // An unknown account gets the same message as a wrong password, so the answer doesn't tell
    // which accounts exist.
    EXPECT_EQ(login("nobody", "right-password", captcha("1"), "1").json()["msg"], "用户名不存在或者密码错误");
    EXPECT_EQ(login("", "", captcha("1"), "1").json()["msg"], "用户名不存在或者密码错误");
    EXPECT_EQ(server->http.post("/auth/login", "").json()["code"], 7);

    auto ok = login("admin", "right-password", captcha("5678"), "5678").json();
    ASSERT_EQ(ok["code"], 200) << ok.dump();
    const std::string token = ok["data"]["token"];
    // The token holds seconds while the answer gives milliseconds, hence the factor of 1000.
    EXPECT_EQ(ok["data"]["expiresAt"].get<int64_t>(), payloadOf(token)["exp"].get<int64_t>() * 1000);
    EXPECT_EQ(ok["data"]["user"]["account"], "admin");
    EXPECT_EQ(ok["data"]["user"]["id"], admin.Id);
    EXPECT_FALSE(ok["data"]["user"].contains("password"));
    EXPECT_FALSE(ok["data"]["user"].contains("sessionKey"));
    // "$2a$" begins a bcrypt hash. Searching the whole answer finds a leaked hash under whatever
    // field name.
    EXPECT_EQ(ok.dump().find("$2a$"), std::string::npos);
}

TEST_F(SignIn, SignedOutTokensStayRefused) {
    useJwtSettings("test-signing-key-0123456789abcdef0123456789");
    auto first = claimsFor(admin.Id, "admin");
    // Copying the claims also copies IssuedAtMicros, so the two tokens would be the same text if
    // the expiry weren't moved by one second below.
    auto second = first;
    *second.Registered.ExpiresAt -= 1;  // another token of the same user, even within one second
    const std::string a = signedToken(first), b = signedToken(second);
    ASSERT_NE(a, b);
    // A second service over the same Redis, to look directly at what the server's sign-out has
    // stored.
    identity::JwtService jwt(redis);
    EXPECT_FALSE(jwt.IsInBlacklist(admin.Id, a).value());

    auto out = server->http.get("/auth/logout", {{"Authorization", "Bearer " + a}});
    EXPECT_EQ(out.json()["msg"], "登出成功");
    EXPECT_TRUE(out.header("Set-Cookie").has_value());
    EXPECT_TRUE(jwt.IsInBlacklist(admin.Id, a).value());
    EXPECT_FALSE(jwt.IsInBlacklist(admin.Id, b).value());
    server->http.get("/auth/logout", {{"Authorization", "Bearer " + b}});
    // Signing out writes two entries: one under the user's id, holding that user's latest
    // signed-out token, and one under the hash of the token itself. The second sign-out overwrites
    // the first kind, so token a is now found only by its hash.
    EXPECT_EQ(*redis->get(admin.Id).value(), b);  // the user's entry now holds b
    EXPECT_TRUE(jwt.IsInBlacklist(admin.Id, b).value());
    EXPECT_TRUE(jwt.IsInBlacklist(admin.Id, a).value());  // the earlier token is not forgotten
    for (const auto& t : {a, b})
        EXPECT_EQ(server->http.get("/oss/getFile?id=x", {{"Authorization", "Bearer " + t}}).json()["msg"], "未登录或令牌失效");

    // Both entries last jwt.expires-time (7d), nothing longer.
    for (const auto& key : {admin.Id, "jwt-blacklist:" + core::sha256Hex(a)}) {
        // 7 days are 604800 seconds. Ten seconds of slack allow for the time the requests above
        // took.
        const long long ttl = redis->ttl(key).value();
        EXPECT_GT(ttl, 604800 - 10) << key;
        EXPECT_LE(ttl, 604800) << key;
    }

    EXPECT_EQ(server->http.get("/auth/logout").json()["msg"], "登出成功");  // no token at all
}

// A token this server did not sign is answered as before but writes nothing into Redis.
TEST_F(SignIn, UnverifiableTokensWriteNothingOnSignOut) {
    useJwtSettings("test-signing-key-0123456789abcdef0123456789");
    // The test checks that keys are absent, so the id must be new for each run: a key left by an
    // earlier one would look like a write.
    const std::string id = "forger-" + std::to_string(nowSeconds()) + "-" + std::to_string(::getpid());
    auto forged = claimsFor(id);
    // An expiry far ahead rules out that the token is passed over for being expired; only its
    // signature is at fault.
    forged.Registered.ExpiresAt = int64_t(1000000000000);
    useJwtSettings("a-key-anyone-could-pick");
    // The claims were made earlier, and only the signing happens under the other key. The usual
    // key goes back in before the server is asked.
    const std::string otherKey = signedToken(forged);
    useJwtSettings("test-signing-key-0123456789abcdef0123456789");
    const std::string good = signedToken(claimsFor(id));
    const std::string badSignature = good.substr(0, good.rfind('.') + 1) + "AAAA";
    for (const auto& token : {otherKey, badSignature, std::string("eyJhbGciOjV9.e30.AAAA"), std::string("garbage")}) {
        auto out = server->http.get("/auth/logout", {{"Authorization", "Bearer " + token}});
        EXPECT_EQ(out.status, 200) << token;
        EXPECT_EQ(out.json()["code"], 200) << token;
        EXPECT_EQ(out.json()["msg"], "登出成功") << token;
        // The caller can't tell from the answer that the token was worthless: it reports success
        // and clears the cookie just as for a good one.
        EXPECT_TRUE(out.header("Set-Cookie").has_value()) << token;
        EXPECT_FALSE(redis->exists(id).value()) << token;
        // "0" is the user id read from a request without a usable token. The shared Redis may hold
        // such a key for other reasons, so the value is compared instead of asking whether the key
        // exists.
        EXPECT_NE(redis->get("0").value().value_or(""), token) << token;
        EXPECT_FALSE(redis->exists("jwt-blacklist:" + core::sha256Hex(token)).value()) << token;
    }
    // The cookie's domain is never the sender's Host text.
    auto out = server->http.get("/auth/logout", {{"Host", "evil.example; SameSite=None"}});
    EXPECT_EQ(out.json()["msg"], "登出成功");
    EXPECT_EQ(out.header("Set-Cookie").value_or(""), "brivanta-token=; Path=/; Max-Age=0");
}

TEST_F(SignIn, AdminCommandCreatesAConsoleAccount) {
    // The password goes in through standard input, and the command gets the server's own config
    // file, so it writes to the database the server reads.
    std::string cmd = "printf 'boss-password\\n' | " + test::adminBinary() + " -c " +
                      server->configPath().string() + " add-user boss > /dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    auto ok = login("boss", "boss-password", captcha("4321"), "4321").json();
    ASSERT_EQ(ok["code"], 200) << ok.dump();
    // The account name must be in the token, because the console gate goes by it.
    EXPECT_EQ(payloadOf(ok["data"]["token"])["Account"], "boss");
    EXPECT_NE(std::system(cmd.c_str()), 0);  // the account exists now
}

TEST(SignOutWithoutRedis, FailsWhileRedisIsDownAndWorksOnceItIsBack) {
    if (!test::haveRedisServer()) GTEST_SKIP() << "redis-server is not installed";
    // A Redis of its own, which can be stopped and started without disturbing the tests that share
    // the script's one.
    test::RedisProcess redis;
    test::TestServer server({.extraYaml = "redis:\n  name: own\n  addr: \"" + redis.addr() + "\"\n"});
    useJwtSettings("test-signing-key-0123456789abcdef0123456789");
    const std::string token = "Bearer " + signedToken(claimsFor("someone"));
    // Both sign-outs succeed while Redis is up, so the failures that follow are due to stopping
    // it.
    EXPECT_EQ(server.http.get("/auth/logout", {{"Authorization", token}}).json()["msg"], "登出成功");
    const std::string signedOut = "Bearer " + signedToken(claimsFor("someone-else"));
    EXPECT_EQ(server.http.get("/auth/logout", {{"Authorization", signedOut}}).json()["msg"], "登出成功");
    redis.stop();
    // Sign-out must not report success when the blacklist entry couldn't be written, or the user
    // would think a live token dead.
    EXPECT_EQ(server.http.get("/auth/logout", {{"Authorization", token}}).json()["msg"], "登出失败");
    const identity::JwtService blacklist(clients::RedisClient::connectSingle(redis.addr(), "", 0).value());
    // The lookup returns an error, not false. The gate needs that difference: false would mean
    // "not signed out" and let the token in.
    EXPECT_FALSE(blacklist.IsInBlacklist("someone", signedToken(claimsFor("someone"))).ok());
    // The gate cannot tell a signed-out token while Redis is down: it refuses, never admits.
    for (const auto& t : {token, signedOut}) {
        auto r = server.http.get("/oss/getFile?id=x", {{"Authorization", t}});
        EXPECT_EQ(r.status, 503);
        EXPECT_EQ(r.json()["code"], 7);
        EXPECT_EQ(r.json()["msg"], "服务暂不可用，请稍后重试");
    }
    // Starts Redis again while the server keeps running, so the server's client has to reconnect
    // by itself.
    redis.start();
    // The token is signed out again before the gate is asked, so the test doesn't depend on the
    // earlier entries outliving the restart.
    EXPECT_EQ(server.http.get("/auth/logout", {{"Authorization", token}}).json()["msg"], "登出成功");
    EXPECT_EQ(server.http.get("/oss/getFile?id=x", {{"Authorization", token}}).json()["msg"], "未登录或令牌失效");
}

TEST_F(SignIn, GatesOnTheRealRoutes) {
    useJwtSettings("test-signing-key-0123456789abcdef0123456789");
    const std::string console = signedToken(claimsFor(admin.Id, "admin"));
    const std::string mini = signedToken(claimsFor("mini-user"));
    // These claims are made under the right settings and signed under another key, so the case
    // isolates the signature. The right key must be back before the server is asked.
    auto other = claimsFor("mini-user");
    useJwtSettings("some-other-key");
    const std::string foreign = signedToken(other);
    useJwtSettings("test-signing-key-0123456789abcdef0123456789");
    struct Case {
        std::string path, authorization;
        long status;
        std::string msg;  // empty: not checked
    } cases[] = {
        {"/oss/getFile?id=x", "Bearer " + mini, 200, ""},
        {"/oss/getFile?id=x", mini, 200, ""},
        {"/oss/getFile?id=x", "bearer " + mini, 401, "这不是一个token"},
        {"/oss/getFile?id=x", "Bearer " + foreign, 401, "无效签名"},
        {"/oss/getFile?id=x", "", 401, "未登录或非法访问"},
        {"/oss/getFileList", "Bearer " + mini, 403, "权限不足"},
        {"/oss/getFileList", "Bearer " + console, 200, ""},
    };
    for (const auto& c : cases) {
        test::HeaderList headers;
        if (!c.authorization.empty()) headers.emplace_back("Authorization", c.authorization);
        // /oss/getFileList is called by POST with a JSON body, the other path by GET.
        auto r = c.path == "/oss/getFileList" ? server->http.post(c.path, "{}", headers) : server->http.get(c.path, headers);
        EXPECT_EQ(r.status, c.status) << c.path << " " << c.authorization;
        if (!c.msg.empty()) {
            EXPECT_EQ(r.json()["msg"], c.msg) << c.path;
        }
    }
    // Signed out: refused, also after the same user signs out another token.
    auto otherClaims = claimsFor("mini-user");
    *otherClaims.Registered.ExpiresAt -= 1;
    const std::string otherMini = signedToken(otherClaims);
    // Both tokens belong to one user. If they were the same text, signing out the first would also
    // sign out the second, and the checks below would mean nothing.
    ASSERT_NE(otherMini, mini);
    server->http.get("/auth/logout", {{"Authorization", "Bearer " + mini}});
    EXPECT_EQ(server->http.get("/oss/getFile?id=x", {{"Authorization", "Bearer " + mini}}).json()["msg"], "未登录或令牌失效");
    // Signing out is per token: another token of the same user still gets through.
    EXPECT_EQ(server->http.get("/oss/getFile?id=x", {{"Authorization", "Bearer " + otherMini}}).status, 200);
    server->http.get("/auth/logout", {{"Authorization", "Bearer " + otherMini}});
    for (const auto& t : {mini, otherMini})
        EXPECT_EQ(server->http.get("/oss/getFile?id=x", {{"Authorization", "Bearer " + t}}).json()["msg"], "未登录或令牌失效");
}
