/*
 * Plain structs for the bodies of the post and comment requests. Each lists its JSON names once,
 * in a fields template that hands a visitor the name, the member and any rule; S is deduced, so
 * one list serves a const object and one being filled. The two page requests also build the
 * PageInfo that their queries page by. The user id is in none of them: the routes pass the
 * caller's own.
 */
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/fields.hpp"
#include "core/paging.hpp"
#include "community/post.hpp"
#include "db/text_rules.hpp"

namespace brivanta::community {

struct CreatePost {
    using Stores = Post;
    std::string title;
    std::string content;
    std::string location;
    std::vector<std::string> ossIds;
    template <class S, class V> static void fields(S& s, V& v) {
        v("title", s.title); v("content", s.content); v("location", s.location); v("ossIds", s.ossIds);
    }
};

// The paging fields with the filters; an absent hasReviewed filters nothing (0 is a real filter).
struct PostPage {
    using Stores = Post;
    int64_t current = 0;
    int64_t pageSize = 0;
    std::string keyword;  // not used
    std::string title;
    std::optional<int64_t> hasReviewed;
    core::PageInfo paging() const { return core::PageInfo{current, pageSize, keyword}; }
    template <class S, class V> static void fields(S& s, V& v) {
        v("current", s.current); v("pageSize", s.pageSize); v("keyword", s.keyword);
        // The limit is read from the column of Post, so it follows the schema; a longer text could
        // not be contained in any stored title.
        v("title", s.title, fields::maxChars(db::textSize<Post>("title"))); v("hasReviewed", s.hasReviewed);
    }
};

struct CreateComment {
    using Stores = PostComment;
    std::string postId;
    std::string content;
    template <class S, class V> static void fields(S& s, V& v) {
        v("postId", s.postId, fields::Required); v("content", s.content, fields::Required);
    }
};

// One page of a post's comments, newest first.
struct CommentPage {
    using Stores = PostComment;
    std::string postId;
    int64_t current = 0;
    int64_t pageSize = 0;
    core::PageInfo paging() const { return core::PageInfo{current, pageSize, ""}; }
    template <class S, class V> static void fields(S& s, V& v) {
        v("postId", s.postId, fields::Required); v("current", s.current); v("pageSize", s.pageSize);
    }
};

}  // namespace brivanta::community
