#pragma once
namespace brivanta::http { class Context; }
namespace brivanta::service { class WikiClassService; }

namespace brivanta::api {

// The /wiki-class routes.
class WikiClassApi {
public:
    explicit WikiClassApi(const service::WikiClassService& classes) : classes_(classes) {}

    void AddClass(http::Context& c) const;
    void UpdateClass(http::Context& c) const;
    // The paging fields from the URL query; a body is not read.
    void ClassPage(http::Context& c) const;
    void DeleteClass(http::Context& c) const;
    void ClassList(http::Context& c) const;
    // The class of the query's "id"; a failure is not logged.
    void ClassDetail(http::Context& c) const;

private:
    const service::WikiClassService& classes_;
};

}  // namespace brivanta::api
