/*
 * Prepares names for the unique-name rule: one function derives the lock to hold during check and
 * insert, the other strips surrounding white space.
 */
#include "encyclopedia/same_name.hpp"

#include "core/utils.hpp"

namespace brivanta::encyclopedia {

namespace {

// Several bytes long in UTF-8, so it is matched and removed as a whole string, not char by char.
constexpr std::string_view kIdeographicSpace = "\u3000";

bool asciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

// `kind` keeps equal names of different record kinds on different locks; for classes the result
// starts with "wiki-class-name:".
std::string nameLock(const std::string& kind, const std::string& name) {
    return kind + "-name:" + core::MD5V(name);  // fits every engine's lock-name limit
}

std::string trimmed(const std::string& text) {
    std::string_view s = text;
    // Repeats until a pass removes nothing, because both sorts of space can alternate. For U+3000,
    // a blank and "Rose", pass one drops the U+3000, pass two the blank, and pass three ends the
    // loop.
    for (bool changed = true; changed;) {
        changed = false;
        while (!s.empty() && asciiSpace(s.front())) s.remove_prefix(1), changed = true;
        while (!s.empty() && asciiSpace(s.back())) s.remove_suffix(1), changed = true;
        if (s.starts_with(kIdeographicSpace)) s.remove_prefix(kIdeographicSpace.size()), changed = true;
        if (s.ends_with(kIdeographicSpace)) s.remove_suffix(kIdeographicSpace.size()), changed = true;
    }
    return std::string(s);
}

}  // namespace brivanta::encyclopedia
