/*
 * Builds the OpenAPI 2.0 document of a route table and serves it beside the Swagger UI page and
 * its assets. buildApiDocument turns each route into an operation, while the definitions that
 * answers refer to gather in one shared set, written out after the last route. swaggerHandler
 * takes the finished text and the directory found by findSwaggerAssets, settles at that point
 * which paths it answers, and returns a handler that looks requests up in that table. The only
 * state that changes while serving is the cache of per-host documents, which has its own lock.
 */
#include "http/swagger.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <unordered_map>

#include "core/result.hpp"

namespace brivanta::http {

namespace fs = std::filesystem;

namespace {

// The links are relative, so the page works only when it is requested from under /swagger/, where
// swaggerHandler keys the assets and doc.json.
constexpr const char* kIndexHtml = R"(<!DOCTYPE html>
<html lang="en">
<head>
  <meta charset="UTF-8">
  <title>Swagger UI</title>
  <link rel="stylesheet" type="text/css" href="./swagger-ui.css" />
  <link rel="stylesheet" type="text/css" href="./index.css" />
  <link rel="icon" type="image/png" href="./favicon-32x32.png" sizes="32x32" />
</head>
<body>
  <div id="swagger-ui"></div>
  <script src="./swagger-ui-bundle.js" charset="UTF-8"></script>
  <script src="./swagger-ui-standalone-preset.js" charset="UTF-8"></script>
  <script>
    window.onload = function () {
      window.ui = SwaggerUIBundle({
        url: "doc.json",
        dom_id: "#swagger-ui",
        deepLinking: true,
        presets: [SwaggerUIBundle.presets.apis, SwaggerUIStandalonePreset],
        plugins: [SwaggerUIBundle.plugins.DownloadUrl],
        layout: "StandaloneLayout"
      });
    };
  </script>
</body>
</html>
)";

const char* contentTypeOf(const std::string& name) {
    // Only the last extension counts, in lower case: "swagger-ui.css.map" gives ".map" and so
    // JSON, not CSS.
    auto ext = fs::path(name).extension().string();
    if (ext == ".html") return "text/html; charset=utf-8";
    if (ext == ".js") return "application/javascript";
    if (ext == ".css") return "text/css; charset=utf-8";
    if (ext == ".json" || ext == ".map") return "application/json; charset=utf-8";
    if (ext == ".png") return "image/png";
    return "application/octet-stream";
}

// Input limits the document shows beside each member's type.
void describeLimits(Json& schema, int64_t maxPageSize) {
    // Ends the recursion: a schema that is not an object has nothing to describe.
    if (!schema.is_object()) return;
    if (schema.contains("properties"))
        for (auto& [name, member] : schema["properties"].items()) {
            // Nested records and, through "items" below, the elements of arrays are walked too, so
            // a pageSize at any depth gets its note. A maxPageSize of 0 or less means no limit and
            // adds none.
            describeLimits(member, maxPageSize);
            if (name == "pageSize" && maxPageSize > 0)
                member["description"] = "rows per page; a size above " + std::to_string(maxPageSize) +
                                        " (or below 0) is cut to " + std::to_string(maxPageSize);
        }
    if (schema.contains("items")) describeLimits(schema["items"], maxPageSize);
}

Json bodyParameter(const http::Route& r, int64_t maxPageSize) {
    // A copy, since describeLimits writes into it and the route is shared. A route without an
    // input schema still documents a body, as a plain object.
    Json schema = r.inputSchema.is_null() ? Json{{"type", "object"}} : r.inputSchema;
    describeLimits(schema, maxPageSize);
    return Json{{"in", "body"}, {"name", "data"}, {"description", "the request's fields as JSON"},
                {"required", true}, {"schema", std::move(schema)}};
}

// A member of the request record as a query or form parameter, with its limits.
Json propertyParameter(const std::string& name, const Json& schema, const char* in, bool required,
                       int64_t maxPageSize) {
    Json p{{"in", in}, {"name", name}, {"required", required}};
    // A member without a type is shown as a string. OpenAPI 2.0 allows no object outside the body,
    // so an object member becomes a string as well.
    std::string type = schema.value("type", "string");
    p["type"] = type == "object" ? "string" : type;
    // Only limits the member's schema has are copied; an absent one must stay absent, as a null
    // limit would not be valid.
    for (const char* limit : {"minimum", "maximum", "maxLength", "minLength", "format"})
        if (schema.contains(limit)) p[limit] = schema[limit];
    if (type == "array") {
        p["items"] = schema.value("items", Json{{"type", "string"}});
        // The key is repeated for each element, as in a=1&a=2. OpenAPI 2.0 allows "multi" only for
        // query and formData, the two places callers pass as `in`.
        p["collectionFormat"] = "multi";
    }
    p["description"] = name == "pageSize" && maxPageSize > 0
                           ? "rows per page; a size above " + std::to_string(maxPageSize) + " is cut to it"
                           : "the request's \"" + name + "\"";
    return p;
}

// Spreads the request record into one parameter per member. A route without a schema, or with one
// that has no properties, adds nothing.
void addPropertyParameters(const http::Route& r, const char* in, Json& params, int64_t maxPageSize) {
    if (!r.inputSchema.is_object() || !r.inputSchema.contains("properties")) return;
    // The required names sit in a list on the record's schema and not on the members, so each
    // member is looked up in it; a record without the list has only optional members.
    const Json required = r.inputSchema.value("required", Json::array());
    for (const auto& [name, schema] : r.inputSchema["properties"].items()) {
        bool isRequired = std::find(required.begin(), required.end(), name) != required.end();
        params.push_back(propertyParameter(name, schema, in, isRequired, maxPageSize));
    }
}

// Returns the parameter list and, for inputs with a body, also sets "consumes" on the operation,
// so `op` must be the operation the list ends up in.
Json parameters(const http::Route& r, Json& op, int64_t maxPageSize) {
    Json params = Json::array();
    switch (r.input) {
        case http::Input::JsonBody:
            op["consumes"] = Json::array({"application/json"});
            params.push_back(bodyParameter(r, maxPageSize));
            break;
        case http::Input::Query: addPropertyParameters(r, "query", params, maxPageSize); break;
        case http::Input::Form:
        case http::Input::ContentType:
            // These inputs come from the query on GET and from the body otherwise. OpenAPI 2.0
            // forbids mixing body and formData parameters in one operation, so a single body
            // parameter stands for both the JSON and the form encoding.
            if (r.method == "GET") {
                addPropertyParameters(r, "query", params, maxPageSize);
            } else {
                op["consumes"] = Json::array({"application/json", "application/x-www-form-urlencoded"});
                params.push_back(bodyParameter(r, maxPageSize));
            }
            break;
        // Files and plain members must both be formData here: a file parameter is valid only
        // there, and a body parameter could not stand beside it.
        case http::Input::Multipart:
            op["consumes"] = Json::array({"multipart/form-data"});
            for (const auto& f : r.files)
                params.push_back(Json{{"in", "formData"}, {"name", f}, {"type", "file"}, {"required", true},
                                      {"description", "the file's content"}});
            addPropertyParameters(r, "formData", params, maxPageSize);
            break;
        case http::Input::None: break;
    }
    // Added whatever the input kind is, so a route with a JSON body can document query values as
    // well.
    for (const auto& name : r.params)
        params.push_back(Json{{"in", "query"}, {"name", name}, {"type", "string"}, {"required", false},
                              {"description", "the query's \"" + name + "\" (empty when absent)"}});
    return params;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// What the operation does and what it may answer.
std::string description(const http::Route& r) {
    // Builds one line of sentences. With summary "List", no description and okText "ok" it starts:
    // List. Success: code 200, msg "ok".
    std::string out = r.summary.empty() ? r.handlerName : r.summary;
    out += ".";
    if (!r.description.empty()) out += " " + r.description;
    if (!r.okText.empty()) out += " Success: code 200, msg " + quoted(r.okText) + ".";
    else out += " Success: code 200 with the data below.";
    if (!r.failureTexts.empty()) {
        out += " Failure: code 7, data {}, msg ";
        // The separator goes before every text but the first: texts a and b give "a" or "b".
        for (size_t i = 0; i < r.failureTexts.size(); ++i) out += (i ? " or " : "") + quoted(r.failureTexts[i]);
        out += " (a refusal's own text where the service gives one).";
    }
    // Three cases: a fixed text alone is quoted, a cause alone reads "the reason", and both
    // together give the quoted text followed by the reason. With neither, the sentence is left
    // out.
    if (!r.badInputText.empty() || r.badInputWithCause)
        out += " Input that cannot be read: code 7, msg " +
               (r.badInputText.empty() ? std::string("the reason") : quoted(r.badInputText)) +
               (r.badInputWithCause && !r.badInputText.empty() ? " followed by the reason" : "") + ".";
    return out;
}

// Wraps a data schema in the envelope. Success and failure share this shape, so the refusals'
// definitions are made with it too.
Json envelopeSchema(Json data) {
    return Json{{"type", "object"},
                {"required", Json::array({"code", "data", "msg"})},
                {"properties", Json{{"code", Json{{"type", "integer"}, {"description", "200 success, 7 failure"}}},
                                    {"data", std::move(data)},
                                    {"msg", Json{{"type", "string"}}}}}};
}

// Answers follow from the route's group, limit class and method. `defs` is shared by all routes,
// so a definition named by several answers appears once in the document.
Json responses(const http::Route& r, http::SchemaDefinitions& defs) {
    Json data = r.answerSchema ? r.answerSchema(defs) : Json{{"type", "object"}};
    Json out = Json::object();
    out["200"] = Json{{"description", "the envelope: code 200 with the data shown, or code 7 with data {} and the "
                                      "failure's msg"},
                      {"schema", envelopeSchema(std::move(data))}};
    // Refers to a definition that buildApiDocument adds after the last route; the two names must
    // stay equal or the reference dangles.
    const Json refused{{"$ref", "#/definitions/response.Refusal"}};
    // Token checks concern every group but Public, and the console check comes on top: a Console
    // route lists 401, 503 and 403.
    if (r.group != http::Group::Public) {
        out["401"] = Json{{"description", "no token, or one that is expired, malformed, badly signed or signed out"},
                          {"schema", refused}};
        out["503"] = Json{{"description", "the list of signed-out tokens cannot be read"}, {"schema", refused}};
    }
    if (r.group == http::Group::Console)
        out["403"] = Json{{"description", "not a console account (msg \"权限不足\")"}, {"schema", refused}};
    if (r.limit != core::LimitClass::None)
        out["429"] = Json{{"description", std::string("too many requests of the route's class (") +
                                              core::limitClassName(r.limit) +
                                              "); Retry-After says when to ask again (msg \"请求过于频繁，请稍后重试\")"},
                          {"headers", Json{{"Retry-After", Json{{"type", "integer"},
                                                                {"description", "seconds to wait before asking again"}}}}},
                          {"schema", Json{{"$ref", "#/definitions/response.TooManyRequests"}}}};
    if (r.method != "GET") out["413"] = Json{{"description", "the body is larger than the server accepts (plain text)"}};
    out["431"] = Json{{"description", "the request's header block is too large (plain text)"}};
    out["500"] = Json{{"description", "a fault of the handler (no body)"}};
    // Every answer names its request, as the log lines it caused do.
    for (auto& [status, answer] : out.items())
        answer["headers"]["X-Request-Id"] =
            Json{{"type", "string"}, {"description", "the request's id, as its log lines name it"}};
    return out;
}

Json operation(const http::Route& r, http::SchemaDefinitions& defs, int64_t maxPageSize) {
    Json op = Json::object();
    // The tag is the part before the first dot: "A.b" gives "A". Without a dot, find returns npos
    // and substr takes the whole name. buildApiDocument cuts its tags the same way, and the two
    // must agree for operations to appear under their described tag.
    auto dot = r.handlerName.find('.');
    op["tags"] = Json::array({r.handlerName.substr(0, dot)});
    op["summary"] = r.summary.empty() ? r.handlerName : r.summary;
    op["description"] = description(r);
    op["operationId"] = r.handlerName;
    op["x-group"] = http::groupName(r.group);
    if (r.group != http::Group::Public) op["security"] = Json::array({Json{{"ApiKeyAuth", Json::array()}}});
    Json params = parameters(r, op, maxPageSize);
    // An operation without parameters leaves the key out.
    if (!params.empty()) op["parameters"] = std::move(params);
    op["produces"] = Json::array({"application/json"});
    op["responses"] = responses(r, defs);
    return op;
}

// The document with each host clients name, made once per host (a few are kept: any more are
// made per request).
class HostedDocuments {
public:
    // The key is the host alone, so one instance must be used with one document. The lock is held
    // while the text is made, so requests arriving together for a new host do not build it twice.
    // The shared pointer keeps the text alive for a caller even when it was not stored.
    std::shared_ptr<const std::string> of(const std::string& host, const std::string& document) {
        std::lock_guard<std::mutex> hold(lock_);
        if (auto it = made_.find(host); it != made_.end()) return it->second;
        // Puts the host in place of the opening brace: host "a:80" and {"swagger":"2.0"} give
        // {"host":"a:80","swagger":"2.0"}. The document must therefore be an object with at least
        // one member, and the host must have passed plainHost, as nothing is escaped here.
        auto text = std::make_shared<const std::string>("{\"host\":\"" + host + "\"," + document.substr(1));
        // Hosts come from clients, so the cap keeps made-up names from filling memory. A 17th host
        // is answered correctly but built anew each time.
        if (made_.size() < 16) made_.emplace(host, text);
        return text;
    }

private:
    std::mutex lock_;
    std::unordered_map<std::string, std::shared_ptr<const std::string>> made_;
};

// A host name or address with an optional port: nothing that needs escaping in JSON.
bool plainHost(std::string_view host) {
    if (host.empty() || host.size() > 255) return false;
    // Brackets and colons admit IPv6, as in [::1]:8080. The parameter is unsigned because isalnum
    // is undefined for negative values, which bytes above 127 would be in a signed char.
    return std::all_of(host.begin(), host.end(), [](unsigned char ch) {
        return std::isalnum(ch) || ch == '.' || ch == '-' || ch == ':' || ch == '[' || ch == ']';
    });
}

Result<std::string> readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return makeError("cannot read " + p.string());
    std::ostringstream s;
    // An empty file gives an empty string: the fail bit this sets on `s` when nothing is copied is
    // not looked at.
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// Leave `host` empty for a document meant for swaggerHandler, which puts in the host of each
// request itself.
std::string buildApiDocument(const http::RouteTable& routes, std::string_view basePath, int64_t maxPageSize,
                             std::string_view host) {
    Json doc = Json::object();
    doc["swagger"] = "2.0";
    if (!host.empty()) doc["host"] = std::string(host);
    doc["info"] = Json{{"title", "Swagger API接口文档"},
                       {"description", "brivanta: plant-care community server. Every answer is the envelope "
                                       "{code, data, msg}: code 200 on success, 7 on failure."},
                       {"version", "v1.0.0"},
                       {"contact", Json{{"name", "brivanta"}}}};
    doc["schemes"] = Json::array({"http", "https"});
    // An empty router prefix puts the routes at the root.
    doc["basePath"] = basePath.empty() ? std::string("/") : std::string(basePath);
    doc["securityDefinitions"] =
        Json{{"ApiKeyAuth", Json{{"type", "apiKey"}, {"in", "header"}, {"name", "Authorization"}}}};
    Json tags = Json::array();
    std::set<std::string> named;
    for (const auto& r : routes.routes()) {
        const std::string tag = r.handlerName.substr(0, r.handlerName.find('.'));
        // Several routes share a tag; only the first one adds it, so tags keep the order of the
        // route table. A tag without a text of its own is described by its name.
        if (!named.insert(tag).second) continue;
        auto text = routes.tags().find(tag);
        tags.push_back(Json{{"name", tag}, {"description", text == routes.tags().end() ? tag : text->second}});
    }
    doc["tags"] = std::move(tags);
    http::SchemaDefinitions defs;
    Json paths = Json::object();
    for (const auto& r : routes.routes()) {
        // OpenAPI names operations in lower case, so "GET" becomes "get". Routes with the same
        // path and different methods join under one path entry.
        std::string method = r.method;
        std::transform(method.begin(), method.end(), method.begin(), ::tolower);
        paths[r.path][method] = operation(r, defs, maxPageSize);
    }
    doc["paths"] = std::move(paths);
    // OpenAPI 2.0 has no null type, so the null data of a refusal is an object marked with the
    // x-nullable extension.
    defs.named["response.Refusal"] =
        envelopeSchema(Json{{"type", "object"}, {"x-nullable", true}, {"description", "null"}});
    defs.named["response.TooManyRequests"] = envelopeSchema(Json{{"type", "object"}});
    // Moved out last, since the operations above add to it while they are made.
    doc["definitions"] = std::move(defs.named);
    return doc.dump();
}

// The first candidate that holds the bundle script wins: the environment's directory, then the
// working directory's modules, then the source tree's. An empty result means none was found, and
// swaggerHandler then serves only the page and the document.
std::string findSwaggerAssets() {
    std::vector<fs::path> candidates;
    // A variable set to an empty text counts as unset.
    if (const char* env = std::getenv("BRIVANTA_SWAGGER_DIR"); env && *env) candidates.emplace_back(env);
    candidates.emplace_back("node_modules/swagger-ui-dist");
    candidates.emplace_back(fs::path(BRIVANTA_SOURCE_DIR) / "node_modules/swagger-ui-dist");
    for (const auto& c : candidates) {
        std::error_code ec;
        // The error_code form makes a missing or unreadable directory just the next candidate's
        // turn instead of an exception.
        if (fs::is_regular_file(c / "swagger-ui-bundle.js", ec)) return c.string();
    }
    return {};
}

http::Handler swaggerHandler(std::string document, const std::string& assetDir) {
    struct Asset {
        std::string contentType, body;
        fs::path file;  // read when asked for: the browser's scripts and their maps are ~13 MB
    };
    // Filled here and only read once the handler is returned, so requests on several threads need
    // no lock. It is shared so that copies of the handler use one table.
    auto files = std::make_shared<std::unordered_map<std::string, Asset>>();
    (*files)["/swagger/index.html"] = {"text/html; charset=utf-8", kIndexHtml, {}};
    (*files)["/swagger/doc.json"] = {"application/json; charset=utf-8", std::move(document), {}};
    if (!assetDir.empty()) {
        // Only the files that are there at start can be asked for: no path from the request
        // ever reaches the file system.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(assetDir, ec)) {
            const std::string name = entry.path().filename().string();
            // The built-in index.html must stay: the directory's own would take its key.
            // Subdirectories are skipped, not walked.
            if (!entry.is_regular_file() || name == "index.html" || name == "package.json") continue;
            (*files)["/swagger/" + name] = {contentTypeOf(name), {}, entry.path()};
        }
    }
    auto hosted = std::make_shared<HostedDocuments>();
    return [files, hosted](http::Context& c) {
        if (c.path == "/swagger/doc.json") {
            // The host the client reached us by, for the operations' "try it out".
            const auto& document = files->at(c.path);
            auto host = c.header("Host");
            // Without a Host header, or with one that plainHost turns down, the document goes out
            // as it was built.
            if (!host || !plainHost(*host)) return c.respond(200, document.contentType, document.body);
            return c.respond(200, document.contentType, *hosted->of(std::string(*host), document.body));
        }
        // Sends the browser to the full page path; from "/swagger" the page's relative links would
        // resolve at the root.
        if (c.path == "/swagger" || c.path == "/swagger/") {
            c.addHeader("Location", "/swagger/index.html");
            c.respond(301, "", "");
            return;
        }
        auto it = files->find(c.path);
        if (it == files->end()) return c.respond(404, "text/plain", "404 page not found");
        // An empty file path marks an entry whose body is held in memory, such as the page.
        if (it->second.file.empty()) return c.respond(200, it->second.contentType, it->second.body);
        auto body = readAll(it->second.file);
        // The file may have gone since start; the client then gets the same answer as for an
        // unknown path.
        if (!body) return c.respond(404, "text/plain", "404 page not found");
        c.respond(200, it->second.contentType, std::move(body).value());
    };
}

}  // namespace brivanta::http
