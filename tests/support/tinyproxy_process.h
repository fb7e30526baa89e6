// A real HTTP proxy for tests: tinyproxy started in the foreground on a free loopback port, with
// Basic authentication, from a configuration written to a temporary folder; stopped at the end.
#pragma once

#include <sys/types.h>

#include <string>

#include "support/temp_folder.h"

namespace melvaro::testing {

class TinyproxyProcess {
 public:
  // Starts the proxy accepting `user_name` and `password`; throws when it does not come up.
  TinyproxyProcess(const std::string& user_name, const std::string& password);
  ~TinyproxyProcess();
  TinyproxyProcess(const TinyproxyProcess&) = delete;
  TinyproxyProcess& operator=(const TinyproxyProcess&) = delete;

  int Port() const { return port_; }
  // The proxy's own output, for a failing test's message.
  std::string Log() const;

 private:
  void Stop();

  TempFolder folder_{"tinyproxy"};
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace melvaro::testing
