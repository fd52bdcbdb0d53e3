#pragma once
// Registration of the daily care reminder in the cron registry.
namespace brivanta::core { class BackgroundTasks; }
namespace brivanta::timer { class Timer; }

namespace brivanta::plant {

class CareReminder;

inline constexpr const char* kCareRemindCron = "SendCareRemind";
inline constexpr const char* kCareRemindTask = "定时发送植物养护提醒";

// Registers reminder.RunDaily under "SendCareRemind" with the cron of the setting
// mini-program.reminder-cron (six fields), as a background task. A refused registration is
// written to standard output and the log; the server goes on without the reminder.
void InitTimer(timer::Timer& registry, CareReminder& reminder, core::BackgroundTasks& background);

}  // namespace brivanta::plant
