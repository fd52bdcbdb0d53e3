#pragma once
#include "db/record.hpp"

namespace brivanta::files {

// One stored file. Every picture in the system is referred to by the id of its record.
struct Oss : BaseModel {
    std::string Name;    // file name as the client sent it
    std::string Url;     // public URL of the stored object
    std::string Tag;     // same text as Suffix
    std::string Key;     // the back end's key; all that is needed to delete the object
    std::string Suffix;  // after the last '.', or the whole name without one
    std::string MD5;     // of the content, 32 lower-case hex digits

    static const db::Schema<Oss>& schema() {
        static const auto s = db::Schema<Oss>("Oss")
                                  .base()
                                  .col("name", &Oss::Name, "name").comment("文件名")
                                  .col("url", &Oss::Url, "url").comment("文件地址")
                                  .col("tag", &Oss::Tag, "tag").comment("文件标签")
                                  .col("key", &Oss::Key, "key").comment("文件key")
                                  .col("suffix", &Oss::Suffix, "suffix").comment("文件后缀")
                                  .col("md5", &Oss::MD5, "md5").index().comment("文件md5")
                                  .indexOn("created_at");  // the file list, newest first
        return s;
    }
};

// Lets answers and payloads embed the record in its JSON form.
inline void to_json(Json& j, const Oss& record) { j = db::recordJson(record); }

}  // namespace brivanta::files
