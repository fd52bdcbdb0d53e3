/*
 * Serves the administration console from a table of request paths built once, when the handler is
 * made. A request is answered by exact lookup in that table, so a file added later is not found
 * until the handler is built anew. index.html is held in memory because its placeholder is filled
 * in beforehand; the other files are read from disk for each request.
 */
#include "http/console_files.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <unordered_map>
#include <vector>

namespace brivanta::http {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kApiBaseMark = "%API_BASE%";

// The extension is compared case-sensitively: .HTML would go out as application/octet-stream.
const char* contentTypeOf(const fs::path& file) {
    const auto ext = file.extension().string();
    if (ext == ".html") return "text/html; charset=utf-8";
    if (ext == ".js" || ext == ".mjs") return "application/javascript; charset=utf-8";
    if (ext == ".css") return "text/css; charset=utf-8";
    if (ext == ".json") return "application/json; charset=utf-8";
    if (ext == ".svg") return "image/svg+xml";
    if (ext == ".png") return "image/png";
    if (ext == ".ico") return "image/x-icon";
    return "application/octet-stream";
}

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Either body or file is in use: an empty file path means the answer is body, otherwise the file
// is read from disk.
struct Asset {
    const char* contentType;
    std::string body;  // kept: the page, with the API's base filled in
    fs::path file;     // read when asked for (a library is up to a megabyte)
};
using Assets = std::unordered_map<std::string, Asset>;

void addPages(Assets& out, const fs::path& dir, std::string_view apiBase) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        const std::string name = fs::relative(it->path(), dir).generic_string();
        if (name == "libraries.txt") continue;
        out["/console/" + name] = {contentTypeOf(it->path()), {}, it->path()};
    }
    // Done after the walk so that this entry replaces the one made for index.html there, which
    // would send the page with its raw placeholder.
    std::string page = readAll(dir / "index.html");
    for (auto at = page.find(kApiBaseMark); at != std::string::npos; at = page.find(kApiBaseMark, at))
        page.replace(at, kApiBaseMark.size(), apiBase);
    out["/console/index.html"] = {"text/html; charset=utf-8", std::move(page), {}};
}

// Each line of libraries.txt: the served name, then the file's path under node_modules.
void addLibraries(Assets& out, const fs::path& table, const fs::path& libraries) {
    std::ifstream in(table);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string name, file;
        // A line "vue.js vue/dist/vue.js" is served as /console/lib/vue.js. Blank lines, lines of
        // one word and those starting with # are skipped.
        if (!(words >> name >> file) || name[0] == '#') continue;
        const fs::path path = libraries / file;
        std::error_code ec;
        // A listed file that is absent is left out and so answers 404; a repeated name keeps the
        // last file found.
        if (fs::is_regular_file(path, ec)) out["/console/lib/" + name] = {contentTypeOf(path), {}, path};
    }
}

std::vector<fs::path> candidates(const char* variable, const char* local) {
    std::vector<fs::path> out;
    if (const char* env = std::getenv(variable); env && *env) out.emplace_back(env);
    out.emplace_back(local);
    out.emplace_back(fs::path(BRIVANTA_SOURCE_DIR) / local);
    return out;
}

// One file's presence picks the whole directory; its other contents are not checked. With the
// error_code form, a candidate that cannot be examined counts as absent instead of throwing.
std::string firstWith(const std::vector<fs::path>& dirs, const char* file) {
    for (const auto& d : dirs) {
        std::error_code ec;
        if (fs::exists(d / file, ec)) return d.string();
    }
    return {};
}

}  // namespace

ConsoleAssets findConsoleAssets() {
    return {firstWith(candidates("BRIVANTA_CONSOLE_DIR", "console"), "index.html"),
            firstWith(candidates("BRIVANTA_CONSOLE_LIBRARIES", "node_modules"), "vue")};
}

http::Handler consoleHandler(const ConsoleAssets& assets, std::string_view apiBase) {
    // Only the files that are there at start can be asked for: no path from the request
    // ever reaches the file system.
    auto files = std::make_shared<Assets>();
    // Without pages the table stays empty and each lookup ends in 404; libraries alone are not
    // served.
    if (!assets.pages.empty()) {
        addPages(*files, assets.pages, apiBase);
        if (!assets.libraries.empty()) addLibraries(*files, fs::path(assets.pages) / "libraries.txt", assets.libraries);
    }
    // Copies of the handler share one table, which is only read from here on.
    return [files](http::Context& c) {
        if (c.path == "/console") {
            // The page names its modules relative to /console/.
            c.addHeader("Location", "/console/");
            return c.respond(301, "", "");
        }
        const std::string key = c.path == "/console/" ? "/console/index.html" : c.path;
        auto it = files->find(key);
        if (it == files->end()) return c.respond(404, "text/plain", "404 page not found");
        // Modules and libraries change with a new release: the browser asks again each time.
        c.addHeader("Cache-Control", "no-cache");
        if (it->second.file.empty()) return c.respond(200, it->second.contentType, it->second.body);
        std::error_code ec;
        // A file removed since the table was built gives 404 here; readAll alone would yield an
        // empty text and a 200.
        if (!fs::is_regular_file(it->second.file, ec)) return c.respond(404, "text/plain", "404 page not found");
        c.respond(200, it->second.contentType, readAll(it->second.file));
    };
}

}  // namespace brivanta::http
