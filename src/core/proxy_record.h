// The proxy settings every HTTP fetch reads afresh.
#pragma once

#include <string>

namespace melvaro {

struct TProxyRecord {
  std::string Server;  // proxy host; empty means a direct connection
  std::string Port;    // the port number as the user typed it
  std::string UserName;
  std::string Password;  // plain text in memory; protected at rest by the settings code
  bool UseProxy = false;
};

}  // namespace melvaro
