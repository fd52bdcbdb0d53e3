#pragma once
// The base of every stored record: id, timestamps, soft delete and the derived creation text.
#include <optional>
#include <string>

#include "db/value.hpp"

namespace brivanta {

struct BaseModel {
    std::string Id;             // a fresh time-based UUID on every insert
    db::Time CreatedAt{};
    db::Time UpdatedAt{};
    std::optional<db::Time> DeletedAt;  // set: soft-deleted
    std::string CreatedAtStr;   // CreatedAt as "YYYY-MM-DD hh:mm:ss", filled after every load
};

}  // namespace brivanta
