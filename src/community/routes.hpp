#pragma once
namespace brivanta::http { class RouteTable; }
namespace brivanta::service {
class CallbackService;
class PostService;
class TopicService;
}  // namespace brivanta::service

namespace brivanta::community {

// The /topic routes (their writes are console routes), the /post routes and WeChat's public
// media-check callback.
void registerRoutes(http::RouteTable& table, const service::TopicService& topics, const service::PostService& posts,
                    const service::CallbackService& callbacks);

}  // namespace brivanta::community
