// In a sanitized run (scripts/test --sanitize) the programs a test starts (servers, the admin
// tool) write their sanitizer reports to files of a directory kept for this test process, and
// every report found there when the tests end fails the run with its text: a fault in a child
// fails the test that started it even when the child's exit status goes unread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class ChildReports : public testing::Environment {
public:
    void SetUp() override {
        const char* root = std::getenv("BRIVANTA_SANITIZER_REPORTS");
        if (!root || !*root) return;
        dir_ = fs::path(root) / std::to_string(::getpid());
        fs::create_directories(dir_);
        // This process read its own options at start, so its reports still go to its standard
        // error; only the processes it starts from now on see the new path.
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
            const char* options = std::getenv(name);
            std::string value = options ? options : "";
            if (!value.empty()) value += ':';
            ::setenv(name, (value + "log_path=" + (dir_ / "report").string()).c_str(), 1);
        }
    }

    void TearDown() override {
        if (dir_.empty()) return;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dir_, ec)) {
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            ADD_FAILURE() << "a process started by this test reported (" << entry.path().filename().string()
                          << "):\n"
                          << text.str();
            fs::remove(entry.path(), ec);
        }
        fs::remove(dir_, ec);
    }

private:
    fs::path dir_;
};

[[maybe_unused]] testing::Environment* const registered = testing::AddGlobalTestEnvironment(new ChildReports);

}  // namespace
