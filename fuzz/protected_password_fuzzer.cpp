// The protected password: any stored text unprotects to some text without a crash, and every
// password protects to a value that unprotects to it again.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/files.h"
#include "core/protected_password.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool key_folder = [] {
    std::string templ = melvaro::GetTempFolder() + "melvaro-fuzz-XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    melvaro::SetPasswordKeyFolder(templ + "/melvaro");
    return true;
  }();
  (void)key_folder;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // As a stored value: a plain password, or a protected one that may be altered.
  std::string error;
  const std::string plain = melvaro::UnprotectPassword(bytes, &error);
  if (!melvaro::IsProtectedPassword(bytes) && plain != bytes) std::abort();
  // With the prefix in front, the bytes are a damaged protected value at best.
  melvaro::UnprotectPassword(std::string(melvaro::kProtectedPasswordPrefix) + std::string(bytes), &error);

  // As a password: round trip.
  const std::string stored = melvaro::ProtectPassword(bytes, &error);
  if (bytes.empty() != stored.empty()) std::abort();
  if (!bytes.empty() && (!melvaro::IsProtectedPassword(stored) || melvaro::UnprotectPassword(stored) != bytes)) {
    std::abort();
  }
  return 0;
}
