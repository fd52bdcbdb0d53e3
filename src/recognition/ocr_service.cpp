/*
 * Recognises a plant photo through Baidu and keeps a history of the results per user.
 * ClassifyPlant checks the size, takes a token from the process-wide TokenCache, sends the photo
 * and decodes the reply; a refusal of the token clears the cache so that the next request fetches
 * a new one. A decoded answer is stored by a background task, so the caller does not wait for the
 * insert. The history methods read and delete those records by user id.
 */
#include "recognition/ocr_service.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>

#include "clients/baidu.hpp"
#include "clients/outside_text.hpp"
#include "core/current_config.hpp"
#include "core/background_tasks.hpp"
#include "core/logger.hpp"
#include "db/database.hpp"
#include "db/query.hpp"
#include "recognition/recognition_decode.hpp"

namespace brivanta::recognition {

namespace {

// The access token lives for weeks (expires_in): it is kept for its life, less a day, under the
// configuration it was issued for (a reload may name other keys or another host), and dropped
// when the service calls it invalid.
class TokenCache {
public:
    // A failed token call does not stop the recognition: the service judges the empty token.
    std::string get() {
        // Taken before the token call, so a reload during that call leaves the token filed under
        // the old configuration and the next get() fetches again.
        auto cfg = core::config();
        {
            // The lock covers the check alone and is released before the network call, so a slow
            // call blocks nobody. Two callers may then both fetch; the later one to finish sets
            // the cache.
            std::lock_guard lock(mutex_);
            if (cfg == issuedUnder_ && Clock::now() < until_) return token_;
        }
        auto fresh = baidu::FetchAccessToken();
        if (!fresh) {
            std::string line = fresh.error().message + "\n";
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fflush(stdout);
            return {};
        }
        // A token good for 2592000 seconds is kept for 2505600. One good for a day or less gets a
        // life of 0: it serves this call and is fetched anew for the next.
        const auto life = std::chrono::seconds(std::max<int64_t>(0, fresh->expiresInSeconds - 24 * 3600));
        std::lock_guard lock(mutex_);
        issuedUnder_ = std::move(cfg);
        token_ = fresh->token;
        until_ = Clock::now() + life;
        return token_;
    }
    // The comparison matters when requests overlap: a late refusal of an old token must not drop
    // the newer one fetched meanwhile.
    void forget(const std::string& token) {
        std::lock_guard lock(mutex_);
        if (token == token_) until_ = {};
    }

private:
    using Clock = std::chrono::steady_clock;
    std::mutex mutex_;
    // Compared by address in get(). Holding the pointer keeps that configuration alive, so a later
    // one cannot turn up at the same address.
    std::shared_ptr<const config::Config> issuedUnder_;
    std::string token_;
    Clock::time_point until_;
};

TokenCache& tokens() {
    static TokenCache cache;
    return cache;
}

// Baidu's codes for a token that is not (or no longer) valid.
bool tokenRefused(const std::string& refusal) {
    // The comma ends the number, so a longer code such as 1100 does not match.
    return refusal.rfind("error_code=110,", 0) == 0 || refusal.rfind("error_code=111,", 0) == 0;
}

Error failed(const char* logged, std::string cause, ErrorKind kind = ErrorKind::Message) {
    log::error(logged, {log::err(cause)});
    return makeError(std::move(cause), kind);
}

}  // namespace

bool OcrService::PhotoFits(size_t bytes) { return bytes <= baidu::kMaxPhotoBytes; }

Result<PlantRecognitionResponse> OcrService::ClassifyPlant(std::string_view photo,
                                                                  const std::string& userId) const {
    if (!PhotoFits(photo.size()))
        return failed("读取文件失败!", "photo of " + std::to_string(photo.size()) + " bytes is over the limit",
                      ErrorKind::Invalid);
    // A copy of its own, because the same token is needed again below to forget it and to mask it,
    // and the cache may have changed by then.
    const std::string token = tokens().get();
    auto reply = baidu::RecognisePlant(baidu::RecognitionBody(photo), token);
    if (auto* f = std::get_if<baidu::CallFailure>(&reply))
        return failed(f->stage == baidu::CallStage::Read ? "解析百度接口响应失败!" : "请求百度接口失败!", f->cause,
                      ErrorKind::Unavailable);

    auto decoded = decodeAnswer(std::get<std::string>(reply));
    // A refusal ends the request without a retry and without a history record.
    if (decoded.refusal) {
        if (tokenRefused(*decoded.refusal)) tokens().forget(token);
        // The service's message may quote the request back.
        const auto& keys = core::config()->baiduImgClassify;
        return failed("百度接口拒绝识别!", outside::maskSecrets(*decoded.refusal, {token, keys.apiKey, keys.secretKey}));
    }
    if (decoded.failure) log::error("解析识别JSON失败!", {log::err(*decoded.failure)});
    // Runs even when decoding failed, so whatever was decoded is still recorded. It has to come
    // before the return below moves the answer away.
    storeLater(userId, decoded.answer);
    if (decoded.failure) return makeError(*decoded.failure);
    return std::move(decoded.answer);
}

void OcrService::storeLater(const std::string& userId, const PlantRecognitionResponse& answer) const {
    ClassifyRecord record;
    record.UserId = userId;
    record.LogId = answer.LogId;
    if (answer.Result) record.AllResults.items = *answer.Result;
    // The task owns its record, since the request may be over when it runs. It refers to the
    // database and not to this service, so the database must outlive it.
    background_.run("recognition store", [&database = database_, record = std::move(record)]() mutable {
        // The caller already has an answer by other means, so a failure or exception here can only
        // be logged.
        try {
            if (auto st = db::create(database, record); !st) log::error("异步植物识别结果入库失败", {log::err(st.error())});
        } catch (const std::exception& e) {
            log::error("异步入库发生 Panic", {log::field("recover", e.what())});
        } catch (...) {
            log::error("异步入库发生 Panic", {log::field("recover", "unknown fault")});
        }
    });
}

Result<OcrService::Page> OcrService::MyClassifyLog(const core::PageInfo& info, const std::string& userId) const {
    // Count and list are separate statements, so a record stored between them can make the total
    // differ from the rows by one.
    auto total = db::Query<ClassifyRecord>(database_).where("user_id = ?", userId).count();
    if (!total) return total.error();
    auto list = db::Query<ClassifyRecord>(database_)
                    .where("user_id = ?", userId)
                    .order("created_at desc")
                    .page(info)
                    .find();
    if (!list) return list.error();
    return Page{std::move(*list), *total};
}

Status OcrService::DeleteClassifyLog(const std::vector<std::string>& ids, const std::string& userId) const {
    // Ids of other users match nothing because of the user_id condition. The number of rows
    // removed is not checked, so such a request still succeeds.
    auto removed = db::Query<ClassifyRecord>(database_)
                       .unscoped()
                       .where("id IN ? AND user_id = ?", ids, userId)
                       .remove();
    if (!removed) return removed.error();
    return {};
}

}  // namespace brivanta::recognition
