#pragma once
// Image captchas for the password login: a PNG of four digits and the stores of answers that
// the login checks against.
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "core/result.hpp"

namespace brivanta::identity {

// Where drawn answers wait for the login that checks them.
class CaptchaAnswers {
public:
    virtual ~CaptchaAnswers() = default;
    virtual Status save(const std::string& id, const std::string& answer) = 0;
    // True when `answer` is exactly the answer stored under `id`. The entry is removed either
    // way, atomically: one captcha admits one attempt. An empty id or answer is refused.
    virtual bool verify(const std::string& id, std::string_view answer) = 0;
};

// Id → answer, shared by every request of the process. An answer is consumed by the first
// attempt to verify it. Old entries are only removed by a collection, which runs in the
// background once more than `collectAfter` entries have been stored since the previous one;
// until then an entry stays usable whatever its age.
class CaptchaStore final : public CaptchaAnswers {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;
    using NowFn = std::function<TimePoint()>;

    static constexpr std::size_t kCollectAfter = 10240;
    static constexpr std::chrono::minutes kMaxAge{10};

    // `now` is read under the store's lock, only by the thread calling set().
    explicit CaptchaStore(NowFn now = &Clock::now, std::size_t collectAfter = kCollectAfter,
                          Clock::duration maxAge = kMaxAge);
    ~CaptchaStore();  // waits for a running collection
    CaptchaStore(const CaptchaStore&) = delete;
    CaptchaStore& operator=(const CaptchaStore&) = delete;

    void set(const std::string& id, const std::string& answer);
    Status save(const std::string& id, const std::string& answer) override {
        set(id, answer);
        return {};
    }
    bool verify(const std::string& id, std::string_view answer) override;

    std::size_t size() const;
    // Blocks until a collection started earlier has finished (tests, shutdown).
    void waitForCollection();

private:
    struct Entry {
        std::string answer;
        TimePoint storedAt;
    };
    void collect(TimePoint cutoff);

    NowFn now_;
    const std::size_t collectAfter_;
    const Clock::duration maxAge_;

    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
    std::size_t storedSinceCollection_ = 0;

    std::mutex collectorMutex_;  // guards collector_ only; never held with mutex_
    std::thread collector_;
};

// The process's own store, used by the captcha and login routes unless captcha.store names
// Redis. It lives until the process ends (never destroyed, so late requests during shutdown
// cannot touch a dead object).
CaptchaStore& defaultCaptchaStore();

struct CaptchaImage {
    std::string id;       // opaque random id (20 alphanumerics)
    std::string answer;   // the four digits
    std::string dataUrl;  // "data:image/png;base64,..." of a 240×80 PNG
};

inline constexpr int kCaptchaWidth = 240;
inline constexpr int kCaptchaHeight = 80;

// Renders a new captcha and stores its answer in `store`.
Result<CaptchaImage> GenerateCaptcha(CaptchaAnswers& store);

// An error when none of the DejaVu faces the captcha draws with is installed; meant for
// start-up so that a missing fonts-dejavu-core shows at once.
Status CheckCaptchaFonts();

}  // namespace brivanta::identity
