#include "web/curl_library.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

namespace melvaro {

namespace {

struct Loaded {
  std::once_flag once;
  CurlLibrary library{};
  bool ok = false;
  std::string error;
  std::atomic<bool> failed{false};  // set once, after ok and error
};

Loaded& State() {
  static Loaded loaded;
  return loaded;
}

template <typename Function>
bool Find(void* handle, const char* symbol, Function* function, std::string* error) {
  void* address = dlsym(handle, symbol);
  if (address == nullptr) {
    if (error->empty()) *error = symbol;
    return false;
  }
  *function = reinterpret_cast<Function>(address);
  return true;
}

}  // namespace

bool OpenCurlLibrary(const char* name, CurlLibrary* library, std::string* error) {
  error->clear();
  void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    *error = std::string("The HTTP library ") + name + " could not be loaded" + (why ? std::string(": ") + why : "") +
             ". Install it (Debian package libcurl4) to work online.";
    return false;
  }
  std::string missing;
  bool ok = Find(handle, "curl_global_init", &library->global_init, &missing);
  ok = Find(handle, "curl_easy_init", &library->easy_init, &missing) && ok;
  ok = Find(handle, "curl_easy_cleanup", &library->easy_cleanup, &missing) && ok;
  ok = Find(handle, "curl_easy_setopt", &library->easy_setopt, &missing) && ok;
  ok = Find(handle, "curl_easy_perform", &library->easy_perform, &missing) && ok;
  ok = Find(handle, "curl_easy_getinfo", &library->easy_getinfo, &missing) && ok;
  ok = Find(handle, "curl_share_init", &library->share_init, &missing) && ok;
  ok = Find(handle, "curl_share_setopt", &library->share_setopt, &missing) && ok;
  ok = Find(handle, "curl_share_cleanup", &library->share_cleanup, &missing) && ok;
  ok = Find(handle, "curl_slist_append", &library->slist_append, &missing) && ok;
  ok = Find(handle, "curl_slist_free_all", &library->slist_free_all, &missing) && ok;
  if (!ok) {
    *error = std::string("The HTTP library ") + name + " lacks the function " + missing +
             ". Install a newer libcurl (Debian package libcurl4) to work online.";
    dlclose(handle);
    return false;
  }
  return true;  // kept loaded for the rest of the run
}

const CurlLibrary* LoadCurl() {
  Loaded& state = State();
  std::call_once(state.once, [&state] {
    state.ok = OpenCurlLibrary(kCurlLibraryName, &state.library, &state.error);
    if (state.ok) state.ok = state.library.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!state.ok && state.error.empty()) state.error = "The HTTP library could not be initialised.";
    state.failed = !state.ok;
  });
  return state.ok ? &state.library : nullptr;
}

bool CurlLoadFailed() { return State().failed.load(); }

std::string CurlLoadError() { return CurlLoadFailed() ? State().error : std::string(); }

const CurlLibrary& Curl() { return State().library; }

}  // namespace melvaro
