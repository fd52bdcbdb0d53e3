// brivanta-admin: administration commands run beside the server.
//   brivanta-admin -c <config> add-user <account>    (password read from standard input)
//   brivanta-admin -c <config> seed-console-menus    (the console's menu entries and admin role)
//   brivanta-admin -c <config> backup --to <file>    (SQLite; while the server serves)
//   brivanta-admin -c <config> restore --from <file> (SQLite; with the server stopped)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "administration/console_menus.hpp"
#include "app/database_setup.hpp"
#include "core/config_loader.hpp"
#include "core/current_config.hpp"
#include "db/database.hpp"
#include "db/query.hpp"
#include "db/sqlite_backup.hpp"
#include "identity/password.hpp"
#include "identity/user.hpp"
#include "identity/user_role.hpp"

using namespace brivanta;

namespace {

// Runs one administration command against the database that a configuration file names. The main
// function checks the exact form of the arguments and loads the configuration; backup and restore
// then work on the SQLite file directly, while the other commands go through withDatabase, which
// opens the database and brings its tables up to date first. Adding a user also seeds the
// console's menus, because the new account receives the admin role if nobody holds it yet. The
// exit status is 0 for success, 1 for a failed command and 2 for a wrong command line.
int usage() {
    std::fprintf(stderr, "usage: brivanta-admin -c <config> add-user <account>\n"
                         "       brivanta-admin -c <config> seed-console-menus\n"
                         "       brivanta-admin -c <config> backup --to <file>\n"
                         "       brivanta-admin -c <config> restore --from <file>\n"
                         "  The password is read from standard input, never from the command line.\n"
                         "  seed-console-menus creates the console's menu entries and the role \"admin\"\n"
                         "  that grants them; the first user created while no one holds that role gets it.\n"
                         "  backup copies the SQLite database while the server serves; restore puts a copy\n"
                         "  back with the server stopped. PostgreSQL and MySQL: see the README (pg_dump,\n"
                         "  mariadb-dump).\n");
    return 2;
}

// Reads one line, with a prompt and without echo when standard input is a terminal. Piped input
// takes the same path without either, so scripts can supply the password. At end of input the
// result is empty, which addUser refuses.
std::string readPassword() {
    const bool tty = isatty(STDIN_FILENO);
    termios saved{};
    if (tty) {
        // The prompt goes to standard error, so standard output carries only results.
        std::fprintf(stderr, "password: ");
        // The settings are kept so that the terminal can be put back after reading; otherwise the
        // user's shell would go on without echo.
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string password;
    std::getline(std::cin, password);
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        // The user's own Enter was not echoed, so the line is ended here.
        std::fprintf(stderr, "\n");
    }
    // Input with Windows line ends leaves a carriage return after getline; "abc\r" becomes "abc",
    // the same password as when typed.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return password;
}

// The console's entries and admin role, created or completed; the role's id, or empty with
// the reason printed.
std::string seedMenus(db::Database& database) {
    auto role = administration::seedConsoleMenus(database);
    if (!role) {
        std::fprintf(stderr, "cannot seed the console's menus: %s\n", role.error().message.c_str());
        return {};
    }
    return *role;
}

// The first console account gets the role that opens every console page, so that it can
// grant the others theirs.
int grantFirstAdmin(db::Database& database, const identity::User& user) {
    // The menus are seeded on every call, since the role's id is needed both to count its holders
    // and to grant it.
    const std::string role = seedMenus(database);
    if (role.empty()) return 1;
    auto holders = db::Query<identity::UserRole>(database).where("role_id = ?", role).count();
    if (!holders) {
        std::fprintf(stderr, "cannot read the role's holders: %s\n", holders.error().message.c_str());
        return 1;
    }
    // What counts is whether someone holds the role, not how many users exist: an account created
    // earlier without it does not prevent the grant. If there is a holder, the new user simply
    // gets no role, and that is a success.
    if (*holders > 0) return 0;
    identity::UserRole grant{user.Id, role};
    if (auto st = db::create(database, grant); !st) {
        std::fprintf(stderr, "cannot grant the role: %s\n", st.error().message.c_str());
        return 1;
    }
    std::printf("user %s holds the role %s (every console page)\n", user.Account.c_str(),
                administration::kConsoleAdminRole);
    return 0;
}

// Checks the account before asking for a password, so nobody types one for a name that is refused
// anyway.
int addUser(db::Database& database, const std::string& account) {
    // The size is counted in bytes: 11 ASCII letters pass and 12 do not.
    if (account.empty() || account.size() > 11) {
        std::fprintf(stderr, "the account must have 1 to 11 characters\n");
        return 1;
    }
    // A count that fails is taken as 0 here; the create further down then meets the database again
    // and reports its own error.
    if (db::Query<identity::User>(database).where("account = ?", account).count().value_or(0) > 0) {
        std::fprintf(stderr, "account %s already exists\n", account.c_str());
        return 1;
    }
    const std::string password = readPassword();
    if (password.empty()) {
        std::fprintf(stderr, "empty password refused\n");
        return 1;
    }
    // Only the hash goes into the user's row; the plain password is not stored.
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
    // The account exists from here on, so a status of 1 from this call means that the role, not
    // the user, is what failed.
    return grantFirstAdmin(database, user);
}

// The database file of a SQLite configuration; empty (with the reason printed) otherwise.
std::string sqliteFile(const config::Config& cfg) {
    // Callers take an empty result as failure and print nothing more, so each way to it must give
    // its reason first.
    if (cfg.system.dbType != "sqlite") {
        std::fprintf(stderr,
                     "backup and restore copy SQLite databases; for db-type %s use the engine's own dump "
                     "(pg_dump or mariadb-dump, see the README)\n",
                     cfg.system.dbType.c_str());
        return {};
    }
    if (cfg.sqlite.dbName.empty()) std::fprintf(stderr, "sqlite.db-name is empty: there is no database\n");
    // The path comes from app::databaseOptions instead of being put together here, so this tool
    // has no path rule of its own to keep in step.
    return cfg.sqlite.dbName.empty() ? "" : app::databaseOptions(cfg).connection;
}

// Something accepts connections on the server's port on this machine.
bool serverListens(int64_t port) {
    // A port of 0 or less cannot be connected to, so nothing can be listening there.
    if (port <= 0) return false;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The port goes out in network byte order: 8080, which is 1F90 in hexadecimal, is sent as the
    // bytes 1F and 90.
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The connection is only a probe and no data is sent. A success shows that some process
    // accepts on the port, not which one. The result is kept so that the socket is closed in
    // either case.
    const bool open = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return open;
}

// Makes no check for a listening server, unlike restore, because a backup may be taken while the
// server runs.
int backup(const config::Config& cfg, const std::string& to) {
    const std::string file = sqliteFile(cfg);
    if (file.empty()) return 1;
    if (auto st = db::backupSqlite(file, to); !st) {
        std::fprintf(stderr, "backup failed: %s\n", st.error().message.c_str());
        return 1;
    }
    std::printf("backup of %s written to %s\n", file.c_str(), to.c_str());
    return 0;
}

int restore(const config::Config& cfg, const std::string& from) {
    const std::string file = sqliteFile(cfg);
    if (file.empty()) return 1;
    // A serving process would go on with caches and sessions of the replaced data.
    if (serverListens(cfg.system.addr)) {
        std::fprintf(stderr, "a server listens on port %lld: stop it before restoring\n",
                     static_cast<long long>(cfg.system.addr));
        return 1;
    }
    // The source comes first here as in backupSqlite, so the database file is the second argument
    // this time; swapping them would overwrite the copy.
    if (auto st = db::restoreSqlite(from, file); !st) {
        std::fprintf(stderr, "restore failed: %s\n", st.error().message.c_str());
        return 1;
    }
    std::printf("%s restored from %s\n", file.c_str(), from.c_str());
    return 0;
}

int withDatabase(const config::Config& loaded, const std::string& command, const std::string& account) {
    // Works on a copy, because the loaded configuration is const and the log modes are changed for
    // this command only.
    auto cfg = loaded;
    cfg.sqlite.logMode = cfg.pgsql.logMode = cfg.mysql.logMode = "silent";  // no SQL echo here
    auto database = app::OpenDatabase(cfg);
    // There are two ways to have no database: opening failed, or it succeeded with a null pointer
    // because no database name is set. Each has its own message.
    if (!database || !*database) {
        std::fprintf(stderr, "no database: %s\n", database ? "db-name is empty" : database.error().message.c_str());
        return 1;
    }
    // Runs before either command, so that both find their tables even in a new database.
    if (auto st = app::MigrateTable(**database); !st) return 1;
    if (command == "seed-console-menus") {
        if (seedMenus(**database).empty()) return 1;
        std::printf("the console's menu entries and the role %s are in place\n", administration::kConsoleAdminRole);
        return 0;
    }
    return addUser(**database, account);
}

}  // namespace

