#include "files/routes.hpp"

#include <memory>

#include "core/paging.hpp"
#include "files/oss_api.hpp"
#include "files/oss_requests.hpp"

namespace brivanta::router {

void InitOssRouter(http::RouteTable& table) {
    auto api = std::make_shared<api::OssApi>();
    using http::Group;
    table.post("/oss/upload", Group::Private, "OssApi.UploadFile", [api](http::Context& c) { api->UploadFile(c); })
        .summary("上传文件")
        .file("file")
        .callsOutside();
    table.post("/oss/delete", Group::Console, "OssApi.DeleteFile", [api](http::Context& c) { api->DeleteFile(c); })
        .summary("删除文件")
        .json<request::IdsReq>()
        .callsOutside();
    table.post("/oss/getFileList", Group::Console, "OssApi.GetFileList",
               [api](http::Context& c) { api->GetFileList(c); })
        .summary("分页获取文件列表")
        .json<request::GetOssFileList>();
    table.get("/oss/getFile", Group::Private, "OssApi.Detail", [api](http::Context& c) { api->Detail(c); })
        .summary("获取文件详情")
        .params({"id"});
}

}  // namespace brivanta::router
