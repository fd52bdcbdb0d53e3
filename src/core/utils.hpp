#pragma once
// Small helpers shared across the server.
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace brivanta::core {

// True when a directory exists at `path`, false when nothing does; an error when something
// else sits there ("存在同名文件") or the file system cannot tell.
Result<bool> PathExist(const std::string& path);

// Lower-case hexadecimal MD5 digest (32 characters).
std::string MD5V(std::string_view bytes);

std::string hexLower(std::string_view bytes);
std::string sha256Hex(std::string_view data);
std::string sha1Hex(std::string_view data);
std::string hmacSha256(std::string_view key, std::string_view data);  // raw bytes
std::string hmacSha1(std::string_view key, std::string_view data);    // raw bytes

}  // namespace brivanta::core
