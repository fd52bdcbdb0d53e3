#pragma once
// Totals of the broad listings (the whole feed, the encyclopedia, the console's lists), kept a
// few seconds: counting a million rows for every page costs a hundred times the page. A total
// is kept per statement (its text and values) and dropped as soon as this process writes its
// table, so a caller always sees its own changes; what other servers write shows once the
// total is older than kFreshFor.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace brivanta::db::totals {

inline constexpr std::chrono::seconds kFreshFor{5};

// Counts the writes of this process to `table` (a few tables may share a count).
uint64_t generation(const std::string& table);
void changed(const std::string& table);

// The total kept under `key` when it was counted at `generation` less than kFreshFor ago.
std::optional<int64_t> lookup(const std::string& key, uint64_t generation);
void store(const std::string& key, uint64_t generation, int64_t total);
// Forgets every kept total: a database opened in this process may be another one.
void forget();

}  // namespace brivanta::db::totals
