/*
 * Keeps the remote password only as a libsodium crypto_pwhash_str string and checks candidates
 * against it, with an empty hash standing for the empty password. Non-empty text from
 * FromStoredLine or SetNew goes through HashPassword. VerifyAndRenew calls Verify, then
 * NeedsRehash, and rehashes with the current cost limits after a successful check.
 */
#include "controller/persistence/password.h"

#include <sodium.h>

#include <stdexcept>

namespace kontavo {

namespace {

std::string HashPassword(std::string_view plain) {
  if (!PasswordHashingAvailable()) throw std::runtime_error("libsodium kann nicht initialisiert werden");
  char out[crypto_pwhash_STRBYTES];
  // The data of an empty view may be null, so an empty literal is passed instead; the length still
  // comes from plain.size().
  if (crypto_pwhash_str(out, plain.empty() ? "" : plain.data(), plain.size(), kPasswordOpsLimit,
                        kPasswordMemLimit) != 0)
    throw std::runtime_error("Passwort kann nicht verschlüsselt werden");
  return std::string(out);
}

}  // namespace

bool PasswordHashingAvailable() {
  // The function-local static runs sodium_init once, even with concurrent first calls. A failure
  // is remembered and not retried.
  static const bool available = sodium_init() >= 0;
  return available;
}

bool IsPasswordHashLine(std::string_view line) {
  return line.starts_with("$argon2id$");
}

RemotePassword RemotePassword::FromStoredLine(std::string_view line) {
  RemotePassword p;
  if (IsPasswordHashLine(line))
    p.hash_ = std::string(line);
  else
    p.SetNew(line);
  return p;
}

void RemotePassword::SetNew(std::string_view plain) {
  hash_ = plain.empty() ? std::string() : HashPassword(plain);
}

bool RemotePassword::Verify(std::string_view plain) const {
  // An empty store needs no libsodium: it matches only empty text.
  if (hash_.empty()) return plain.empty();
  if (!PasswordHashingAvailable()) return false;
  return crypto_pwhash_str_verify(hash_.c_str(), plain.empty() ? "" : plain.data(), plain.size()) == 0;
}

bool RemotePassword::NeedsRehash() const {
  if (hash_.empty() || !PasswordHashingAvailable()) return false;
  return crypto_pwhash_str_needs_rehash(hash_.c_str(), kPasswordOpsLimit, kPasswordMemLimit) == 1;
}

bool RemotePassword::VerifyAndRenew(std::string_view plain) {
  if (!Verify(plain)) return false;
  if (NeedsRehash()) SetNew(plain);
  return true;
}

}  // namespace kontavo
