/*
 * Turns YAML text into a tree with lower-case keys and copies the values it finds into a Config.
 * parseDocument builds the tree; decodeInto then walks the model rather than the document, handing
 * a Decoder to Config::fields, so keys the model does not ask for go unreported. Type faults are
 * gathered first, and ranges are checked only when there are none. decodeAll and decode share that
 * walk and differ in the report: a list of problems or one error text.
 */
#include "core/config_decode.hpp"

#include "core/config_ranges.hpp"
#include "core/fields.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

namespace brivanta::config {

struct Document::Node {
    YAML::Node yaml;
};

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// yaml-cpp matches keys exactly; the file's keys are matched without regard to case.
YAML::Node lowerKeys(const YAML::Node& node) {
    if (node.IsMap()) {
        YAML::Node out(YAML::NodeType::Map);
        for (const auto& kv : node) {
            std::string key = kv.first.IsScalar() ? lower(kv.first.Scalar()) : kv.first.Scalar();
            // Keys that differ only in case fall together here and the later one wins: "Port: 1"
            // followed by "port: 2" leaves 2.
            out[key] = lowerKeys(kv.second);
        }
        return out;
    }
    if (node.IsSequence()) {
        YAML::Node out(YAML::NodeType::Sequence);
        for (const auto& item : node) out.push_back(lowerKeys(item));
        return out;
    }
    return node;
}

std::string describe(const YAML::Node& n) {
    if (n.IsScalar()) return "'" + n.Scalar() + "'";
    if (n.IsMap()) return "a mapping";
    if (n.IsSequence()) return "a list";
    return "null";
}

struct Decoder {
    YAML::Node node;
    std::string path;
    Problems* failures;

    // Returns an empty string on success and the reason otherwise. m is written only on success,
    // so a wrong value leaves the previous one in place.
    template <class M> std::string scalarInto(const YAML::Node& n, M& m) {
        if (!n.IsScalar()) return fmt::format("expected a scalar but got {}", describe(n));
        if constexpr (std::is_same_v<M, std::string>) {
            m = n.Scalar();
        } else if constexpr (std::is_same_v<M, bool>) {
            bool v;
            if (!YAML::convert<bool>::decode(n, v)) {
                const std::string& s = n.Scalar();
                // YAML's own words, such as true, yes and off, have been tried by now; 1, 0 and
                // the empty text are accepted on top of them.
                if (s == "1") v = true;
                else if (s == "0" || s.empty()) v = false;
                else return fmt::format("cannot parse '{}' as bool", s);
            }
            m = v;
        } else {
            M v{};
            // A quoted empty string counts as 0. A null does not get this far: operator() or the
            // scalar test above turns it away.
            if (n.Scalar().empty()) v = 0;
            else if (!YAML::convert<M>::decode(n, v))
                return fmt::format("cannot parse '{}' as int", n.Scalar());
            m = v;
        }
        return {};
    }

    // Every wrong value is noted and the walk goes on, so that one pass names them all.
    void fail(std::string key, std::string message) { failures->push_back({std::move(key), std::move(message)}); }

    template <class M> void operator()(const char* name, M& member) {
        const std::string key = lower(name);
        if (!node.IsMap()) return;
        // The const operator[] looks the key up without adding it. The non-const one may insert
        // into the tree, which is shared between decodes of the same Document.
        YAML::Node child = static_cast<const YAML::Node&>(node)[key];
        if (!child.IsDefined() || child.IsNull()) return;  // absent keys keep their value
        const std::string where = path.empty() ? key : path + "." + key;
        if constexpr (brivanta::fields::Record<M>) {
            if (!child.IsMap()) return fail(where, fmt::format("expected a map, got {}", describe(child)));
            Decoder inner{child, where, failures};
            M::fields(member, inner);
        } else if constexpr (brivanta::fields::IsVector<M>::value) {
            // The list is built aside and replaces the member whole, only if none of its items
            // added a failure. A lone scalar counts as a list of one item.
            M out;
            const size_t before = failures->size();
            auto add = [&](const std::string& itemKey, const YAML::Node& n) {
                typename M::value_type item{};
                if (auto failure = scalarInto(n, item); !failure.empty()) fail(itemKey, failure);
                out.push_back(std::move(item));
            };
            if (child.IsSequence())
                for (size_t i = 0; i < child.size(); ++i) add(fmt::format("{}[{}]", where, i), child[i]);
            else
                add(where, child);
            if (failures->size() == before) member = std::move(out);
        } else if (auto failure = scalarInto(child, member); !failure.empty()) {
            fail(where, failure);
        }
    }
};

}  // namespace

Result<Document> parseDocument(std::string_view text) {
    try {
        YAML::Node root = YAML::Load(std::string(text));
        return Document(std::make_shared<Document::Node>(Document::Node{lowerKeys(root)}));
    } catch (const YAML::Exception& e) {
        return makeError(e.what());
    }
}

namespace {

struct Decoded {
    Problems wrongTypes, outsideRanges;
};

Decoded decodeInto(const Document& doc, Config& into) {
    const YAML::Node& root = doc.root().yaml;
    Decoded out;
    if (!root.IsDefined() || root.IsNull()) return out;
    if (!root.IsMap()) {
        out.wrongTypes.push_back({"", "expected a map, got " + describe(root)});
        return out;
    }
    Decoder d{root, "", &out.wrongTypes};
    try {
        Config::fields(into, d);
    } catch (const YAML::Exception& e) {
        out.wrongTypes.push_back({"", e.what()});
    }
    // A field of the wrong type still holds its earlier value, so a range check at that point
    // would judge a number the file did not give.
    if (out.wrongTypes.empty()) out.outsideRanges = checkRanges(into);
    return out;
}

}  // namespace

Problems decodeAll(const Document& doc, Config& into) {
    Decoded d = decodeInto(doc, into);
    // The two lists are not filled together, so returning one of them loses nothing.
    return d.wrongTypes.empty() ? std::move(d.outsideRanges) : std::move(d.wrongTypes);
}

Status decode(const Document& doc, Config& into) {
    Decoded d = decodeInto(doc, into);
    std::string text;
    if (!d.wrongTypes.empty()) {
        text = fmt::format("{} error(s) decoding:\n", d.wrongTypes.size());
        for (const auto& f : d.wrongTypes) text += fmt::format("\n* '{}' {}", f.key, f.message);
    }
    // Range problems are joined by newlines with none at the end, each reading like "system.addr
    // must be from 0 to 65535, not 70000".
    for (const auto& p : d.outsideRanges) text += (text.empty() ? "" : "\n") + p.key + " " + p.message;
    if (text.empty()) return {};
    return makeError(text);
}

}  // namespace brivanta::config
