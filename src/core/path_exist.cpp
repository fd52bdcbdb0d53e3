/*
 * Uses stat to tell a directory (true) from a missing path (false); a non-directory or another
 * stat failure is an error.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "core/utils.hpp"

namespace brivanta::core {

Result<bool> PathExist(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        return makeError("存在同名文件");
    }
    if (errno == ENOENT) return false;
    return makeError("stat " + path + ": " + std::strerror(errno));
}

}  // namespace brivanta::core
