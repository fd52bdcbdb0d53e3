/*
 * Turns a statement with '?' placeholders into the text and value list a driver binds, in one pass
 * over its characters. Outside quotes, a '?' takes the next argument: a single value becomes one
 * mark, a list becomes a parenthesised run of marks. The same pass can build the log's copy, and
 * it gathers the secrets that maskSecrets later blanks out of other texts. Marks are numbered by
 * the values bound so far, so text and values must grow together.
 */
#include "db/statement_text.hpp"

#include <cctype>
#include <charconv>

#include "db/text_rules.hpp"

namespace brivanta::db {

namespace {

// Numbers stay bare; text and times are quoted with inner quotes doubled, so O'Brien becomes
// 'O''Brien'. The result is for display: the driver gets the bound values instead.
std::string literal(const Value& v) {
    if (std::holds_alternative<Null>(v)) return "NULL";
    if (auto i = std::get_if<int64_t>(&v)) return std::to_string(*i);
    std::string s;
    fromValue(v, s);
    if (std::holds_alternative<double>(v)) return s;
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// Whether the statement so far ends with the words NOT IN (any case, any blanks).
bool endsWithNotIn(std::string_view sql) {
    auto trimBlanks = [&] {
        while (!sql.empty() && std::isspace(static_cast<unsigned char>(sql.back()))) sql.remove_suffix(1);
    };
    // Expects the word in upper case. It drops the matched letters before testing the boundary, so
    // sql is shortened even when the answer is false. The boundary test keeps a name such as
    // MARGIN from passing as IN.
    auto takeWord = [&](std::string_view word) {
        if (sql.size() < word.size()) return false;
        for (size_t i = 0; i < word.size(); ++i)
            if (std::toupper(static_cast<unsigned char>(sql[sql.size() - word.size() + i])) != word[i]) return false;
        sql.remove_suffix(word.size());
        return sql.empty() || !(std::isalnum(static_cast<unsigned char>(sql.back())) || sql.back() == '_');
    };
    trimBlanks();
    if (!takeWord("IN")) return false;
    // At least one blank must have gone between the two words, so an identifier like NOTIN does
    // not count.
    const size_t before = sql.size();
    trimBlanks();
    return sql.size() < before && takeWord("NOT");
}

}  // namespace

Marks marksFor(Engine engine) {
    switch (engine) {
        case Engine::Postgres: return Marks::Numbered;
        case Engine::Sqlite: return Marks::Positional;
        case Engine::Mysql: return Marks::Named;
    }
    return Marks::Named;
}

BoundStatement bindStatement(const std::string& sql, const Args& args, bool forLog, Marks marks) {
    BoundStatement out;
    out.sql.reserve(sql.size() + 16);
    size_t next = 0;
    char quote = 0;
    // The log's copy of the statement, written only when it is wanted.
    struct Shown {
        std::string& text;
        bool wanted;
        Shown& operator+=(std::string_view s) {
            if (wanted) text += s;
            return *this;
        }
        Shown& operator+=(char c) {
            if (wanted) text += c;
            return *this;
        }
    } shown{out.shown, forLog};
    auto bindOne = [&](const Value& v, bool secret) {
        if (marks == Marks::Positional) {
            out.sql += '?';
        } else {
            char mark[24] = ":p";
            // Named marks put their digits after ":p"; numbered ones overwrite the 'p', since '$'
            // takes the place of the colon.
            char* digits = marks == Marks::Named ? mark + 2 : mark + 1;
            if (marks == Marks::Numbered) mark[0] = '$';
            // Read before the value is pushed: the first value gives :p0 or $1, the third :p2 or
            // $3.
            const size_t number = out.values.size() + (marks == Marks::Numbered ? 1 : 0);
            out.sql.append(mark, std::to_chars(digits, mark + sizeof mark, number).ptr);
        }
        if (forLog) shown += secret ? "'***'" : literal(v);
        if (secret) {
            std::string s;
            fromValue(v, s);
            // An empty secret must stay out of the list: maskSecrets would find it at every
            // position and never finish.
            if (!s.empty()) out.secrets.push_back(s);
        }
        // Keeps the first refusal only; binding goes on, so the caller has to look at refused
        // before sending.
        if (out.refused.empty())
            if (auto s = std::get_if<std::string>(&v)) out.refused = refuseText(*s);
        out.values.push_back(v);
    };
    for (char c : sql) {
        // A doubled quote inside a literal closes and reopens it at once, so 'it''s ?' keeps its
        // question mark as text.
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"' || c == '`') {
            // Once the arguments are used up, a further '?' is copied through unchanged.
            quote = c;
        } else if (c == '?' && next < args.size()) {
            const Arg& a = args[next++];
            if (auto list = std::get_if<ValueList>(&a.value)) {
                if (list->empty()) {
                    // Nothing is IN an empty list and everything is NOT IN it. "(NULL)" keeps the
                    // statement valid, but both tests on it are unknown: NOT IN is turned true
                    // (IS NOT FALSE binds looser than IN on every engine).
                    const char* empty = endsWithNotIn(out.sql) ? "(NULL) IS NOT FALSE" : "(NULL)";
                    out.sql += empty;
                    shown += empty;
                    continue;
                }
                // With three values and named marks, "id IN ?" becomes "id IN (:p0,:p1,:p2)". The
                // secret flag covers the whole list.
                out.sql += '(';
                shown += '(';
                for (size_t i = 0; i < list->size(); ++i) {
                    if (i) { out.sql += ','; shown += ','; }
                    bindOne((*list)[i], a.secret);
                }
                out.sql += ')';
                shown += ')';
            } else {
                bindOne(std::get<Value>(a.value), a.secret);
            }
            continue;
        }
        out.sql += c;
        shown += c;
    }
    return out;
}

std::string maskSecrets(std::string text, const std::vector<std::string>& secrets) {
    for (const auto& s : secrets) {
        // The search resumes after the three asterisks, so a secret that is itself "*" does not
        // match its own mask again.
        for (size_t pos = text.find(s); pos != std::string::npos; pos = text.find(s, pos + 3))
            text.replace(pos, s.size(), "***");
    }
    return text;
}

}  // namespace brivanta::db
