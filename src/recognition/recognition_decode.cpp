/*
 * Turns the raw body of a recognition answer into typed records, reading as much of it as it can.
 * decodeAnswer parses the body, notes a refusal, then reads the log id and the candidate list;
 * decodeItems walks that list through readItem, which passes the nested baike_info to readBaike.
 * The readers return a fault as text instead of throwing it, and note keeps the earliest, so the
 * order of the reads decides which fault is reported.
 */
#include "recognition/recognition_decode.hpp"

#include "clients/outside_json.hpp"

namespace brivanta::recognition {

namespace {

using outside::findMember;

// For field "result.score" and want "float64" the text ends in "into result.score of type
// float64".
std::string mismatch(const Json& value, std::string_view field, std::string_view want) {
    return "cannot decode " + std::string(outside::kindName(value)) + " into " + std::string(field) + " of type " +
           std::string(want);
}

// Keeps the first fault only.
void note(std::optional<std::string>& failure, std::optional<std::string> fault) {
    // The fault argument is evaluated before this call, so a later member is still read after an
    // earlier one has failed.
    if (fault && !failure) failure = std::move(fault);
}

std::optional<std::string> readText(const Json* value, std::string_view field, std::string& out) {
    // A missing or null member is no fault and leaves `out` at its default.
    if (!value || value->is_null()) return std::nullopt;
    if (!value->is_string()) return mismatch(*value, field, "string");
    out = value->get<std::string>();
    return std::nullopt;
}

std::optional<std::string> readBaike(const Json* value, std::optional<BaikeInfo>& out) {
    if (!value || value->is_null()) return std::nullopt;
    if (!value->is_object()) return mismatch(*value, "baike_info", "object");
    BaikeInfo info;
    std::optional<std::string> failure;
    note(failure, readText(findMember(*value, "baike_url"), "baike_info.baike_url", info.BaikeUrl));
    note(failure, readText(findMember(*value, "image_url"), "baike_info.image_url", info.ImageUrl));
    note(failure, readText(findMember(*value, "description"), "baike_info.description", info.Description));
    // Stored even after a member fault, so a description of the wrong kind does not cost the two
    // urls.
    out = std::move(info);
    return failure;
}

std::optional<std::string> readItem(const Json& value, ResultItem& item) {
    if (value.is_null()) return std::nullopt;
    if (!value.is_object()) return mismatch(value, "result", "object");
    std::optional<std::string> failure;
    if (const Json* score = findMember(value, "score"); score && !score->is_null()) {
        if (score->is_number()) item.Score = score->get<double>();
        else note(failure, mismatch(*score, "result.score", "float64"));
    }
    note(failure, readText(findMember(value, "name"), "result.name", item.Name));
    note(failure, readBaike(findMember(value, "baike_info"), item.Baike));
    return failure;
}

std::optional<std::string> readLogId(const Json* value, uint64_t& out) {
    if (!value || value->is_null()) return std::nullopt;
    // A negative, fractional or quoted id is a mismatch and leaves `out` unchanged.
    if (value->is_number_unsigned()) {
        out = value->get<uint64_t>();
        return std::nullopt;
    }
    return mismatch(*value, "log_id", "uint64");
}

// The service's own refusal, when the answer carries an error code.
std::optional<std::string> refusalOf(const Json& answer) {
    auto code = answer.find("error_code");
    if (code == answer.end() || code->is_null()) return std::nullopt;
    std::string message;
    if (auto msg = answer.find("error_msg"); msg != answer.end() && msg->is_string()) message = msg->get<std::string>();
    // A string code is taken without its quotes, so 17 and "17" both give "error_code=17".
    return "error_code=" + (code->is_string() ? code->get<std::string>() : code->dump()) + ", error_msg=" + message;
}

}  // namespace

std::optional<std::string> decodeItems(const Json& list, std::vector<ResultItem>& out) {
    std::optional<std::string> failure;
    out.reserve(list.size());
    for (const auto& value : list) {
        ResultItem item;
        note(failure, readItem(value, item));
        // Pushed even after a fault: a null or malformed element keeps its place in the list as a
        // default item.
        out.push_back(std::move(item));
    }
    return failure;
}

DecodedAnswer decodeAnswer(std::string_view body) {
    DecodedAnswer out;
    Json parsed;
    if (auto fault = outside::parseAnswer(body, parsed)) {
        out.failure = std::move(fault);
        return out;
    }
    // A body of plain null is an empty answer, with neither failure nor refusal.
    if (parsed.is_null()) return out;
    if (!parsed.is_object()) {
        out.failure = mismatch(parsed, "answer", "object");
        return out;
    }
    // Kept apart from failure, and reading goes on, so one answer can carry both.
    out.refusal = refusalOf(parsed);
    note(out.failure, readLogId(findMember(parsed, "log_id"), out.answer.LogId));
    if (const Json* result = findMember(parsed, "result"); result && !result->is_null()) {
        if (!result->is_array()) {
            note(out.failure, mismatch(*result, "result", "array"));
        } else {
            // Set before the elements are read, so an empty array gives an empty list and stays
            // distinct from the null of a missing one.
            out.answer.Result.emplace();
            note(out.failure, decodeItems(*result, *out.answer.Result));
        }
    }
    return out;
}

}  // namespace brivanta::recognition
