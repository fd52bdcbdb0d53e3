#pragma once
// Password hashing for console accounts: bcrypt ("$2a$", cost 10) through libxcrypt.
// Hashing takes tens of milliseconds: call it off the I/O threads.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace brivanta::identity {

// bcrypt only reads 72 bytes; longer passwords are refused rather than silently truncated.
inline constexpr std::size_t kMaxPasswordBytes = 72;

// A fresh 60-character "$2a$10$..." hash of `plain`. Refuses passwords over 72 bytes and
// passwords containing a NUL byte.
Result<std::string> HashPassword(std::string_view plain);

// The hash of a password that an administrator sets: refuses an empty one ("密码不能为空") and
// one over 72 bytes, each with its own text, before hashing.
Result<std::string> HashNewPassword(std::string_view plain);

// True only when `storedHash` is a well-formed 60-character $2a$/$2b$/$2y$ bcrypt hash and
// `plain` hashes to it. Empty or malformed hashes and passwords over 72 bytes never match.
// A malformed stored value costs the same time as a wrong password.
bool CheckPassword(std::string_view plain, std::string_view storedHash);

// Spends the time of a password comparison that fails: for an account that does not exist,
// so that response times do not tell which ones do. Always false.
bool SpendPasswordCheck(std::string_view plain);

// bcrypt comparisons run by this process so far.
uint64_t PasswordComparisons();

}  // namespace brivanta::identity
