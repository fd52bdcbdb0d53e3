/*
 * Defines the stored encyclopedia entry and, in one schema, how each member maps to a column, a
 * JSON key and an index. Queries, relation loading and JSON output work from that schema, so a
 * member that is missing there is neither stored nor answered. Pictures, classes and related
 * entries are not columns of the entry: they are reached through join tables and are loaded only
 * by queries that ask for them by relation name.
 */
#pragma once
// Encyclopedia entries: one per plant species, with pictures, classes and related entries, each
// through a join table whose key is the pair of its columns.
#include "db/relations.hpp"
#include "encyclopedia/wiki_class.hpp"
#include "files/oss.hpp"

namespace brivanta::encyclopedia {

// A new stored member needs a line in schema(). If clients may set it, it also needs a place in
// the request types: WikiData for create and update alike, CreateWiki alone if it is fixed at
// creation, as IsHot and ReproductionMethod are.
struct Wiki : BaseModel {
    int64_t IsHot = 0;  // 1: recommended, listed first
    std::string Name;   // stored without surrounding white space; unique by the add rule
    std::string LatinName;
    // The whole list shares one column of size 100, commas included.
    std::string Aliases;  // separated by commas
    std::string DistributionArea;
    std::string Genus;
    int64_t Difficulty = 0;  // 1 to 5 by convention
    std::string LifeCycle;
    std::string GrowthHabit;
    std::string ReproductionMethod;  // fixed at creation, as is IsHot
    std::string PestsDiseases;
    std::string LightIntensity;
    std::string LightType;
    std::string OptimalTempPeriod;
    std::string Stem;
    std::string FoliageType;
    std::string FoliageColor;
    std::string FoliageShape;
    int64_t Height = 0;  // cm
    std::string FloweringPeriod;
    std::string FloweringColor;
    std::string FloweringShape;
    int64_t FlowerDiameter = 0;  // cm
    std::string Fruit;
    // Stays 0 unless the listing code fills it in for a given caller, so 0 on an entry loaded
    // elsewhere does not mean "not starred".
    int64_t HasStar = 0;  // not stored: whether the caller starred it
    // This relation and the two below start unset and are filled by a preload of the same name. A
    // vector may hold the type still being defined, which a plain Wiki or optional<Wiki> member
    // could not.
    std::optional<std::vector<Wiki>> RelatedWiki;  // one direction: the entries this one recommends
    std::optional<std::vector<files::Oss>> ImgList;
    std::optional<std::vector<Class>> Classes;

    // Built on the first call and shared from then on; the initialization of a local static is
    // thread-safe, and the returned reference stays valid until program exit. The relation names
    // "RelatedWiki", "ImgList" and "Classes" are the strings that preload and db::Links use, so
    // renaming one here means changing those calls too, which the compiler will not point out.
    // hasStar is derived: it appears in the JSON without having a column.
    static const db::Schema<Wiki>& schema() {
        static const auto s =
            db::Schema<Wiki>("Wiki")
                .base()
                .indexOn("created_at")
                .col("is_hot", &Wiki::IsHot, "isHot").comment("是否推荐植物")
                .indexOn({"is_hot", "created_at", "id"})  // the listing's order
                .col("name", &Wiki::Name, "name").size(50).index().comment("名称")
                .col("latin_name", &Wiki::LatinName, "latinName").size(100).comment("拉丁名")
                .col("aliases", &Wiki::Aliases, "aliases").size(100).comment("别名（逗号分隔）")
                .col("distribution_area", &Wiki::DistributionArea, "distributionArea").longText().comment("分布区域")
                .col("genus", &Wiki::Genus, "genus").size(20).comment("科属")
                .col("difficulty", &Wiki::Difficulty, "difficulty").comment("种植难度")
                .col("life_cycle", &Wiki::LifeCycle, "lifeCycle").longText().comment("生命周期")
                .col("growth_habit", &Wiki::GrowthHabit, "growthHabit").longText().comment("成长习性")
                .col("reproduction_method", &Wiki::ReproductionMethod, "reproductionMethod").size(200).comment("繁殖方法")
                .col("pests_diseases", &Wiki::PestsDiseases, "pestsDiseases").size(200).comment("病虫害")
                .col("light_intensity", &Wiki::LightIntensity, "lightIntensity").size(50).comment("光照强度")
                .col("light_type", &Wiki::LightType, "lightType").size(50).comment("光照类型")
                .col("optimal_temp_period", &Wiki::OptimalTempPeriod, "optimalTempPeriod").size(30).comment("最佳温度")
                .col("stem", &Wiki::Stem, "stem").size(200).comment("茎")
                .col("foliage_type", &Wiki::FoliageType, "foliageType").size(200).comment("叶型")
                .col("foliage_color", &Wiki::FoliageColor, "foliageColor").size(200).comment("叶色")
                .col("foliage_shape", &Wiki::FoliageShape, "foliageShape").size(200).comment("叶形")
                .col("height", &Wiki::Height, "height").comment("植株高度")
                .col("flowering_period", &Wiki::FloweringPeriod, "floweringPeriod").size(100).comment("开花期")
                .col("flowering_color", &Wiki::FloweringColor, "floweringColor").size(100).comment("开花颜色")
                .col("flowering_shape", &Wiki::FloweringShape, "floweringShape").size(100).comment("开花形状")
                .col("flower_diameter", &Wiki::FlowerDiameter, "flowerDiameter").comment("花直径")
                .col("fruit", &Wiki::Fruit, "fruit").size(200).comment("果实")
                .derived("hasStar", [](const Wiki& w) { return Json(w.HasStar); })
                .manyToMany("RelatedWiki", &Wiki::RelatedWiki, "wiki_related", "wiki_id", "related_wiki_id",
                            "relatedWiki")
                .manyToMany("ImgList", &Wiki::ImgList, "wiki_oss", "wiki_id", "oss_id", "imgList")
                .manyToMany("Classes", &Wiki::Classes, "wiki_class", "wiki_id", "class_id", "classes");
        return s;
    }
};

// Has to stay in Wiki's namespace, where argument-dependent lookup finds it.
inline void to_json(Json& j, const Wiki& record) { j = db::recordJson(record); }

}  // namespace brivanta::encyclopedia