int main(int argc, char** argv) {
    // The commands take 4, 5 or 6 arguments, counting the program's name. This test must come
    // before argv[3] is read below.
    if (argc < 4 || argc > 6) return usage();
    const std::string flag = argv[1], command = argv[3];
    if (flag != "-c") return usage();
    // The count is tested first, so argv[4] is only looked at when it exists.
    const bool fileCommand = argc == 6 && ((command == "backup" && std::string(argv[4]) == "--to") ||
                                           (command == "restore" && std::string(argv[4]) == "--from"));
    const bool seedCommand = argc == 4 && command == "seed-console-menus";
    if (!fileCommand && !seedCommand && !(argc == 5 && command == "add-user")) return usage();
    // The source stays alive until main returns, and with it the configuration that the commands
    // use.
    auto source = core::ConfigSource::open(argv[2]);
    if (!source) {
        std::fprintf(stderr, "%s\n", source.error().message.c_str());
        return 1;
    }
    const auto cfg = core::config();
    // The file commands branch off before any database is opened, so restore does not replace a
    // file that this process itself has open.
    if (command == "backup") return backup(*cfg, argv[5]);
    if (command == "restore") return restore(*cfg, argv[5]);
    // With seed-console-menus, argv[4] is the null pointer that ends the argument list, and a
    // std::string must not be built from it; hence the empty account.
    return withDatabase(*cfg, command, seedCommand ? "" : argv[4]);
}
