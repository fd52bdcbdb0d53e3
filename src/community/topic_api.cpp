/*
 * Answers the topic requests: a method binds its input, calls one method of the service and turns
 * the result into the response. A body that cannot be bound and a date that cannot be read get the
 * same message, and the service is then not called. Adding and updating share bindTopic for these
 * two steps.
 */
#include "community/topic_api.hpp"

#include "community/topic_service.hpp"
#include "http/answer.hpp"
#include "http/bind.hpp"
#include "http/list_answers.hpp"

namespace brivanta::api {

namespace {

constexpr const char* kBindFailure = "请求参数错误";

// The request's fields with their dates read; answers the bind failure when a date is unreadable.
template <class Request>
std::optional<service::TopicFields> bindTopic(http::Context& c, Request& req) {
    if (!http::bindJson(c, req)) {
        response::FailWithMsg(c, kBindFailure);
        // An empty optional means that the answer is already written, so the callers must not
        // answer again.
        return std::nullopt;
    }
    auto fields = service::topicFields(req.title, req.startTime, req.endTime, req.remark);
    if (!fields) response::FailWithMsg(c, kBindFailure);
    return fields;
}

}  // namespace

void TopicApi::AddTopic(http::Context& c) const {
    request::CreateTopic req;
    if (auto fields = bindTopic(c, req))
        http::answer(c, topics_.AddTopic(*fields), "添加话题成功", {.message = "添加话题失败"});
}

void TopicApi::UpdateTopic(http::Context& c) const {
    request::UpdateTopic req;
    // bindTopic fills req through its reference, so req.id is read after it has succeeded.
    if (auto fields = bindTopic(c, req))
        http::answer(c, topics_.UpdateTopic(req.id, *fields), "修改话题成功", {.message = "修改话题失败"});
}

void TopicApi::TopicPage(http::Context& c) const {
    request::PageInfo req;
    if (!http::bindJson(c, req)) return response::FailWithMsg(c, kBindFailure);
    http::answer(c, topics_.TopicPage(req), {.message = "分页话题失败"}, [&](service::TopicService::Page& page) {
        // Page number and size are returned as they were sent; the total is the service's count.
        return response::pageOf(std::move(page.list), page.total, req.current, req.pageSize);
    });
}

void TopicApi::TopicList(http::Context& c) const {
    http::answer(c, topics_.TopicList(), {.message = "获取话题列表失败"},
                 [](std::vector<model::Topic>& list) { return toJson(response::ListResult{toJson(list)}); });
}

void TopicApi::TopicDetail(http::Context& c) const {
    http::answer(c, topics_.Detail(c.query("id")), {.message = "获取失败", .log = false});
}

void TopicApi::DeleteTopic(http::Context& c) const {
    request::IdsReq req;
    if (!http::bindJson(c, req)) return response::FailWithMsg(c, kBindFailure);
    http::answer(c, topics_.DeleteTopics(req.ids), "删除话题成功", {.message = "删除话题失败"});
}

}  // namespace brivanta::api
