/*
 * Declares the HTTP routes of the plant encyclopedia, one builder chain per route: path and caller
 * group first, then the texts for success and failure, and last the lambda that calls a service.
 * The closing call of a chain decides where the input comes from: a JSON body, the URL query, a
 * body read by its content type, or just the caller and single query values. Both services are
 * registered into the same table, and the lambdas hold them by reference, so the services must
 * outlive the table.
 */
#include "encyclopedia/routes.hpp"

#include "core/paging.hpp"
#include "encyclopedia/wiki_class_service.hpp"
#include "encyclopedia/wiki_requests.hpp"
#include "encyclopedia/wiki_service.hpp"
#include "db/record_schema.hpp"
#include "http/routes.hpp"

namespace brivanta::encyclopedia {

namespace {

using http::Caller;
using http::Group;

// Writes take their input as JSON only, unlike the entry routes below, which go by the content
// type.
void registerClasses(http::RouteTable& table, const WikiClassService& classes) {
    http::Routes routes(table, "WikiClassApi", "Classes of the plant encyclopedia; writes are the console's.");
    routes.post("/wiki-class/add", Group::Console, "AddClass")
        .summary("添加百科分类")
        .ok("添加百科分类成功")
        .fails({.message = "添加百科分类失败"})
        .json([&classes](const CreateWikiClass& in) { return classes.AddClass(in); });
    // Two failure texts: `message` goes into the answer, `logged` into the log, where it names
    // classes rather than entries.
    routes.post("/wiki-class/update", Group::Console, "UpdateClass")
        .summary("修改百科分类")
        .ok("修改百科分类成功")
        .fails({.message = "修改百科失败", .logged = "修改百科分类失败"})
        .json([&classes](const UpdateWikiClass& in) { return classes.UpdateClass(in); });
    // A POST whose paging fields come from the URL query; a client that puts them in the body has
    // them ignored. `in` is used twice, to fetch the page and to describe it in the answer.
    routes.post("/wiki-class/page", Group::Private, "ClassPage")
        .summary("分页百科分类")
        .fails({.message = "分页分类失败"})
        .query([&classes](const core::PageInfo& in) { return http::paged(in, classes.ClassPage(in)); });
    routes.post("/wiki-class/delete", Group::Console, "DeleteClass")
        .summary("删除百科分类")
        .ok("删除分类成功")
        .fails({.message = "删除分类失败"})
        .json([&classes](const core::IdsReq& in) { return classes.DeleteClass(in.ids); });
    routes.get("/wiki-class/list", Group::Private, "ClassList")
        .summary("百科分类列表")
        .fails({.message = "获取分类列表失败"})
        .run([&classes] { return http::listOf(classes.ClassList()); });
    // With `.log = false` a failed lookup, such as one for an unknown id, is answered but leaves
    // no log entry.
    routes.get("/wiki-class/detail", Group::Private, "ClassDetail")
        .summary("百科分类详情")
        .params({"id"})
        .fails({.message = "获取失败", .log = false})
        .run([&classes](const http::Query& q) { return classes.Detail(q["id"]); });
}

void registerEntries(http::RouteTable& table, const WikiService& wikis) {
    http::Routes routes(table, "WikiApi",
                        "Entries of the plant encyclopedia with their pictures; stars of entries.");
    routes.post("/wiki/add", Group::Console, "CreateWiki")
        .summary("添加百科")
        .ok("添加百科成功")
        .fails({.message = "添加百科失败"})
        .byContentType([&wikis](const CreateWiki& in) { return wikis.CreateWiki(in); });
    routes.post("/wiki/update", Group::Console, "UpdateWiki")
        .summary("修改百科")
        .ok("修改百科成功")
        .fails({.message = "修改百科失败"})
        .byContentType([&wikis](const UpdateWiki& in) { return wikis.UpdateWiki(in); });
    routes.post("/wiki/page", Group::Private, "WikiPage")
        .summary("分页百科")
        .fails({.message = "分页百科失败"})
        .byContentType([&wikis](const Caller& who, const WikiPage& in) {
            // The caller's id is needed for a read because each listed entry tells whether this
            // caller has starred it.
            return http::paged(in, wikis.WikiPage(in, who.id));
        });
    routes.get("/wiki/detail", Group::Private, "WikiDetail")
        .summary("百科详情")
        .params({"id"})
        .fails({.message = "获取失败", .log = false})
        .run([&wikis](const Caller& who, const http::Query& q) { return wikis.Detail(q["id"], who.id); });
    routes.post("/wiki/delete", Group::Console, "DeleteWiki")
        .summary("删除百科")
        .ok("删除成功")
        .fails({.message = "删除失败"})
        .byContentType([&wikis](const core::IdsReq& in) { return wikis.DeleteWiki(in.ids); });
    routes.post("/wiki/uploadImg", Group::Console, "UploadImg")
        .summary("百科上传图片")
        .ok("上传成功")
        .fails({.message = "上传失败"})
        .byContentType([&wikis](const core::UploadOss& in) { return wikis.UploadImg(in.id, in.ossIds); });
    // A GET that changes data, hence the explicit Writes limit, which no other route here sets.
    // The user is the caller, not a parameter.
    routes.get("/wiki/star", Group::Private, "StarWiki")
        .limit(core::LimitClass::Writes)
        .summary("收藏百科")
        .params({"id", "type"})
        .ok("操作成功")
        .fails({.message = "操作失败"})
        .run([&wikis](const Caller& who, const http::Query& q) { return wikis.StarWiki(who.id, q["id"], q["type"]); });
}

}  // namespace

// The two groups share no path: one lives under /wiki-class/, the other under /wiki/.
void registerRoutes(http::RouteTable& table, const WikiClassService& classes,
                    const WikiService& wikis) {
    registerClasses(table, classes);
    registerEntries(table, wikis);
}

}  // namespace brivanta::encyclopedia
