#pragma once
// The route table: the one source from which the server dispatches and the API document is
// written. Built once before serving, never changed afterwards.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "http/context.hpp"
#include "http/schema.hpp"

namespace brivanta::http {

using Handler = std::function<void(Context&)>;
// Middleware may answer and abort(); the chain stops at the first aborted context.
using Middleware = std::function<void(Context&)>;

// Console routes pass the private group's middleware, then their own.
enum class Group { Public, Private, Console };
const char* groupName(Group g);

// How a route reads its input, for the API document.
enum class Input { None, JsonBody, Query, Form, ContentType, Multipart };

struct Route {
    std::string method;
    std::string path;         // relative to the router prefix, starts with '/'
    Group group = Group::Private;
    std::string handlerName;  // "AuthApi.Login"
    std::string summary;
    Input input = Input::None;
    Json inputSchema;                  // object schema of the request record, if any
    std::vector<std::string> params;   // single query parameters
    std::vector<std::string> files;    // multipart file fields
    // The handler waits on an outside service (object store, WeChat, Baidu, AMap): it runs on
    // threads of its own so that a stalled service cannot hold the database routes' workers.
    bool callsOutside = false;
    Handler handler;
};

class RouteTable {
public:
    class Builder {
    public:
        explicit Builder(Route& r) : route_(r) {}
        Builder& summary(std::string text) { route_.summary = std::move(text); return *this; }
        template <class T> Builder& json() { return input<T>(Input::JsonBody); }
        template <class T> Builder& query() { return input<T>(Input::Query); }
        template <class T> Builder& form() { return input<T>(Input::Form); }
        template <class T> Builder& byContentType() { return input<T>(Input::ContentType); }
        Builder& params(std::vector<std::string> names) {
            if (route_.input == Input::None) route_.input = Input::Query;
            route_.params = std::move(names);
            return *this;
        }
        Builder& callsOutside() {
            route_.callsOutside = true;
            return *this;
        }
        Builder& file(std::string field) {
            route_.input = Input::Multipart;
            route_.files.push_back(std::move(field));
            return *this;
        }

    private:
        template <class T> Builder& input(Input kind) {
            route_.input = kind;
            route_.inputSchema = schemaOf<T>();
            return *this;
        }
        Route& route_;
    };

    Builder add(std::string method, std::string path, Group group, std::string handlerName, Handler h);
    Builder get(std::string path, Group group, std::string handlerName, Handler h) {
        return add("GET", std::move(path), group, std::move(handlerName), std::move(h));
    }
    Builder post(std::string path, Group group, std::string handlerName, Handler h) {
        return add("POST", std::move(path), group, std::move(handlerName), std::move(h));
    }

    // Middleware run, in order, before every handler of the group.
    void use(Group group, Middleware m) { middleware_[group].push_back(std::move(m)); }
    const std::vector<Middleware>& middleware(Group group) const;

    const std::vector<Route>& routes() const { return routes_; }

private:
    std::vector<Route> routes_;
    std::map<Group, std::vector<Middleware>> middleware_;
};

// The routes of one handler object: an area's "...Api", shared by its handlers. Each route's
// name in the API document ("MyPlantApi.AddPlant") is the object's name and the handler's, as
// BRIVANTA_HANDLER writes them at the registration.
template <class Api>
class ApiRoutes {
public:
    ApiRoutes(RouteTable& table, std::string apiName, std::shared_ptr<Api> api)
        : table_(table), apiName_(std::move(apiName)), api_(std::move(api)) {}

    template <class Call>
    RouteTable::Builder get(std::string path, Group group, std::string_view method, Call call) {
        return add("GET", std::move(path), group, method, std::move(call));
    }
    template <class Call>
    RouteTable::Builder post(std::string path, Group group, std::string_view method, Call call) {
        return add("POST", std::move(path), group, method, std::move(call));
    }

private:
    template <class Call>
    RouteTable::Builder add(std::string verb, std::string path, Group group, std::string_view method, Call call) {
        return table_.add(std::move(verb), std::move(path), group, apiName_ + "." + std::string(method),
                          [api = api_, call = std::move(call)](Context& c) { call(*api, c); });
    }

    RouteTable& table_;
    std::string apiName_;
    std::shared_ptr<Api> api_;
};

// The handler `method` of an ApiRoutes' object, with its name: routes.post(path, group,
// BRIVANTA_HANDLER(AddPlant)).
#define BRIVANTA_HANDLER(method) \
    #method, [](auto& api, ::brivanta::http::Context& c) { api.method(c); }

// Joins the prefix and a route path with exactly one slash between them.
std::string joinPath(std::string_view prefix, std::string_view path);

}  // namespace brivanta::http
