/*
 * Picks the configuration file from the command line, checks it on request, and keeps it in force
 * while the process runs. ConfigSource::open reads, decodes and installs the first configuration
 * and sets up a FileWatcher whose callback is reload. reload reads the file again and passes it to
 * apply, which installs a new configuration only after both the file alone and the merged result
 * pass. The installed configuration is process-wide and is replaced whole through setConfig, not
 * edited in place.
 */
#include "core/config_loader.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/config_check.hpp"
#include "core/config_decode.hpp"
#include "core/current_config.hpp"
#include "core/logger.hpp"

namespace brivanta::core {

namespace {

constexpr const char* kDefaultConfigFile = "config-dev.yaml";

void printUsage(FILE* out, const char* program) {
    std::fprintf(out,
                 "Usage of %s:\n  -c string\n    \tchoose config file\n"
                 "  -check-config\n    \tcheck every setting of the config file, print each problem, and exit\n",
                 program);
}

Result<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return makeError("open " + path + ": " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    // Streaming an empty file sets the failure bit on text, not on in, so such a file counts as an
    // empty string; only a real read error sets bad().
    if (in.bad()) return makeError("read " + path + ": " + std::strerror(errno));
    return text.str();
}

Result<config::Document> readDocument(const std::string& path) {
    auto text = readFile(path);
    if (!text) return text.error();
    return config::parseDocument(text.value());
}

}  // namespace

CommandLine parseCommandLine(int argc, char** argv) {
    CommandLine cl;
    const char* program = argc > 0 ? argv[0] : "brivanta";
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.size() < 2 || arg[0] != '-') break;  // options end at the first plain argument
        if (arg == "--") break;
        // One dash or two make no difference: "--c=a.yaml" becomes the name "c" and the value
        // "a.yaml".
        std::string name = arg.substr(arg[1] == '-' ? 2 : 1);
        std::string value;
        bool hasValue = false;
        if (auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasValue = true;
        }
        if (name == "h" || name == "help") {
            printUsage(stderr, program);
            return {"", true, 0};
        }
        // "-check-config=1" carries a value, so it falls through to the unknown-flag exit with
        // status 2.
        if (name == "check-config" && !hasValue) {
            cl.checkOnly = true;
            continue;
        }
        if (name != "c") {
            std::fprintf(stderr, "flag provided but not defined: -%s\n", name.c_str());
            printUsage(stderr, program);
            return {"", true, 2};
        }
        if (!hasValue) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "flag needs an argument: -c\n");
                printUsage(stderr, program);
                return {"", true, 2};
            }
            // The next argument is taken as the path even if it starts with a dash. When -c is
            // repeated, the last one counts.
            value = argv[++i];
        }
        cl.configPath = value;
    }
    if (!cl.configPath.empty()) {
        std::printf("正在使用命令行的 '-c' 参数传递的值, config 的路径为 %s\n", cl.configPath.c_str());
    } else {
        cl.configPath = kDefaultConfigFile;
        std::printf("配置文件路径不存在, 使用默认配置文件路径: %s\n", cl.configPath.c_str());
    }
    std::fflush(stdout);
    return cl;
}

namespace {

// Adds the problems of `more` whose key `problems` does not name yet.
void addNew(config::Problems& problems, config::Problems more) {
    // The search also covers entries this loop has just added, so a key repeated within `more` is
    // taken once, with its first message.
    for (auto& p : more)
        if (std::none_of(problems.begin(), problems.end(), [&](const config::Problem& q) { return q.key == p.key; }))
            problems.push_back(std::move(p));
}

// What --check-config says of a parsed file.
config::Problems checkDocument(const config::Document& doc) {
    // Decoding starts from a fresh Config, so the file is judged with the built-in defaults behind
    // it, as at start-up.
    config::Config cfg;
    config::Problems problems = config::decodeAll(doc, cfg);
    // A value of the wrong type was left at its default: the check would blame the default.
    addNew(problems, config::checkSettings(cfg));
    return problems;
}

}  // namespace

Result<config::Problems> checkConfigFile(const std::string& path) {
    auto doc = readDocument(path);
    if (!doc) return doc.error();
    return checkDocument(doc.value());
}

std::string describeProblems(const std::string& path, const config::Problems& problems) {
    return "invalid configuration " + path + " (" + std::to_string(problems.size()) + " problem" +
           (problems.size() == 1 ? "" : "s") + "):\n" + config::listProblems(problems);
}

Result<std::unique_ptr<ConfigSource>> ConfigSource::open(const std::string& path) {
    auto doc = readDocument(path);
    if (!doc) return makeError("fatal error config file: " + doc.error().message);
    // The source lives on the heap because the callback below keeps its raw address. watcher_
    // belongs to the source and its destructor joins the thread, so no callback runs on once the
    // source is gone; the failed return below relies on this too.
    std::unique_ptr<ConfigSource> source(new ConfigSource(path));
    source->watcher_ = std::make_unique<FileWatcher>(path, [s = source.get()] { s->reload(); });
    auto next = std::make_shared<config::Config>();
    if (auto st = config::decode(doc.value(), *next); !st)
        return makeError("fatal error unmarshal config: " + st.error().message);
    core::setConfig(std::move(next));
    return source;
}

void ConfigSource::reload() {
    auto doc = readDocument(path_);
    std::printf("config file changed: %s\n", path_.c_str());
    if (doc) {
        apply(doc.value());
    } else {
        // Most often an editor's save caught halfway; the next save is read again.
        log::error("config file change refused: the running configuration stays",
                   {log::field("file", path_), log::field("problems", doc.error().message)});
    }
    std::fflush(stdout);
    // The release pairs with the acquire in reloads(): a thread that sees the new count also sees
    // what this reload installed.
    reloads_.fetch_add(1, std::memory_order_release);
}

void ConfigSource::apply(const config::Document& doc) {
    // The file must pass what --check-config and start-up ask of it, and so must the result of
    // laying it over the values in force (a key the file leaves out keeps its value).
    config::Problems problems = checkDocument(doc);
    // Decode over a copy so that readers never see a half-applied change.
    auto next = std::make_shared<config::Config>(*core::config());
    // The merged result needs its own check. A running captcha.store of "redis" survives a file
    // that leaves it out, so a file that blanks redis.addr, with no cluster, may pass alone and
    // still be refused here.
    if (problems.empty()) {
        if (auto st = config::decode(doc, *next); !st) problems.push_back({"", st.error().message});
        else problems = config::checkSettings(*next);
    }
    if (problems.empty()) {
        core::setConfig(std::move(next));
        return;
    }
    const std::string list = describeProblems(path_, problems);
    std::printf("%s", list.c_str());
    log::error("config file change refused: the running configuration stays",
               {log::field("file", path_), log::field("problems", config::listProblems(problems))});
}

}  // namespace brivanta::core
