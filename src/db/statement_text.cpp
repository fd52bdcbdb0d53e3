#include "db/statement_text.hpp"

namespace brivanta::db {

namespace {

std::string literal(const Value& v) {
    if (std::holds_alternative<Null>(v)) return "NULL";
    if (auto i = std::get_if<int64_t>(&v)) return std::to_string(*i);
    if (auto d = std::get_if<double>(&v)) return std::to_string(*d);
    std::string s;
    fromValue(v, s);
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

}  // namespace

BoundStatement bindStatement(const std::string& sql, const Args& args) {
    BoundStatement out;
    out.sql.reserve(sql.size() + 16);
    size_t next = 0;
    char quote = 0;
    auto bindOne = [&](const Value& v, bool secret) {
        out.sql += ":p" + std::to_string(out.values.size());
        out.shown += secret ? "'***'" : literal(v);
        if (secret) {
            std::string s;
            fromValue(v, s);
            if (!s.empty()) out.secrets.push_back(s);
        }
        out.values.push_back(v);
    };
    for (char c : sql) {
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"' || c == '`') {
            quote = c;
        } else if (c == '?' && next < args.size()) {
            const Arg& a = args[next++];
            if (auto list = std::get_if<ValueList>(&a.value)) {
                if (list->empty()) {
                    // Nothing is IN an empty list: (NULL) keeps the statement valid and false.
                    out.sql += "(NULL)";
                    out.shown += "(NULL)";
                    continue;
                }
                out.sql += '(';
                out.shown += '(';
                for (size_t i = 0; i < list->size(); ++i) {
                    if (i) { out.sql += ','; out.shown += ','; }
                    bindOne((*list)[i], a.secret);
                }
                out.sql += ')';
                out.shown += ')';
            } else {
                bindOne(std::get<Value>(a.value), a.secret);
            }
            continue;
        }
        out.sql += c;
        out.shown += c;
    }
    return out;
}

std::string maskSecrets(std::string text, const std::vector<std::string>& secrets) {
    for (const auto& s : secrets) {
        for (size_t pos = text.find(s); pos != std::string::npos; pos = text.find(s, pos + 3))
            text.replace(pos, s.size(), "***");
    }
    return text;
}

}  // namespace brivanta::db
