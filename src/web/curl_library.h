// libcurl, loaded the first time a fetch needs it rather than at start-up: most of the program's
// work is local, and libcurl brings a long chain of libraries with it. The HTTP client calls
// libcurl only through the table below (Curl().easy_setopt(...)), whose types are checked against
// libcurl's own declarations when the program is built; nothing links to libcurl itself.
#pragma once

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

// Loads `name`, looks up every function of the table and initialises the library; false with
// *error set when the library or one of its functions is missing, or it cannot start.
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
