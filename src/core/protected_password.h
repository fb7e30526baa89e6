// The proxy password at rest: never stored in the clear.
//
// A protected value is "sb1:" followed by the base64 text (standard alphabet, with padding) of a
// random 24-byte nonce and the libsodium secretbox (XSalsa20-Poly1305) of the password under a
// 32-byte key. The key is random, made on first use and kept in the file "password.key" of the
// user's configuration folder for this program ($XDG_CONFIG_HOME/melvaro, or ~/.config/melvaro
// when that variable is unset or not an absolute path). The folder is made with owner-only
// permissions (0700) and the key file is created atomically with owner-only permissions (0600),
// so two programs starting at once end up with the same key.
#pragma once

#include <string>
#include <string_view>

namespace melvaro {

// The prefix that marks a protected value.
inline constexpr char kProtectedPasswordPrefix[] = "sb1:";

// The protected form of `plain`, ready to store. An empty password is stored as the empty text.
// When the key cannot be read or made (no configuration folder, no right to write it, a key file
// that is not a 32-byte file of this user), the result is the empty text and *error (when
// given) says why: the password is then not kept, rather than kept in the clear.
std::string ProtectPassword(std::string_view plain, std::string* error = nullptr);

// The plain password of a stored value. A value without the prefix is the plain password itself
// (written by hand or by an older version). A value with the prefix that does not decrypt (bad
// base64, too short, altered, or the key file missing or replaced) gives the empty text, and
// *error (when given) says why; no key is made here.
std::string UnprotectPassword(std::string_view stored, std::string* error = nullptr);

// True when `stored` carries the protected form's prefix.
bool IsProtectedPassword(std::string_view stored);

// The folder that holds the key file. Tests point it elsewhere with SetPasswordKeyFolder; an
// empty text restores the user's configuration folder.
std::string PasswordKeyFolder();
void SetPasswordKeyFolder(std::string folder);
// The key file in that folder (empty when there is no folder).
std::string PasswordKeyFile();

}  // namespace melvaro
