/*
 * Keeps the encyclopedia's classes: adding, updating, reading and permanently deleting them.
 * Adding runs under a lock derived from the name, so that the name check and the insert act as one
 * step; deleting looks up the classes first and removes only what it found, in one transaction.
 * Errors travel back as values, so each step checks the previous result before going on.
 */
#include "encyclopedia/wiki_class_service.hpp"

#include "db/database.hpp"
#include "db/lock.hpp"
#include "db/query.hpp"
#include "encyclopedia/same_name.hpp"

namespace brivanta::encyclopedia {

namespace {

constexpr const char* kNewestFirst = "created_at desc";

}  // namespace

// No unique constraint backs the name, so without the lock two simultaneous adds could both find
// it free and both insert. All queries use `tx`, which keeps them inside the locked transaction.
Status WikiClassService::AddClass(const CreateWikiClass& req) const {
    return db::lockedTransaction(database_, nameLock("wiki-class", req.name), [&](db::Executor& tx) -> Status {
        auto taken = nameTaken<Class>(tx, req.name);
        if (!taken) return taken.error();
        if (*taken) return makeError("存在重复分类名称，请修改名称", ErrorKind::Conflict);
        if (!req.ossId.empty()) {
            auto picture = db::Query<files::Oss>(tx).where("id = ?", req.ossId).take();
            // Only a missing picture gets the readable message; any other database error is passed
            // on unchanged.
            if (!picture) return picture.error().notFound() ? makeError("不存在此图片", ErrorKind::NotFound) : picture.error();
        }
        Class added;
        added.Name = req.name;
        added.OssId = req.ossId;
        return db::create(tx, added);
    });
}

// The number of changed rows is not looked at, which is why an unknown id still succeeds.
Status WikiClassService::UpdateClass(const UpdateWikiClass& req) const {
    auto r = db::Query<Class>(database_).where("id = ?", req.id).updates({{"name", req.name}, {"oss_id", req.ossId}});
    if (!r) return r.error();
    return {};
}

// The total covers all classes, not just the page: with 25 classes and a page size of 10, page
// three holds 5 rows and the total is 25.
Result<WikiClassService::Page> WikiClassService::ClassPage(const core::PageInfo& info) const {
    auto total = db::Query<Class>(database_).count();
    if (!total) return total.error();
    auto list = db::Query<Class>(database_).order(kNewestFirst).page(info).find();
    if (!list) return list.error();
    return Page{std::move(*list), *total};
}

Result<std::vector<Class>> WikiClassService::ClassList() const {
    return db::Query<Class>(database_).order(kNewestFirst).preload("Oss").find();
}

Result<Class> WikiClassService::Detail(const std::string& id) const {
    return db::Query<Class>(database_).where("id = ?", id).preload("Oss").take();
}

// Unknown ids are tolerated as long as one matches: for {"a", "x"} with only "a" present, "a" is
// deleted and the call succeeds. An empty list expands to "(NULL)", matches nothing and ends in
// the error below.
Status WikiClassService::DeleteClass(const std::vector<std::string>& ids) const {
    return database_.transaction([&](db::Executor& tx) -> Status {
        auto classes = db::Query<Class>(tx).where("id IN ?", ids).find();
        if (!classes) return classes.error();
        // Deleting by an empty list would be a delete without a condition: refused.
        if (classes->empty()) return makeError("WHERE conditions required", ErrorKind::NotFound);
        std::vector<std::string> found;
        for (const auto& c : *classes) found.push_back(c.Id);
        auto r = db::Query<Class>(tx).unscoped().where("id IN ?", found).remove();
        if (!r) return r.error();
        return {};
    });
}

}  // namespace brivanta::encyclopedia
