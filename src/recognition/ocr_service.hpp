#pragma once
// Plant photo recognition through the Baidu service, and each user's history of recognitions.
#include <string>
#include <string_view>
#include <vector>

#include "core/paging.hpp"
#include "core/result.hpp"
#include "recognition/recognition_answers.hpp"

namespace brivanta::core { class BackgroundTasks; }
namespace brivanta::db { class Database; }

namespace brivanta::recognition {

class OcrService {
public:
    OcrService(db::Database& database, core::BackgroundTasks& background)
        : database_(database), background_(background) {}

    // Whether the recognition service takes a photo of this size.
    static bool PhotoFits(size_t bytes);

    // Asks for a fresh token, then for the photo's candidates; the result is stored for the
    // user in the background. A refusal by the service fails and stores nothing; an answer that
    // does not decode fails but is stored with what could be read.
    Result<PlantRecognitionResponse> ClassifyPlant(std::string_view photo, const std::string& userId) const;

    struct Page {
        std::vector<ClassifyRecord> list;
        int64_t total = 0;
    };
    // The user's recognitions, newest first; the keyword is not used.
    Result<Page> MyClassifyLog(const core::PageInfo& info, const std::string& userId) const;
    // Removes the rows for good; ids of other users' records are skipped.
    Status DeleteClassifyLog(const std::vector<std::string>& ids, const std::string& userId) const;

private:
    void storeLater(const std::string& userId, const PlantRecognitionResponse& answer) const;

    db::Database& database_;
    core::BackgroundTasks& background_;
};

}  // namespace brivanta::recognition
