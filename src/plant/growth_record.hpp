/*
 * Describes how a growth record is stored and answered: the schema ties the fields to columns and
 * JSON keys, and to_json passes a record to db::recordJson.
 */
#pragma once
#include "db/relations.hpp"
#include "files/oss.hpp"

namespace brivanta::plant {

// A dated note with pictures about one plant.
struct GrowthRecord : BaseModel {
    std::string PlantId;
    std::string UserId;  // the author
    std::string Name;
    std::string Tag;
    std::string Desc;
    std::string Content;
    // Not a column: the pictures hang on link rows in growth_record_oss. A new record is inserted
    // with this unset and its links are added afterwards; a read has to preload "ImgList" to fill
    // it.
    std::optional<std::vector<files::Oss>> ImgList;

    // Built on the first call and shared from then on, as a function-local static.
    static const db::Schema<GrowthRecord>& schema() {
        static const auto s = db::Schema<GrowthRecord>("GrowthRecord")
                                  .base()
                                  .col("plant_id", &GrowthRecord::PlantId, "plantId").index().comment("植物id")
                                  .col("user_id", &GrowthRecord::UserId, "userId").index().comment("用户id")
                                  .col("name", &GrowthRecord::Name, "name").size(50).comment("名称")
                                  .col("tag", &GrowthRecord::Tag, "tag").size(50).comment("标签")
                                  .col("desc", &GrowthRecord::Desc, "desc").size(200).comment("描述")
                                  .col("content", &GrowthRecord::Content, "content").size(200).comment("内容")
                                  .manyToMany("ImgList", &GrowthRecord::ImgList, "growth_record_oss", "growth_record_id",
                                              "oss_id", "imgList");
        return s;
    }
};

inline void to_json(Json& j, const GrowthRecord& record) { j = db::recordJson(record); }

}  // namespace brivanta::plant
