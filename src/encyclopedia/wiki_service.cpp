/*
 * Turns requests into entry rows and keeps the join tables beside them in step. Creation and
 * update share entryOf for the row's columns; creation then adds its two extra fields and hands
 * the stored id to link. Creation, picture upload and deletion each run as one transaction body
 * that returns at the first failed step, while an update is a single statement. Deletion depends
 * on its order: picture ids are read, links and entries removed, and only then are the files
 * judged.
 */
#include "encyclopedia/wiki_service.hpp"

#include <set>

#include "db/database.hpp"
#include "db/links.hpp"
#include "db/lock.hpp"
#include "db/query.hpp"
#include "encyclopedia/same_name.hpp"
#include "files/oss_references.hpp"

namespace brivanta::encyclopedia {

namespace {

// Set by creation only: an update leaves them as they are.
bool fixedAtCreation(const std::string& column) {
    // The last two are absent from entryOf, so an update that wrote them would replace the stored
    // values with a fresh Wiki's defaults.
    return column == "id" || column == "created_at" || column == "updated_at" || column == "deleted_at" ||
           column == "is_hot" || column == "reproduction_method";
}

// Trimming the name here gives creation the same text for its emptiness check, its lock and its
// duplicate check: " Rose " is handled as "Rose".
Wiki entryOf(const WikiData& d) {
    Wiki w;
    w.Name = trimmed(d.name);
    w.LatinName = d.latinName;
    w.Aliases = d.aliases;
    w.DistributionArea = d.distributionArea;
    w.Genus = d.genus;
    w.Difficulty = d.difficulty;
    w.LifeCycle = d.lifeCycle;
    w.GrowthHabit = d.growthHabit;
    w.PestsDiseases = d.pestsDiseases;
    w.LightIntensity = d.lightIntensity;
    w.LightType = d.lightType;
    w.OptimalTempPeriod = d.optimalTempPeriod;
    w.Stem = d.stem;
    w.Fruit = d.fruit;
    w.FoliageType = d.foliageType;
    w.FoliageColor = d.foliageColor;
    w.FoliageShape = d.foliageShape;
    w.Height = d.height;
    w.FloweringPeriod = d.floweringPeriod;
    w.FloweringColor = d.floweringColor;
    w.FloweringShape = d.floweringShape;
    w.FlowerDiameter = d.flowerDiameter;
    return w;
}

// The ids among `ids` that name a live record of R, each once.
template <class R> Result<std::vector<std::string>> existing(db::Executor& ex, const std::vector<std::string>& ids) {
    std::vector<std::string> found;
    if (ids.empty()) return found;
    // Rows come back one per record, which removes repeats: {"a", "a", "x"} with only "a" stored
    // gives {"a"}.
    auto rows = db::Query<R>(ex).where("id IN ?", ids).find();
    if (!rows) return rows.error();
    for (const auto& r : *rows) found.push_back(r.Id);
    return found;
}

// The new entry's pictures, classes and related entries: unknown ids are dropped.
Status link(db::Executor& tx, const std::string& wikiId, const encyclopedia::CreateWiki& req) {
    // All three id lists are resolved before the first link is written. Unknown picture ids are
    // logged by FilesToAttach; unknown class and entry ids vanish silently.
    auto pictures = files::FilesToAttach(tx, req.ossIds, "wiki");
    if (!pictures) return pictures.error();
    std::vector<std::string> pictureIds;
    for (const auto& p : *pictures) pictureIds.push_back(p.Id);
    auto classIds = existing<Class>(tx, req.classIds);
    if (!classIds) return classIds.error();
    auto relatedIds = existing<Wiki>(tx, req.relatedWikiIds);
    if (!relatedIds) return relatedIds.error();
    if (auto st = db::Links<Wiki>(tx, "ImgList").add(wikiId, pictureIds); !st) return st;
    if (auto st = db::Links<Wiki>(tx, "Classes").add(wikiId, *classIds); !st) return st;
    return db::Links<Wiki>(tx, "RelatedWiki").add(wikiId, *relatedIds);
}

}  // namespace

Status WikiService::CreateWiki(const encyclopedia::CreateWiki& req) const {
    Wiki wiki = entryOf(req);
    wiki.IsHot = req.isHot;
    wiki.ReproductionMethod = req.reproductionMethod;
    if (wiki.Name.empty()) return makeError("名称不能为空", ErrorKind::Invalid);
    // The lock is on the name because there is no row to lock yet: of two creations of one name,
    // the second checks only after the first has finished, and finds it taken.
    return db::lockedTransaction(database_, nameLock("wiki", wiki.Name), [&](db::Executor& tx) -> Status {
        auto taken = nameTaken<Wiki>(tx, wiki.Name);
        if (!taken) return taken.error();
        if (*taken) return makeError("植物已经存在", ErrorKind::Conflict);
        // The row goes in first, since link needs the entry's id for its join rows.
        if (auto st = db::create(tx, wiki); !st) return st;
        return link(tx, wiki.Id, req);
    });
}

Status WikiService::UpdateWiki(const encyclopedia::UpdateWiki& req) const {
    const Wiki data = entryOf(req);
    std::vector<db::Set> sets;
    // The column list follows the schema, so a column added to Wiki is written here at once. It
    // must also be copied in entryOf or listed in fixedAtCreation, otherwise each update resets it
    // to its default.
    for (const auto& c : Wiki::schema().columns())
        if (!fixedAtCreation(c.info.name)) sets.emplace_back(c.info.name, db::Param(c.get(data)));
    auto r = db::Query<Wiki>(database_).where("id = ?", req.id).updates(sets);
    if (!r) return r.error();
    return {};
}

Status WikiService::UploadImg(const std::string& wikiId, const std::vector<std::string>& ossIds) const {
    return database_.transaction([&](db::Executor& tx) -> Status {
        // Locked: two uploads of one picture must not both find it unlinked.
        if (auto entry = db::Query<Wiki>(tx).where("id = ?", wikiId).forUpdate().take(); !entry)
            return entry.error();
        auto files = files::FilesToAttach(tx, ossIds, "wiki");
        if (!files) return files.error();
        // Only ids without any record fail. When the files exist but are all linked already, the
        // call goes on with an empty fresh list.
        if (files->empty()) return makeError("no file record among the ids", ErrorKind::NotFound);
        db::Links<Wiki> pictures(tx, "ImgList");
        auto linked = pictures.others({wikiId});
        if (!linked) return linked.error();
        // A retry after a time-out links what the first call did not.
        const std::set<std::string> already(linked->begin(), linked->end());
        // With "a" linked, "b" stored and "x" unknown, a request for all three leaves just "b"
        // here.
        std::vector<std::string> fresh;
        for (const auto& f : *files)
            if (!already.count(f.Id)) fresh.push_back(f.Id);
        return pictures.add(wikiId, fresh);
    });
}

Status WikiService::DeleteWiki(const std::vector<std::string>& ids) const {
    return database_.transaction([&](db::Executor& tx) -> Status {
        db::Links<Wiki> pictures(tx, "ImgList");
        // Read before the links go, as afterwards nothing tells which files these entries showed.
        auto ossIds = pictures.others(ids);
        if (!ossIds) return ossIds.error();
        // A link left in place could make DeleteUnused count the picture as still used.
        if (auto r = pictures.remove(ids); !r) return r.error();
        if (auto r = db::Links<Wiki>(tx, "Classes").remove(ids); !r) return r.error();
        if (auto r = db::Links<Wiki>(tx, "RelatedWiki").removeEitherSide(ids); !r) return r.error();
        // Unscoped, so the rows are really deleted and entries already marked as deleted are
        // matched too.
        if (auto r = db::Query<Wiki>(tx).unscoped().where("id IN ?", ids).remove(); !r) return r.error();
        // Judged last: a file that a post, a plant or another entry still shows stays.
        if (auto r = files_.DeleteUnused(tx, *ossIds); !r) return r.error();
        return {};
    });
}

}  // namespace brivanta::encyclopedia
