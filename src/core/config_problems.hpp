#pragma once
// A setting that cannot be used as written, named by its dotted key ("jwt.signing-key").
#include <string>
#include <vector>

namespace brivanta::config {

struct Problem {
    std::string key;      // empty when the fault is the file itself
    std::string message;  // what is wrong, without the key
};

using Problems = std::vector<Problem>;

// One line per problem, "key: message", each ending in a newline.
inline std::string listProblems(const Problems& problems) {
    std::string text;
    for (const auto& p : problems) text += (p.key.empty() ? "" : p.key + ": ") + p.message + "\n";
    return text;
}

}  // namespace brivanta::config
