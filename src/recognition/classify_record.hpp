#pragma once
// Recognised plants: the candidates of one recognition, and the stored history of a user's
// recognitions.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/json_schema.hpp"
#include "db/record.hpp"

namespace brivanta::recognition {

// Encyclopedia information of one candidate; the same keys outside, in answers and stored.
struct BaikeInfo {
    std::string BaikeUrl;
    std::string ImageUrl;
    std::string Description;
    template <class S, class V> static void fields(S& s, V& v) {
        v("baike_url", s.BaikeUrl); v("image_url", s.ImageUrl); v("description", s.Description);
    }
};

struct ResultItem {
    double Score = 0;
    std::string Name;
    std::optional<BaikeInfo> Baike;  // null when the candidate has none
    template <class S, class V> static void fields(S& s, V& v) {
        v("score", s.Score); v("name", s.Name); v("baike_info", s.Baike);
    }
};

// Candidates kept as JSON text in one column: an empty list is "[]", NULL reads as empty.
struct ResultsArray {
    std::vector<ResultItem> items;
};
db::Value toValue(const ResultsArray& results);
void fromValue(const db::Value& stored, ResultsArray& results);
inline void to_json(Json& j, const ResultsArray& results) { j = toJson(results.items); }
inline Json jsonSchemaOf(const ResultsArray*, json_schema::Definitions& d) { return json_schema::of<std::vector<ResultItem>>(d); }

}  // namespace brivanta::recognition

// The stored forms of the record's two uncommon members, found by the schema beside its own.
namespace brivanta::db {
template <> constexpr ColumnType columnTypeOf<recognition::ResultsArray>() { return ColumnType::LongText; }
// An unsigned 64-bit value travels by its bit pattern in a BIGINT and comes back unchanged.
void fromValue(const Value& stored, uint64_t& out);
}  // namespace brivanta::db

namespace brivanta::recognition {

struct ClassifyRecord : BaseModel {
    std::string UserId;
    uint64_t LogId = 0;
    ResultsArray AllResults;

    static const db::Schema<ClassifyRecord>& schema() {
        static const auto s = db::Schema<ClassifyRecord>("ClassifyRecord")
                                  .base()
                                  .col("user_id", &ClassifyRecord::UserId, "userId").index()
                                  .col("log_id", &ClassifyRecord::LogId, "logId").index()
                                  .col("all_results", &ClassifyRecord::AllResults, "allResults");
        return s;
    }
};

inline void to_json(Json& j, const ClassifyRecord& record) { j = db::recordJson(record); }

}  // namespace brivanta::recognition
