#include "files/routes.hpp"

#include <memory>

#include "core/paging.hpp"
#include "files/oss_api.hpp"
#include "files/oss_requests.hpp"
#include "http/routes.hpp"

namespace brivanta::files {

void registerRoutes(http::RouteTable& table, service::OssService& files) {
    http::ApiRoutes<api::OssApi> routes(table, "OssApi", std::make_shared<api::OssApi>(files));
    using http::Group;
    routes.post("/oss/upload", Group::Private, BRIVANTA_HANDLER(UploadFile))
        .summary("上传文件")
        .file("file")
        .callsOutside();
    routes.post("/oss/delete", Group::Console, BRIVANTA_HANDLER(DeleteFile))
        .summary("删除文件")
        .json<request::IdsReq>()
        .callsOutside();
    routes.post("/oss/getFileList", Group::Console, BRIVANTA_HANDLER(GetFileList))
        .summary("分页获取文件列表")
        .json<request::GetOssFileList>();
    routes.get("/oss/getFile", Group::Private, BRIVANTA_HANDLER(Detail))
        .summary("获取文件详情")
        .params({"id"});
}

}  // namespace brivanta::files
