#include "recognition/routes.hpp"

#include "core/paging.hpp"
#include "http/routes.hpp"
#include "recognition/ocr_api.hpp"

namespace brivanta::recognition {

void registerRoutes(http::RouteTable& table, const service::OcrService& ocr) {
    using http::Group;
    http::ApiRoutes routes(table, "OcrApi", std::make_shared<const api::OcrApi>(ocr));
    routes.post("/classify/plant", Group::Private, BRIVANTA_HANDLER(ClassifyPlant))
        .file("file")
        .callsOutside()
        .summary("植物识别");
    routes.post("/classify/myClassifyLog", Group::Private, BRIVANTA_HANDLER(MyClassifyLog))
        .byContentType<request::PageInfo>()
        .summary("我的识别记录");
    routes.post("/classify/deleteClassifyLog", Group::Private, BRIVANTA_HANDLER(DeleteClassifyLog))
        .byContentType<request::IdsReq>()
        .summary("删除识别记录");
}

}  // namespace brivanta::recognition
