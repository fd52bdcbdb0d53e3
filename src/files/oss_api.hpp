#pragma once
// Handlers of the /oss routes: bind, one OssService operation, answer.
namespace brivanta::http { class Context; }
namespace brivanta::service { class OssService; }

namespace brivanta::api {

class OssApi {
public:
    explicit OssApi(const service::OssService& service) : service_(service) {}

    void UploadFile(http::Context& c) const;
    void DeleteFile(http::Context& c) const;
    void GetFileList(http::Context& c) const;
    // "record not found" reaches the caller; a database's own text only the log.
    void Detail(http::Context& c) const;

private:
    const service::OssService& service_;
};

}  // namespace brivanta::api
