#pragma once
// The API browser under /swagger/: the OpenAPI 2.0 document written from the route table and
// the Swagger UI assets.
#include <cstdint>
#include <string>
#include <string_view>

#include "http/routes.hpp"

namespace brivanta::http {

// The document of the routes under `basePath`; pages hold at most `maxPageSize` rows (0: not
// said). The handler names the host each client reached it by; `host` names one here.
std::string buildApiDocument(const http::RouteTable& routes, std::string_view basePath, int64_t maxPageSize = 0,
                             std::string_view host = {});

// Where the swagger-ui-dist assets are: $BRIVANTA_SWAGGER_DIR, else node_modules of the working
// directory or of the source tree. Empty when none is found.
std::string findSwaggerAssets();

// Serves GET /swagger/<file>: index.html, doc.json and the assets (read once, kept in memory).
http::Handler swaggerHandler(std::string document, const std::string& assetDir);

}  // namespace brivanta::http
