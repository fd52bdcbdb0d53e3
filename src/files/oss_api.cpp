/*
 * Translates HTTP requests into calls of the file service and its results into answers. The two
 * handlers with a JSON body stop at a failed bind and send the bind's own message, so the service
 * sees only requests that were read completely. Service failures are answered with a fixed text
 * per operation.
 */
#include "files/oss_api.hpp"

#include <source_location>

#include "core/paging.hpp"
#include "files/oss_answers.hpp"
#include "files/oss_requests.hpp"
#include "files/oss_service.hpp"
#include "http/answer.hpp"
#include "http/bind.hpp"
#include "http/context.hpp"
#include "http/list_answers.hpp"

namespace brivanta::api {

// The record answered may be an older one: sending "b.png" with the same bytes as a stored "a.png"
// returns the record named "a.png".
void OssApi::UploadFile(http::Context& c) const {
    auto part = c.formFile("file");
    if (!part)
        return http::answerFailure(c, makeError("the form holds no file part \"file\""), {.message = "接收文件失败!"},
                                   std::source_location::current());
    // The content stays where the HTTP layer put it: the request body outlives the upload.
    http::answer(c, service_.Upload(part->fileName, part->content), {.message = "上传文件失败!"},
                 [](model::Oss& file) { return response::UploadFileResponse{std::move(file)}; });
}

void OssApi::DeleteFile(http::Context& c) const {
    request::IdsReq req;
    if (auto st = http::bindJson(c, req); !st) return response::FailWithMsg(c, st.error().message);
    http::answer(c, service_.DeleteFileByIds(req.ids), "删除文件成功!", {.message = "删除文件失败!"});
}

void OssApi::GetFileList(http::Context& c) const {
    request::GetOssFileList req;
    if (auto st = http::bindJson(c, req); !st) return response::FailWithMsg(c, st.error().message);
    // The total is the service's count for the same name filter, not the length of this page; page
    // number and size are echoed from the request.
    http::answer(c, service_.GetFileList(req), {.message = "获取文件列表失败!"}, [&](service::OssService::FileList& files) {
        return response::pageOf(std::move(files.list), files.total, req.current, req.pageSize);
    });
}

void OssApi::Detail(http::Context& c) const {
    http::answer(c, service_.GetById(c.query("id")), {.message = "获取文件详情失败!", .showCause = true});
}

}  // namespace brivanta::api
