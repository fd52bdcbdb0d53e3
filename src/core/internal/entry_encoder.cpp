/*
 * Builds the text line of a log entry, either a JSON object or tab-separated console columns, and
 * holds the level and local-time helpers this needs. encodeEntry prepares the time and level texts
 * once, then lays the parts out in the order of the chosen form. Both forms append their fields
 * through the same code, so keys and string values are quoted as JSON in the console form too. No
 * state is kept between calls, and the finished line goes back to the caller.
 */
#include "core/internal/entry_encoder.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <ctime>
#include <nlohmann/json.hpp>

namespace brivanta::log::internal {
namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    // tolower is undefined for negative values other than EOF, so each char is passed as unsigned;
    // non-ASCII bytes are negative where char is signed.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Indexed by the numeric value of Level, as is kCapitalNames, so both must keep the order of the
// enum's values, starting at 0.
constexpr std::array<std::string_view, 7> kNames = {"debug", "info",   "warn", "error",
                                                    "dpanic", "panic", "fatal"};
constexpr std::array<std::string_view, 7> kCapitalNames = {"DEBUG",  "INFO",  "WARN", "ERROR",
                                                           "DPANIC", "PANIC", "FATAL"};

int colourCode(Level level) {
    switch (level) {
        case Level::Debug: return 35;  // magenta
        case Level::Info: return 34;   // blue
        case Level::Warn: return 33;   // yellow
        default: return 31;            // red
    }
}

std::tm localTm(std::chrono::system_clock::time_point t) {
    std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&secs, &tm);
    return tm;
}

std::string formatTm(const std::tm& tm, const char* pattern) {
    // strftime returns 0 when the text does not fit, which would give an empty string; a longer
    // pattern may need a larger buffer.
    char buf[64];
    size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
    return std::string(buf, n);
}

void appendDouble(std::string& out, double v) {
    // Non-finite numbers are not JSON; they are written as strings.
    if (std::isnan(v)) { out += "\"NaN\""; return; }
    if (std::isinf(v)) { out += v > 0 ? "\"+Inf\"" : "\"-Inf\""; return; }
    char buf[400];  // fixed notation of the largest double needs ~310 characters
    // With no precision given, to_chars writes the fewest digits that read back as the same
    // double, whatever the locale: 0.1 stays 0.1 and 1e6 becomes 1000000.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    out.append(buf, r.ptr);
}

// A Seconds value is written as its bare number, without a unit, by the same rules as a double.
void appendValue(std::string& out, const Field& f) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) out += jsonQuote(v);
            else if constexpr (std::is_same_v<T, int64_t>) out += std::to_string(v);
            else if constexpr (std::is_same_v<T, double>) appendDouble(out, v);
            else if constexpr (std::is_same_v<T, bool>) out += v ? "true" : "false";
            else if constexpr (std::is_same_v<T, Seconds>) appendDouble(out, v.value);
        },
        f.value);
}

// `spaced` gives the console form's `{"a": 1, "b": 2}`.
void appendFields(std::string& out, const std::vector<Field>& fields, bool spaced) {
    bool first = true;
    for (const auto& f : fields) {
        if (!first) out += spaced ? ", " : ",";
        first = false;
        out += jsonQuote(f.key);
        out += spaced ? ": " : ":";
        appendValue(out, f);
    }
}

}  // namespace

Level parseLevel(std::string_view name) {
    std::string l = lower(name);
    if (l.empty()) return Level::Info;
    for (size_t i = 0; i < kNames.size(); ++i)
        if (l == kNames[i]) return static_cast<Level>(i);
    return Level::Debug;
}

std::string_view levelName(Level level) { return kNames.at(static_cast<size_t>(level)); }

// Names must match exactly, case included, unlike those given to parseLevel.
LevelEncoding parseLevelEncoding(std::string_view name) {
    if (name == "LowercaseColorLevelEncoder") return LevelEncoding::LowercaseColor;
    if (name == "CapitalLevelEncoder") return LevelEncoding::Capital;
    if (name == "CapitalColorLevelEncoder") return LevelEncoding::CapitalColor;
    return LevelEncoding::Lowercase;
}

std::string encodeLevel(Level level, LevelEncoding encoding) {
    size_t i = static_cast<size_t>(level);
    bool capital = encoding == LevelEncoding::Capital || encoding == LevelEncoding::CapitalColor;
    bool colour = encoding == LevelEncoding::LowercaseColor || encoding == LevelEncoding::CapitalColor;
    std::string word(capital ? kCapitalNames.at(i) : kNames.at(i));
    if (!colour) return word;
    // The reset code after the word keeps the colour from running into the rest of the line. Info
    // with CapitalColor gives ESC[34m, INFO, ESC[0m.
    return "\x1b[" + std::to_string(colourCode(level)) + "m" + word + "\x1b[0m";
}

std::string formatLocalTime(std::chrono::system_clock::time_point t) {
    return formatTm(localTm(t), "%Y-%m-%d %H:%M:%S");
}

std::string formatLocalDate(std::chrono::system_clock::time_point t) {
    return formatTm(localTm(t), "%Y-%m-%d");
}

std::string jsonQuote(std::string_view text) {
    // Without the replace handler, dump would throw on invalid UTF-8, and so would encodeEntry.
    // The false leaves valid non-ASCII characters unescaped.
    return nlohmann::json(std::string(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string encodeEntry(const EntryFormat& format, Level level,
                        std::chrono::system_clock::time_point time, std::string_view message,
                        const std::vector<Field>& fields, const std::source_location& where) {
    std::string timeText = format.prefix + formatLocalTime(time);
    std::string levelText = encodeLevel(level, format.levelEncoding);
    std::string out;
    out.reserve(128 + message.size());
    // Members are appended one by one and so keep this order; a plain nlohmann::json object would
    // sort its keys.
    if (format.json) {
        out += "{\"level\":";
        out += jsonQuote(levelText);
        out += ",\"time\":";
        out += jsonQuote(timeText);
        if (format.showLine) {
            out += ",\"caller\":";
            out += jsonQuote(callerText(where));
        }
        out += ",\"message\":";
        out += jsonQuote(message);
        // The comma depends on there being fields, since JSON allows none before the closing
        // brace.
        if (!fields.empty()) {
            out += ',';
            appendFields(out, fields, false);
        }
        out += "}\n";
        return out;
    }
    out += timeText;
    out += '\t';
    out += levelText;
    if (format.showLine) {
        out += '\t';
        out += callerText(where);
    }
    out += '\t';
    out += message;
    if (!fields.empty()) {
        out += "\t{";
        appendFields(out, fields, true);
        out += '}';
    }
    out += '\n';
    return out;
}

}  // namespace brivanta::log::internal
