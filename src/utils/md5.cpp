/*
 * Hashes bytes with OpenSSL's MD5 and writes the 16-byte digest as 32 lowercase hex characters,
 * high half of each byte first, so 0x3f becomes "3f".
 */
#include <openssl/evp.h>

#include "utils/utils.hpp"

namespace brivanta::utils {

std::string MD5V(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(len * 2);
    for (unsigned int i = 0; i < len; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0x0f];
    }
    return out;
}

}  // namespace brivanta::utils
