// multipart/form-data splitting, on RESTinio's parsers. File contents stay views into the body.
#include <restinio/helpers/http_field_parsers/content-disposition.hpp>
#include <restinio/helpers/http_field_parsers/content-type.hpp>
#include <restinio/helpers/multipart_body.hpp>

#include "http/url_codec.hpp"

namespace brivanta::http {

// Appends each named part to files or fields. Returns false when the content type or its boundary
// cannot be read, or when a part does not parse; entries from earlier parts then remain in the
// outputs. The body must outlive files, whose contents point into it.
bool parseMultipartForm(std::string_view body, std::string_view contentTypeHeader, Params& fields,
                        std::vector<FormFile>& files) {
    namespace hfp = restinio::http_field_parsers;
    auto type = hfp::content_type_value_t::try_parse(contentTypeHeader);
    if (!type) return false;
    auto boundary = hfp::find_first(type->media_type.parameters, "boundary");
    if (!boundary) return false;
    // In the body the boundary stands behind two dashes: boundary=abc is searched for as --abc.
    const std::string delimiter = "--" + std::string(*boundary);

    for (auto part : restinio::multipart_body::split_multipart_body(body, delimiter)) {
        auto parsed = restinio::multipart_body::try_parse_part(part);
        if (!parsed) return false;
        auto dispositionText = parsed->fields.opt_value_of(restinio::http_field::content_disposition);
        // A part without a readable disposition or a name is skipped, and the rest of the form is
        // still read.
        if (!dispositionText) continue;
        auto disposition = hfp::content_disposition_value_t::try_parse(*dispositionText);
        if (!disposition) continue;
        auto name = hfp::find_first(disposition->parameters, "name");
        if (!name) continue;
        auto fileName = hfp::find_first(disposition->parameters, "filename");
        // The presence of the parameter decides, not its value.
        if (fileName) {
            auto partType = parsed->fields.opt_value_of(restinio::http_field::content_type);
            files.push_back(FormFile{std::string(*name), std::string(*fileName),
                                     partType ? std::string(*partType) : std::string(),
                                     std::string_view(parsed->body.data(), parsed->body.size())});
        } else {
            fields.emplace_back(std::string(*name), std::string(parsed->body));
        }
    }
    // Also reached when the body splits into no parts, so true does not promise that an entry was
    // added.
    return true;
}

}  // namespace brivanta::http
