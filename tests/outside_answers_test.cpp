// Reading what outside services answer (WeChat, Redis): refusals never read as successes, and
// answers a server could not mean are skipped instead of followed.
#include <gtest/gtest.h>

#include "clients/redis_replies.hpp"
#include "clients/outside_json.hpp"
#include "clients/wechat.hpp"
#include "clients/wechat_content.hpp"

using namespace brivanta;

// An answer with a non-zero errcode is WeChat's refusal, whatever else it carries; an errcode
// of another kind than an integer is no success either.
TEST(WechatAnswers, ARefusalNeverReadsAsASuccess) {
    // The answer is taken by value, so each call edits its own copy. A null errcode leaves the key
    // out altogether instead of writing a null into the answer.
    auto with = [](Json answer, const Json& errcode) {
        if (!errcode.is_null()) answer["errcode"] = errcode;
        return answer;
    };
    const Json token{{"access_token", "t"}, {"expires_in", 7200}};
    const Json phone{{"phone_info", {{"phoneNumber", "13800001111"}}}};
    const Json verdict{{"result", {{"suggest", "pass"}}}};
    const Json trace{{"trace_id", "tr-1"}};
    // Success has two forms: no errcode at all, and errcode 0.
    for (const Json& ok : {Json(nullptr), Json(0)}) {
        EXPECT_TRUE(wechat::AccessTokenOf(with(token, ok)).ok()) << ok;
        EXPECT_EQ(wechat::PhoneNumberOf(with(phone, ok)).value(), "13800001111") << ok;
        EXPECT_EQ(wechat::VerdictOf(with(verdict, ok), "text"), wechat::TextVerdict::Pass) << ok;
        EXPECT_EQ(wechat::TraceIdOf(with(trace, ok)).value(), "tr-1") << ok;
    }
    // The payload stays complete in each round, so the errcode alone has to cause the refusal.
    for (const Json& refused : {Json(40001), Json(-1), Json("40001"), Json(1.5), Json(true), Json::object()}) {
        EXPECT_FALSE(wechat::AccessTokenOf(with(token, refused)).ok()) << refused;
        EXPECT_FALSE(wechat::PhoneNumberOf(with(phone, refused)).ok()) << refused;
        // A verdict has no error side as the other readers do, so a refusal comes back as a value
        // of its own, Failed.
        EXPECT_EQ(wechat::VerdictOf(with(verdict, refused), "text"), wechat::TextVerdict::Failed) << refused;
        EXPECT_FALSE(wechat::TraceIdOf(with(trace, refused)).ok()) << refused;
    }
}

TEST(OutsideJson, ANumberPastADoublesRangeIsNoAnswer) {
    Json parsed;
    // 1e999 is well-formed JSON but lies past the largest double, about 1.8e308, so the message
    // names the range and not a byte position.
    EXPECT_EQ(outside::parseAnswer(R"({"errcode":1e999})", parsed), "answer is not valid JSON (a number out of range)");
    // The text is one byte long and ends too early, so the error is placed one past it, at byte 2.
    EXPECT_EQ(outside::parseAnswer("{", parsed), "answer is not valid JSON (error at byte 2)");
    EXPECT_EQ(outside::parseAnswer(R"({"a":1e300})", parsed), std::nullopt);
}

TEST(RedisReplies, SlotRangesWithoutAPortANodeCanListenOnAreSkipped) {
    using clients::Reply;
    // Builds one entry in the shape of a CLUSTER SLOTS answer: first slot, last slot, then the
    // owner as host and port. The port is passed as a whole Reply so that a case can give it the
    // wrong type.
    auto range = [](long long from, long long to, Reply port) {
        Reply host{Reply::Type::String, "10.0.0.1"};
        Reply owner{Reply::Type::Array, "", 0, {host, port}};
        return Reply{Reply::Type::Array, "", 0, {Reply{Reply::Type::Integer, "", from}, Reply{Reply::Type::Integer, "", to}, owner}};
    };
    auto integer = [](long long v) { return Reply{Reply::Type::Integer, "", v}; };
    // Ports 0, 70000 and -1 fall outside 1 to 65535, and "7001" is a string where an integer
    // belongs, so four of the six entries drop out.
    const Reply answer{Reply::Type::Array, "", 0,
                       {range(0, 99, integer(7000)), range(100, 199, integer(0)), range(200, 299, integer(70000)),
                        range(300, 399, integer(-1)), range(400, 499, Reply{Reply::Type::String, "7001"}),
                        range(16000, 20000, integer(7002))}};
    const auto ranges = clients::slotRangesOf(answer);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].owner.text(), "10.0.0.1:7000");
    EXPECT_EQ(ranges[1].from, 16000);
    // 20000 is past the last slot, so the range is cut at the end of the slot space and not
    // dropped.
    EXPECT_EQ(ranges[1].to, clients::kSlots - 1);
}

TEST(RedisReplies, RedirectionsAreReadOnlyWhole) {
    auto moved = clients::parseRedirect("MOVED 3999 127.0.0.1:6381");
    ASSERT_TRUE(moved);
    EXPECT_FALSE(moved->ask);
    EXPECT_EQ(moved->slot, 3999);
    EXPECT_EQ(moved->to.text(), "127.0.0.1:6381");
    // The brackets keep the colons of an IPv6 address apart from the one before the port. Slot 0
    // is the lowest valid slot.
    EXPECT_TRUE(clients::parseRedirect("ASK 0 [::1]:7000")->ask);
    // Slot 16384 is one past the last slot of a Redis cluster, and port 0 cannot be connected to.
    // The last two texts have brackets that do not pair up.
    for (const char* text : {"MOVED 39x9 127.0.0.1:6381", "MOVED 16384 h:1", "MOVED -1 h:1", "ASK 1 h:0", "MOVED 1", "OK",
                             "ASK 12 [[1]:7000", "MOVED 1 a]:7000"})
        EXPECT_FALSE(clients::parseRedirect(text)) << text;
}
