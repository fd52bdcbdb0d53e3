#pragma once
// How the calls to outside services went, by service and outcome, with their durations: the
// whole process shares one record, since every client's calls belong on the same page.
#include <string_view>

namespace brivanta::core { class MetricsText; }

namespace brivanta::httpclient {

enum class CallOutcome { Ok, HttpError, Timeout, Failed };

// `service` is one of "wechat", "baidu", "amap", "object_store"; anything else counts as "other".
void recordCall(std::string_view service, CallOutcome outcome, double seconds);
void writeOutsideCalls(core::MetricsText& out);

}  // namespace brivanta::httpclient
