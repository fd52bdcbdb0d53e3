#pragma once
namespace brivanta::http { class RouteTable; }
namespace brivanta::files { class OssService; }

namespace brivanta::files {

// /oss/upload and /oss/getFile for every signed-in user; /oss/delete and /oss/getFileList for
// console accounts.
void registerRoutes(http::RouteTable& table, OssService& files);

}  // namespace brivanta::files
