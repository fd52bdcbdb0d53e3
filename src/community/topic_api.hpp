#pragma once
namespace brivanta::http { class Context; }
namespace brivanta::service { class TopicService; }

namespace brivanta::api {

// The /topic routes.
class TopicApi {
public:
    explicit TopicApi(const service::TopicService& topics) : topics_(topics) {}

    void AddTopic(http::Context& c) const;
    void UpdateTopic(http::Context& c) const;
    void TopicPage(http::Context& c) const;
    void TopicList(http::Context& c) const;
    // The topic of the query's "id"; a failure is not logged.
    void TopicDetail(http::Context& c) const;
    void DeleteTopic(http::Context& c) const;

private:
    const service::TopicService& topics_;
};

}  // namespace brivanta::api
