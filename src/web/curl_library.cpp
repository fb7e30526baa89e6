#include "web/curl_library.h"

#include <atomic>
#include <mutex>

#include "core/shared_library.h"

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

}  // namespace

bool OpenCurlLibrary(const char* name, CurlLibrary* library, std::string* error) {
  error->clear();
  SharedLibrary shared;
  std::string why;
  if (!shared.Open(name, &why)) {
    *error = std::string("The HTTP library ") + name + " could not be loaded: " + why +
             ". Install it (Debian package libcurl4) to work online.";
    return false;
  }
  bool ok = shared.Find("curl_global_init", &library->global_init);
  ok = shared.Find("curl_easy_init", &library->easy_init) && ok;
  ok = shared.Find("curl_easy_cleanup", &library->easy_cleanup) && ok;
  ok = shared.Find("curl_easy_setopt", &library->easy_setopt) && ok;
  ok = shared.Find("curl_easy_perform", &library->easy_perform) && ok;
  ok = shared.Find("curl_easy_getinfo", &library->easy_getinfo) && ok;
  ok = shared.Find("curl_share_init", &library->share_init) && ok;
  ok = shared.Find("curl_share_setopt", &library->share_setopt) && ok;
  ok = shared.Find("curl_share_cleanup", &library->share_cleanup) && ok;
  ok = shared.Find("curl_slist_append", &library->slist_append) && ok;
  ok = shared.Find("curl_slist_free_all", &library->slist_free_all) && ok;
  if (!ok) {
    *error = std::string("The HTTP library ") + name + " lacks the function " + shared.FirstMissing() +
             ". Install a newer libcurl (Debian package libcurl4) to work online.";
    shared.Close();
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
