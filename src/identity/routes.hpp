#pragma once
namespace brivanta::http { class RouteTable; }

namespace brivanta::router {

// Sign-in, captcha, sign-out and WeChat sign-in (public).
void InitAuthRouter(http::RouteTable& table);
// The phone-number route: private, so registered after every public route.
void InitAuthPrivateRouter(http::RouteTable& table);

}  // namespace brivanta::router
