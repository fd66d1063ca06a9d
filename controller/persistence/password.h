#pragma once
// The remote password as konf.ini keeps it: a libsodium crypto_pwhash_str string (Argon2id,
// salt and cost inside), never the password itself. An empty line means the empty password.

#include <cstddef>
#include <string>
#include <string_view>

namespace kontavo {

// The cost of one hash or verification: Argon2id t=5, m=7 MiB, one of the equivalent
// settings of the OWASP password guide and the one that keeps a login check shortest on
// the user-interface thread (see bench/persistence).
constexpr unsigned long long kPasswordOpsLimit = 5;
constexpr std::size_t kPasswordMemLimit = 7u * 1024u * 1024u;

// Initialises libsodium once; false when it cannot be used.
bool PasswordHashingAvailable();

// True for a line in the stored hash form ("$argon2id$...").
bool IsPasswordHashLine(std::string_view line);

class RemotePassword {
 public:
  RemotePassword() = default;  // the empty password

  // Line 2 of konf.ini: a hash line is kept as it is; any other non-empty line is a plain
  // password from an older file and is hashed at once. Throws std::runtime_error when the
  // hash cannot be computed (libsodium unusable or out of memory).
  static RemotePassword FromStoredLine(std::string_view line);

  // A new password from the remote settings dialog; the empty text stores no hash.
  void SetNew(std::string_view plain);

  bool IsEmpty() const { return hash_.empty(); }

  // True when `plain` is the password. The empty password matches only an empty store.
  bool Verify(std::string_view plain) const;

  // True when the stored hash was made with another cost than the current one.
  bool NeedsRehash() const;

  // Verify, and on success renew a hash whose cost is outdated.
  bool VerifyAndRenew(std::string_view plain);

  // Line 2 as it is written: the hash, or empty for the empty password.
  const std::string& StoredLine() const { return hash_; }

  friend bool operator==(const RemotePassword&, const RemotePassword&) = default;

 private:
  std::string hash_;
};

}  // namespace kontavo
