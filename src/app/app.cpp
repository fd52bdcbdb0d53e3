#include "app/app.hpp"

#include <sys/resource.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "app/admin_listener.hpp"
#include "app/database_setup.hpp"
#include "app/outside_credentials.hpp"
#include "app/redis_setup.hpp"
#include "app/routes.hpp"
#include "app/services.hpp"
#include "clients/http_client.hpp"
#include "core/config_loader.hpp"
#include "core/current_config.hpp"
#include "core/logger.hpp"
#include "http/dispatcher.hpp"
#include "http/server.hpp"
#include "identity/captcha.hpp"
#include "plant/care_reminder_timer.hpp"

namespace brivanta::app {

struct App::Impl {
    std::unique_ptr<core::ConfigSource> configSource;
    std::shared_ptr<db::Database> database;
    std::unique_ptr<Services> services;
    std::shared_ptr<const http::Dispatcher> dispatcher;
    std::unique_ptr<http::Server> server;
    // Serves probes and metrics about the server and the services: goes before them.
    std::unique_ptr<AdminListener> admin;
    uint16_t port = 0;
    // Background tasks (see App::every); stopped before the server and the database go.
    std::vector<std::jthread> tasks;

    ~Impl() {
        stopTasks();
        admin.reset();
        server.reset();
        services.reset();
        closeStores();
    }

    void stopTasks() {
        for (auto& t : tasks) t.request_stop();
        tasks.clear();  // joins
        configSource.reset();  // stops watching the file
    }

    void closeStores() {
        if (database) {
            if (auto st = database->close(); !st) log::error("db close failed", {log::err(st.error())});
            database.reset();
        }
    }
};

namespace {

void printBanner(uint16_t port) {
    std::printf(
        "\n\t欢迎使用 brivanta 植物养护社区服务\n"
        "\t项目地址：\n"
        "\t默认自动化文档地址:http://127.0.0.1:%u/swagger/index.html\n"
        "\t默认前端文件运行地址:http://127.0.0.1:8080\n",
        unsigned(port));
    std::fflush(stdout);
}

// Connections take one descriptor each; the rest of the process (database and Redis pools,
// outbound calls, log files) needs some too, so the cap stays below the limit.
size_t connectionCap(int64_t configured, uint64_t descriptorLimit) {
    size_t cap = configured > 0 ? size_t(configured) : 512;
    uint64_t reserve = std::max<uint64_t>(64, descriptorLimit / 4);
    uint64_t room = descriptorLimit > reserve * 2 ? descriptorLimit - reserve : descriptorLimit / 2;
    if (cap > room) {
        log::warn("http.max-connections lowered to fit the descriptor limit",
                  {log::field("configured", int64_t(cap)), log::field("used", int64_t(room)),
                   log::field("descriptorLimit", int64_t(descriptorLimit))});
        cap = size_t(std::max<uint64_t>(1, room));
    }
    return cap;
}

size_t workerThreads(const config::Config& cfg) {
    if (cfg.http.workerThreads > 0) return size_t(cfg.http.workerThreads);
    // Handlers block on Redis and the database, so a few threads per core keep the cores busy;
    // more only switch between each other (measured on 2 cores: 8 served todayTask faster than
    // 32, in half the memory, since each busy thread also holds a database connection and its
    // page cache). On SQLite twice as many: transactions queue there for the one writer, and
    // the threads waiting in that queue must leave enough to read the next requests (16 served
    // completeTask a fifth faster than 8). Outside calls have threads of their own.
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return (cfg.system.dbType == "sqlite" ? 8 : 4) * cores;
}

}  // namespace

uint64_t raiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? uint64_t(1) << 20 : uint64_t(limit.rlim_cur);
}

bool debugMode() {
    const char* mode = std::getenv("BRIVANTA_MODE");
    return !(mode && std::strcmp(mode, "release") == 0);
}

