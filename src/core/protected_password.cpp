/*
 * Encrypts a password for storage and decrypts it again with libsodium's secretbox, under a random
 * key kept in a file of its own. ProtectPassword joins a nonce and the encrypted text, encodes
 * them as base64 and puts a prefix in front; UnprotectPassword undoes these steps and returns text
 * without the prefix unchanged. Both fetch the key from the file on each call through LoadKey,
 * which may create it only when protecting. A failure gives an empty string, with the reason in
 * *error.
 */
#include "protected_password.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "files.h"
#include "program_places.h"
#include "sodium_library.h"

namespace melvaro {

namespace {

constexpr char kKeyFileName[] = "password.key";

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

std::mutex g_folder_mutex;
std::string g_folder_override;  // guarded by g_folder_mutex

void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

std::string SystemReason() { return std::strerror(errno); }

// Reads the key file. Returns 1 when read, 0 when the file is missing, -1 on any other failure.
int ReadKey(const SodiumLibrary& sodium, const std::string& path, Key* key, std::string* error) {
  // O_NOFOLLOW refuses a symbolic link under the key's name, and O_NONBLOCK keeps open from
  // waiting on a FIFO. The checks after it use the open descriptor, so they describe the very file
  // that is then read.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return 0;
    SetError(error, path + ": " + SystemReason());
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
      st.st_size != static_cast<off_t>(key->size())) {
    close(fd);
    SetError(error, path + ": not a key file of this user");
    return -1;
  }
  // A key file that others could read is made private again.
  if ((st.st_mode & 077) != 0) fchmod(fd, 0600);
  const size_t got = ReadUpTo(fd, reinterpret_cast<char*>(key->data()), key->size());
  close(fd);
  if (got != key->size()) {
    sodium.memzero(key->data(), key->size());
    SetError(error, path + ": cannot read the key");
    return -1;
  }
  return 1;
}

// Makes a new random key file under `path` unless one appears meanwhile: the key is written to a
// private temporary file that is then linked to the final name, which fails if the name is taken.
bool CreateKey(const SodiumLibrary& sodium, const std::string& folder, const std::string& path, std::string* error) {
  std::string temp = folder + "/.password.key.XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    SetError(error, folder + ": " + SystemReason());
    return false;
  }
  fchmod(fd, 0600);
  Key key;
  sodium.secretbox_keygen(key.data());
  // The bytes are synced before link gives them the final name, so that a crash does not leave an
  // incomplete key under it.
  bool ok = write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && fsync(fd) == 0;
  sodium.memzero(key.data(), key.size());
  if (close(fd) != 0) ok = false;
  if (!ok) {
    SetError(error, temp + ": " + SystemReason());
    unlink(temp.c_str());
    return false;
  }
  // EEXIST means another process linked its key first. That counts as success: this key goes with
  // the temporary file, and LoadKey reads the one that stands under the final name.
  if (link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) {
    SetError(error, path + ": " + SystemReason());
    unlink(temp.c_str());
    return false;
  }
  unlink(temp.c_str());
  return true;
}

bool LoadKey(const SodiumLibrary& sodium, bool create, Key* key, std::string* error) {
  std::string folder = PasswordKeyFolder();
  if (folder.empty()) {
    SetError(error, "no configuration folder for the password key");
    return false;
  }
  std::string path = folder + "/" + kKeyFileName;
  int read = ReadKey(sodium, path, key, error);
  // A key file that exists but cannot be used ends the call here too. A new key could not open
  // passwords protected with the old one, so only a missing file leads to creation.
  if (read != 0) return read > 0;
  if (!create) {
    SetError(error, path + ": no password key");
    return false;
  }
  if (!MakeFolders(folder, error) || !CreateKey(sodium, folder, path, error)) return false;
  return ReadKey(sodium, path, key, error) > 0;
}

// libsodium, or null with *error set.
const SodiumLibrary* Sodium(std::string* error) {
  std::string why;
  const SodiumLibrary* sodium = LoadSodiumLibrary(&why);
  if (sodium == nullptr) SetError(error, why);
  return sodium;
}

}  // namespace

