#pragma once
// Topics: added under a title no other topic has, updated in full, listed newest first.
#include <optional>
#include <string>
#include <vector>

#include "community/topic.hpp"
#include "community/topic_requests.hpp"
#include "core/paging.hpp"
#include "core/result.hpp"

namespace brivanta::db { class Database; }

namespace brivanta::community {

// A topic's fields as stored: the dates read from the request's texts.
struct TopicFields {
    std::string title;
    db::Time startTime{};
    db::Time endTime{};
    std::string remark;
};

// The dates of a request: "YYYY-MM-DD hh:mm:ss" or a bare "YYYY-MM-DD", read as UTC and kept as
// the calendar date; an empty text is the earliest time (year 1). Any other text: nullopt.
std::optional<TopicFields> topicFields(const std::string& title, const std::string& startTime,
                                       const std::string& endTime, const std::string& remark);

class TopicService {
public:
    explicit TopicService(db::Database& database) : database_(database) {}

    // Refused ("存在重复话题") unless looking up the title ends in "not found".
    Status AddTopic(const TopicFields& topic) const;
    // Writes all four columns, zero values included; an unknown id succeeds.
    Status UpdateTopic(const std::string& id, const TopicFields& topic) const;

    struct Page {
        std::vector<Topic> list;
        int64_t total = 0;
    };
    Result<Page> TopicPage(const core::PageInfo& info) const;
    Result<std::vector<Topic>> TopicList() const;
    Result<Topic> Detail(const std::string& id) const;
    // Permanently; fails when none of the ids names a topic.
    Status DeleteTopics(const std::vector<std::string>& ids) const;

private:
    db::Database& database_;
};

}  // namespace brivanta::community
