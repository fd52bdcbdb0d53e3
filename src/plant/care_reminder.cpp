/*
 * Sends the day's care reminders and counts what became of them. RunDaily first takes the date's
 * claim in Redis, then calls SendCareMsg, whose Run draws batches of users from DueReminders and
 * hands each to sendBatch until an empty batch comes. The access token is fetched once per run and
 * carried from batch to batch, so a renewed one stays in use. The senders and the loop in Run
 * share stopping_, which nothing here clears, so a stopped object stays stopped.
 */
#include "plant/care_reminder.hpp"

#include <mutex>
#include <thread>

#include "clients/redis_client.hpp"
#include "clients/wechat_subscribe.hpp"
#include "core/current_config.hpp"
#include "core/logger.hpp"
#include "core/reminder_runs.hpp"
#include "db/database.hpp"
#include "db/day.hpp"
#include "plant/care_reminder_batch.hpp"
#include "plant/care_reminder_message.hpp"

namespace brivanta::plant {

namespace {

// One day in seconds. The key holds the date, so the next day's run claims another key and needn't
// wait for this one to expire.
constexpr std::chrono::seconds kDayClaim{86400};

std::string sentText(const DueUser& user) { return user.userId + "open-id" + user.openId; }

// Logs why one user's message failed; true when it went out.
bool delivered(const DueUser& user, const std::variant<wechat::SubscribeAnswer, wechat::CallFailure>& result) {
    if (const auto* failure = std::get_if<wechat::CallFailure>(&result)) {
        const char* what = failure->stage == wechat::CallStage::Send   ? "订阅消息发送失败: "
                           : failure->stage == wechat::CallStage::Read ? "读取订阅消息响应失败: "
                                                                       : "解析订阅消息响应失败: ";
        log::error(what + failure->cause, {log::field("userId", user.userId)});
        return false;
    }
    const auto& answer = std::get<wechat::SubscribeAnswer>(result);
    // An answer that arrived and was read can still be a refusal; only errcode 0 counts as
    // delivered.
    if (answer.errcode != 0) {
        log::error("订阅消息发送失败!" + sentText(user),
                   {log::err("微信服务器返回错误: errcode=" + std::to_string(answer.errcode) + ", errmsg=" + answer.errmsg),
                    log::field("userId", user.userId)});
        return false;
    }
    log::info("订阅消息发送成功!" + sentText(user));
    return true;
}

// Read for each batch, so a changed setting takes effect from the next one. Zero, a negative
// number or no configuration gives the default of 16.
int64_t inFlight() {
    const auto cfg = core::config();
    const int64_t n = cfg ? cfg->miniProgram.reminderInFlight : 0;
    return n > 0 ? n : CareReminder::kDefaultInFlight;
}

}  // namespace

// The batch's messages, up to inFlight() at once: each waits on WeChat's answer, so a batch takes
// about its number of messages over inFlight() answers' time.
void CareReminder::sendBatch(const std::vector<DueUser>& users, std::string& token, const std::string& date,
                             Summary& summary) {
    std::vector<const DueUser*> toSend;
    for (const DueUser& user : users) {
        if (user.kind == DueUser::Kind::Remind) toSend.push_back(&user);
        else ++summary.skipped;
    }
    // The run's first message goes alone: a token that WeChat no longer takes is renewed once,
    // before the others are sent with it.
    const bool firstOfRun = summary.reminded + summary.failed == 0;
    std::atomic<size_t> next{0};
    std::atomic<int64_t> reminded{0}, failed{0};
    std::mutex tokenMutex;  // a token that one sender renewed serves the others' next sends
    auto sender = [&] {
        // The stop flag is tested before an index is taken, and fetch_add gives each index to one
        // sender, so no user is messaged twice. A stop lets the sends under way finish; users not
        // yet reached enter none of the counts.
        for (size_t i; !stopping_ && (i = next.fetch_add(1)) < toSend.size();) {
            const DueUser& user = *toSend[i];
            std::string current;
            {
                std::lock_guard lock(tokenMutex);
                current = token;
            }
            const auto message = CareReminderMessage(user.openId, user.plantName, date).ToJson();
            const std::string sentWith = current;
            ++(delivered(user, wechat::SendSubscribeMessage(wechat_, current, message)) ? reminded : failed);
            // The send may replace `current`. It is stored only when it changed, so a sender
            // holding an older copy doesn't overwrite a token that another has renewed.
            if (current != sentWith) {
                std::lock_guard lock(tokenMutex);
                token = current;
            }
        }
    };
    if (firstOfRun && !toSend.empty() && !stopping_) {
        // Index 0 is sent right here, so the senders must start at 1. No thread runs yet, which is
        // why the shared token is passed without the lock.
        next = 1;
        const DueUser& user = *toSend[0];
        const auto message = CareReminderMessage(user.openId, user.plantName, date).ToJson();
        ++(delivered(user, wechat::SendSubscribeMessage(wechat_, token, message)) ? reminded : failed);
    }
    // No more senders than messages left. With 500 users, the first sent alone and a limit of 16,
    // min(16, 499) gives 16; with 3 users it gives 2. The inner min keeps the unsigned subtraction
    // from going below zero.
    const size_t senders = std::min<size_t>(size_t(inFlight()), toSend.size() - std::min(toSend.size(), next.load()));
    {
        // The calling thread is one of the senders, so one thread fewer is started. The block must
        // end before the counters are read: its joins make them final and keep the captured locals
        // alive for the threads.
        std::vector<std::jthread> threads;
        for (size_t i = 1; i < senders; ++i) threads.emplace_back(sender);
        if (senders > 0) sender();
    }  // joins
    summary.reminded += reminded;
    summary.failed += failed;
}

CareReminder::CareReminder(db::Database& db, const wechat::Client& wechat, std::shared_ptr<clients::RedisClient> redis,
                           int64_t batchSize)
    : db_(db), wechat_(wechat), redis_(std::move(redis)), batchSize_(batchSize) {}

std::string CareReminder::DayKey(const std::string& date) { return "brivanta_care_remind:" + date; }

Result<CareReminder::Summary> CareReminder::Run() {
    auto token = wechat_.GetMiniAccessToken();
    if (!token) return wrapError("access token: ", token.error());
    const db::Time today = timer::GetZeroTime();
    const std::string date = db::formatLocal(today).substr(0, 10);
    // The limit is the start of tomorrow, so tasks due at any time today count along with the
    // overdue ones.
    DueReminders due(db_, timer::AddDays(today, 1), batchSize_);
    Summary summary;
    std::string accessToken = *token;
    const auto started = std::chrono::steady_clock::now();
    while (!stopping_) {
        auto users = due.Next();
        // A failed read ends the run before the closing record, though messages of earlier batches
        // have already gone out.
        if (!users) return users.error();
        if (users->empty()) break;
        sendBatch(*users, accessToken, date, summary);
        core::recordReminderProgress(uint64_t(summary.reminded), uint64_t(summary.skipped), uint64_t(summary.failed));
        log::info("定时发送植物养护提醒进度",
                  {log::field("reminded", summary.reminded), log::field("skipped", summary.skipped),
                   log::field("failed", summary.failed),
                   log::field("elapsed", std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now() - started))});
    }
    log::info("定时发送植物养护提醒完成", {log::field("reminded", summary.reminded),
                                          log::field("skipped", summary.skipped),
                                          log::field("failed", summary.failed)});
    core::recordReminderRun(uint64_t(summary.reminded), uint64_t(summary.skipped), uint64_t(summary.failed));
    return summary;
}

