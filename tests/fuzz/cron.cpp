// Cron expressions: any text parses or is refused without a fault, and a schedule's next fire
// time lies after the time it is asked from and matches the expression it was written from.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <bitset>
#include <cstdlib>
#include <ctime>
#include <string>

#include "core/timer/schedule.hpp"
#include "property.hpp"

namespace {

using namespace brivanta;
using timer::Clock;

struct Field {
    int min, max;
};
// second, minute, hour, day of month, month, day of week
constexpr std::array<Field, 6> kFields{{{0, 59}, {0, 59}, {0, 23}, {1, 31}, {1, 12}, {0, 6}}};

struct Written {
    std::string text;
    std::array<std::bitset<64>, 6> sets;
    bool domStar = false, dowStar = false;
};

// One field as a star, a step, a range or a list, with the values it stands for.
std::string writeField(FuzzedDataProvider& in, const Field& f, std::bitset<64>& set, bool& star) {
    const int a = in.ConsumeIntegralInRange(f.min, f.max), b = in.ConsumeIntegralInRange(f.min, f.max);
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0:
            for (int v = f.min; v <= f.max; ++v) set.set(v);
            star = true;
            return "*";
        case 1: {
            const int step = in.ConsumeIntegralInRange(1, f.max + 1);
            for (int v = f.min; v <= f.max; v += step) set.set(v);
            star = step == 1;
            return "*/" + std::to_string(step);
        }
        case 2: {
            const int low = std::min(a, b), high = std::max(a, b);
            for (int v = low; v <= high; ++v) set.set(v);
            return std::to_string(low) + "-" + std::to_string(high);
        }
        default:
            set.set(a);
            set.set(b);
            return std::to_string(a) + "," + std::to_string(b);
    }
}

bool matches(const Written& w, std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    const bool dom = w.sets[3][tm.tm_mday], dow = w.sets[5][tm.tm_wday];
    const bool day = (w.domStar || w.dowStar) ? dom && dow : dom || dow;
    return w.sets[0][tm.tm_sec] && w.sets[1][tm.tm_min] && w.sets[2][tm.tm_hour] && day && w.sets[4][tm.tm_mon + 1];
}

void writtenSchedule(FuzzedDataProvider& in) {
    Written w;
    for (size_t i = 0; i < kFields.size(); ++i) {
        bool star = false;
        w.text += (i ? " " : "") + writeField(in, kFields[i], w.sets[i], star);
        if (i == 3) w.domStar = star;
        if (i == 5) w.dowStar = star;
    }
    auto schedule = timer::ParseSchedule(w.text, true);
    fuzz::require(schedule.ok(), "a written expression parses", w.text);
    const std::time_t after = in.ConsumeIntegralInRange<std::time_t>(0, 4102444800);
    auto next = schedule->Next(Clock::from_time_t(after));
    if (!next) return;  // the 31st of a month of 30 days
    const std::time_t fired = Clock::to_time_t(*next);
    fuzz::require(fired > after, "the next fire time is after its input", w.text);
    fuzz::require(matches(w, fired), "the next fire time matches the expression", w.text + " @ " + std::to_string(after));
    for (int probe = 0; probe < 16 && fired - after > 1; ++probe) {
        const std::time_t t = after + 1 + in.ConsumeIntegralInRange<std::time_t>(0, fired - after - 2);
        fuzz::require(!matches(w, t), "no earlier time matches", w.text + " @ " + std::to_string(after));
    }
}

void anyText(const std::string& text) {
    for (bool withSeconds : {false, true}) {
        auto schedule = timer::ParseSchedule(text, withSeconds);
        if (!schedule) continue;
        const auto after = Clock::from_time_t(1700000000);
        if (auto next = schedule->Next(after)) fuzz::require(*next > after, "the next fire time is after its input", text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("TZ", "CST-8", 1);  // a zone without summer time: every fire time is a wall time
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1) {
        FuzzedDataProvider in(data + 1, size - 1);
        writtenSchedule(in);
    } else {
        anyText(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    }
    return 0;
}
