#pragma once
namespace brivanta::http { class Context; }
namespace brivanta::service { class CallbackService; }

namespace brivanta::api {

// The public route on which WeChat pushes media verdicts.
class CallbackApi {
public:
    explicit CallbackApi(const service::CallbackService& callbacks) : callbacks_(callbacks) {}

    void MediaCheckCallback(http::Context& c) const;

private:
    const service::CallbackService& callbacks_;
};

}  // namespace brivanta::api