bool IsProtectedPassword(std::string_view stored) {
  return stored.substr(0, std::strlen(kProtectedPasswordPrefix)) == kProtectedPasswordPrefix;
}

std::string PasswordKeyFolder() {
  {
    // The lock covers just the override; it is released before UserConfigFolder runs.
    std::lock_guard<std::mutex> lock(g_folder_mutex);
    if (!g_folder_override.empty()) return g_folder_override;
  }
  return UserConfigFolder();
}

std::string PasswordKeyFile() {
  const std::string folder = PasswordKeyFolder();
  return folder.empty() ? std::string() : folder + "/" + kKeyFileName;
}

// An empty folder lifts the override. An existing key file is not moved, so passwords protected
// with it can be opened only while its folder is in use.
void SetPasswordKeyFolder(std::string folder) {
  std::lock_guard<std::mutex> lock(g_folder_mutex);
  g_folder_override = std::move(folder);
}

std::string ProtectPassword(std::string_view plain, std::string* error) {
  // An empty password is stored as empty text without touching the library, the key or *error.
  if (plain.empty()) return std::string();
  const SodiumLibrary* sodium = Sodium(error);
  if (sodium == nullptr) return std::string();
  Key key;
  if (!LoadKey(*sodium, true, &key, error)) return std::string();
  // Holds nonce, authentication tag and encrypted text: a password of 8 bytes needs 24 + 16 + 8 =
  // 48. The nonce need not be secret but must not repeat under the same key, so it is drawn at
  // random and stored with the text.
  std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
  unsigned char* nonce = box.data();
  sodium->random_bytes(nonce, crypto_secretbox_NONCEBYTES);
  sodium->secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                         plain.size(), nonce, key.data());
  sodium->memzero(key.data(), key.size());
  // The encoded length includes a closing NUL: 48 bytes make 64 characters, so 65 are reserved,
  // and the resize below drops the NUL.
  std::string text(sodium_base64_ENCODED_LEN(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium->bin2base64(text.data(), text.size(), box.data(), box.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(std::strlen(text.c_str()));
  return kProtectedPasswordPrefix + text;
}

std::string UnprotectPassword(std::string_view stored, std::string* error) {
  if (!IsProtectedPassword(stored)) return std::string(stored);
  const SodiumLibrary* sodium = Sodium(error);
  if (sodium == nullptr) return std::string();
  std::string_view text = stored.substr(std::strlen(kProtectedPasswordPrefix));
  std::vector<unsigned char> box(text.size() + 1);
  size_t box_size = 0;
  // With no end pointer given, base642bin also fails on trailing characters it cannot decode.
  // Refusing fewer than 24 + 16 = 40 bytes keeps the size subtractions below from wrapping around;
  // exactly 40 would open to an empty password.
  if (text.empty() ||
      sodium->base642bin(box.data(), box.size(), text.data(), text.size(), nullptr, &box_size, nullptr,
                         sodium_base64_VARIANT_ORIGINAL) != 0 ||
      box_size < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    SetError(error, "the stored password is damaged");
    return std::string();
  }
  Key key;
  // A missing key is an error here, since a fresh one could not open this text.
  if (!LoadKey(*sodium, false, &key, error)) return std::string();
  const unsigned char* nonce = box.data();
  const unsigned char* cipher = box.data() + crypto_secretbox_NONCEBYTES;
  size_t cipher_size = box_size - crypto_secretbox_NONCEBYTES;
  std::string plain(cipher_size - crypto_secretbox_MACBYTES, '\0');
  int opened = sodium->secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), cipher, cipher_size, nonce,
                                           key.data());
  sodium->memzero(key.data(), key.size());
  // The tag is verified as part of opening, so altered text or a different key ends here instead
  // of yielding a wrong password.
  if (opened != 0) {
    sodium->memzero(plain.data(), plain.size());
    SetError(error, "the stored password does not match the password key");
    return std::string();
  }
  return plain;
}

}  // namespace melvaro
