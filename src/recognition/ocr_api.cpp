/*
 * Handles the /classify requests: it takes the photo or the bound body from the context, calls the
 * OCR service with the caller's id and sends the result through http::answer. ClassifyPlant makes
 * its own checks first, so a missing or oversized photo never reaches the service. Both refusals
 * give the client the same text, while the error behind them names the real cause.
 */
#include "recognition/ocr_api.hpp"

#include <source_location>

#include "core/paging.hpp"
#include "http/answer.hpp"
#include "http/bind.hpp"
#include "http/list_answers.hpp"
#include "identity/jwt.hpp"
#include "recognition/ocr_service.hpp"

namespace brivanta::api {

namespace {

constexpr const char* kBindFailure = "请求参数错误";
constexpr const char* kNoFile = "接收文件失败!";

}  // namespace

void OcrApi::ClassifyPlant(http::Context& c) const {
    auto part = c.formFile("file");
    if (!part)
        return http::answerFailure(c, makeError("the form holds no file part \"file\""), {.message = kNoFile},
                                   std::source_location::current());
    // Refused here, before any outside call: the service would refuse it after the upload.
    if (!service::OcrService::PhotoFits(part->content.size()))
        return http::answerFailure(c, makeError("photo of " + std::to_string(part->content.size()) + " bytes is too large"),
                                   {.message = kNoFile}, std::source_location::current());
    http::answer(c, service_.ClassifyPlant(part->content, auth::GetUserId(c)),
                 {.message = "植物识别失败!", .logged = "植物识别识别!"});
}

void OcrApi::MyClassifyLog(http::Context& c) const {
    request::PageInfo req;
    if (!http::bindByContentType(c, req)) return response::FailWithMsg(c, kBindFailure);
    http::answer(c, service_.MyClassifyLog(req, auth::GetUserId(c)), {.message = "获取识别记录失败!"},
                 [&](service::OcrService::Page& page) {
                     // The rows are moved out of the page, which is not used again; current and
                     // pageSize are echoed from the request.
                     return response::pageOf(std::move(page.list), page.total, req.current, req.pageSize);
                 });
}

void OcrApi::DeleteClassifyLog(http::Context& c) const {
    request::IdsReq req;
    if (!http::bindByContentType(c, req)) return response::FailWithMsg(c, kBindFailure);
    // The service returns a bare Status, so the success text is the whole answer.
    http::answer(c, service_.DeleteClassifyLog(req.ids, auth::GetUserId(c)), "删除识别记录成功!",
                 {.message = "删除识别记录失败!"});
}

}  // namespace brivanta::api
