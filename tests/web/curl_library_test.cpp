/*
 * Checks that libcurl is opened on demand at run time: making an HttpClient loads nothing, the
 * first fetch does, and a failed load leaves an error naming the library.
 */
#include "web/curl_library.h"

#include <dlfcn.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "web/http_client.h"

namespace melvaro {
namespace {

using ::testing::HasSubstr;

// RTLD_NOLOAD only looks for a library already in the process, and dlclose gives back the
// reference a hit adds.
bool CurlIsLoaded() {
  void* handle = dlopen(kCurlLibraryName, RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

// Each test runs in a process of its own, so this one sees the library unloaded at its start.
TEST(CurlLibraryTest, LoadedByTheFirstFetchNotByMakingAClient) {
  ASSERT_FALSE(CurlIsLoaded());
  HttpClient client;
  EXPECT_FALSE(CurlIsLoaded());
  std::string page;
  // Nothing answers on port 1, so the fetch fails, yet the library stays loaded.
  EXPECT_FALSE(HttpGetPage("http://127.0.0.1:1/nothing-listens-here", client, TProxyRecord{}, &page));
  EXPECT_TRUE(CurlIsLoaded());
  EXPECT_FALSE(CurlLoadFailed());
  EXPECT_THAT(ConnectionErrorMessage(), HasSubstr("Internet Connection"));
}

TEST(CurlLibraryTest, AMissingLibraryIsNamedInTheError) {
  CurlLibrary library{};
  std::string error;
  EXPECT_FALSE(OpenCurlLibrary("libcurl-not-installed.so.4", &library, &error));
  EXPECT_THAT(error, HasSubstr("The HTTP library libcurl-not-installed.so.4 could not be loaded"));
  EXPECT_THAT(error, HasSubstr("libcurl4"));

  // A successful open also clears the earlier error.
  EXPECT_TRUE(OpenCurlLibrary(kCurlLibraryName, &library, &error)) << error;
  EXPECT_TRUE(error.empty());
  EXPECT_NE(library.easy_setopt, nullptr);
  EXPECT_NE(library.slist_free_all, nullptr);
}

}  // namespace
}  // namespace melvaro
