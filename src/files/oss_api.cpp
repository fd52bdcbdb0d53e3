#include "files/oss_api.hpp"

#include "core/logger.hpp"
#include "core/paging.hpp"
#include "files/oss_answers.hpp"
#include "files/oss_requests.hpp"
#include "http/bind.hpp"
#include "http/envelope.hpp"
#include "http/list_answers.hpp"

namespace brivanta::api {

void OssApi::UploadFile(http::Context& c) {
    auto part = c.formFile("file");
    if (!part) {
        log::error("接收文件失败!", {log::err("the form holds no file part \"file\"")});
        response::FailWithMsg(c, "接收文件失败!");
        return;
    }
    // The content stays where the HTTP layer put it: the request body outlives the upload.
    auto file = upload::MemoryFilePart::viewing(std::move(part->fileName), part->content);
    auto stored = service_.Upload(file);
    if (!stored) {
        log::error("上传文件失败!", {log::err(stored.error())});
        response::FailWithMsg(c, "上传文件失败!");
        return;
    }
    response::OkWithData(c, response::UploadFileResponse{std::move(*stored)});
}

void OssApi::DeleteFile(http::Context& c) {
    request::IdsReq req;
    if (auto st = http::bindJson(c, req); !st) {
        response::FailWithMsg(c, st.error().message);
        return;
    }
    if (auto st = service_.DeleteFileByIds(req.ids); !st) {
        log::error("删除文件失败!", {log::err(st.error())});
        response::FailWithMsg(c, "删除文件失败!");
        return;
    }
    response::OkWithMsg(c, "删除文件成功!");
}

void OssApi::GetFileList(http::Context& c) {
    request::GetOssFileList req;
    if (auto st = http::bindJson(c, req); !st) {
        response::FailWithMsg(c, st.error().message);
        return;
    }
    auto files = service_.GetFileList(req);
    if (!files) {
        log::error("获取文件列表失败!", {log::err(files.error())});
        response::FailWithMsg(c, "获取文件列表失败!");
        return;
    }
    response::OkWithData(c, response::PageResult{toJson(files->list), files->total, req.current, req.pageSize});
}

void OssApi::Detail(http::Context& c) {
    auto record = service_.GetById(c.query("id"));
    if (!record) {
        log::error("获取文件详情失败!", {log::err(record.error())});
        // "record not found" reaches the caller; a database's own text only the log.
        response::FailWithMsg(c, record.error().clientText("获取文件详情失败!"));
        return;
    }
    response::OkWithData(c, toJson(*record));
}

}  // namespace brivanta::api
