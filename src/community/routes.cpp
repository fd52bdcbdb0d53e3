#include "community/routes.hpp"

#include "community/callback_api.hpp"
#include "community/media_check_callback.hpp"
#include "community/post_api.hpp"
#include "community/post_requests.hpp"
#include "community/topic_api.hpp"
#include "community/topic_requests.hpp"
#include "core/paging.hpp"
#include "http/routes.hpp"

namespace brivanta::community {

namespace {

using http::Group;

void registerTopics(http::RouteTable& table, const service::TopicService& topics) {
    http::ApiRoutes routes(table, "TopicApi", std::make_shared<const api::TopicApi>(topics));
    routes.post("/topic/add", Group::Console, BRIVANTA_HANDLER(AddTopic)).json<request::CreateTopic>().summary("添加话题");
    routes.post("/topic/update", Group::Console, BRIVANTA_HANDLER(UpdateTopic))
        .json<request::UpdateTopic>()
        .summary("修改话题");
    routes.post("/topic/page", Group::Private, BRIVANTA_HANDLER(TopicPage)).json<request::PageInfo>().summary("分页话题");
    routes.get("/topic/list", Group::Private, BRIVANTA_HANDLER(TopicList)).summary("话题列表");
    routes.get("/topic/detail", Group::Private, BRIVANTA_HANDLER(TopicDetail)).params({"id"}).summary("话题详情");
    routes.post("/topic/delete", Group::Console, BRIVANTA_HANDLER(DeleteTopic)).json<request::IdsReq>().summary("删除话题");
}

void registerPosts(http::RouteTable& table, const service::PostService& posts) {
    http::ApiRoutes routes(table, "PostApi", std::make_shared<const api::PostApi>(posts));
    routes.post("/post/publish", Group::Private, BRIVANTA_HANDLER(PublishPost))
        .json<request::CreatePost>()
        .summary("发布帖子");
    routes.post("/post/page", Group::Private, BRIVANTA_HANDLER(PostPage)).json<request::PostPage>().summary("帖子分页");
    routes.post("/post/myPost", Group::Private, BRIVANTA_HANDLER(MyPost)).json<request::PostPage>().summary("我的帖子");
    routes.get("/post/like", Group::Private, BRIVANTA_HANDLER(LikePost)).params({"id", "type"}).summary("点赞帖子");
    routes.get("/post/star", Group::Private, BRIVANTA_HANDLER(StarPost)).params({"id", "type"}).summary("收藏帖子");
    routes.post("/post/comment", Group::Private, BRIVANTA_HANDLER(CommentPost))
        .json<request::CreateComment>()
        .summary("评论帖子");
    routes.post("/post/commentPage", Group::Private, BRIVANTA_HANDLER(CommentPage))
        .json<request::CommentPage>()
        .summary("帖子评论分页");
    routes.post("/post/delete", Group::Private, BRIVANTA_HANDLER(DeletePost)).json<request::IdsReq>().summary("删除帖子");
}

}  // namespace

void registerRoutes(http::RouteTable& table, const service::TopicService& topics, const service::PostService& posts,
                    const service::CallbackService& callbacks) {
    http::ApiRoutes callback(table, "CallbackApi", std::make_shared<const api::CallbackApi>(callbacks));
    callback.post("/callback/mediaCheck", Group::Public, BRIVANTA_HANDLER(MediaCheckCallback))
        .json<request::WeChatCheckResultCallback>()
        .summary("微信媒体检测回调");
    registerTopics(table, topics);
    registerPosts(table, posts);
}

}  // namespace brivanta::community
