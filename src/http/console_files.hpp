#pragma once
// The administration console under /console/: its own page and modules from the console
// folder, and the UI libraries' prebuilt browser files from the npm packages.
#include <string>
#include <string_view>

#include "http/routes.hpp"

namespace brivanta::http {

struct ConsoleAssets {
    std::string pages;      // the console's own files (index.html, modules, libraries.txt)
    std::string libraries;  // a node_modules tree holding the files libraries.txt names
};

// $BRIVANTA_CONSOLE_DIR and $BRIVANTA_CONSOLE_LIBRARIES, else console/ and node_modules/ of the
// working directory or of the source tree. A member is empty when nothing is found there.
ConsoleAssets findConsoleAssets();

// Serves GET /console/<file>. index.html learns where the API is (`apiBase`, the router
// prefix); libraries are served as /console/lib/<name> by the table in libraries.txt.
http::Handler consoleHandler(const ConsoleAssets& assets, std::string_view apiBase);

}  // namespace brivanta::http
