/*
 * Fills and reads the route table and joins route paths to their prefix.
 */
#include "http/routes.hpp"

namespace brivanta::http {

const char* groupName(Group g) {
    switch (g) {
        case Group::Public: return "public";
        case Group::Private: return "private";
        case Group::Console: return "console";
    }
    return "";
}

RouteTable::Builder RouteTable::add(std::string method, std::string path, Group group,
                                    std::string handlerName, Handler h) {
    Route r;
    r.method = std::move(method);
    r.path = std::move(path);
    r.group = group;
    r.limit = group == Group::Public ? core::LimitClass::None : core::LimitClass::Reads;
    r.handlerName = std::move(handlerName);
    r.handler = std::move(h);
    routes_.push_back(std::move(r));
    // The Builder refers to the element just added, so a declaration must be finished before the
    // next add, which may reallocate the vector and leave that reference dangling.
    return Builder(routes_.back());
}

const std::vector<Middleware>& RouteTable::middleware(Group group) const {
    // Gives a group without middleware an empty list that can be returned by reference.
    static const std::vector<Middleware> none;
    auto it = middleware_.find(group);
    return it == middleware_.end() ? none : it->second;
}

// "api/" and "//users" give "/api/users"; an empty prefix, or one of slashes only, gives "/users".
// An empty path leaves a trailing slash: "/api/".
std::string joinPath(std::string_view prefix, std::string_view path) {
    while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    std::string out;
    if (!prefix.empty() && prefix.front() != '/') out += '/';
    out += prefix;
    out += '/';
    out += path;
    return out;
}

}  // namespace brivanta::http
