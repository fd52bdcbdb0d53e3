#include "identity/password.hpp"

#include <crypt.h>
#include <openssl/crypto.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

namespace brivanta::identity {

namespace {

constexpr std::size_t kHashLength = 60;
constexpr int kCost = 10;

bool isBcryptBase64(char c) {
    return c == '.' || c == '/' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (c >= '0' && c <= '9');
}

// Anything that is not a bcrypt hash would make crypt pick another algorithm (a 13-character
// value means DES), so only the exact bcrypt form is handed to it.
bool isBcryptHash(std::string_view h) {
    if (h.size() != kHashLength) return false;
    if (h[0] != '$' || h[1] != '2' || (h[2] != 'a' && h[2] != 'b' && h[2] != 'y') || h[3] != '$')
        return false;
    if (h[4] < '0' || h[4] > '9' || h[5] < '0' || h[5] > '9' || h[6] != '$') return false;
    int cost = (h[4] - '0') * 10 + (h[5] - '0');
    if (cost < 4 || cost > 31) return false;
    for (std::size_t i = 7; i < h.size(); ++i)
        if (!isBcryptBase64(h[i])) return false;
    return true;
}

// crypt_data is 32 KiB: keep it off the stack, and wipe it because it holds key material.
struct CryptScratch {
    CryptScratch() : data(std::make_unique<crypt_data>()) {}  // value-initialised: zeroed
    ~CryptScratch() { OPENSSL_cleanse(data.get(), sizeof(crypt_data)); }
    std::unique_ptr<crypt_data> data;
};

// crypt reads a C string: the password is copied so it can be terminated and wiped.
struct PlainCopy {
    explicit PlainCopy(std::string_view p) : text(p) {}
    ~PlainCopy() { OPENSSL_cleanse(text.data(), text.size()); }
    std::string text;
};

// A hash of a password nobody knows: accounts that do not exist, or whose stored value is no
// hash, are compared against it, so they cost the same time as a wrong password.
constexpr std::string_view kNobodysHash = "$2b$10$GnAlufa3Ikl.xm9mPqhLce5luFYUqK0eQhjYXu5aQhxXXjdDyZJ7.";

std::atomic<uint64_t> comparisons{0};

bool acceptablePlain(std::string_view plain) {
    return plain.size() <= kMaxPasswordBytes && plain.find('\0') == std::string_view::npos;
}

}  // namespace

Result<std::string> HashPassword(std::string_view plain) {
    if (plain.size() > kMaxPasswordBytes)
        return makeError("password longer than 72 bytes");
    if (plain.find('\0') != std::string_view::npos)
        return makeError("password contains a NUL byte");

    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    // A null random buffer makes libxcrypt draw the salt from the operating system.
    if (crypt_gensalt_rn("$2a$", kCost, nullptr, 0, salt, sizeof salt) == nullptr)
        return internalError(std::string("crypt_gensalt_rn: ") + std::strerror(errno));

    CryptScratch scratch;
    PlainCopy copy(plain);
    const char* out = crypt_rn(copy.text.c_str(), salt, scratch.data.get(), sizeof(crypt_data));
    if (out == nullptr || out[0] == '*')
        return internalError(std::string("crypt_rn: ") + std::strerror(errno));
    std::string hash(out);
    if (hash.size() != kHashLength || hash.compare(0, 7, "$2a$10$") != 0)
        return internalError("crypt_rn produced an unexpected hash form");
    return hash;
}

Result<std::string> HashNewPassword(std::string_view plain) {
    // The hash of the empty text would let anyone sign in with an empty password.
    if (plain.empty()) return makeError("密码不能为空", ErrorKind::Invalid);
    if (plain.size() > kMaxPasswordBytes)
        return makeError("bcrypt: password length exceeds 72 bytes", ErrorKind::Invalid);
    return HashPassword(plain);
}

bool CheckPassword(std::string_view plain, std::string_view storedHash) {
    if (!acceptablePlain(plain)) return false;
    if (!isBcryptHash(storedHash)) return SpendPasswordCheck(plain);
    comparisons.fetch_add(1, std::memory_order_relaxed);

    CryptScratch scratch;
    PlainCopy copy(plain);
    std::string setting(storedHash);
    const char* out = crypt_rn(copy.text.c_str(), setting.c_str(), scratch.data.get(),
                               sizeof(crypt_data));
    if (out == nullptr || out[0] == '*') return false;
    if (std::strlen(out) != storedHash.size()) return false;
    // Constant time, so the comparison does not reveal how much of the hash matched.
    return CRYPTO_memcmp(out, storedHash.data(), storedHash.size()) == 0;
}

bool SpendPasswordCheck(std::string_view plain) {
    CheckPassword(plain, kNobodysHash);
    return false;
}

uint64_t PasswordComparisons() { return comparisons.load(std::memory_order_relaxed); }

}  // namespace brivanta::identity
