#pragma once
// JSON written straight into an answer's text, without building a tree first. The bytes are
// those of the JSON library's compact dump of the same value (UTF-8 kept as it is, invalid
// sequences replaced), so an answer reads the same whichever way it was written.
#include <cstdint>
#include <string>
#include <string_view>

namespace brivanta {

class JsonText {
public:
    explicit JsonText(std::string& out) : out_(out) {}

    void raw(std::string_view text) { out_.append(text); }
    void null() { out_.append("null"); }
    void boolean(bool v) { out_.append(v ? "true" : "false"); }
    void integer(int64_t v);
    void unsignedInteger(uint64_t v);
    // A JSON string of the text.
    void text(std::string_view v);
    // "key": after a comma unless it is the object's first member.
    void key(std::string_view name, bool first) {
        if (!first) out_.push_back(',');
        text(name);
        out_.push_back(':');
    }

private:
    std::string& out_;
};

}  // namespace brivanta
