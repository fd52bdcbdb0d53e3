#pragma once
// Dated discussion themes of the community. No other record refers to a topic.
#include "db/record.hpp"

namespace brivanta::community {

struct Topic : BaseModel {
    std::string Title;  // unique by the add rule, not by a constraint
    db::Time StartTime{};  // calendar dates: the time of day is dropped when stored
    db::Time EndTime{};
    std::string Remark;

    static const db::Schema<Topic>& schema() {
        static const auto s = db::Schema<Topic>("Topic")
                                  .base()
                                  .col("title", &Topic::Title, "title")
                                  .col("start_time", &Topic::StartTime, "startTime")
                                  .col("end_time", &Topic::EndTime, "endTime")
                                  .col("remark", &Topic::Remark, "remark");
        return s;
    }
};

inline void to_json(Json& j, const Topic& record) { j = db::recordJson(record); }

}  // namespace brivanta::community
