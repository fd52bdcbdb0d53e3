/*
 * Computes digests and HMACs in single OpenSSL calls; the plain digests come back as lower-case
 * hex, the HMACs as raw bytes that a caller can pass to hexLower for text.
 */
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "core/utils.hpp"

namespace brivanta::core {

namespace {

std::string digest(const EVP_MD* md, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out, &len, md, nullptr);
    // Built with an explicit length because a digest may hold zero bytes, where a C string would
    // end; SHA-1, for one, fills only 20 bytes of the buffer.
    return std::string(reinterpret_cast<char*>(out), len);
}

std::string hmac(const EVP_MD* md, std::string_view key, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(md, key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), out, &len);
    return std::string(reinterpret_cast<char*>(out), len);
}

}  // namespace

std::string hexLower(std::string_view bytes) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // Unsigned, so that 0xAF gives the indexes 10 and 15 and the text "af"; a signed char would
    // shift to a negative index.
    for (unsigned char c : bytes) {
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 0x0F]);
    }
    return out;
}

std::string MD5V(std::string_view bytes) { return hexLower(digest(EVP_md5(), bytes)); }
std::string sha256Hex(std::string_view data) { return hexLower(digest(EVP_sha256(), data)); }
std::string sha1Hex(std::string_view data) { return hexLower(digest(EVP_sha1(), data)); }
std::string hmacSha256(std::string_view key, std::string_view data) { return hmac(EVP_sha256(), key, data); }
std::string hmacSha1(std::string_view key, std::string_view data) { return hmac(EVP_sha1(), key, data); }

}  // namespace brivanta::core
