#include "http/swagger.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <unordered_map>

#include "core/result.hpp"

namespace brivanta::http {

namespace fs = std::filesystem;

namespace {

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
    auto ext = fs::path(name).extension().string();
    if (ext == ".html") return "text/html; charset=utf-8";
    if (ext == ".js") return "application/javascript";
    if (ext == ".css") return "text/css; charset=utf-8";
    if (ext == ".json" || ext == ".map") return "application/json; charset=utf-8";
    if (ext == ".png") return "image/png";
    return "application/octet-stream";
}

Json bodyParameter(const http::Route& r) {
    return Json{{"in", "body"}, {"name", "data"}, {"required", true},
                {"schema", r.inputSchema.is_null() ? Json{{"type", "object"}} : r.inputSchema}};
}

void addPropertyParameters(const http::Route& r, const char* in, Json& params) {
    if (!r.inputSchema.is_object() || !r.inputSchema.contains("properties")) return;
    const Json required = r.inputSchema.value("required", Json::array());
    for (const auto& [name, schema] : r.inputSchema["properties"].items()) {
        Json p{{"in", in}, {"name", name}};
        bool isRequired = std::find(required.begin(), required.end(), name) != required.end();
        p["required"] = isRequired;
        std::string type = schema.value("type", "string");
        p["type"] = type == "object" ? "string" : type;
        if (type == "array") {
            p["items"] = schema.value("items", Json{{"type", "string"}});
            p["collectionFormat"] = "multi";
        }
        params.push_back(std::move(p));
    }
}

Json operation(const http::Route& r) {
    Json op = Json::object();
    auto dot = r.handlerName.find('.');
    op["tags"] = Json::array({r.handlerName.substr(0, dot)});
    op["summary"] = r.summary.empty() ? r.handlerName : r.summary;
    op["operationId"] = r.handlerName;
    op["x-group"] = http::groupName(r.group);
    if (r.group != http::Group::Public) op["security"] = Json::array({Json{{"ApiKeyAuth", Json::array()}}});
    Json params = Json::array();
    switch (r.input) {
        case http::Input::JsonBody:
            op["consumes"] = Json::array({"application/json"});
            params.push_back(bodyParameter(r));
            break;
        case http::Input::Query: addPropertyParameters(r, "query", params); break;
        case http::Input::Form:
        case http::Input::ContentType:
            op["consumes"] = Json::array({"application/json", "application/x-www-form-urlencoded"});
            if (r.method == "GET") addPropertyParameters(r, "query", params);
            else params.push_back(bodyParameter(r));
            break;
        case http::Input::Multipart:
            op["consumes"] = Json::array({"multipart/form-data"});
            for (const auto& f : r.files)
                params.push_back(Json{{"in", "formData"}, {"name", f}, {"type", "file"}, {"required", true}});
            addPropertyParameters(r, "formData", params);
            break;
        case http::Input::None: break;
    }
    for (const auto& name : r.params)
        params.push_back(Json{{"in", "query"}, {"name", name}, {"type", "string"}, {"required", false}});
    if (!params.empty()) op["parameters"] = std::move(params);
    op["produces"] = Json::array({"application/json"});
    op["responses"] = Json{{"200", Json{{"description", "code 200 success, 7 failure"},
                                        {"schema", Json{{"$ref", "#/definitions/response.Response"}}}}}};
    return op;
}

Result<std::string> readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return makeError("cannot read " + p.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

std::string buildApiDocument(const http::RouteTable& routes, std::string_view basePath) {
    Json doc = Json::object();
    doc["swagger"] = "2.0";
    doc["info"] = Json{{"title", "Swagger API接口文档"},
                       {"description", "brivanta: plant-care community server"},
                       {"version", "v1.0.0"}};
    // An empty router prefix puts the routes at the root.
    doc["basePath"] = basePath.empty() ? std::string("/") : std::string(basePath);
    doc["securityDefinitions"] =
        Json{{"ApiKeyAuth", Json{{"type", "apiKey"}, {"in", "header"}, {"name", "Authorization"}}}};
    Json paths = Json::object();
    for (const auto& r : routes.routes()) {
        std::string method = r.method;
        std::transform(method.begin(), method.end(), method.begin(), ::tolower);
        paths[r.path][method] = operation(r);
    }
    doc["paths"] = std::move(paths);
    doc["definitions"] = Json{
        {"response.Response",
         Json{{"type", "object"},
              {"properties", Json{{"code", Json{{"type", "integer"}}},
                                  {"data", Json::object()},
                                  {"msg", Json{{"type", "string"}}}}}}}};
    return doc.dump();
}

std::string findSwaggerAssets() {
    std::vector<fs::path> candidates;
    if (const char* env = std::getenv("BRIVANTA_SWAGGER_DIR"); env && *env) candidates.emplace_back(env);
    candidates.emplace_back("node_modules/swagger-ui-dist");
    candidates.emplace_back(fs::path(BRIVANTA_SOURCE_DIR) / "node_modules/swagger-ui-dist");
    for (const auto& c : candidates) {
        std::error_code ec;
        if (fs::is_regular_file(c / "swagger-ui-bundle.js", ec)) return c.string();
    }
    return {};
}

http::Handler swaggerHandler(std::string document, const std::string& assetDir) {
    struct Asset {
        std::string contentType, body;
        fs::path file;  // read when asked for: the browser's scripts and their maps are ~13 MB
    };
    auto files = std::make_shared<std::unordered_map<std::string, Asset>>();
    (*files)["/swagger/index.html"] = {"text/html; charset=utf-8", kIndexHtml, {}};
    (*files)["/swagger/doc.json"] = {"application/json; charset=utf-8", std::move(document), {}};
    if (!assetDir.empty()) {
        // Only the files that are there at start can be asked for: no path from the request
        // ever reaches the file system.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(assetDir, ec)) {
            const std::string name = entry.path().filename().string();
            if (!entry.is_regular_file() || name == "index.html" || name == "package.json") continue;
            (*files)["/swagger/" + name] = {contentTypeOf(name), {}, entry.path()};
        }
    }
    return [files](http::Context& c) {
        if (c.path == "/swagger" || c.path == "/swagger/") {
            c.addHeader("Location", "/swagger/index.html");
            c.respond(301, "", "");
            return;
        }
        auto it = files->find(c.path);
        if (it == files->end()) return c.respond(404, "text/plain", "404 page not found");
        if (it->second.file.empty()) return c.respond(200, it->second.contentType, it->second.body);
        auto body = readAll(it->second.file);
        if (!body) return c.respond(404, "text/plain", "404 page not found");
        c.respond(200, it->second.contentType, std::move(body).value());
    };
}

}  // namespace brivanta::http
