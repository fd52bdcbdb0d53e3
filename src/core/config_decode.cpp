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
    std::string failure;

    template <class M> std::string scalarInto(const std::string& key, const YAML::Node& n, M& m) {
        if (!n.IsScalar()) return fmt::format("'{}' expected a scalar but got {}", key, describe(n));
        if constexpr (std::is_same_v<M, std::string>) {
            m = n.Scalar();
        } else if constexpr (std::is_same_v<M, bool>) {
            bool v;
            if (!YAML::convert<bool>::decode(n, v)) {
                const std::string& s = n.Scalar();
                if (s == "1") v = true;
                else if (s == "0" || s.empty()) v = false;
                else return fmt::format("'{}' cannot parse '{}' as bool", key, s);
            }
            m = v;
        } else {
            M v{};
            if (n.Scalar().empty()) v = 0;
            else if (!YAML::convert<M>::decode(n, v))
                return fmt::format("'{}' cannot parse '{}' as int", key, n.Scalar());
            m = v;
        }
        return {};
    }

    template <class M> void operator()(const char* name, M& member) {
        if (!failure.empty()) return;
        const std::string key = lower(name);
        if (!node.IsMap()) return;
        YAML::Node child = static_cast<const YAML::Node&>(node)[key];
        if (!child.IsDefined() || child.IsNull()) return;  // absent keys keep their value
        const std::string where = path.empty() ? key : path + "." + key;
        if constexpr (brivanta::fields::Record<M>) {
            if (!child.IsMap()) {
                failure = fmt::format("'{}' expected a map, got {}", where, describe(child));
                return;
            }
            Decoder inner{child, where, {}};
            M::fields(member, inner);
            failure = inner.failure;
        } else if constexpr (brivanta::fields::IsVector<M>::value) {
            M out;
            if (child.IsSequence()) {
                for (size_t i = 0; i < child.size(); ++i) {
                    typename M::value_type item{};
                    failure = scalarInto(fmt::format("{}[{}]", where, i), child[i], item);
                    if (!failure.empty()) return;
                    out.push_back(std::move(item));
                }
            } else {
                typename M::value_type item{};
                failure = scalarInto(where, child, item);
                if (!failure.empty()) return;
                out.push_back(std::move(item));
            }
            member = std::move(out);
        } else {
            failure = scalarInto(where, child, member);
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

Status decode(const Document& doc, Config& into) {
    const YAML::Node& root = doc.root().yaml;
    if (!root.IsDefined() || root.IsNull()) return {};
    if (!root.IsMap()) return makeError("'' expected a map, got " + describe(root));
    Decoder d{root, "", {}};
    try {
        Config::fields(into, d);
    } catch (const YAML::Exception& e) {
        return makeError(e.what());
    }
    if (!d.failure.empty()) return makeError("1 error(s) decoding:\n\n* " + d.failure);
    return checkRanges(into);
}

}  // namespace brivanta::config
