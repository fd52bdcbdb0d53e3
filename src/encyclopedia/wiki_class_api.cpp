/*
 * Turns HTTP requests for encyclopedia classes into service calls and the outcomes into answers.
 * Writes bind a JSON body, paging binds the URL query, and the list and detail handlers bind
 * nothing. A failed binding is answered at once, before the service is called.
 */
#include "encyclopedia/wiki_class_api.hpp"

#include "encyclopedia/wiki_class_service.hpp"
#include "http/answer.hpp"
#include "http/bind.hpp"
#include "http/list_answers.hpp"

namespace brivanta::api {

namespace {

// Shared by all the handlers that bind, so the answer does not say which field failed.
constexpr const char* kBindFailure = "请求参数错误";

}  // namespace

void WikiClassApi::AddClass(http::Context& c) const {
    request::CreateWikiClass req;
    if (!http::bindJson(c, req)) return response::FailWithMsg(c, kBindFailure);
    http::answer(c, classes_.AddClass(req), "添加百科分类成功", {.message = "添加百科分类失败"});
}

// The client's failure text and the logged one differ on purpose of the two fields: `message` is
// answered, `logged` is written to the log.
void WikiClassApi::UpdateClass(http::Context& c) const {
    request::UpdateWikiClass req;
    if (!http::bindJson(c, req)) return response::FailWithMsg(c, kBindFailure);
    http::answer(c, classes_.UpdateClass(req), "修改百科分类成功",
                 {.message = "修改百科失败", .logged = "修改百科分类失败"});
}

void WikiClassApi::ClassPage(http::Context& c) const {
    request::PageInfo req;
    if (!http::bindQuery(c, req)) return response::FailWithMsg(c, kBindFailure);
    http::answer(c, classes_.ClassPage(req), {.message = "分页分类失败"}, [&](service::WikiClassService::Page& page) {
        // The rows are moved out of `page`, which is not read again; current and pageSize come
        // from the request, the total from the service.
        return response::pageOf(std::move(page.list), page.total, req.current, req.pageSize);
    });
}

void WikiClassApi::DeleteClass(http::Context& c) const {
    request::IdsReq req;
    if (!http::bindJson(c, req)) return response::FailWithMsg(c, kBindFailure);
    http::answer(c, classes_.DeleteClass(req.ids), "删除分类成功", {.message = "删除分类失败"});
}

void WikiClassApi::ClassList(http::Context& c) const {
    // The inner toJson converts the classes, the outer one the ListResult around them, so the
    // client gets an object holding the list rather than a bare array.
    http::answer(c, classes_.ClassList(), {.message = "获取分类列表失败"},
                 [](std::vector<model::Class>& list) { return toJson(response::ListResult{toJson(list)}); });
}

void WikiClassApi::ClassDetail(http::Context& c) const {
    http::answer(c, classes_.Detail(c.query("id")), {.message = "获取失败", .log = false});
}

}  // namespace brivanta::api
