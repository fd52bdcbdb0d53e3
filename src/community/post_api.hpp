#pragma once
namespace brivanta::http { class Context; }
namespace brivanta::service { class PostService; }

namespace brivanta::api {

// The /post routes.
class PostApi {
public:
    explicit PostApi(const service::PostService& posts) : posts_(posts) {}

    void PublishPost(http::Context& c) const;
    void PostPage(http::Context& c) const;
    void MyPost(http::Context& c) const;
    // The post of the query's "id"; "type" 1 likes, 2 unlikes.
    void LikePost(http::Context& c) const;
    void StarPost(http::Context& c) const;
    void CommentPost(http::Context& c) const;
    void CommentPage(http::Context& c) const;
    void DeletePost(http::Context& c) const;

private:
    const service::PostService& posts_;
};

}  // namespace brivanta::api
