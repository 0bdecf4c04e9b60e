// libarchive's zip reader refers to nettle for members encrypted with AES. It asks for a
// passphrase before it decrypts anything, and this tool never gives one, so it turns such a
// member away ("Passphrase required for this entry") and none of these is ever called.
// Defining them here keeps nettle out of the static binary, and with it a constructor that
// probes the processor at every start, one-line runs included. They abort if ever reached.

#include <cstdlib>

extern "C" {
void nettle_aes128_encrypt() {
  std::abort();
}
void nettle_aes128_set_encrypt_key() {
  std::abort();
}
void nettle_aes192_encrypt() {
  std::abort();
}
void nettle_aes192_set_encrypt_key() {
  std::abort();
}
void nettle_aes256_encrypt() {
  std::abort();
}
void nettle_aes256_set_encrypt_key() {
  std::abort();
}
void nettle_hmac_sha1_digest() {
  std::abort();
}
void nettle_hmac_sha1_set_key() {
  std::abort();
}
void nettle_hmac_sha1_update() {
  std::abort();
}
void nettle_pbkdf2_hmac_sha1() {
  std::abort();
}
}
