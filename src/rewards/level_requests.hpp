/*
 * Describes the JSON bodies for creating and updating a level; each fields function pairs JSON
 * keys with members, for whatever visitor it is given.
 */
#pragma once
#include <cstdint>
#include <string>

#include "core/fields.hpp"
#include "rewards/level_config.hpp"

namespace brivanta::rewards {

struct CreateLevelConf {
    using Stores = LevelConfig;
    int level = 0;
    std::string title;
    int64_t minSunlight = 0;
    std::string perks;
    template <class S, class V> static void fields(S& s, V& v) {
        v("level", s.level); v("title", s.title); v("minSunlight", s.minSunlight); v("perks", s.perks);
    }
};

struct UpdateLevelConf {
    using Stores = LevelConfig;
    std::string id;
    int level = 0;
    std::string title;
    int64_t minSunlight = 0;
    std::string perks;
    template <class S, class V> static void fields(S& s, V& v) {
        // Without an id the update could not tell which row to write, so this key alone is marked
        // Required.
        v("id", s.id, fields::Required);
        v("level", s.level); v("title", s.title); v("minSunlight", s.minSunlight); v("perks", s.perks);
    }
};

}  // namespace brivanta::rewards
