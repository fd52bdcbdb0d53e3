#pragma once
namespace brivanta::http { class Context; }
namespace brivanta::service { class WikiService; }

namespace brivanta::api {

// The /wiki routes.
class WikiApi {
public:
    explicit WikiApi(const service::WikiService& wikis) : wikis_(wikis) {}

    void CreateWiki(http::Context& c) const;
    void UpdateWiki(http::Context& c) const;
    void WikiPage(http::Context& c) const;
    // The entry of the query's "id"; a failure is not logged.
    void WikiDetail(http::Context& c) const;
    void DeleteWiki(http::Context& c) const;
    void UploadImg(http::Context& c) const;
    // The query's "id" and "type" ("1" star, "2" unstar).
    void StarWiki(http::Context& c) const;

private:
    const service::WikiService& wikis_;
};

}  // namespace brivanta::api
