/*
 * Builds the tree in two passes: place works out by position who belongs under whom, then take
 * moves the entries into their parents. Positions stay valid while entries are moved out, which
 * pointers to their contents would not.
 */
#include "administration/menu_tree.hpp"

#include <string_view>
#include <unordered_map>

namespace brivanta::administration {

namespace {

struct Placement {
    std::vector<size_t> top;
    std::vector<std::vector<size_t>> children;  // by the parent's position
};

// For A at the top, B under A, and C under an absent X, top becomes {0, 2} and the children of
// position 0 become {1}.
Placement place(const std::vector<Menu>& entries) {
    std::unordered_map<std::string_view, size_t> byId;
    // The keys are views into the entries' ids, so the list must not change while the map is in
    // use.
    for (size_t i = 0; i < entries.size(); ++i) byId.emplace(entries[i].Id, i);
    Placement p;
    p.children.resize(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& parent = entries[i].ParentId;
        auto found = parent == kTopLevelParent ? byId.end() : byId.find(parent);
        if (found == byId.end()) p.top.push_back(i);
        else p.children[found->second].push_back(i);
    }
    return p;
}

// Moves entry i, with its descendants, out of `entries`. Each entry is reached at most once:
// it has one parent.
Menu take(std::vector<Menu>& entries, const Placement& p, size_t i) {
    Menu entry = std::move(entries[i]);
    // An entry without children keeps Children unset, which its JSON shows as null, not as an
    // empty array.
    if (!p.children[i].empty()) {
        entry.Children.emplace();
        entry.Children->reserve(p.children[i].size());
        for (size_t child : p.children[i]) entry.Children->push_back(take(entries, p, child));
    }
    return entry;
}

}  // namespace

std::vector<Menu> BuildMenuTree(std::vector<Menu> entries) {
    const Placement p = place(entries);
    std::vector<Menu> tree;
    tree.reserve(p.top.size());
    for (size_t i : p.top) tree.push_back(take(entries, p, i));
    return tree;
}

}  // namespace brivanta::administration
