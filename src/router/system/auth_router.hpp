#pragma once
namespace brivanta::http { class RouteTable; }

namespace brivanta::router {

// Sign-in, captcha and sign-out (public).
void InitAuthRouter(http::RouteTable& table);

}  // namespace brivanta::router
