/*
 * Keeps one dlopen handle, and resolves symbols through it. Nothing closes the handle on
 * destruction, so the library stays loaded until Close is called.
 */
#include "core/shared_library.h"

#include <dlfcn.h>

namespace melvaro {

bool SharedLibrary::Open(const char* name, std::string* reason) {
  handle_ = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (handle_ != nullptr) return true;
  const char* why = dlerror();
  *reason = why != nullptr ? why : "not found";
  return false;
}

void* SharedLibrary::Address(const char* symbol) {
  void* address = handle_ != nullptr ? dlsym(handle_, symbol) : nullptr;
  // Later misses leave the name of the first one in place.
  if (address == nullptr && missing_.empty()) missing_ = symbol;
  return address;
}

void SharedLibrary::Close() {
  if (handle_ != nullptr) dlclose(handle_);
  handle_ = nullptr;
}

}  // namespace melvaro
