#include <cstdio>

#include "core/config_loader.hpp"
#include "core/logger.hpp"
#include "initialize/app.hpp"

int main(int argc, char** argv) {
    using namespace brivanta;
    auto cl = core::parseCommandLine(argc, argv);
    if (cl.exit) return cl.exitStatus;

    auto app = initialize::App::start(cl.configPath);
    if (!app) {
        std::fprintf(stderr, "%s\n", app.error().message.c_str());
        return 1;
    }
    app.value()->wait();
    // Serving only ends when it fails.
    log::error("HTTP server stopped", {log::err("server stopped serving")});
    return 1;
}
