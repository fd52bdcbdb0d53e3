/*
 * Checks that passwords are stored as salted bcrypt hashes and that checking one against a
 * damaged, foreign or empty hash fails. The tests make a hash with HashPassword, then hand it to
 * CheckPassword whole or with one detail changed.
 */
#include <gtest/gtest.h>

#include <string>

#include "identity/password.hpp"

using brivanta::identity::CheckPassword;
using brivanta::identity::HashPassword;

TEST(PasswordTest, HashIsBcryptCost10AndChecks) {
    auto h = HashPassword("s3cret!");
    ASSERT_TRUE(h.ok()) << h.error().message;
    // 60 characters are the 7 of "$2a$10$", 22 of salt and 31 of digest.
    EXPECT_EQ(h->size(), 60u);
    EXPECT_EQ(h->rfind("$2a$10$", 0), 0u);
    EXPECT_TRUE(CheckPassword("s3cret!", *h));
    EXPECT_FALSE(CheckPassword("s3cret?", *h));
    EXPECT_FALSE(CheckPassword("", *h));

    auto again = HashPassword("s3cret!");
    ASSERT_TRUE(again.ok());
    EXPECT_NE(*again, *h);  // a fresh salt each time
}

TEST(PasswordTest, AcceptsOther2xPrefixesOfTheSameHash) {
    auto h = HashPassword("abc");
    ASSERT_TRUE(h.ok());
    std::string b = *h, y = *h;
    // Index 2 is the letter after "$2"; salt and digest stay as they were.
    b[2] = 'b';
    y[2] = 'y';
    EXPECT_TRUE(CheckPassword("abc", b));
    EXPECT_TRUE(CheckPassword("abc", y));
}

TEST(PasswordTest, EmptyOrMalformedStoredHashNeverMatches) {
    auto h = HashPassword("abc");
    ASSERT_TRUE(h.ok());
    EXPECT_FALSE(CheckPassword("", ""));
    EXPECT_FALSE(CheckPassword("abc", ""));
    EXPECT_FALSE(CheckPassword("abc", "abc"));
    // What crypt would take for a DES hash of "abc" with salt "ab".
    EXPECT_FALSE(CheckPassword("abc", "abZ8qFtvHXjqo"));
    // One character short, then one too many: only the exact length of 60 can match.
    EXPECT_FALSE(CheckPassword("abc", h->substr(0, 59)));
    EXPECT_FALSE(CheckPassword("abc", *h + "x"));
    std::string wrongScheme = *h;
    wrongScheme[2] = 'x';
    EXPECT_FALSE(CheckPassword("abc", wrongScheme));
    std::string badChar = *h;
    // Index 40 lies in the digest, and '!' is not in bcrypt's base64 alphabet.
    badChar[40] = '!';
    EXPECT_FALSE(CheckPassword("abc", badChar));
}

TEST(PasswordTest, Over72BytesIsRefusedAndNeverMatches) {
    const std::string p72(72, 'p');
    auto h = HashPassword(p72);
    ASSERT_TRUE(h.ok());
    EXPECT_TRUE(CheckPassword(p72, *h));
    // bcrypt would hash only the first 72 bytes and call this a match.
    EXPECT_FALSE(CheckPassword(p72 + "x", *h));
    EXPECT_FALSE(HashPassword(p72 + "x").ok());
}
