/*
 * Reads the dates of topics, and stores, lists and deletes topics. topicFields comes first: it
 * turns request texts into TopicFields or refuses them, and AddTopic and UpdateTopic accept
 * nothing else. Adding runs under a lock named after the title, and deleting reads and removes in
 * one transaction.
 */
#include "community/topic_service.hpp"

#include <cctype>

#include "db/database.hpp"
#include "db/lock.hpp"
#include "db/query.hpp"

namespace brivanta::community {

namespace {

using namespace std::chrono;

// Year 1, January 1st, 00:00 UTC: what an empty date text stores.
const db::Time kEarliest = time_point_cast<microseconds>(sys_days{year{1} / January / 1});

// Digits where `shape` has '9', the same character elsewhere.
bool hasShape(std::string_view text, std::string_view shape) {
    if (text.size() != shape.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // isdigit is undefined for negative values, and a byte of a UTF-8 text can be negative
        // where char is signed; hence the cast.
        bool digit = std::isdigit(static_cast<unsigned char>(text[i]));
        if (shape[i] == '9' ? !digit : text[i] != shape[i]) return false;
    }
    return true;
}

// Checks nothing itself: call it on positions that hasShape has confirmed as digits. In
// "2024-03-05", position 5 with length 2 gives 0, then 0 * 10 + 3 = 3.
int number(std::string_view text, size_t at, size_t length) {
    int n = 0;
    for (size_t i = at; i < at + length; ++i) n = n * 10 + (text[i] - '0');
    return n;
}

// The calendar date of a date text, or nullopt. The time of day, when given, must be a valid one.
std::optional<db::Time> topicDate(std::string_view text) {
    if (text.empty()) return kEarliest;
    const bool withTime = hasShape(text, "9999-99-99 99:99:99");
    if (!withTime && !hasShape(text, "9999-99-99")) return std::nullopt;
    const year_month_day day{year{number(text, 0, 4)}, month{unsigned(number(text, 5, 2))},
                             std::chrono::day{unsigned(number(text, 8, 2))}};
    // The shape alone lets "2023-02-29" and month 13 through; ok() knows the lengths of months and
    // the leap years.
    if (!day.ok()) return std::nullopt;
    // withTime must be tested first: positions 11, 14 and 17 lie beyond the end of a ten-character
    // date. 23:59:59 passes, 24:00:00 does not.
    if (withTime && (number(text, 11, 2) > 23 || number(text, 14, 2) > 59 || number(text, 17, 2) > 59))
        return std::nullopt;
    // sys_days is midnight UTC, so "2024-03-05 18:30:00" becomes 2024-03-05 00:00:00.
    return time_point_cast<microseconds>(sys_days{day});
}

}  // namespace

std::optional<TopicFields> topicFields(const std::string& title, const std::string& startTime,
                                       const std::string& endTime, const std::string& remark) {
    auto start = topicDate(startTime);
    auto end = topicDate(endTime);
    if (!start || !end) return std::nullopt;
    return TopicFields{title, *start, *end, remark};
}

Status TopicService::AddTopic(const TopicFields& fields) const {
    Topic topic;
    topic.Title = fields.title;
    topic.StartTime = fields.startTime;
    topic.EndTime = fields.endTime;
    topic.Remark = fields.remark;
    // Adds of one title queue here, in every process, so that the check sees the other's row.
    return db::exclusiveTransaction(database_, "topic-title:" + topic.Title, [&](db::Executor& tx) -> Status {
        // Has to stay under the lock and before the create. Outside it, two adds could both find
        // the title free and both store it, as no constraint stops the second.
        auto free = db::Query<Topic>(tx).where("title = ?", topic.Title)
                        .requireNone(makeError("存在重复话题", ErrorKind::Conflict));
        if (!free) return free;
        return db::create(tx, topic);
    });
}

Status TopicService::UpdateTopic(const std::string& id, const TopicFields& fields) const {
    auto r = db::Query<Topic>(database_)
                 .where("id = ?", id)
                 .updates({{"title", fields.title}, {"start_time", fields.startTime}, {"end_time", fields.endTime},
                           {"remark", fields.remark}});
    // An id that matches no topic changes no row, which is not an error.
    if (!r) return r.error();
    return {};
}

Result<TopicService::Page> TopicService::TopicPage(const core::PageInfo& info) const {
    auto total = db::Query<Topic>(database_).count();
    if (!total) return total.error();
    auto list = db::Query<Topic>(database_).order("created_at desc").page(info).find();
    if (!list) return list.error();
    return Page{std::move(*list), *total};
}

Result<std::vector<Topic>> TopicService::TopicList() const {
    return db::Query<Topic>(database_).order("created_at desc").find();
}

Result<Topic> TopicService::Detail(const std::string& id) const {
    return db::Query<Topic>(database_).where("id = ?", id).first();
}

Status TopicService::DeleteTopics(const std::vector<std::string>& ids) const {
    return database_.transaction([&](db::Executor& tx) -> Status {
        // Ids without a topic drop out here: of three ids with one unknown, two topics are deleted
        // and the call succeeds.
        auto topics = db::Query<Topic>(tx).where("id IN ?", ids).find();
        if (!topics) return topics.error();
        // Deleting by an empty list would be a delete without a condition: refused.
        if (topics->empty()) return makeError("WHERE conditions required", ErrorKind::NotFound);
        std::vector<std::string> found;
        for (const auto& t : *topics) found.push_back(t.Id);
        auto r = db::Query<Topic>(tx).unscoped().where("id IN ?", found).remove();
        if (!r) return r.error();
        return {};
    });
}

}  // namespace brivanta::community
