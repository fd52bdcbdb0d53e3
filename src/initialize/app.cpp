/*
 * Starts the process in order: configuration, log, database, Redis, HTTP client, table migration,
 * file sweeper and at last the HTTP server. A fatal error ends start with an error Result, while
 * missing captcha fonts or an unreachable Redis are only logged. The parts that need an orderly
 * end are kept in Impl, so a failed start and a normal shutdown take the same way down.
 */
#include "initialize/app.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/config_loader.hpp"
#include "core/logger.hpp"
#include "global/db.hpp"
#include "global/global.hpp"
#include "global/redis.hpp"
#include "http/server.hpp"
#include "initialize/gorm.hpp"
#include "initialize/redis.hpp"
#include "initialize/router.hpp"
#include "pkg/httpclient/httpclient.hpp"
#include "service/system/oss_references.hpp"
#include "utils/captcha/captcha.hpp"

namespace brivanta::initialize {

struct App::Impl {
    std::unique_ptr<core::ConfigSource> configSource;
    std::shared_ptr<db::Database> database;
    std::unique_ptr<http::Server> server;
    std::unique_ptr<service::UnusedFileSweeper> sweeper;
    uint16_t port = 0;

    // Takes down the users before what they use: the server and the sweeper go before the database
    // closes. It also runs when start fails halfway, so each pointer may still be null.
    ~Impl() {
        server.reset();
        sweeper.reset();
        if (!database) return;
        if (auto st = database->close(); !st) log::error("db close failed", {log::err(st.error())});
        // Cleared only while it is still this App's database, so one installed later by another
        // App stays.
        if (global::db() == database) global::setDb(nullptr);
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
    // Piped output is usually block buffered and would show the banner late without this.
    std::fflush(stdout);
}

size_t workerThreads(const config::Http& http) {
    if (http.workerThreads > 0) return size_t(http.workerThreads);
    // Handlers block on the database and outside services: more threads than connections.
    return 32;
}

}  // namespace

bool debugMode() {
    // Only the exact text "release" turns debug mode off; unset, empty or "Release" leaves it on.
    const char* mode = std::getenv("BRIVANTA_MODE");
    return !(mode && std::strcmp(mode, "release") == 0);
}

App::App(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
App::~App() { stop(); }

Result<std::unique_ptr<App>> App::start(const std::string& configPath) {
    auto impl = std::make_unique<Impl>();

    auto source = core::ConfigSource::open(configPath);
    if (!source) return source.error();
    impl->configSource = std::move(source).value();
    const auto cfg = global::config();
    // An empty key would let anyone sign tokens the server accepts.
    if (cfg->jwt.signingKey.empty())
        return makeError("jwt.signing-key is empty: set a long random text in " + configPath);

    log::install(log::create(cfg->zap));
    // Without its fonts the captcha route can only fail: say so at once.
    if (auto fonts = utils::CheckCaptchaFonts(); !fonts) log::error("captcha fonts missing", {log::err(fonts.error())});
    auto database = Gorm(*cfg);
    // Success may still carry a null database: migration and sweeper are then skipped and the
    // server starts all the same.
    if (!database) return database.error();
    impl->database = std::move(database).value();
    global::setDb(impl->database);
    global::setRedis(InitRedis(cfg->redis));
    // The reminder job is registered here once it lands.
    httpclient::InitHttpClient();
    // Tables are migrated before the server listens, so no request to it meets an unmigrated
    // table.
    if (impl->database)
        if (auto st = MigrateTable(*impl->database); !st) return makeError("Migrate table failed,err: " + st.error().message);
    if (impl->database) impl->sweeper = service::UnusedFileSweeper::start();

    impl->port = static_cast<uint16_t>(cfg->system.addr);
    printBanner(impl->port);
    http::ServerOptions options;
    options.port = impl->port;
    // hardware_concurrency may return 0 when the count is unknown, hence the lower bound of one.
    options.ioThreads = std::max(1u, std::thread::hardware_concurrency());
    options.workerThreads = workerThreads(cfg->http);
    options.maxBodySize = cfg->http.maxBodySize > 0 ? uint64_t(cfg->http.maxBodySize) : options.maxBodySize;
    impl->server = std::make_unique<http::Server>(BuildDispatcher(*cfg, debugMode()), options);
    if (auto st = impl->server->start(); !st) {
        log::error("HTTP server stopped", {log::err(st.error())});
        return st.error();
    }
    // make_unique cannot reach the private constructor.
    return std::unique_ptr<App>(new App(std::move(impl)));
}

uint16_t App::port() const { return impl_->port; }

void App::wait() {
    if (impl_->server) impl_->server->wait();
}

void App::stop() {
    if (impl_->server) impl_->server->stop();
}

}  // namespace brivanta::initialize
