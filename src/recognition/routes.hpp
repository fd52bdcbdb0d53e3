#pragma once
namespace brivanta::http { class RouteTable; }
namespace brivanta::recognition { class OcrService; }
namespace brivanta::core { class Limits; }

namespace brivanta::recognition {

// The /classify routes, all for signed-in users; recognitions count against each user's daily
// quota in `limits`.
void registerRoutes(http::RouteTable& table, const OcrService& ocr, core::Limits& limits);

}  // namespace brivanta::recognition
