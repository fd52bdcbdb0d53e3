#pragma once
namespace brivanta::http { class RouteTable; }
namespace brivanta::service { class OcrService; }

namespace brivanta::recognition {

// The /classify routes, all for signed-in users.
void registerRoutes(http::RouteTable& table, const service::OcrService& ocr);

}  // namespace brivanta::recognition
