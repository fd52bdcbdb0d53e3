// The object stores' error documents: any body gives an error text without a fault; an element
// read is exactly the text between the first opening tag and the closing one after it.
#include <string>

#include "clients/storage/minio.hpp"
#include "clients/storage/tencent_cos.hpp"
#include "clients/storage/xml.hpp"
#include "property.hpp"

using namespace brivanta;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    httpclient::Response response;
    response.status = 403;
    response.headers = {{"x-cos-request-id", "r-1"}};
    response.body.assign(reinterpret_cast<const char*>(data), size);
    for (const char* name : {"Code", "Message"}) {
        const std::string text = upload::xmlElement(response.body, name);
        if (text.empty()) continue;
        const std::string open = std::string("<") + name + ">", close = std::string("</") + name + ">";
        const auto at = response.body.find(open) + open.size();
        fuzz::require(response.body.compare(at, text.size(), text) == 0 &&
                          response.body.compare(at + text.size(), close.size(), close) == 0 &&
                          text.find(close) == std::string::npos,
                      "an element is the text between its first tags", response.body);
    }
    fuzz::require(!upload::s3ErrorText(response).empty(), "an error always has a text");
    (void)upload::cosErrorText("PUT", "https://bucket.cos.ap-guangzhou.myqcloud.com/a", response);
    return 0;
}
