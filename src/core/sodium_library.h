// libsodium, loaded the first time a proxy password is protected or read rather than at start-up:
// most runs never touch one.
#pragma once

#include <cstddef>
#include <string>

namespace melvaro {

inline constexpr char kSodiumLibraryName[] = "libsodium.so.23";

// The functions of libsodium the stored proxy password needs.
struct SodiumLibrary {
  int (*init)();
  void (*memzero)(void*, size_t);
  void (*random_bytes)(void*, size_t);
  void (*secretbox_keygen)(unsigned char*);
  int (*secretbox_easy)(unsigned char*, const unsigned char*, unsigned long long, const unsigned char*,
                        const unsigned char*);
  int (*secretbox_open_easy)(unsigned char*, const unsigned char*, unsigned long long, const unsigned char*,
                             const unsigned char*);
  char* (*bin2base64)(char*, size_t, const unsigned char*, size_t, int);
  int (*base642bin)(unsigned char*, size_t, const char*, size_t, const char*, size_t*, const char**, int);
};

// Loads the library `name` into *library and starts it. False with *error saying what is missing
// and which package brings it, or that it cannot start.
bool OpenSodiumLibrary(const char* name, SodiumLibrary* library, std::string* error);

// libsodium, loaded and started on the first call and kept for the rest of the run; null with
// *error set when it cannot be had.
const SodiumLibrary* LoadSodiumLibrary(std::string* error);

}  // namespace melvaro