Status CareReminder::SendCareMsg() {
    auto summary = Run();
    if (!summary) return summary.error();
    // Skipped users are left out of the total: 97 reminded, 3 failed and 10 skipped gives "3 of
    // 100 reminders failed".
    if (summary->failed > 0)
        return makeError(std::to_string(summary->failed) + " of " +
                             std::to_string(summary->reminded + summary->failed) + " reminders failed",
                         ErrorKind::Unavailable);
    return {};
}

// SET with NX writes the key only when it is absent and otherwise answers nil, so one server gets
// true for a date. The claim is not given back when the run fails. Without Redis every caller gets
// true.
bool CareReminder::claimDay(const std::string& date) const {
    if (!redis_) return true;
    auto reply = redis_->command({"SET", DayKey(date), "1", "NX", "EX", std::to_string(kDayClaim.count())});
    if (!reply) {
        // Better twice than not at all: the reminders go out from this server too.
        log::warn("care reminder: Redis did not answer, running without the daily claim", {log::err(reply.error())});
        return true;
    }
    return !reply->isNil();
}

void CareReminder::RunDaily() {
    // Tested before the claim, so a stopped server doesn't take the day from another one.
    if (stopping_) return;
    const std::string date = db::formatLocal(timer::GetZeroTime()).substr(0, 10);
    if (!claimDay(date)) {
        log::info("定时发送植物养护提醒: another server has taken today's run", {log::field("date", date)});
        return;
    }
    if (auto st = SendCareMsg(); !st) log::error("定时发送植物养护提醒失败", {log::err(st.error())});
}

}  // namespace brivanta::plant
