/*
 * Each handler turns one request into one call of the client service and hands the outcome to
 * http::answer. Where there is a body it is bound first; if that fails, bindJsonOrAnswer has sent
 * the answer and the service is not called. Writes answer a fixed success text, while the list and
 * the detail answer the data they read.
 */
#include "administration/client_api.hpp"

#include "administration/client_service.hpp"
#include "http/answer.hpp"
#include "http/bind_answer.hpp"
#include "http/page_answer.hpp"

namespace brivanta::api {

void ClientApi::SaveClient(http::Context& c) const {
    request::ClientBody req;
    if (http::bindJsonOrAnswer(c, req))
        http::answer(c, clients_.SaveClient(req), "保存客户端成功!", {.message = "保存客户端失败!", .showCause = true});
}

void ClientApi::UpdateClient(http::Context& c) const {
    request::ClientBody req;
    if (http::bindJsonOrAnswer(c, req))
        http::answer(c, clients_.UpdateClient(req), "更新客户端成功!", {.message = "更新客户端失败!", .showCause = true});
}

void ClientApi::GetClientList(http::Context& c) const {
    request::GetClientList req;
    if (http::bindJsonOrAnswer(c, req))
        http::answer(c, clients_.GetClientList(req), {.message = "获取客户端列表失败!", .showCause = true},
                     http::pageData(req));
}

void ClientApi::DeleteClient(http::Context& c) const {
    request::IdsReq req;
    if (http::bindJsonOrAnswer(c, req))
        http::answer(c, clients_.DeleteClientByIds(req.ids), "删除客户端成功!",
                     {.message = "删除客户端失败!", .showCause = true});
}

// The id comes from the query string, not from a body, so there is no binding step that could
// refuse it.
void ClientApi::GetClientDetail(http::Context& c) const {
    http::answer(c, clients_.GetClientById(c.query("id")), {.message = "获取客户端详情失败!", .showCause = true});
}

}  // namespace brivanta::api
