#pragma once
// The route table: the one source from which the server dispatches and the API document is
// written. Built once before serving, never changed afterwards.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/limit_class.hpp"
#include "http/context.hpp"
#include "http/operation.hpp"
#include "http/schema.hpp"

namespace brivanta::http {

using Handler = std::function<void(Context&)>;
// Middleware may answer and abort(); the chain stops at the first aborted context.
using Middleware = std::function<void(Context&)>;
// Checks the request against its route's rate-limit class after the group's gates (so that it
// knows the caller); false once it has answered the refusal.
using LimitCheck = std::function<bool(Context&, core::LimitClass)>;

// Console routes pass the private group's middleware, then their own.
enum class Group { Public, Private, Console };
const char* groupName(Group g);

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
    // threads of that service's own, so that a stalled or flooded service holds neither the
    // database routes' workers nor the other services' routes.
    bool callsOutside = false;
    std::string outsideService;  // "wechat", "baidu", "amap", "object_store"
    // The bucket the route's requests are counted in: public routes are counted only where
    // declared, the others as a user's reads unless declared otherwise.
    core::LimitClass limit = core::LimitClass::None;
    // What the route answers, for the API document: its texts and the schema of its data
    // (null: an empty object).
    std::string description;
    std::string okText;
    std::vector<std::string> failureTexts;
    std::string badInputText;       // what input that cannot be read answers
    bool badInputWithCause = false;  // ... followed by the reason
    Json (*answerSchema)(SchemaDefinitions&) = nullptr;
    Handler handler;
};

class RouteTable {
public:
    // One route's declaration: what it reads and answers and, last, the operation it runs.
    class Builder {
    public:
        explicit Builder(Route& r) : route_(r) {}
        Builder& summary(std::string text) { route_.summary = std::move(text); return *this; }
        // More than the summary says: when the route answers what.
        Builder& description(std::string text) { route_.description = std::move(text); return *this; }
        // The message of a write's success.
        Builder& ok(std::string_view text) {
            how_.ok = text;
            route_.okText = text;
            return *this;
        }
        // How a failed operation is answered; the texts are literals.
        Builder& fails(Failure failed) {
            how_.failed = failed;
            route_.failureTexts.emplace_back(failed.message);
            return *this;
        }
        // How input that cannot be bound is answered (by default: kBindFailure).
        Builder& badInput(BindFailure text) {
            how_.badInput = text;
            return *this;
        }
        // Documents an input the handler reads itself.
        template <class T> Builder& json() { return input<T>(Input::JsonBody); }
        template <class T> Builder& query() { return input<T>(Input::Query); }
        template <class T> Builder& form() { return input<T>(Input::Form); }
        template <class T> Builder& byContentType() { return input<T>(Input::ContentType); }
        // Documents the data of a handler that answers itself.
        template <class T> Builder& answers() {
            route_.answerSchema = &answerSchemaOf<T>;
            return *this;
        }
        Builder& params(std::vector<std::string> names) {
            if (route_.input == Input::None) route_.input = Input::Query;
            route_.params = std::move(names);
            return *this;
        }
        Builder& limit(core::LimitClass cls) {
            route_.limit = cls;
            return *this;
        }
        Builder& callsOutside(std::string_view service) {
            route_.callsOutside = true;
            route_.outsideService = service;
            return *this;
        }
        Builder& file(std::string field) {
            route_.input = Input::Multipart;
            how_.fileField = field;
            route_.files.push_back(std::move(field));
            return *this;
        }

        // The operation, last: its input record is bound from the JSON body, the URL query, the
        // form or JSON by the content type, or (run) it reads no record.
        template <class F> void json(F op, std::source_location where = std::source_location::current()) {
            operation<Input::JsonBody>(std::move(op), where);
        }
        template <class F> void query(F op, std::source_location where = std::source_location::current()) {
            operation<Input::Query>(std::move(op), where);
        }
        template <class F> void byContentType(F op, std::source_location where = std::source_location::current()) {
            operation<Input::ContentType>(std::move(op), where);
        }
        template <class F> void run(F op, std::source_location where = std::source_location::current()) {
            operation<Input::None>(std::move(op), where);
        }

    private:
        template <class T> Builder& input(Input kind) {
            route_.input = kind;
            route_.inputSchema = schemaOf<T>();
            return *this;
        }
        template <Input From, class F> void operation(F op, std::source_location where) {
            using In = InputOf<F>;
            if constexpr (!std::is_void_v<In>) input<In>(From);
            else if (From != Input::None) route_.input = From;
            using R = ReturnOf<F>;
            if constexpr (!std::is_void_v<R> && !std::is_same_v<R, Status>)
                if (!route_.answerSchema) route_.answerSchema = &answerSchemaOf<ValueOf<R>>;
            if (!std::is_void_v<In> || !how_.fileField.empty()) {
                route_.badInputText = how_.badInput.text;
                route_.badInputWithCause = how_.badInput.withCause;
            }
            how_.where = where;
            route_.handler = operationHandler<From>(std::move(op), how_);
        }
        Route& route_;
        Answering how_;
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
    void limitWith(LimitCheck check) { limitCheck_ = std::move(check); }
    const LimitCheck& limitCheck() const { return limitCheck_; }

    const std::vector<Route>& routes() const { return routes_; }

    // The description of the routes named "<tag>.<route>", for the API document.
    void describeTag(const std::string& tag, std::string text) { tags_[tag] = std::move(text); }
    const std::map<std::string, std::string>& tags() const { return tags_; }

private:
    std::vector<Route> routes_;
    std::map<std::string, std::string> tags_;
    std::map<Group, std::vector<Middleware>> middleware_;
    LimitCheck limitCheck_;
};

// The routes of one part of an area ("MyPlantApi"): each route's name in the API document is
// the part's and the route's ("MyPlantApi.AddPlant").
class Routes {
public:
    Routes(RouteTable& table, std::string apiName, std::string description)
        : table_(table), apiName_(std::move(apiName)) {
        table_.describeTag(apiName_, std::move(description));
    }
    RouteTable::Builder get(std::string path, Group group, std::string_view name) {
        return table_.add("GET", std::move(path), group, apiName_ + "." + std::string(name), nullptr);
    }
    RouteTable::Builder post(std::string path, Group group, std::string_view name) {
        return table_.add("POST", std::move(path), group, apiName_ + "." + std::string(name), nullptr);
    }

private:
    RouteTable& table_;
    std::string apiName_;
};

// Joins the prefix and a route path with exactly one slash between them.
std::string joinPath(std::string_view prefix, std::string_view path);

}  // namespace brivanta::http
