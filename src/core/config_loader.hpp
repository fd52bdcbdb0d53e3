#pragma once
// Choosing, loading and watching the configuration file.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/config_problems.hpp"
#include "core/config_watcher.hpp"
#include "core/result.hpp"

namespace brivanta::config { class Document; }

namespace brivanta::core {

// Outcome of the command line: the config path, or an exit with a usage text.
struct CommandLine {
    std::string configPath;
    bool exit = false;
    int exitStatus = 0;
    bool checkOnly = false;  // --check-config: check the file and exit
};

// Reads "-c <path>" (also "-c=<path>", "--c") and "--check-config"; prints which file is used.
CommandLine parseCommandLine(int argc, char** argv);

// Every problem of the file's settings: values of the wrong type or out of range, then what
// config_check.hpp refuses. Fails when the file cannot be read or is not YAML.
Result<config::Problems> checkConfigFile(const std::string& path);

// The start-up refusal and the check's report: the file and one problem per line.
std::string describeProblems(const std::string& path, const config::Problems& problems);

// The loaded file, kept in force: a change to the file is decoded into the process-wide
// configuration as one unit.
class ConfigSource {
public:
    // Reads, starts watching, decodes and installs the file. The error text is the fatal
    // start-up message ("fatal error config file: ..." or "fatal error unmarshal config: ...").
    static Result<std::unique_ptr<ConfigSource>> open(const std::string& path);

    // What a file change does: re-read, announce, decode over the current values. A file that
    // --check-config would refuse changes nothing: its problems go to standard output and the
    // application log, and the values in force stay.
    void reload();
    bool watching() const { return watcher_ && watcher_->active(); }
    // File changes handled so far, applied or refused.
    uint64_t reloads() const { return reloads_.load(std::memory_order_acquire); }

private:
    explicit ConfigSource(std::string path) : path_(std::move(path)) {}
    void apply(const config::Document& doc);
    std::string path_;
    std::unique_ptr<FileWatcher> watcher_;
    std::atomic<uint64_t> reloads_{0};
};

}  // namespace brivanta::core
