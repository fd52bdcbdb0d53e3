/*
 * Checks captcha generation and the in-memory store that holds the answers. One test follows a
 * generated captcha from its data URL through base64 to the PNG header, then redeems its answer.
 * The store tests cover single use, refusal of empty input, racing verifies and the removal of old
 * entries. Those on removal drive the store with a clock of their own and call waitForCollection
 * before looking at the result, so that a collection still running cannot blur it.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "identity/captcha.hpp"

using brivanta::identity::CaptchaStore;
using brivanta::identity::GenerateCaptcha;
using namespace std::chrono_literals;

namespace {

// Expects text whose length is a multiple of four and returns an empty string when decoding fails.
// Every four characters give three bytes, padding included, and the surplus is then cut: "TWE="
// decodes to 3 bytes, has one '=', and leaves the 2 bytes "Ma".
std::string decodeBase64(const std::string& text) {
    std::string out(text.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    if (n < 0) return {};
    // EVP_DecodeBlock counts the bytes that stand for '=' padding.
    std::size_t pad = 0;
    for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) ++pad;
    out.resize(static_cast<std::size_t>(n) - pad);
    return out;
}

// Needs four bytes from at onwards. Each goes through uint8_t first because char may be signed:
// the bytes 00 00 00 F0 give 240, where a sign-extended F0 would spoil the upper bits.
uint32_t bigEndian32(const std::string& s, std::size_t at) {
    return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
           (uint32_t(uint8_t(s[at + 2])) << 8) | uint32_t(uint8_t(s[at + 3]));
}

}  // namespace

TEST(CaptchaTest, GeneratesA240By80PngOfFourDigits) {
    CaptchaStore store;
    auto c = GenerateCaptcha(store);
    ASSERT_TRUE(c.ok()) << c.error().message;

    ASSERT_EQ(c->answer.size(), 4u);
    for (char ch : c->answer) EXPECT_TRUE(ch >= '0' && ch <= '9') << c->answer;
    EXPECT_EQ(c->id.size(), 20u);

    const std::string prefix = "data:image/png;base64,";
    // Searching backwards from position 0 can match only at the very start.
    ASSERT_EQ(c->dataUrl.rfind(prefix, 0), 0u);
    std::string png = decodeBase64(c->dataUrl.substr(prefix.size()));
    // The height read below ends at byte 23, so a shorter result must stop the test here.
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(bigEndian32(png, 16), 240u);
    EXPECT_EQ(bigEndian32(png, 20), 80u);

    // Set BRIVANTA_CAPTCHA_SAMPLE=/path.png to look at a rendered captcha.
    if (const char* path = std::getenv("BRIVANTA_CAPTCHA_SAMPLE"))
        std::ofstream(path, std::ios::binary) << png;

    // Counted before verify, which removes the entry.
    EXPECT_EQ(store.size(), 1u);
    EXPECT_TRUE(store.verify(c->id, c->answer));
}

TEST(CaptchaTest, TwoCaptchasDifferInId) {
    CaptchaStore store;
    auto a = GenerateCaptcha(store);
    auto b = GenerateCaptcha(store);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_NE(a->id, b->id);
}

TEST(CaptchaStoreTest, VerifyConsumesTheEntryRightOrWrong) {
    CaptchaStore store;
    store.set("a", "1234");
    store.set("b", "5678");
    EXPECT_FALSE(store.verify("a", "0000"));
    EXPECT_FALSE(store.verify("a", "1234"));  // used up by the wrong attempt
    EXPECT_TRUE(store.verify("b", "5678"));
    EXPECT_FALSE(store.verify("b", "5678"));
    EXPECT_FALSE(store.verify("unknown", "5678"));
}

TEST(CaptchaStoreTest, EmptyIdOrAnswerIsRefused) {
    CaptchaStore store;
    store.set("", "");
    store.set("a", "1234");
    // An entry was set with exactly this id and answer, so a plain comparison could accept it; the
    // refusal has to come from the emptiness itself.
    EXPECT_FALSE(store.verify("", ""));
    EXPECT_FALSE(store.verify("a", ""));
    EXPECT_TRUE(store.verify("a", "1234"));
}

TEST(CaptchaStoreTest, OldEntryStaysUsableWithoutCollection) {
    auto now = CaptchaStore::Clock::now();
    // The clock reads now by reference, so adding to now ages the entries without sleeping.
    CaptchaStore store([&] { return now; });
    store.set("old", "1111");
    now += 1h;
    for (int i = 0; i < 100; ++i) store.set("n" + std::to_string(i), "0000");
    store.waitForCollection();
    // An hour old, yet accepted: with just 101 entries set no collection has run, and verify does
    // not reject by age.
    EXPECT_TRUE(store.verify("old", "1111"));
}

TEST(CaptchaStoreTest, CollectionAfter10241EntriesRemovesOnlyOldOnes) {
    auto now = CaptchaStore::Clock::now();
    CaptchaStore store([&] { return now; });
    store.set("old", "1111");
    now += 2min;
    store.set("young", "2222");
    now += 8min + 30s;  // "old" is 10.5 minutes old, "young" 8.5
    // With "old" and "young" these make 2 + 10238 = 10240 entries, the most that can be set before
    // a collection starts.
    for (int i = 0; i < 10238; ++i) store.set("f" + std::to_string(i), "0000");
    store.waitForCollection();
    EXPECT_EQ(store.size(), 10240u);  // 10240 stored: no collection yet

    store.set("trigger", "3333");  // the 10241st
    store.waitForCollection();
    // 10241 entries less "old". The size equals the one before the trigger, so the verifies below
    // are what show which entry went.
    EXPECT_EQ(store.size(), 10240u);
    EXPECT_FALSE(store.verify("old", "1111"));
    EXPECT_TRUE(store.verify("young", "2222"));
    EXPECT_TRUE(store.verify("trigger", "3333"));
}

TEST(CaptchaStoreTest, ConcurrentVerifiesAdmitExactlyOne) {
    CaptchaStore store;
    for (int round = 0; round < 20; ++round) {
        const std::string id = "c" + std::to_string(round);
        store.set(id, "4321");
        // Holds the threads back until all are started, so that their verifies overlap instead of
        // running one after another.
        std::atomic<bool> go{false};
        std::atomic<int> admitted{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&] {
                while (!go.load()) std::this_thread::yield();
                if (store.verify(id, "4321")) ++admitted;
            });
        go = true;
        for (auto& th : threads) th.join();
        EXPECT_EQ(admitted.load(), 1);
    }
}

TEST(CaptchaStoreTest, DefaultStoreIsOneInstance) {
    // Compares addresses: an answer set through one call must be found through another.
    EXPECT_EQ(&brivanta::identity::defaultCaptchaStore(), &brivanta::identity::defaultCaptchaStore());
}
