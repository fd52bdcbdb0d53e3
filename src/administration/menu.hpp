#pragma once
// Entries of the console's navigation, a tree through their parent ids.
#include "db/record.hpp"

namespace brivanta::administration {

inline constexpr const char* kTopLevelParent = "0";
// Entries of this category make up a user's routes.
inline constexpr int64_t kRouteCategory = 1;

struct Menu : BaseModel {
    std::string ParentId;  // kTopLevelParent for a top-level entry
    int64_t Category = 0;
    std::string Name, Title, Code, Path, Permission, Locale, Icon;
    int64_t Sort = 0;  // ascending among siblings and in every list
    std::optional<std::vector<Menu>> Children;  // not stored: filled by the tree building

    static const db::Schema<Menu>& schema() {
        static const auto s = db::Schema<Menu>("Menu")
                                  .base()
                                  .col("parent_id", &Menu::ParentId, "parentId").size(100).def("'0'")
                                  .col("category", &Menu::Category, "category")
                                  .col("name", &Menu::Name, "name").size(20)
                                  .col("title", &Menu::Title, "title").size(20)
                                  .col("code", &Menu::Code, "code").size(50)
                                  .col("path", &Menu::Path, "path").size(100)
                                  .col("permission", &Menu::Permission, "permission").size(20)
                                  .col("locale", &Menu::Locale, "locale").size(50)
                                  .col("icon", &Menu::Icon, "icon").size(20)
                                  .col("sort", &Menu::Sort, "sort")
                                  .derived("children", [](const Menu& m) { return childrenJson(m); });
        return s;
    }

private:
    static Json childrenJson(const Menu& m) {
        if (!m.Children) return nullptr;
        Json out = Json::array();
        for (const auto& child : *m.Children) out.push_back(db::recordJson(child));
        return out;
    }
};

inline void to_json(Json& j, const Menu& record) { j = db::recordJson(record); }

}  // namespace brivanta::administration
