#pragma once
namespace brivanta::http { class RouteTable; }
namespace brivanta::community {
class CallbackService;
class PostService;
class TopicService;
}  // namespace brivanta::community

namespace brivanta::community {

// The /topic routes (their writes are console routes), the /post routes and WeChat's public
// media-check callback.
void registerRoutes(http::RouteTable& table, const TopicService& topics, const PostService& posts,
                    const CallbackService& callbacks);

}  // namespace brivanta::community
