/*
 * Builds the body of the WeChat care reminder for one user. CareReminderMessage joins its
 * arguments with the template, page and state from the settings, cutting the plant name by code
 * points rather than bytes, and ToJson turns the filled payload into JSON.
 */
#include "plant/care_reminder_message.hpp"

#include "core/current_config.hpp"

namespace brivanta::plant {

namespace {
// WeChat refuses a "thing" keyword longer than 20 characters; "等" takes the last one.
constexpr size_t kThingLimit = 20;
}  // namespace

Json SendMessagePayload::ToJson() const {
    Json data = Json::object();
    for (const auto& [keyword, item] : Data) data[keyword] = Json{{"value", item.Value}};
    return Json{{"template_id", TemplateID}, {"page", Page},  {"touser", Touser},
                {"data", std::move(data)},   {"miniprogram_state", MiniProgramState}, {"lang", Lang}};
}

std::string FirstCodePoints(std::string_view text, size_t limit) {
    size_t end = 0, count = 0;
    while (end < text.size() && count < limit) {
        const auto lead = static_cast<unsigned char>(text[end]);
        // The lead byte gives the length of a sequence. A stray continuation byte (0x80 to 0xBF)
        // counts as one code point of one byte, so the loop still advances. With limit 2, "绿萝a"
        // takes 3 + 3 bytes and stops at end = 6, giving "绿萝".
        const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (end + length > text.size()) break;
        end += length;
        ++count;
    }
    return std::string(text.substr(0, end));
}

SendMessagePayload CareReminderMessage(const std::string& openId, std::string_view plantName,
                                       const std::string& date) {
    const auto settings = core::config();
    const auto& mp = settings->miniProgram;
    SendMessagePayload payload;
    payload.TemplateID = mp.reminderTemplateId;
    payload.Page = mp.reminderPage;
    payload.Touser = openId;
    payload.Data = {{"thing1", {FirstCodePoints(plantName, kThingLimit - 1) + "等"}}, {"time3", {date}}};
    payload.MiniProgramState = mp.reminderState;
    payload.Lang = "zh_CN";
    return payload;
}

}  // namespace brivanta::plant
