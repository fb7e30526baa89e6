// libcurl, loaded the first time a fetch needs it rather than at start-up: most of the program's
// work is local, and libcurl brings a long chain of libraries with it. The HTTP client includes
// this header instead of <curl/curl.h>; the curl_* calls it makes go through the table below.
#pragma once

#define CURL_DISABLE_TYPECHECK  // the calls below are macros of ours, not libcurl's checked ones
#include <curl/curl.h>

#include <string>

namespace melvaro {

// The shared library loaded: Debian's libcurl, with the one TLS library it is built with.
inline constexpr char kCurlLibraryName[] = "libcurl.so.4";

// The functions of libcurl the HTTP client calls.
struct CurlLibrary {
  CURLcode (*global_init)(long flags);
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL* handle);
  CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...);
  CURLcode (*easy_perform)(CURL* handle);
  CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...);
  CURLSH* (*share_init)();
  CURLSHcode (*share_setopt)(CURLSH* share, CURLSHoption option, ...);
  CURLSHcode (*share_cleanup)(CURLSH* share);
  curl_slist* (*slist_append)(curl_slist* list, const char* text);
  void (*slist_free_all)(curl_slist* list);
};

// Loads `name` and looks up every function of the table; false with *error set when the library
// or one of its functions is missing.
bool OpenCurlLibrary(const char* name, CurlLibrary* library, std::string* error);

// libcurl, loaded and initialised on the first call (from any thread); null when it cannot be
// loaded, for the rest of the run.
const CurlLibrary* LoadCurl();

// True once LoadCurl has been called and failed; CurlLoadError() then says why, for the user.
bool CurlLoadFailed();
std::string CurlLoadError();

// Only valid after LoadCurl() has returned the table.
const CurlLibrary& Curl();

}  // namespace melvaro

// curl.h defines these three as macros of its own.
#undef curl_easy_setopt
#undef curl_easy_getinfo
#undef curl_share_setopt
#define curl_global_init(...) ::melvaro::Curl().global_init(__VA_ARGS__)
#define curl_easy_init(...) ::melvaro::Curl().easy_init(__VA_ARGS__)
#define curl_easy_cleanup(...) ::melvaro::Curl().easy_cleanup(__VA_ARGS__)
#define curl_easy_setopt(...) ::melvaro::Curl().easy_setopt(__VA_ARGS__)
#define curl_easy_perform(...) ::melvaro::Curl().easy_perform(__VA_ARGS__)
#define curl_easy_getinfo(...) ::melvaro::Curl().easy_getinfo(__VA_ARGS__)
#define curl_share_init(...) ::melvaro::Curl().share_init(__VA_ARGS__)
#define curl_share_setopt(...) ::melvaro::Curl().share_setopt(__VA_ARGS__)
#define curl_share_cleanup(...) ::melvaro::Curl().share_cleanup(__VA_ARGS__)
#define curl_slist_append(...) ::melvaro::Curl().slist_append(__VA_ARGS__)
#define curl_slist_free_all(...) ::melvaro::Curl().slist_free_all(__VA_ARGS__)
