/*
 * Converts a recognition's candidates and its unsigned log id between their members and their
 * stored column values.
 */
#include "recognition/classify_record.hpp"

#include <charconv>

#include "recognition/recognition_decode.hpp"

namespace brivanta::recognition {

db::Value toValue(const ResultsArray& results) {
    if (results.items.empty()) return std::string("[]");
    // Texts came from a JSON parser, but a broken byte must not lose the whole record.
    return toJson(results.items).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void fromValue(const db::Value& stored, ResultsArray& results) {
    results.items.clear();
    const auto* text = std::get_if<std::string>(&stored);
    if (!text) return;
    // Parsing without exceptions turns broken text into a value that is no array, so such a row
    // reads as an empty list.
    Json parsed = Json::parse(*text, nullptr, false);
    if (parsed.is_array()) (void)decodeItems(parsed, results.items);
}

}  // namespace brivanta::recognition

namespace brivanta::db {

void fromValue(const Value& stored, uint64_t& out) {
    if (auto text = std::get_if<std::string>(&stored); text && !text->empty() && text->front() != '-') {
        uint64_t x = 0;
        std::from_chars(text->data(), text->data() + text->size(), x);
        out = x;
        return;
    }
    // Negative text is an unsigned value above the signed range: "-1" is read as -1 and the cast
    // gives back 18446744073709551615.
    int64_t x = 0;
    fromValue(stored, x);
    out = uint64_t(x);
}

}  // namespace brivanta::db
