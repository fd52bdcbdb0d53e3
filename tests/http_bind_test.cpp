/*
 * Checks how request data becomes typed structs and how paging numbers become an offset and a
 * limit. The binding tests build an http::Context by hand, bind it through JSON, query or content
 * type, and then compare the members or the error text. The structs list their members in a fields
 * template, which gives the binder both the names and the rules. Multipart splitting is read
 * through the context itself, and the paging tests call Paginate directly with tables of boundary
 * values.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/paging.hpp"
#include "http/bind.hpp"

using namespace brivanta;

namespace {

// Mixes rules, a list, an optional and a nested object. Because page is visited under its own
// name, its members sit inside a "page" object and errors call them page.current.
struct Sample {
    std::string name;
    int64_t count = 0;
    std::vector<std::string> tags;
    std::optional<bool> flag;
    core::PageInfo page;
    template <class S, class V> static void fields(S& s, V& v) {
        v("name", s.name, fields::Required);
        v("count", s.count, fields::Min1);
        v("tags", s.tags);
        v("flag", s.flag);
        v("page", s.page);
    }
};

// Passing the visitor on to PageInfo::fields puts its members at the top level: the request says
// current=2, with no info prefix.
struct Paged {
    core::PageInfo info;
    std::string status;
    template <class S, class V> static void fields(S& s, V& v) {
        core::PageInfo::fields(s.info, v);  // embedded first, as paged requests do
        v("status", s.status);
    }
};

struct Days {
    int64_t period = 0;
    template <class S, class V> static void fields(S& s, V& v) { v("period", s.period, fields::Days); }
};

// The default type is deliberately not JSON, which shows that bindJson reads the body whatever is
// declared. Tests of bindByContentType pass a type of their own.
http::Context jsonRequest(std::string body, std::string contentType = "text/plain") {
    http::Context c;
    c.method = "POST";
    c.body = std::move(body);
    c.headers.emplace_back("Content-Type", contentType);
    return c;
}

}  // namespace

TEST(BindJson, ReadsWhateverTheContentTypeAndIgnoresUnknownKeys) {
    Sample s;
    auto c = jsonRequest(R"({"name":"fern","COUNT":3,"tags":["a"],"flag":true,"page":{"current":2},"other":1})");
    ASSERT_TRUE(http::bindJson(c, s).ok());
    EXPECT_EQ(s.name, "fern");
    EXPECT_EQ(s.count, 3);  // keys match without regard to case, as clients send them
    EXPECT_EQ(s.tags, std::vector<std::string>{"a"});
    EXPECT_EQ(s.flag, true);
    EXPECT_EQ(s.page.current, 2);
}

// Each body with a fault in one member keeps the required ones valid where it can, so the expected
// text points at that member. An empty name fails Required just as an absent one does, and a
// quoted "1" is not converted to a number.
TEST(BindJson, Failures) {
    struct Case {
        const char* body;
        const char* expectInError;
    } cases[] = {
        {"", "EOF"},
        {"not json", "invalid"},
        {"[1]", "array"},
        {R"({"count":1})", "'name' failed on the 'required' tag"},
        {R"({"name":"","count":1})", "required"},
        {R"({"name":"x","count":0})", "'count' failed on the 'min' tag"},
        {R"({"name":"x","count":"1"})", "cannot unmarshal string into field count"},
        {R"({"name":"x","count":1.5})", "count"},
        {R"({"name":1,"count":1})", "cannot unmarshal number into field name"},
        {R"({"name":"x","count":1,"tags":"a"})", "tags"},
        {R"({"name":"x","count":1,"page":{"current":"2"}})", "page.current"},
    };
    for (const auto& tc : cases) {
        // A new Sample for each case keeps values bound by an earlier body from satisfying a rule.
        Sample s;
        auto st = http::bindJson(jsonRequest(tc.body), s);
        ASSERT_FALSE(st.ok()) << tc.body;
        EXPECT_NE(st.error().message.find(tc.expectInError), std::string::npos)
            << tc.body << " -> " << st.error().message;
    }
}

// The day limit is 3650, ten years of 365 days, and holds in both directions: 3650 and -3650 bind,
// 3651 and -3651 do not.
TEST(Bind, TextsThatAreNotUtf8AndDayCountsBeyondTenYearsAreBindingFailures) {
    struct Case {
        std::string body;
        bool ok;
    } bodies[] = {
        {R"({"period":3650})", true},    {R"({"period":-3650})", true},        {R"({"period":0})", true},
        {R"({"period":3651})", false},   {R"({"period":-3651})", false},       {R"({"period":99999999999})", false},
        {R"({"period":4611686018427387904})", false},  // 2^62
        {"{\"period\":1,\"x\":\"\xff\xfe\"}", false},  // the JSON parser refuses bad UTF-8 anywhere
    };
    for (const auto& tc : bodies) {
        Days d;
        EXPECT_EQ(http::bindJson(jsonRequest(tc.body), d).ok(), tc.ok) << tc.body;
    }
    // The same rule applies when the value arrives as query text.
    Days q;
    http::Context far;
    far.rawQuery = "period=3651";
    EXPECT_NE(http::bindQuery(far, q).error().message.find("'period' failed on the 'days' tag"), std::string::npos);

    // The bytes are wrong in different ways: ff and fe never occur in UTF-8, c0 af is an overlong
    // slash, e9 be lacks its third byte, and ed a0 80 encodes a surrogate. In the last query the
    // first element is good, so later list elements must be checked too.
    for (const char* query : {"keyword=%ff%fe", "status=%c0%af", "keyword=%e9%be", "ids=ok&ids=%ed%a0%80"}) {
        Paged p;
        core::IdsReq ids;
        http::Context c;
        c.method = "GET";
        c.rawQuery = query;
        // rfind at position 0 is a prefix test. The ids query needs IdsReq, since Paged declares
        // no member of that name.
        auto st = std::string(query).rfind("ids", 0) == 0 ? http::bindQuery(c, ids) : http::bindQuery(c, p);
        ASSERT_FALSE(st.ok()) << query;
        EXPECT_NE(st.error().message.find("UTF-8"), std::string::npos) << query;
    }
    Paged fine;
    http::Context c;
    // The three bytes decode to U+9F9F. They begin with the same e9 be that is refused above when
    // cut short.
    c.rawQuery = "keyword=%E9%BE%9F";
    ASSERT_TRUE(http::bindQuery(c, fine).ok());
    EXPECT_EQ(fine.info.keyword, "龟");
}

TEST(BindJson, RequiredListIsPresentWhenNotNullEvenIfEmpty) {
    struct Case {
        const char* body;
        bool ok;
    } cases[] = {
        {R"({"id":"x","ossIds":[]})", true},
        {R"({"id":"x","ossIds":["a","b"]})", true},
        {R"({"id":"x"})", false},
        {R"({"id":"x","ossIds":null})", false},
        {R"({"ossIds":[]})", false},
    };
    for (const auto& tc : cases) {
        // UploadOss requires id as well, so the last body fails although its empty list counts as
        // present.
        core::UploadOss req;
        EXPECT_EQ(http::bindJson(jsonRequest(tc.body), req).ok(), tc.ok) << tc.body;
    }
}

TEST(BindQuery, ReadsParametersByTheSameNames) {
    http::Context c;
    c.method = "GET";
    // Both %20 and a plus sign decode to a space.
    c.rawQuery = "current=2&pageSize=10&keyword=rose%20bush&status=a+b";
    Paged p;
    ASSERT_TRUE(http::bindQuery(c, p).ok());
    EXPECT_EQ(p.info.current, 2);
    EXPECT_EQ(p.info.pageSize, 10);
    EXPECT_EQ(p.info.keyword, "rose bush");
    EXPECT_EQ(p.status, "a b");

    http::Context bad;
    bad.rawQuery = "current=abc";
    EXPECT_FALSE(http::bindQuery(bad, p).ok());

    core::IdsReq ids;
    http::Context list;
    // A repeated name appends to the list in the order given.
    list.rawQuery = "ids=1&ids=2";
    ASSERT_TRUE(http::bindQuery(list, ids).ok());
    EXPECT_EQ(ids.ids, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(c.query("missing"), "");
}

TEST(BindByContentType, JsonWhenDeclaredOtherwiseFormAndQuery) {
    Paged p;
    // The charset parameter after the media type must not keep the body from being read as JSON.
    auto json = jsonRequest(R"({"current":3})", "application/json; charset=utf-8");
    ASSERT_TRUE(http::bindByContentType(json, p).ok());
    EXPECT_EQ(p.info.current, 3);

    Paged f;
    auto form = jsonRequest("current=4&keyword=k", "application/x-www-form-urlencoded");
    // A form request draws on both sources: current and keyword come from the body, status from
    // the query.
    form.rawQuery = "status=s";
    ASSERT_TRUE(http::bindByContentType(form, f).ok());
    EXPECT_EQ(f.info.current, 4);
    EXPECT_EQ(f.info.keyword, "k");
    EXPECT_EQ(f.status, "s");

    // With neither a Content-Type nor a body, the query alone fills the request.
    Paged g;
    http::Context get;
    get.method = "GET";
    get.rawQuery = "pageSize=7";
    ASSERT_TRUE(http::bindByContentType(get, g).ok());
    EXPECT_EQ(g.info.pageSize, 7);
}

TEST(Multipart, FieldsAndFilesAreSplit) {
    // The explicit length of 8 is needed because the literal holds a NUL, where a plain C string
    // would stop. The inner CRLF is not followed by the boundary, so it must stay part of the
    // content.
    const std::string png("\x89PNG\r\n\0\x01", 8);  // binary, with a NUL and a CRLF inside
    std::string body =
        "--XyZ\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nhello\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"leaf.png\"\r\n"
        "Content-Type: image/png\r\n\r\n" + png + "\r\n--XyZ--\r\n";
    auto c = jsonRequest(body, "multipart/form-data; boundary=XyZ");
    // The size is asserted first because the next line indexes the list. It is 1, as the file part
    // does not count as a field.
    ASSERT_EQ(c.formParams().size(), 1u);
    EXPECT_EQ(c.formParams()[0], (std::pair<std::string, std::string>{"title", "hello"}));
    auto file = c.formFile("file");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->fileName, "leaf.png");
    EXPECT_EQ(file->contentType, "image/png");
    EXPECT_EQ(file->content, png);
    EXPECT_FALSE(c.formFile("other"));
}

// The offset is (current - 1) * pageSize with the size as requested, while the limit alone is
// capped: page 3 of 5000 gives offset 10000 and limit 1000. A negative product becomes 0, as for
// page 2 of size -1. Two hugely negative factors give a positive product, which saturates at the
// largest int64.
TEST(PageInfo, PagingRuleIsBoundedByTheMaximumPageSize) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max(), kMin = std::numeric_limits<int64_t>::min();
    struct Case {
        int64_t current, pageSize, offset, limit;
    } cases[] = {
        {1, 10, 0, 10}, {3, 10, 20, 10}, {2, 0, 0, 0}, {0, 10, 0, 10}, {-1, 5, 0, 5},
        // "All rows" and oversized pages take the maximum.
        {2, -1, 0, 1000}, {1, -5, 0, 1000}, {1, 1000, 0, 1000}, {1, 1001, 0, 1000}, {3, 5000, 10000, 1000},
        // Products beyond 64 bits skip everything or nothing.
        {kMax, kMax, kMax, 1000}, {kMin, 2, 0, 2}, {kMin, kMin, kMax, 1000},
    };
    for (const auto& tc : cases) {
        auto p = core::PageInfo{tc.current, tc.pageSize, ""}.Paginate(1000);
        EXPECT_EQ(p.offset, tc.offset) << tc.current << "," << tc.pageSize;
        EXPECT_EQ(p.limit, tc.limit) << tc.current << "," << tc.pageSize;
    }
    EXPECT_EQ((core::PageInfo{1, -1, ""}.Paginate(0).limit), 1000);  // no usable setting: the default
}

// The second argument bounds the rows skipped, and the bound itself is still allowed: page 10001
// of 10 skips exactly 100000. Page 10002 would skip 100010, so both offset and limit become 0.
TEST(PageInfo, APageStartingBeyondTheMostRowsSkippedTakesNothing) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    struct Case {
        int64_t current, pageSize, offset, limit;
    } cases[] = {
        {10001, 10, 100000, 10},  // the last page that is read
        {10002, 10, 0, 0}, {2, 100001, 0, 0}, {kMax, kMax, 0, 0},
    };
    for (const auto& tc : cases) {
        // The largest int64 as maximum page size keeps the size cap out of play, so the skip bound
        // alone decides these cases.
        auto p = core::PageInfo{tc.current, tc.pageSize, ""}.Paginate(kMax, 100000);
        EXPECT_EQ(p.offset, tc.offset) << tc.current << "," << tc.pageSize;
        EXPECT_EQ(p.limit, tc.limit) << tc.current << "," << tc.pageSize;
    }
}
