#pragma once
// The subscription message of the daily care reminder.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clients/wechat_subscribe.hpp"
#include "core/json.hpp"

namespace brivanta::plant {

struct TemplateDataItem {
    std::string Value;  // value
};

struct SendMessagePayload {
    std::string TemplateID;  // template_id
    std::string Page;        // page
    std::string Touser;      // touser: the user's mini-program open id
    std::vector<std::pair<std::string, TemplateDataItem>> Data;  // data, keywords in this order
    std::string MiniProgramState;  // miniprogram_state
    std::string Lang;              // lang

    // The body WeChat reads, keys in the order above.
    Json ToJson() const;
};

// WeChat's answer: errcode (0 on success) and errmsg.
using SendMessageResponse = wechat::SubscribeAnswer;

// The reminder for one user: thing1 names the plant of the earliest-due task followed by "等",
// time3 is today's date (YYYY-MM-DD); template, page and state come from the settings.
SendMessagePayload CareReminderMessage(const std::string& openId, std::string_view plantName,
                                       const std::string& date);

// The first `limit` code points of UTF-8 text (a truncated sequence at the end is dropped).
std::string FirstCodePoints(std::string_view text, size_t limit);

}  // namespace brivanta::plant
