/*
 * Turns HTTP requests for encyclopedia entries into service calls and the outcomes into answers.
 * Handlers with a request body bind it first and stop with one fixed message if that fails, so the
 * service sees only bound requests. The others read single query values. http::answer then
 * receives the service's result together with the success text, where there is one, and the
 * failure text.
 */
#include "encyclopedia/wiki_api.hpp"

#include "encyclopedia/wiki_service.hpp"
#include "http/answer.hpp"
#include "http/bind.hpp"
#include "http/list_answers.hpp"
#include "identity/jwt.hpp"

namespace brivanta::api {

namespace {

// One text for every binding failure; the client is not told which field was at fault.
constexpr const char* kBindFailure = "请求参数错误";

}  // namespace

void WikiApi::CreateWiki(http::Context& c) const {
    request::CreateWiki req;
    // FailWithMsg has already written the answer, so the return is needed to keep a second one
    // from following.
    if (!http::bindByContentType(c, req)) return response::FailWithMsg(c, kBindFailure);
    http::answer(c, wikis_.CreateWiki(req), "添加百科成功", {.message = "添加百科失败"});
}

void WikiApi::UpdateWiki(http::Context& c) const {
    request::UpdateWiki req;
    if (!http::bindByContentType(c, req)) return response::FailWithMsg(c, kBindFailure);
    http::answer(c, wikis_.UpdateWiki(req), "修改百科成功", {.message = "修改百科失败"});
}

// The user id comes from the request's context, not from the bound request, and serves to mark the
// caller's stars.
void WikiApi::WikiPage(http::Context& c) const {
    request::WikiPage req;
    if (!http::bindByContentType(c, req)) return response::FailWithMsg(c, kBindFailure);
    http::answer(c, wikis_.WikiPage(req, auth::GetUserId(c)), {.message = "分页百科失败"},
                 [&](service::WikiService::Page& page) {
                     // Moves the rows out of the service's page, so `page.list` must not be used
                     // after this. The paging values repeat what the client sent.
                     return response::pageOf(std::move(page.list), page.total, req.current, req.pageSize);
                 });
}

// Nothing is bound, so there is no binding failure: the id goes to the service as the query gives
// it.
void WikiApi::WikiDetail(http::Context& c) const {
    http::answer(c, wikis_.Detail(c.query("id"), auth::GetUserId(c)), {.message = "获取失败", .log = false});
}

void WikiApi::DeleteWiki(http::Context& c) const {
    request::IdsReq req;
    if (!http::bindByContentType(c, req)) return response::FailWithMsg(c, kBindFailure);
    http::answer(c, wikis_.DeleteWiki(req.ids), "删除成功", {.message = "删除失败"});
}

void WikiApi::UploadImg(http::Context& c) const {
    request::UploadOss req;
    if (!http::bindByContentType(c, req)) return response::FailWithMsg(c, kBindFailure);
    http::answer(c, wikis_.UploadImg(req.id, req.ossIds), "上传成功", {.message = "上传失败"});
}

// Both query values are passed on as text; interpreting `type` is left to the service.
void WikiApi::StarWiki(http::Context& c) const {
    http::answer(c, wikis_.StarWiki(auth::GetUserId(c), c.query("id"), c.query("type")), "操作成功",
                 {.message = "操作失败"});
}

}  // namespace brivanta::api
