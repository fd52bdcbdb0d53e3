/*
 * Bodies of the topic writes. Dates stay plain text here, so a malformed one still binds;
 * topicFields reads them later and refuses it.
 */
#pragma once
#include <string>

#include "core/fields.hpp"
#include "community/topic.hpp"

namespace brivanta::community {

// Dates as "YYYY-MM-DD hh:mm:ss" or "YYYY-MM-DD", read as UTC.
struct CreateTopic {
    using Stores = Topic;
    std::string title;
    std::string startTime;
    std::string endTime;
    std::string remark;
    template <class S, class V> static void fields(S& s, V& v) {
        v("title", s.title); v("startTime", s.startTime); v("endTime", s.endTime); v("remark", s.remark);
    }
};

struct UpdateTopic {
    using Stores = Topic;
    std::string id;
    std::string title;
    std::string startTime;
    std::string endTime;
    std::string remark;
    template <class S, class V> static void fields(S& s, V& v) {
        // The one required field. An update writes the other four columns each time, so a text
        // left empty replaces the stored one.
        v("id", s.id, fields::Required);
        v("title", s.title); v("startTime", s.startTime); v("endTime", s.endTime); v("remark", s.remark);
    }
};

}  // namespace brivanta::community
