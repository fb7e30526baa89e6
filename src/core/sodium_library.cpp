/*
 * Fills a table of function pointers from libsodium at run time and starts the library before the
 * table is used. LoadSodiumLibrary goes through LoadLibraryOnce, so its first call decides the
 * outcome, good or bad, for later ones. The sodium.h functions appear only inside decltype, so
 * they need no symbol from the library at link time.
 */
#include "core/sodium_library.h"

#include <sodium.h>

#include <type_traits>

#include "core/shared_library.h"

namespace melvaro {

// The table's types are the library's own (less the attributes the library's declarations carry,
// which a type compared here drops).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
static_assert(std::is_same_v<decltype(SodiumLibrary::init), decltype(&sodium_init)>);
static_assert(std::is_same_v<decltype(SodiumLibrary::memzero), decltype(&sodium_memzero)>);
static_assert(std::is_same_v<decltype(SodiumLibrary::random_bytes), decltype(&randombytes_buf)>);
static_assert(std::is_same_v<decltype(SodiumLibrary::secretbox_keygen), decltype(&crypto_secretbox_keygen)>);
static_assert(std::is_same_v<decltype(SodiumLibrary::secretbox_easy), decltype(&crypto_secretbox_easy)>);
static_assert(std::is_same_v<decltype(SodiumLibrary::secretbox_open_easy), decltype(&crypto_secretbox_open_easy)>);
static_assert(std::is_same_v<decltype(SodiumLibrary::bin2base64), decltype(&sodium_bin2base64)>);
static_assert(std::is_same_v<decltype(SodiumLibrary::base642bin), decltype(&sodium_base642bin)>);
#pragma GCC diagnostic pop

bool OpenSodiumLibrary(const char* name, SodiumLibrary* library, std::string* error) {
  // Leaving this function does not unload the library, since SharedLibrary has no closing
  // destructor; the addresses stored in the table therefore stay valid.
  SharedLibrary shared;
  std::string why;
  if (!shared.Open(name, &why)) {
    *error = std::string("the cryptography library ") + name + " could not be loaded: " + why +
             " (install the Debian package libsodium23)";
    return false;
  }
  SodiumLibrary& l = *library;
  bool ok = shared.Find("sodium_init", &l.init);
  // Find stands to the left of && so that it runs even after an earlier miss, while ok stays false
  // once any lookup has failed.
  ok = shared.Find("sodium_memzero", &l.memzero) && ok;
  ok = shared.Find("randombytes_buf", &l.random_bytes) && ok;
  ok = shared.Find("crypto_secretbox_keygen", &l.secretbox_keygen) && ok;
  ok = shared.Find("crypto_secretbox_easy", &l.secretbox_easy) && ok;
  ok = shared.Find("crypto_secretbox_open_easy", &l.secretbox_open_easy) && ok;
  ok = shared.Find("sodium_bin2base64", &l.bin2base64) && ok;
  ok = shared.Find("sodium_base642bin", &l.base642bin) && ok;
  if (!ok) {
    *error = std::string("the cryptography library ") + name + " lacks the function " + shared.FirstMissing() +
             " (install a newer libsodium, Debian package libsodium23)";
    // After this the addresses already stored in *library point into a closed library, so a caller
    // must not use the table when the result is false.
    shared.Close();
    return false;
  }
  // sodium_init returns 1 when the library was already started, so only a negative result is a
  // failure.
  if (l.init() < 0) {
    *error = "the cryptography library cannot start";
    shared.Close();
    return false;
  }
  return true;  // kept loaded for the rest of the run
}

const SodiumLibrary* LoadSodiumLibrary(std::string* error) {
  return LoadLibraryOnce(OpenSodiumLibrary, kSodiumLibraryName, error);
}

}  // namespace melvaro
