/*
 * Declares the upload, delete, list and detail routes on a route table, each as a chain of options
 * that ends in the handler calling the service. The handlers capture the service by reference, so
 * it must outlive the table that keeps them. A handler hands back the service's result or error,
 * and the texts for the outcome are set beside it in the chain.
 */
#include "files/routes.hpp"

#include "core/paging.hpp"
#include "files/oss_answers.hpp"
#include "files/oss_requests.hpp"
#include "files/oss_service.hpp"
#include "db/record_schema.hpp"
#include "http/routes.hpp"

namespace brivanta::files {

void registerRoutes(http::RouteTable& table, OssService& files) {
    using http::Group;
    // Shared by the two console routes, so a change here alters how both delete and list answer a
    // body that does not bind.
    constexpr http::BindFailure kCause{.text = "", .withCause = true};
    http::Routes routes(table, "OssApi", "Uploaded files and the object store they live in.");
    // The content stays where the HTTP layer put it: the request body outlives the upload.
    routes.post("/oss/upload", Group::Private, "UploadFile")
        .limit(core::LimitClass::Writes)
        .summary("上传文件")
        .file("file")
        .callsOutside("object_store")
        .badInput({.text = "接收文件失败!"})
        .fails({.message = "上传文件失败!"})
        .run([&files](const http::FormFile& part) -> Result<UploadFileResponse> {
            // The error is passed on unchanged; on success the record is moved out of the Result,
            // which must not be read afterwards.
            auto file = files.Upload(part.fileName, part.content);
            if (!file) return file.error();
            return UploadFileResponse{std::move(file).value()};
        });
    routes.post("/oss/delete", Group::Console, "DeleteFile")
        .summary("删除文件")
        .callsOutside("object_store")
        .ok("删除文件成功!")
        .badInput(kCause)
        .fails({.message = "删除文件失败!"})
        .json([&files](const core::IdsReq& in) { return files.DeleteFileByIds(in.ids); });
    routes.post("/oss/getFileList", Group::Console, "GetFileList")
        .summary("分页获取文件列表")
        .badInput(kCause)
        .fails({.message = "获取文件列表失败!"})
        .json([&files](const GetOssFileList& in) { return http::paged(in, files.GetFileList(in)); });
    // "record not found" reaches the caller; a database's own text only the log.
    routes.get("/oss/getFile", Group::Private, "Detail")
        .summary("获取文件详情")
        .params({"id"})
        .fails({.message = "获取文件详情失败!", .showCause = true})
        .run([&files](const http::Query& q) { return files.GetById(q["id"]); });
}

}  // namespace brivanta::files
