/*
 * Checks RemotePassword, which keeps the remote-login password as one stored line. The line is
 * empty when no password is set and otherwise a salted hash line that IsPasswordHashLine
 * recognises. The tests cover reading a line back with FromStoredLine, hashing a plain line at
 * once, verifying candidates, and renewing, through VerifyAndRenew, a hash made with other cost
 * settings.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include "controller/persistence/password.h"

namespace kontavo {
namespace {

TEST(RemotePasswordTest, EmptyStoreAcceptsOnlyTheEmptyPassword) {
  // The default object and one read from an empty line must behave the same.
  for (const RemotePassword& p : {RemotePassword(), RemotePassword::FromStoredLine("")}) {
    EXPECT_TRUE(p.IsEmpty());
    EXPECT_EQ(p.StoredLine(), "");
    EXPECT_TRUE(p.Verify(""));
    EXPECT_FALSE(p.Verify(" "));
    EXPECT_FALSE(p.Verify("geheim"));
  }
  RemotePassword p;
  p.SetNew("geheim");
  // Setting the empty password after a real one goes back to the empty stored line, not to a hash
  // of nothing.
  p.SetNew("");
  EXPECT_EQ(p.StoredLine(), "");
  EXPECT_TRUE(p.Verify(""));
}

TEST(RemotePasswordTest, NewPasswordIsStoredAsSaltedHash) {
  RemotePassword a, b;
  a.SetNew("Relais 6!");
  b.SetNew("Relais 6!");
  EXPECT_TRUE(IsPasswordHashLine(a.StoredLine()));
  EXPECT_EQ(a.StoredLine().find("Relais"), std::string::npos);
  // Two hashes of the same text differ, so each SetNew draws its own salt.
  EXPECT_NE(a.StoredLine(), b.StoredLine());
  EXPECT_TRUE(a.Verify("Relais 6!"));
  EXPECT_TRUE(b.Verify("Relais 6!"));
  EXPECT_FALSE(a.Verify("relais 6!"));
  EXPECT_FALSE(a.Verify("Relais 6! "));
  EXPECT_FALSE(a.Verify(""));
  EXPECT_FALSE(a.NeedsRehash());
}

TEST(RemotePasswordTest, StoredHashIsKeptAndPlainLineIsHashedAtOnce) {
  RemotePassword original;
  original.SetNew("abc");
  const RemotePassword kept = RemotePassword::FromStoredLine(original.StoredLine());
  EXPECT_EQ(kept.StoredLine(), original.StoredLine());
  EXPECT_TRUE(kept.Verify("abc"));

  // A line that is not a hash line is taken as a plain password and hashed while it is read.
  const RemotePassword upgraded = RemotePassword::FromStoredLine("abc");
  EXPECT_TRUE(IsPasswordHashLine(upgraded.StoredLine()));
  EXPECT_TRUE(upgraded.Verify("abc"));
  EXPECT_FALSE(upgraded.Verify("ab"));
}

TEST(RemotePasswordTest, HashOfAnotherCostIsRenewedOnSuccessfulLogin) {
  ASSERT_TRUE(PasswordHashingAvailable());
  char old[crypto_pwhash_STRBYTES];
  // Builds a hash with the minimum operations limit and an 8192 * 1024 byte memory limit, so
  // NeedsRehash sees it as made with other costs.
  ASSERT_EQ(crypto_pwhash_str(old, "abc", 3, crypto_pwhash_OPSLIMIT_MIN, 8192 * 1024), 0);
  RemotePassword p = RemotePassword::FromStoredLine(old);
  EXPECT_TRUE(p.NeedsRehash());
  // A wrong guess must leave the old line untouched; only a successful check replaces it.
  EXPECT_FALSE(p.VerifyAndRenew("abd"));
  EXPECT_EQ(p.StoredLine(), old);
  EXPECT_TRUE(p.VerifyAndRenew("abc"));
  EXPECT_NE(p.StoredLine(), old);
  EXPECT_FALSE(p.NeedsRehash());
  EXPECT_TRUE(p.Verify("abc"));
}

TEST(RemotePasswordTest, DamagedHashLineAcceptsNothing) {
  // A line that starts like a hash but cannot be parsed counts as a stored password that nothing
  // matches, not as empty and not as plain text.
  const RemotePassword p = RemotePassword::FromStoredLine("$argon2id$v=19$m=nonsense");
  EXPECT_FALSE(p.IsEmpty());
  EXPECT_FALSE(p.Verify(""));
  EXPECT_FALSE(p.Verify("$argon2id$v=19$m=nonsense"));
  EXPECT_FALSE(p.NeedsRehash());
}

}  // namespace
}  // namespace kontavo
