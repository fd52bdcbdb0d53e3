#pragma once
#include "http/routes.hpp"

namespace brivanta::router {

// /oss/upload and /oss/getFile for every signed-in user; /oss/delete and /oss/getFileList for
// console accounts.
void InitOssRouter(http::RouteTable& table);

}  // namespace brivanta::router
