#include "encyclopedia/routes.hpp"

#include "core/paging.hpp"
#include "encyclopedia/wiki_api.hpp"
#include "encyclopedia/wiki_class_api.hpp"
#include "encyclopedia/wiki_requests.hpp"
#include "http/routes.hpp"

namespace brivanta::encyclopedia {

namespace {

using http::Group;

void registerClasses(http::RouteTable& table, const service::WikiClassService& classes) {
    http::ApiRoutes routes(table, "WikiClassApi", std::make_shared<const api::WikiClassApi>(classes));
    routes.post("/wiki-class/add", Group::Console, BRIVANTA_HANDLER(AddClass))
        .json<request::CreateWikiClass>()
        .summary("添加百科分类");
    routes.post("/wiki-class/update", Group::Console, BRIVANTA_HANDLER(UpdateClass))
        .json<request::UpdateWikiClass>()
        .summary("修改百科分类");
    routes.post("/wiki-class/page", Group::Private, BRIVANTA_HANDLER(ClassPage))
        .query<request::PageInfo>()
        .summary("分页百科分类");
    routes.post("/wiki-class/delete", Group::Console, BRIVANTA_HANDLER(DeleteClass))
        .json<request::IdsReq>()
        .summary("删除百科分类");
    routes.get("/wiki-class/list", Group::Private, BRIVANTA_HANDLER(ClassList)).summary("百科分类列表");
    routes.get("/wiki-class/detail", Group::Private, BRIVANTA_HANDLER(ClassDetail)).params({"id"}).summary("百科分类详情");
}

void registerEntries(http::RouteTable& table, const service::WikiService& wikis) {
    http::ApiRoutes routes(table, "WikiApi", std::make_shared<const api::WikiApi>(wikis));
    routes.post("/wiki/add", Group::Console, BRIVANTA_HANDLER(CreateWiki))
        .byContentType<request::CreateWiki>()
        .summary("添加百科");
    routes.post("/wiki/update", Group::Console, BRIVANTA_HANDLER(UpdateWiki))
        .byContentType<request::UpdateWiki>()
        .summary("修改百科");
    routes.post("/wiki/page", Group::Private, BRIVANTA_HANDLER(WikiPage))
        .byContentType<request::WikiPage>()
        .summary("分页百科");
    routes.get("/wiki/detail", Group::Private, BRIVANTA_HANDLER(WikiDetail)).params({"id"}).summary("百科详情");
    routes.post("/wiki/delete", Group::Console, BRIVANTA_HANDLER(DeleteWiki))
        .byContentType<request::IdsReq>()
        .summary("删除百科");
    routes.post("/wiki/uploadImg", Group::Console, BRIVANTA_HANDLER(UploadImg))
        .byContentType<request::UploadOss>()
        .summary("百科上传图片");
    routes.get("/wiki/star", Group::Private, BRIVANTA_HANDLER(StarWiki)).params({"id", "type"}).summary("收藏百科");
}

}  // namespace

void registerRoutes(http::RouteTable& table, const service::WikiClassService& classes,
                    const service::WikiService& wikis) {
    registerClasses(table, classes);
    registerEntries(table, wikis);
}

}  // namespace brivanta::encyclopedia
