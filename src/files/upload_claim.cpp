/*
 * Lets one upload of a content run at a time by means of a row with a unique digest. take()
 * inserts the row and returns a claim whose thread keeps refreshing the row's update time;
 * destroying the claim stops that thread and then deletes the row. Other callers loop over insert,
 * look and sleep until the row goes, turns stale or their wait runs out.
 */
#include "files/upload_claim.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/logger.hpp"
#include "core/request_id.hpp"
#include "db/database.hpp"
#include "db/query.hpp"

namespace brivanta::files {

namespace {

// How often a waiting uploader looks whether the claim it waits for was given up.
constexpr std::chrono::milliseconds kPoll{25};

}  // namespace

// A claim and the thread that renews it until it is given up.
struct UploadClaim::Held {
    db::Database& database;
    std::string id;
    std::mutex mutex;
    std::condition_variable_any wake;
    std::jthread renewer;
    std::string requestId;  // the upload's: the renewals' log lines name it

    Held(db::Database& d, std::string claimId)
        : database(d), id(std::move(claimId)), requestId(core::currentRequestId()) {
        // Started in the body, not in the initialiser list: renewer is declared before requestId,
        // which the thread reads at once.
        renewer = std::jthread([this](std::stop_token stop) {
            core::RequestIdScope scope(requestId);
            std::unique_lock lock(mutex);
            for (;;) {
                (void)wake.wait_for(lock, stop, kRenew, [] { return false; });
                // The predicate is never true, so the wait ends only after a full kRenew or on a
                // stop request.
                if (stop.stop_requested()) return;
                auto renewed = db::Query<UploadClaimRecord>(database).where("id = ?", id)
                                   .updateColumns({{"updated_at", db::now()}});
                if (!renewed) log::warn("upload claim not renewed", {log::err(renewed.error()), log::field("id", id)});
            }
        });
    }
    ~Held() {
        // Joined before the delete, so no renewal can run once the row is gone.
        renewer.request_stop();
        renewer.join();
        // A row left behind would make the unique digest refuse the next claim.
        auto removed = db::Query<UploadClaimRecord>(database).unscoped().where("id = ?", id).remove();
        if (!removed) log::error("upload claim not given up", {log::err(removed.error()), log::field("id", id)});
    }
};

Result<UploadClaim> UploadClaim::take(db::Database& database, const std::string& md5, std::chrono::seconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        UploadClaimRecord claim;
        claim.MD5 = md5;
        // The unique digest refuses a second claim; any other failure shows in the look below.
        if (db::create(database, claim)) return UploadClaim(std::make_unique<Held>(database, claim.Id));
        auto held = db::Query<UploadClaimRecord>(database).where("md5 = ?", md5).first();
        if (!held && !held.error().notFound()) return held.error();
        if (held && held->UpdatedAt + kStale < db::now()) {
            // The delete repeats the age test, so a holder that renews after the look keeps its
            // row.
            log::warn("taking over an upload claim that its holder stopped renewing", {log::field("md5", md5)});
            (void)db::Query<UploadClaimRecord>(database).unscoped().where("id = ? AND updated_at < ?", held->Id,
                                                                           db::now() - kStale).remove();
            continue;
        }
        // Tested after an insert, so even a wait of zero tries once.
        if (std::chrono::steady_clock::now() >= deadline)
            return makeError("timed out waiting for another upload of the same content");
        // No row means the holder let go after the insert failed: try again without a pause.
        if (held) std::this_thread::sleep_for(kPoll);
    }
}

UploadClaim::UploadClaim(std::unique_ptr<Held> held) : held_(std::move(held)) {}
// A moved-from claim holds null, so destroying it deletes nothing.
UploadClaim::UploadClaim(UploadClaim&&) noexcept = default;
UploadClaim::~UploadClaim() = default;

}  // namespace brivanta::files
