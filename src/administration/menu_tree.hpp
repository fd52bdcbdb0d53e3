#pragma once
#include <vector>

#include "administration/menu.hpp"

namespace brivanta::administration {

// The entries as a tree, from a list in ascending sort order: each entry under its parent when
// the parent is in the list, else at the top; siblings keep the list's order. An entry whose
// chain of parents never reaches the top (a loop) is left out.
std::vector<Menu> BuildMenuTree(std::vector<Menu> entries);

}  // namespace brivanta::administration
