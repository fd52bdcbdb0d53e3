#pragma once
// Encyclopedia entries: created with their links under a name no other entry has, updated in
// full, paged by name, hot flag and class at a fixed number of statements, starred once per user
// (serialised on the entry's row), given more pictures, and deleted with every link that names
// them.
#include <string>
#include <vector>

#include "core/result.hpp"
#include "encyclopedia/wiki.hpp"
#include "encyclopedia/wiki_requests.hpp"

namespace brivanta::files { class FileReferences; }

namespace brivanta::db { class Database; }

namespace brivanta::encyclopedia {

class WikiService {
public:
    WikiService(db::Database& database, const files::FileReferences& files) : database_(database), files_(files) {}

    // Refused ("植物已经存在") when an entry has the same name once surrounding white space is
    // trimmed. Ids in the three lists that name nothing are dropped.
    Status CreateWiki(const encyclopedia::CreateWiki& req) const;
    // Writes the 22 data columns, empty and zero values included; an unknown id succeeds.
    Status UpdateWiki(const encyclopedia::UpdateWiki& req) const;

    struct Page {
        std::vector<Wiki> list;
        int64_t total = 0;
    };
    // Hot entries first, newest first, each once whatever the classes it matches, with pictures,
    // classes and the caller's stars.
    Result<Page> WikiPage(const encyclopedia::WikiPage& req, const std::string& userId) const;
    // The entry with classes, pictures and related entries, and the caller's star.
    Result<Wiki> Detail(const std::string& id, const std::string& userId) const;
    // The entries among `ids` that exist, in no particular order, each with its pictures (newest
    // first) and no other relation: two statements whatever the number of ids.
    Result<std::vector<Wiki>> entriesWithPictures(const std::vector<std::string>& ids) const;

    // type "1" stars (once: a second star changes nothing), "2" unstars, anything else does
    // nothing.
    Status StarWiki(const std::string& userId, const std::string& wikiId, const std::string& type) const;
    // Links the pictures among `ossIds` that exist and are not linked yet; fails when none exists.
    Status UploadImg(const std::string& wikiId, const std::vector<std::string>& ossIds) const;
    // Permanently, with their picture, class and related-entry links (on both sides); the file
    // records of their pictures go too unless something else shows them. Stars stay.
    Status DeleteWiki(const std::vector<std::string>& ids) const;

private:
    db::Database& database_;
    const files::FileReferences& files_;
};

}  // namespace brivanta::encyclopedia
