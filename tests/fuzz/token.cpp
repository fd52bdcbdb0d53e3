// The token reader: any text is refused or read without a fault, and a token this server
// signed stops verifying when any byte of it changes, is cut out or is added.
#include <fuzzer/FuzzedDataProvider.h>

#include <memory>
#include <string>

#include "core/current_config.hpp"
#include "identity/jwt.hpp"
#include "property.hpp"

namespace {

using namespace brivanta;

// Letters and digits only: identifiers of stored users, as the server signs them.
std::string plain(FuzzedDataProvider& in, size_t most) {
    std::string out;
    for (char ch : in.ConsumeRandomLengthString(most))
        if (std::isalnum(static_cast<unsigned char>(ch))) out += ch;
    return out;
}

void changedToken(FuzzedDataProvider& in) {
    identity::JWT jwt;
    auto claims = jwt.CreateClaims(identity::BaseClaims{.ID = plain(in, 40), .Account = plain(in, 20)});
    auto token = jwt.CreateToken(claims);
    fuzz::require(token.ok(), "a token is signed");
    fuzz::require(jwt.ParseToken(*token).ok(), "a signed token verifies", *token);
    std::string changed = *token;
    const size_t at = in.ConsumeIntegralInRange<size_t>(0, changed.size() - 1);
    switch (in.ConsumeIntegralInRange(0, 2)) {
        case 0: {
            const char to = in.ConsumeIntegral<char>();
            if (to == changed[at]) return;
            changed[at] = to;
            break;
        }
        case 1: changed.erase(at, 1); break;
        default: changed.insert(at, 1, in.ConsumeIntegral<char>());
    }
    fuzz::require(!jwt.VerifySignature(changed).ok(), "a changed token never verifies", *token + "\n" + changed);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    auto cfg = std::make_shared<config::Config>();
    cfg->jwt.signingKey = "fuzzing-signing-key";
    cfg->jwt.expiresTime = "7d";
    cfg->jwt.bufferTime = "1d";
    cfg->jwt.issuer = "brivanta";
    core::setConfig(cfg);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1) {
        FuzzedDataProvider in(data + 1, size - 1);
        changedToken(in);
    } else {
        (void)identity::JWT().ParseToken(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    }
    return 0;
}
