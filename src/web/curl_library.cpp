/*
 * Fills the table of libcurl functions at run time and keeps the outcome of that one attempt for
 * later callers. LoadCurl passes OpenCurlLibrary to LoadLibraryOnce and notes a failure in a flag
 * that is never cleared. The two error functions read that flag before anything else, so asking
 * about an error does not itself load the library. Curl dereferences the table without a check, so
 * LoadCurl has to have succeeded first.
 */
#include "web/curl_library.h"

#include <atomic>
#include <type_traits>

#include "core/shared_library.h"

namespace melvaro {

// The table's types are the library's own (less the attributes the library's declarations carry,
// which a type compared here drops).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
static_assert(std::is_same_v<decltype(CurlLibrary::global_init), decltype(&curl_global_init)>);
static_assert(std::is_same_v<decltype(CurlLibrary::easy_init), decltype(&curl_easy_init)>);
static_assert(std::is_same_v<decltype(CurlLibrary::easy_cleanup), decltype(&curl_easy_cleanup)>);
static_assert(std::is_same_v<decltype(CurlLibrary::easy_setopt), decltype(&curl_easy_setopt)>);
static_assert(std::is_same_v<decltype(CurlLibrary::easy_perform), decltype(&curl_easy_perform)>);
static_assert(std::is_same_v<decltype(CurlLibrary::easy_getinfo), decltype(&curl_easy_getinfo)>);
static_assert(std::is_same_v<decltype(CurlLibrary::share_init), decltype(&curl_share_init)>);
static_assert(std::is_same_v<decltype(CurlLibrary::share_setopt), decltype(&curl_share_setopt)>);
static_assert(std::is_same_v<decltype(CurlLibrary::share_cleanup), decltype(&curl_share_cleanup)>);
static_assert(std::is_same_v<decltype(CurlLibrary::slist_append), decltype(&curl_slist_append)>);
static_assert(std::is_same_v<decltype(CurlLibrary::slist_free_all), decltype(&curl_slist_free_all)>);
#pragma GCC diagnostic pop

namespace {

// Atomic because LoadCurl may run on one thread while another asks for the error.
std::atomic<bool> g_load_failed{false};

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
  // Each look-up stands to the left of "&& ok", so it runs even after an earlier one has failed,
  // and ok stays false from the first miss on.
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
  // libcurl's global set-up comes before any handle is made. It runs here, after all look-ups, so
  // that no library lacking a function is ever initialised.
  if (library->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    *error = "The HTTP library could not be initialised.";
    shared.Close();
    return false;
  }
  return true;  // kept loaded for the rest of the run
}

const CurlLibrary* LoadCurl() {
  std::string error;
  const CurlLibrary* library = LoadLibraryOnce(OpenCurlLibrary, kCurlLibraryName, &error);
  if (library == nullptr) g_load_failed = true;
  return library;
}

bool CurlLoadFailed() { return g_load_failed.load(); }

std::string CurlLoadError() {
  std::string error;
  // This call is made for its message: the load has already failed, and LoadLibraryOnce hands the
  // reason back through error. Without a failure the text stays empty.
  if (CurlLoadFailed()) LoadLibraryOnce(OpenCurlLibrary, kCurlLibraryName, &error);
  return error;
}

const CurlLibrary& Curl() { return *LoadCurl(); }

}  // namespace melvaro
