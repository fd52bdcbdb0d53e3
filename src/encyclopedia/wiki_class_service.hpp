#pragma once
// Encyclopedia classes: added under a name no other class has, updated in full, paged, listed
// with their pictures, and deleted permanently (their entry links stay).
#include <string>
#include <vector>

#include "core/paging.hpp"
#include "core/result.hpp"
#include "encyclopedia/wiki_class.hpp"
#include "encyclopedia/wiki_requests.hpp"

namespace brivanta::db { class Database; }

namespace brivanta::encyclopedia {

class WikiClassService {
public:
    explicit WikiClassService(db::Database& database) : database_(database) {}

    // Refused ("存在重复分类名称，请修改名称") when a class has the name, and ("不存在此图片")
    // when a non-empty ossId names no file record.
    Status AddClass(const CreateWikiClass& req) const;
    // Writes name and picture, empty values included; an unknown id succeeds.
    Status UpdateClass(const UpdateWikiClass& req) const;

    struct Page {
        std::vector<Class> list;
        int64_t total = 0;
    };
    // Newest first, without pictures.
    Result<Page> ClassPage(const core::PageInfo& info) const;
    // Every class, newest first, with its picture.
    Result<std::vector<Class>> ClassList() const;
    Result<Class> Detail(const std::string& id) const;
    // Permanently; fails when none of the ids names a class.
    Status DeleteClass(const std::vector<std::string>& ids) const;

private:
    db::Database& database_;
};

}  // namespace brivanta::encyclopedia
