#pragma once
// Handlers of the /oss routes: bind, one OssService operation, answer.
#include "files/oss_service.hpp"
#include "http/context.hpp"

namespace brivanta::api {

class OssApi {
public:
    void UploadFile(http::Context& c);
    void DeleteFile(http::Context& c);
    void GetFileList(http::Context& c);
    void Detail(http::Context& c);

private:
    service::OssService service_;
};

}  // namespace brivanta::api
