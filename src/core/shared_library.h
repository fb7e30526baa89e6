// A shared library opened when a feature first needs it rather than at start-up, and kept open for
// the rest of the run: for the libraries that bring long chains of others with them.
#pragma once

#include <mutex>
#include <string>

namespace melvaro {

class SharedLibrary {
 public:
  // dlopen of `name`; false with *reason set to the loader's words.
  bool Open(const char* name, std::string* reason);

  // Sets *function to the address of `symbol`. False when the library lacks it; the first
  // missing name is kept in FirstMissing().
  template <typename Function>
  bool Find(const char* symbol, Function* function) {
    void* address = Address(symbol);
    if (address == nullptr) return false;
    *function = reinterpret_cast<Function>(address);
    return true;
  }
  const std::string& FirstMissing() const { return missing_; }

  // Closes a library that turned out unusable.
  void Close();

 private:
  void* Address(const char* symbol);

  void* handle_ = nullptr;
  std::string missing_;
};

// The table of functions `open` fills from the library `name`, opened on the first call and kept
// for the rest of the run; null with *error set (the same reason every time) when it could not be
// had. One table per type.
template <typename Table>
const Table* LoadLibraryOnce(bool (*open)(const char*, Table*, std::string*), const char* name, std::string* error) {
  static std::once_flag once;
  static Table table{};
  static bool ok = false;
  static std::string load_error;
  std::call_once(once, [&] { ok = open(name, &table, &load_error); });
  if (!ok) *error = load_error;
  return ok ? &table : nullptr;
}

}  // namespace melvaro
