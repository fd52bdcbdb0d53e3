#pragma once
// The classes that group encyclopedia entries, each with an optional picture.
#include "db/relations.hpp"
#include "files/oss.hpp"

namespace brivanta::encyclopedia {

struct Class : BaseModel {
    std::string Name;   // unique by the add rule, not by a constraint
    std::string OssId;  // may be empty
    std::optional<files::Oss> Picture;

    static const db::Schema<Class>& schema() {
        static const auto s = db::Schema<Class>("Class")
                                  .base()
                                  .indexOn("created_at")  // every listing is newest first
                                  .col("name", &Class::Name, "name").index().comment("名称")
                                  .col("oss_id", &Class::OssId, "ossId").size(50).comment("图片id")
                                  .belongsTo("Oss", &Class::Picture, &Class::OssId, "oss");
        return s;
    }
};

inline void to_json(Json& j, const Class& record) { j = db::recordJson(record); }

}  // namespace brivanta::encyclopedia
