// multipart/form-data: any body and Content-Type either split or are refused, file contents
// stay inside the body, and a body written from fields reads back as those fields.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "http/context.hpp"
#include "http/url_codec.hpp"
#include "property.hpp"

namespace {

using namespace brivanta;

// Takes the first line as the Content-Type and the rest as the body, so the fuzzer can vary the
// boundary and the parts together. Without a newline the whole input is the type and the body is
// empty.
void anyBody(const std::string& input) {
    const auto newline = input.find('\n');
    http::Context c;
    c.method = "POST";
    c.headers = {{"Content-Type", newline == std::string::npos ? input : input.substr(0, newline)}};
    c.body = newline == std::string::npos ? std::string() : input.substr(newline + 1);
    (void)c.formParams();
    // The check compares addresses, not bytes: a file's content has to be a view into c.body, and
    // a copy with equal bytes would fail.
    const std::string_view body = c.body;
    for (const char* name : {"file", "f", "a"})
        if (auto f = c.formFile(name))
            fuzz::require(f->content.data() >= body.data() &&
                              f->content.data() + f->content.size() <= body.data() + body.size(),
                          "a file's content lies inside the body");
}

// Field names of letters and digits; values of any bytes that do not hold the boundary.
void writtenBody(FuzzedDataProvider& in) {
    const std::string boundary = "----b" + std::to_string(in.ConsumeIntegral<uint32_t>());
    http::Params sent;
    std::string body;
    const size_t parts = in.ConsumeIntegralInRange<size_t>(0, 4);
    for (size_t i = 0; i < parts; ++i) {
        std::string name;
        // Dropping other characters keeps quotes and line breaks out of the quoted name in the
        // part's header.
        for (char ch : in.ConsumeRandomLengthString(12))
            if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
        // A name filtered down to nothing becomes n0, n1 and so on, by part index.
        if (name.empty()) name = "n" + std::to_string(i);
        std::string value = in.ConsumeRandomLengthString(64);
        // A value holding the boundary could end its own part early, so such an input proves
        // nothing and is given up.
        if (value.find(boundary) != std::string::npos) return;
        sent.emplace_back(name, value);
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    }
    // With zero parts the body is this closing delimiter alone, which must still parse, to no
    // fields.
    body += "--" + boundary + "--\r\n";
    http::Params got;
    std::vector<http::FormFile> files;
    fuzz::require(http::parseMultipartForm(body, "multipart/form-data; boundary=" + boundary, got, files),
                  "a written body parses", body);
    // Order and repeated names count in this comparison. No part was written with a filename, so
    // none may come back as a file.
    fuzz::require(got == sent && files.empty(), "a written body reads back as its fields", body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The lowest bit of the first byte picks the mode, and the remaining bytes feed it.
    if (data[0] & 1) {
        FuzzedDataProvider in(data + 1, size - 1);
        writtenBody(in);
    } else {
        anyBody(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    }
    return 0;
}
