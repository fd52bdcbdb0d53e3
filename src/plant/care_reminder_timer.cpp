/*
 * Hands the registration of the care reminder to a background task, which reads the cron text from
 * the settings when it runs. The registry and the reminder are captured by reference: both must
 * outlive that task, and the reminder must also live as long as the registry can call it.
 */
#include "plant/care_reminder_timer.hpp"

#include <cstdio>

#include "core/background_tasks.hpp"
#include "core/current_config.hpp"
#include "core/logger.hpp"
#include "core/timer/timer.hpp"
#include "plant/care_reminder.hpp"

namespace brivanta::plant {

void InitTimer(timer::Timer& registry, CareReminder& reminder, core::BackgroundTasks& background) {
    background.run("InitTimer", [&registry, &reminder] {
        const std::string spec = core::config()->miniProgram.reminderCron;
        auto id = registry.AddTaskByFuncWithSecond(kCareRemindCron, spec, [&reminder] { reminder.RunDaily(); },
                                                   kCareRemindTask);
        if (!id) {
            std::printf("添加定时任务失败: %s\n", id.error().message.c_str());
            std::fflush(stdout);
            log::error("添加定时任务失败", {log::err(id.error()), log::field("spec", spec)});
            return;
        }
        log::info("定时任务已注册", {log::field("name", kCareRemindCron), log::field("spec", spec),
                                     log::field("entryId", int64_t(*id))});
    });
}

}  // namespace brivanta::plant
