#include "service/system/oss_references.hpp"

#include "db/references.hpp"
#include "initialize/gorm.hpp"
#include "model/system/oss.hpp"

namespace brivanta::service {

Result<std::set<std::string>> OssIdsInUse(db::Executor& ex, const std::vector<std::string>& ossIds) {
    // Derived from the declarations on every call: table names follow the prefix in force.
    return db::referencedIds(ex, db::referencesTo<model::Oss>(initialize::RegisteredTables()), ossIds);
}

Result<int64_t> DeleteUnusedOss(db::Executor& ex, const std::vector<std::string>& ossIds) {
    if (ossIds.empty()) return int64_t(0);
    auto used = OssIdsInUse(ex, ossIds);
    if (!used) return used.error();
    std::vector<std::string> unused;
    for (const auto& id : std::set<std::string>(ossIds.begin(), ossIds.end()))
        if (!used->count(id)) unused.push_back(id);
    if (unused.empty()) return int64_t(0);
    return db::Query<model::Oss>(ex).unscoped().where("id IN ?", unused).remove();
}

}  // namespace brivanta::service
