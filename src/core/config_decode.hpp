#pragma once
// YAML text into the configuration model.
#include <memory>
#include <string_view>

#include "core/config.hpp"
#include "core/config_problems.hpp"
#include "core/result.hpp"

namespace brivanta::config {

// A parsed YAML document whose mapping keys are all lower case.
class Document {
public:
    struct Node;
    explicit Document(std::shared_ptr<Node> root) : root_(std::move(root)) {}
    const Node& root() const { return *root_; }

private:
    std::shared_ptr<Node> root_;
};

// Fails with the parser's message when the text is not YAML.
Result<Document> parseDocument(std::string_view text);

// Writes the keys present in the document into `into` and names every value of the wrong type,
// or, when the types are right, every number outside its range.
Problems decodeAll(const Document& doc, Config& into);

// Writes the keys present in the document into `into`, leaving absent keys as they are, then
// refuses a numeric setting outside its range (config_ranges.hpp).
// On failure `into` may be partly written: decode into a copy.
Status decode(const Document& doc, Config& into);

}  // namespace brivanta::config
