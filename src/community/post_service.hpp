#pragma once
// Posts: publishing (followed by the content check), the two listings, likes, stars, comments
// and deletes. Each write is one transaction; counters change only by arithmetic in the database,
// under a lock of the post's row, so that they always equal the number of like and star rows.
#include <string>
#include <vector>

#include "community/post.hpp"
#include "community/post_requests.hpp"
#include "core/result.hpp"

namespace brivanta::files { class FileReferences; }

namespace brivanta::db { class Database; }

namespace brivanta::community {

class ContentCheck;

class PostService {
public:
    PostService(db::Database& database, const files::FileReferences& files, const ContentCheck& check)
        : database_(database), files_(files), check_(check) {}

    // The post with the pictures among `ossIds` that exist; the content check starts after the
    // commit and the answer never waits for it.
    Status PublishPost(const std::string& userId, const CreatePost& req) const;

    struct Page {
        std::vector<Post> list;
        int64_t total = 0;
    };
    // Every post (filtered by title and review state), newest first, with pictures, publisher,
    // the newest comments (system.listed-comments of each; commentCount counts them all), and the
    // caller's likes and stars. A fixed number of statements whatever the size.
    Result<Page> PostPage(const community::PostPage& req, const std::string& userId) const;
    // The caller's posts in every review state, also with their likes; hasStar stays 0.
    Result<Page> MyPost(const community::PostPage& req, const std::string& userId) const;

    struct Comments {
        std::vector<PostComment> list;
        int64_t total = 0;
    };
    // One page of a post's comments, newest first, each with its commentator.
    Result<Comments> CommentPage(const community::CommentPage& req) const;

    // type "1" likes (once: a second like changes nothing), "2" unlikes, anything else does nothing.
    Status LikePost(const std::string& userId, const std::string& postId, const std::string& type) const;
    // The same for stars.
    Status StarPost(const std::string& userId, const std::string& postId, const std::string& type) const;
    Status CommentPost(const std::string& postId, const std::string& content, const std::string& userId) const;
    // The posts among `ids` with their picture links, likes and comments, and the file records
    // that nothing else shows. A caller who is not a console account deletes only their own.
    Status DeletePost(const std::vector<std::string>& ids, const std::string& userId, bool console) const;

private:
    db::Database& database_;
    const files::FileReferences& files_;
    const ContentCheck& check_;
};

}  // namespace brivanta::community
