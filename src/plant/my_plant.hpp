#pragma once
#include "db/relations.hpp"
#include "files/oss.hpp"
#include "plant/care_plan.hpp"
#include "plant/care_record.hpp"
#include "plant/care_task.hpp"
#include "plant/growth_record.hpp"

namespace brivanta::plant {

// A plant that a mini-program user grows, with its pictures, plans and history.
struct MyPlant : BaseModel {
    std::string UserId;
    std::string Name;
    db::Time PlantTime{};  // start of the day on which it was added
    int Status = 0;        // growth state: 1 when added, nothing changes it
    std::string Placement;
    std::string PotMaterial;
    std::string PotSize;
    std::string Sunlight;
    std::string PlantingMaterial;
    std::optional<std::vector<files::Oss>> ImgList;
    std::optional<std::vector<CarePlan>> CarePlans;
    std::optional<std::vector<CareTask>> CareTasks;  // never loaded by the plant routes
    std::optional<std::vector<CareRecord>> CareRecords;
    std::optional<std::vector<GrowthRecord>> GrowthRecords;

    // Runs right after the plant and its CarePlans are inserted, in the same transaction: one
    // open task per plan, due `period` days after `today`.
    brivanta::Status AfterCreate(db::Executor& tx, db::Time today) const;

    static const db::Schema<MyPlant>& schema() {
        static const auto s = db::Schema<MyPlant>("MyPlant")
                                  .base()
                                  .col("user_id", &MyPlant::UserId, "userId").size(50).index().comment("用户id")
                                  .col("name", &MyPlant::Name, "name").size(20).comment("名称")
                                  .col("plant_time", &MyPlant::PlantTime, "plantTime").comment("种植时间")
                                  .col("status", &MyPlant::Status, "status").comment("生长状态")
                                  .col("placement", &MyPlant::Placement, "placement").size(50).comment("摆放位置")
                                  .col("pot_material", &MyPlant::PotMaterial, "potMaterial").size(50).comment("花盆材质")
                                  .col("pot_size", &MyPlant::PotSize, "potSize").size(50).comment("花盆大小")
                                  .col("sunlight", &MyPlant::Sunlight, "sunlight").size(50).comment("光照条件")
                                  .col("planting_material", &MyPlant::PlantingMaterial, "plantingMaterial").size(50).comment("植料")
                                  .manyToMany("ImgList", &MyPlant::ImgList, "my_plant_oss", "my_plant_id", "oss_id", "imgList")
                                  .hasMany("CarePlans", &MyPlant::CarePlans, "plant_id", "carePlans")
                                  .hasMany("CareTasks", &MyPlant::CareTasks, "plant_id", "careTasks")
                                  .hasMany("CareRecords", &MyPlant::CareRecords, "plant_id", "careRecords")
                                  .hasMany("GrowthRecords", &MyPlant::GrowthRecords, "plant_id", "growthRecords");
        return s;
    }
};

inline void to_json(Json& j, const MyPlant& record) { j = db::recordJson(record); }

}  // namespace brivanta::plant