App::App(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
App::~App() { stop(); }

Result<std::unique_ptr<App>> App::start(const std::string& configPath) {
    auto impl = std::make_unique<Impl>();

    // Every problem is named at once, so that one edit mends them all, under the start-up
    // failure's usual prefix. A file that cannot be read fails below with its own message.
    if (auto problems = core::checkConfigFile(configPath); problems && !problems->empty())
        return makeError("fatal error unmarshal config: " + core::describeProblems(configPath, *problems));
    auto source = core::ConfigSource::open(configPath);
    if (!source) return source.error();
    impl->configSource = std::move(source).value();
    const auto cfg = core::config();

    log::install(log::create(cfg->logger));
    // Without its fonts the captcha route can only fail: say so at once.
    if (auto fonts = identity::CheckCaptchaFonts(); !fonts) log::error("captcha fonts missing", {log::err(fonts.error())});
    WarnMissingCredentials(*cfg);
    auto database = OpenDatabase(*cfg);
    if (!database) return database.error();
    impl->database = *database ? std::move(database).value() : db::Database::unconfigured();
    auto redis = InitRedis(cfg->redis);
    httpclient::InitHttpClient();
    std::vector<db::IndexBuild> deferredIndexes;
    if (impl->database->configured())
        if (auto st = MigrateTable(*impl->database, &deferredIndexes); !st)
            return makeError("Migrate table failed,err: " + st.error().message);
    impl->services = std::make_unique<Services>(impl->database, std::move(redis));
    // The registry lives in the services, so the reminder joins it once they exist.
    plant::InitTimer(*impl->services->timers, impl->services->careReminder, impl->services->background);

    // Port 0 lets the system pick a free one; the banner then names it once it is known.
    const auto configuredPort = static_cast<uint16_t>(cfg->system.addr);
    if (configuredPort != 0) printBanner(configuredPort);
    http::ServerOptions options;
    options.port = configuredPort;
    options.ioThreads = std::max(1u, std::thread::hardware_concurrency());
    options.workerThreads = workerThreads(*cfg);
    options.maxBodySize = cfg->http.maxBodySize > 0 ? uint64_t(cfg->http.maxBodySize) : options.maxBodySize;
    options.outsideCallThreads = cfg->http.outsideCallThreads > 0 ? size_t(cfg->http.outsideCallThreads) : 8;
    options.maxConnections = connectionCap(cfg->http.maxConnections, raiseDescriptorLimit());
    impl->dispatcher = BuildDispatcher(*cfg, *impl->services, debugMode());
    impl->server = std::make_unique<http::Server>(impl->dispatcher, options);
    if (auto st = impl->server->start(); !st) {
        log::error("HTTP server stopped", {log::err(st.error())});
        return st.error();
    }
    impl->port = impl->server->port();
    if (configuredPort == 0) printBanner(impl->port);
    if (!cfg->system.adminAddr.empty()) {
        auto admin = AdminListener::start(cfg->system.adminAddr,
                                          MetricsSources{impl->dispatcher, impl->server.get(), impl->services.get()},
                                          std::make_shared<Readiness>(impl->database, impl->services->redis));
        // The public routes do not depend on it: a taken port is reported, not fatal.
        if (!admin) log::error("admin listener failed: no probes or metrics", {log::err(admin.error())});
        else impl->admin = std::move(admin).value();
    }
    auto app = std::unique_ptr<App>(new App(std::move(impl)));
    // Background tasks start here, after the server, with app->every(...); shutdown stops
    // them before the database and Redis close.
    if (app->impl_->database->configured()) {
        Services& services = *app->impl_->services;
        app->every(std::chrono::hours(1),
                   [&services] { services.fileReferences.SweepUnusedFiles(*services.database); });
        app->every(std::chrono::hours(1), [&services] { (void)RefreshStatistics(*services.database); });
        if (!deferredIndexes.empty())
            app->impl_->tasks.emplace_back([&services, builds = std::move(deferredIndexes)](std::stop_token stop) {
                BuildDeferredIndexes(*services.database, builds, stop);
            });
        // Posts whose check a stop or a full queue dropped (or WeChat failed) are checked again,
        // at start and every hour.
        services.contentCheck.sweepUndecided();
        app->every(std::chrono::hours(1), [&services] { services.contentCheck.sweepUndecided(); });
    }
    return app;
}

uint16_t App::port() const { return impl_->port; }
uint16_t App::adminPort() const { return impl_->admin ? impl_->admin->port() : 0; }

void App::wait() {
    if (impl_->server) impl_->server->wait();
}

void App::stop() {
    if (impl_->server) impl_->server->stop();
}

http::Server& App::server() { return *impl_->server; }
db::Database& App::database() { return *impl_->database; }

void App::every(std::chrono::milliseconds period, std::function<void()> task) {
    impl_->tasks.emplace_back([period, task = std::move(task)](std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        while (!wake.wait_for(lock, stop, period, [] { return false; }) && !stop.stop_requested()) {
            try {
                task();
            } catch (const std::exception& e) {
                log::error("background task failed", {log::err(e.what())});
            } catch (...) {
                log::error("background task failed", {log::err("unknown fault")});
            }
        }
    });
}

bool App::shutdown(std::chrono::milliseconds grace) {
    log::info("shutting down: no new connections, waiting for requests in flight",
              {log::field("graceSeconds", grace)});
    // The grace covers the requests in flight and then the background work: what is still
    // queued at its end is dropped (a post whose check did not run stays undecided and is
    // checked after the next start).
    const auto deadline = core::BackgroundTasks::Clock::now() + grace;
    // Balancers stop sending before the process goes.
    if (impl_->admin) impl_->admin->drain();
    bool finished = !impl_->server || impl_->server->shutdown(grace);
    if (!finished) log::warn("requests still running after the shutdown grace period");
    // The process may end without destructors below: what was answered is in the access log.
    if (impl_->dispatcher) impl_->dispatcher->flushAccessLog();
    impl_->stopTasks();
    if (impl_->services && !impl_->services->background.stopBy(deadline)) finished = false;
    if (!finished) {
        // Handlers or tasks still running may hold the database: leave it to the process's end.
        log::install(nullptr);
        return false;
    }
    impl_->admin.reset();
    impl_->server.reset();
    impl_->services.reset();
    impl_->closeStores();
    log::info("stopped");
    log::install(nullptr);  // closes, and so flushes, the log files
    std::fflush(stdout);
    return true;
}

}  // namespace brivanta::app
