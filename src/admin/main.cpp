// brivanta-admin: administration commands run beside the server.
//   brivanta-admin -c <config> add-user <account>    (password read from standard input)
#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "app/database_setup.hpp"
#include "core/config_loader.hpp"
#include "core/current_config.hpp"
#include "db/database.hpp"
#include "db/query.hpp"
#include "identity/password.hpp"
#include "identity/user.hpp"

using namespace brivanta;

namespace {

int usage() {
    std::fprintf(stderr, "usage: brivanta-admin -c <config> add-user <account>\n"
                         "  The password is read from standard input, never from the command line.\n");
    return 2;
}

std::string readPassword() {
    const bool tty = isatty(STDIN_FILENO);
    termios saved{};
    if (tty) {
        std::fprintf(stderr, "password: ");
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string password;
    std::getline(std::cin, password);
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fprintf(stderr, "\n");
    }
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return password;
}

int addUser(db::Database& database, const std::string& account) {
    if (account.empty() || account.size() > 11) {
        std::fprintf(stderr, "the account must have 1 to 11 characters\n");
        return 1;
    }
    if (db::Query<identity::User>(database).where("account = ?", account).count().value_or(0) > 0) {
        std::fprintf(stderr, "account %s already exists\n", account.c_str());
        return 1;
    }
    const std::string password = readPassword();
    if (password.empty()) {
        std::fprintf(stderr, "empty password refused\n");
        return 1;
    }
    auto hash = identity::HashPassword(password);
    if (!hash) {
        std::fprintf(stderr, "%s\n", hash.error().message.c_str());
        return 1;
    }
    identity::User user;
    user.Account = account;
    user.Name = account;
    user.Password = *hash;
    if (auto st = db::create(database, user); !st) {
        std::fprintf(stderr, "cannot create the user: %s\n", st.error().message.c_str());
        return 1;
    }
    std::printf("user %s created with id %s\n", account.c_str(), user.Id.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 || std::string(argv[1]) != "-c" || std::string(argv[3]) != "add-user") return usage();
    auto source = core::ConfigSource::open(argv[2]);
    if (!source) {
        std::fprintf(stderr, "%s\n", source.error().message.c_str());
        return 1;
    }
    auto cfg = *core::config();
    cfg.sqlite.logMode = cfg.pgsql.logMode = cfg.mysql.logMode = "silent";  // no SQL echo here
    auto database = app::OpenDatabase(cfg);
    if (!database || !*database) {
        std::fprintf(stderr, "no database: %s\n", database ? "db-name is empty" : database.error().message.c_str());
        return 1;
    }
    if (auto st = app::MigrateTable(**database); !st) return 1;
    return addUser(**database, argv[4]);
}
