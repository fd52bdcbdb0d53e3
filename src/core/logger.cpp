#include "core/logger.hpp"

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cstdio>

#include "core/config.hpp"
#include "core/internal/day_file_writer.hpp"
#include "core/internal/entry_encoder.hpp"
#include "core/request_id.hpp"
#include "core/utils.hpp"

namespace brivanta::log {
namespace {

using internal::DayFileWriter;
using internal::EntryFormat;

void toStdout(const std::string& line) {
    // One fwrite per entry keeps lines whole when several levels print at once.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// Used until a configured logger is installed: everything, console form, on stdout.
class StdoutLogger final : public Logger {
public:
    bool enabled(Level) const override { return true; }
    void write(Level level, std::string_view message, const std::vector<Field>& fields,
               const std::source_location& where) override {
        toStdout(internal::encodeEntry(EntryFormat{}, level, std::chrono::system_clock::now(),
                                       message, fields, where));
    }
};

// One writer per written level; each entry reaches exactly the writer of its own level.
class FileLogger final : public Logger {
public:
    explicit FileLogger(const config::Logger& s)
        : min_(internal::parseLevel(s.level)), console_(s.logInConsole) {
        format_.json = s.format == "json";
        format_.levelEncoding = internal::parseLevelEncoding(s.encodeLevel);
        format_.prefix = s.prefix;
        format_.showLine = s.showLine;
        for (size_t i = static_cast<size_t>(min_); i < writers_.size(); ++i) {
            auto level = static_cast<Level>(i);
            writers_[i] = std::make_unique<DayFileWriter>(
                s.director, std::string(internal::levelName(level)), s.retentionDay);
        }
    }

    bool enabled(Level level) const override { return level >= min_; }

    void write(Level level, std::string_view message, const std::vector<Field>& fields,
               const std::source_location& where) override {
        if (!enabled(level)) return;
        auto& writer = writers_.at(static_cast<size_t>(level));
        if (!writer) return;
        auto now = std::chrono::system_clock::now();
        std::string line = internal::encodeEntry(format_, level, now, message, fields, where);
        if (auto s = writer->write(line); !s) {
            // The entry is lost; say so where an operator will see it and carry on.
            std::fprintf(stderr, "%s write error: %s\n", internal::formatLocalTime(now).c_str(),
                         s.error().message.c_str());
            std::fflush(stderr);
            return;
        }
        if (console_) toStdout(line);
    }

private:
    Level min_;
    bool console_;
    EntryFormat format_;
    std::array<std::unique_ptr<DayFileWriter>, 7> writers_;
};

std::shared_ptr<Logger> defaultLogger() {
    static const std::shared_ptr<Logger> fallback = std::make_shared<StdoutLogger>();
    return fallback;
}

// Function-local so that entries written during static initialisation still find it.
std::atomic<std::shared_ptr<Logger>>& slot() {
    static std::atomic<std::shared_ptr<Logger>> current{defaultLogger()};
    return current;
}

}  // namespace

std::shared_ptr<Logger> create(const config::Logger& settings) {
    auto exists = core::PathExist(settings.director);
    if (!exists.ok() || !exists.value()) {
        std::printf("日志目录 %s 不存在,创建中...\n", settings.director.c_str());
        std::fflush(stdout);
        // One level only; if it fails, the first entry creates the whole path.
        ::mkdir(settings.director.c_str(), 0777);
    }
    return std::make_shared<FileLogger>(settings);
}

void install(std::shared_ptr<Logger> logger) {
    slot().store(logger ? std::move(logger) : defaultLogger());
}

std::shared_ptr<Logger> current() { return slot().load(); }

void write(Level level, std::string_view message, std::initializer_list<Field> fields,
           const std::source_location& where) {
    auto logger = current();
    if (!logger->enabled(level)) return;
    std::vector<Field> all;
    all.reserve(fields.size() + 1);
    all.insert(all.end(), fields.begin(), fields.end());
    // Last, after the call's own fields: the request the entry belongs to.
    if (auto id = core::currentRequestId(); !id.empty()) all.push_back(field("requestId", id));
    logger->write(level, message, all, where);
}

}  // namespace brivanta::log

namespace brivanta::log {

namespace {

// The source root as the compiler names it in absolute paths: this file's name without its
// own path below the root.
std::string_view absoluteSourceRoot() {
    static const std::string_view root = [] {
        std::string_view self = std::source_location::current().file_name();
        constexpr std::string_view below = "src/core/logger.cpp";
        return self.ends_with(below) ? self.substr(0, self.size() - below.size()) : std::string_view();
    }();
    return root;
}

}  // namespace

std::string callerText(const std::source_location& where) {
    std::string_view file = where.file_name();
    // Compiled through ccache the names are relative to the build tree ("../../src/...").
    const std::string_view root = absoluteSourceRoot();
    if (!root.empty() && root.front() == '/' && file.starts_with(root)) file.remove_prefix(root.size());
    while (file.starts_with("../")) file.remove_prefix(3);
    return std::string(file) + ":" + std::to_string(where.line());
}

}  // namespace brivanta::log
