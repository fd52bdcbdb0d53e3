#pragma once
namespace brivanta::http { class Context; }
namespace brivanta::service { class OcrService; }

namespace brivanta::api {

// The /classify routes: recognising a photo and the caller's history of recognitions.
class OcrApi {
public:
    explicit OcrApi(const service::OcrService& service) : service_(service) {}

    void ClassifyPlant(http::Context& c) const;
    void MyClassifyLog(http::Context& c) const;
    void DeleteClassifyLog(http::Context& c) const;

private:
    const service::OcrService& service_;
};

}  // namespace brivanta::api
