/*
 * Declares three private POST routes and binds each to the recognition service. The photo route
 * puts two gates before the paid call, first the size and then the caller's daily quota. The
 * history routes pass the caller's id on to the service with the request's page or ids.
 */
#include "recognition/routes.hpp"

#include <source_location>

#include "core/current_config.hpp"
#include "core/paging.hpp"
#include "core/rate_limits.hpp"
#include "db/record_schema.hpp"
#include "http/limit_gate.hpp"
#include "http/routes.hpp"
#include "recognition/ocr_service.hpp"

namespace brivanta::recognition {

namespace {

// Shared by the bad-input answer and the oversized photo, so the client reads the same text for
// both; only the error beside it names the size.
constexpr const char* kNoFile = "接收文件失败!";

}  // namespace

// The handlers keep references to `ocr` and `limits`, so both must outlive the route table.
void registerRoutes(http::RouteTable& table, const OcrService& ocr, core::Limits& limits) {
    using http::Caller;
    using http::Group;
    http::Routes routes(table, "OcrApi", "Plant photo recognition and the caller's history of it.");
    routes.post("/classify/plant", Group::Private, "ClassifyPlant")
        .limit(core::LimitClass::PaidCalls)
        .summary("植物识别")
        .file("file")
        .callsOutside("baidu")
        .badInput({.text = kNoFile})
        .fails({.message = "植物识别失败!", .logged = "植物识别识别!"})
        .answers<PlantRecognitionResponse>()
        .run([&ocr, &limits](http::Context& c, const Caller& who, const http::FormFile& photo) {
            // Refused here, before any outside call: the service would refuse it after the upload.
            if (!OcrService::PhotoFits(photo.content.size()))
                return http::answerFailure(
                    c, makeError("photo of " + std::to_string(photo.content.size()) + " bytes is too large"),
                    {.message = kNoFile}, std::source_location::current());
            // Each recognition is paid for: a user has a number of them a day, whichever instance asks.
            const auto quota = limits.countToday(core::LimitClass::ClassifyDay, who.id,
                                                 core::config()->limits.classifyPerDay);
            // The quota is asked after the size check, so an oversized photo never reaches the
            // counter.
            if (!quota.admitted) return http::answerTooManyRequests(c, quota.retryAfterSeconds);
            http::answer(c, ocr.ClassifyPlant(photo.content, who.id), {.message = "植物识别失败!", .logged = "植物识别识别!"});
        });
    routes.post("/classify/myClassifyLog", Group::Private, "MyClassifyLog")
        .summary("我的识别记录")
        .fails({.message = "获取识别记录失败!"})
        .byContentType([&ocr](const Caller& who, const core::PageInfo& in) {
            // `in` goes to both the query and the answer, so the page reported is the page that
            // was read.
            return http::paged(in, ocr.MyClassifyLog(in, who.id));
        });
    routes.post("/classify/deleteClassifyLog", Group::Private, "DeleteClassifyLog")
        .summary("删除识别记录")
        .ok("删除识别记录成功!")
        .fails({.message = "删除识别记录失败!"})
        .byContentType([&ocr](const Caller& who, const core::IdsReq& in) {
            // The user id comes from the caller, never from the body, which is what confines the
            // delete to the caller's own records.
            return ocr.DeleteClassifyLog(in.ids, who.id);
        });
}

}  // namespace brivanta::recognition
