/*
 * Ties the paths to the services: a route names its caller group, the texts of its answers and a
 * handler that passes the bound request on. Most handlers return what the service returns and
 * leave the answer to the route. The topic writes with dates and the media-check callback take the
 * context instead and answer through it. Where a service needs a user id it comes from Caller, not
 * from the body or the query.
 */
#include "community/routes.hpp"

#include "community/callback_api.hpp"
#include "community/callback_service.hpp"
#include "community/media_check_callback.hpp"
#include "community/post_requests.hpp"
#include "community/post_service.hpp"
#include "community/topic_requests.hpp"
#include "community/topic_service.hpp"
#include "core/paging.hpp"
#include "db/record_schema.hpp"
#include "http/routes.hpp"

namespace brivanta::community {

namespace {

using http::Caller;
using http::Group;

// A topic's fields with their dates read; unreadable dates are refused input.
template <class Request, class Write>
void writeTopic(http::Context& c, const Request& in, Write write, std::string_view ok, http::Failure failed) {
    // Read before write is called, so the service never runs on a refused date. An empty date text
    // is not refused: it becomes the earliest date.
    auto fields = topicFields(in.title, in.startTime, in.endTime, in.remark);
    if (!fields) return http::FailWithMsg(c, http::kBindFailure);
    // The answer is written here with the texts passed in. The same texts stand in .ok and .fails
    // of the route, so change both places together.
    http::answer(c, write(*fields), ok, failed);
}

void registerTopics(http::RouteTable& table, const TopicService& topics) {
    http::Routes routes(table, "TopicApi", "Topics of the community; writes are the console's.");
    routes.post("/topic/add", Group::Console, "AddTopic")
        .summary("添加话题")
        .ok("添加话题成功")
        .fails({.message = "添加话题失败"})
        .json([&topics](http::Context& c, const CreateTopic& in) {
            // Capturing by reference is enough for the inner lambda: writeTopic calls it before it
            // returns.
            writeTopic(c, in, [&](const TopicFields& f) { return topics.AddTopic(f); }, "添加话题成功",
                       {.message = "添加话题失败"});
        });
    routes.post("/topic/update", Group::Console, "UpdateTopic")
        .summary("修改话题")
        .ok("修改话题成功")
        .fails({.message = "修改话题失败"})
        .json([&topics](http::Context& c, const UpdateTopic& in) {
            // The id goes beside the fields, because TopicFields holds just what adding and
            // updating have in common.
            writeTopic(c, in, [&](const TopicFields& f) { return topics.UpdateTopic(in.id, f); },
                       "修改话题成功", {.message = "修改话题失败"});
        });
    routes.post("/topic/page", Group::Private, "TopicPage")
        .summary("分页话题")
        .fails({.message = "分页话题失败"})
        .json([&topics](const core::PageInfo& in) { return http::paged(in, topics.TopicPage(in)); });
    routes.get("/topic/list", Group::Private, "TopicList")
        .summary("话题列表")
        .fails({.message = "获取话题列表失败"})
        .run([&topics] { return http::listOf(topics.TopicList()); });
    routes.get("/topic/detail", Group::Private, "TopicDetail")
        .summary("话题详情")
        .params({"id"})
        .fails({.message = "获取失败", .log = false})
        .run([&topics](const http::Query& q) { return topics.Detail(q["id"]); });
    routes.post("/topic/delete", Group::Console, "DeleteTopic")
        .summary("删除话题")
        .ok("删除话题成功")
        .fails({.message = "删除话题失败"})
        .json([&topics](const core::IdsReq& in) { return topics.DeleteTopics(in.ids); });
}

// The group is Private for the deletion too, so what a caller may delete is decided in the service
// and not by the route. Publishing, liking, starring and commenting are put under
// LimitClass::Writes.
void registerPosts(http::RouteTable& table, const PostService& posts) {
    http::Routes routes(table, "PostApi", "Posts, their comments, likes and stars.");
    routes.post("/post/publish", Group::Private, "PublishPost")
        .limit(core::LimitClass::Writes)
        .summary("发布帖子")
        .ok("发布成功")
        .fails({.message = "发布失败", .logged = "发布帖子失败"})
        .json([&posts](const Caller& who, const CreatePost& in) { return posts.PublishPost(who.id, in); });
    routes.post("/post/page", Group::Private, "PostPage")
        .summary("帖子分页")
        .fails({.message = "获取帖子列表失败"})
        .json([&posts](const Caller& who, const PostPage& in) {
            // Here who.id filters nothing: it marks which of the listed posts the caller has liked
            // or starred. In MyPost the same argument selects the posts.
            return http::paged(in, posts.PostPage(in, who.id));
        });
    routes.post("/post/myPost", Group::Private, "MyPost")
        .summary("我的帖子")
        .fails({.message = "获取帖子列表失败"})
        .json([&posts](const Caller& who, const PostPage& in) { return http::paged(in, posts.MyPost(in, who.id)); });
    // A GET that writes. Sending type "1" twice leaves one like and succeeds both times, while a
    // second "2" finds no row of the caller and fails. Any other type, such as "3", changes
    // nothing and is still answered as a success.
    routes.get("/post/like", Group::Private, "LikePost")
        .limit(core::LimitClass::Writes)
        .summary("点赞帖子")
        .params({"id", "type"})
        .ok("操作成功")
        .fails({.message = "操作失败"})
        .run([&posts](const Caller& who, const http::Query& q) { return posts.LikePost(who.id, q["id"], q["type"]); });
    // Stars follow the rules of likes but have their own rows and counter, so one caller can both
    // like and star a post.
    routes.get("/post/star", Group::Private, "StarPost")
        .limit(core::LimitClass::Writes)
        .summary("收藏帖子")
        .params({"id", "type"})
        .ok("操作成功")
        .fails({.message = "操作失败"})
        .run([&posts](const Caller& who, const http::Query& q) { return posts.StarPost(who.id, q["id"], q["type"]); });
    routes.post("/post/comment", Group::Private, "CommentPost")
        .limit(core::LimitClass::Writes)
        .summary("评论帖子")
        .ok("评论成功")
        .fails({.message = "评论失败"})
        .json([&posts](const Caller& who, const CreateComment& in) {
            // Unlike a like, a comment is not limited to one per caller: sending the same body
            // twice stores two comments and raises the count by two.
            return posts.CommentPost(in.postId, in.content, who.id);
        });
    routes.post("/post/commentPage", Group::Private, "CommentPage")
        .summary("帖子评论分页")
        .fails({.message = "获取评论列表失败"})
        .json([&posts](const CommentPage& in) { return http::paged(in, posts.CommentPage(in)); });
    // A console account may delete any post, anyone else only their own.
    routes.post("/post/delete", Group::Private, "DeletePost")
        .summary("删除帖子")
        .ok("删除帖子成功")
        .fails({.message = "删除帖子失败"})
        .json([&posts](const Caller& who, const core::IdsReq& in) {
            // With console() true the service drops its condition on the owner. Otherwise foreign
            // posts are left out without an error: of two ids, one of them the caller's, that one
            // is deleted and the answer is a success.
            return posts.DeletePost(in.ids, who.id, who.console());
        });
}

}  // namespace

// The handlers keep references to the three services, so these must live as long as the table can
// call a handler.
void registerRoutes(http::RouteTable& table, const TopicService& topics, const PostService& posts,
                    const CallbackService& callbacks) {
    http::Routes callback(table, "CallbackApi", "WeChat's pushes of media-check verdicts.");
    // Public, because the caller is WeChat's server, which has no account here. WeChat takes the
    // text "success" as the receipt of a push.
    callback.post("/callback/mediaCheck", Group::Public, "MediaCheckCallback")
        .summary("微信媒体检测回调")
        .params({"signature", "timestamp", "nonce"})
        .ok("success")
        .badInput({.text = "解析失败", .logged = "解析微信回调JSON失败"})
        .fails({.message = "处理失败", .logged = "处理微信回调失败"})
        .json([&callbacks](http::Context& c, const WeChatCheckResultCallback& in) {
            answerMediaCheck(callbacks, c, in);
        });
    registerTopics(table, topics);
    registerPosts(table, posts);
}

}  // namespace brivanta::community
