#pragma once
namespace brivanta::http { class RouteTable; }
namespace brivanta::recognition { class OcrService; }

namespace brivanta::recognition {

// The /classify routes, all for signed-in users.
void registerRoutes(http::RouteTable& table, const OcrService& ocr);

}  // namespace brivanta::recognition
