// A loopback HTTP server that records the exact bytes of each request and answers from a script.
// It serves one connection at a time and closes every connection after its answer.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace melvaro::testing {

class RawHttpServer {
 public:
  struct Reply {
    std::string bytes;    // sent as they are
    bool reset = false;   // after the bytes, abort the connection (TCP RST)
    bool silent = false;  // after the bytes, send nothing more until the server stops
    // > 0: after the bytes, one more byte ('x') every this many milliseconds, for 30 s at most
    // (a server that drips its answer), then nothing until the server stops.
    int drip_ms = 0;
  };

  // Replies are given in order, one per request; the last one is repeated.
  explicit RawHttpServer(std::vector<Reply> replies);
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  int Port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string Base() const;

  // The head of each request received (request line and headers, through the blank line).
  std::vector<std::string> Requests() const;
  // Connections accepted so far.
  int Connections() const;
  // Waits up to ten seconds for `count` requests; false when they did not come.
  bool WaitForRequests(size_t count) const;

  // A reply of status 200 with `body`.
  static Reply Ok(const std::string& body);

 private:
  void Serve();
  void ServeConnection(int fd);
  bool WaitReadable(int fd) const;  // false when the server is stopping

  std::vector<Reply> replies_;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> requests_;  // protected by mutex_
  int connections_ = 0;                // protected by mutex_
};

// The head of a request cut into its request line and its header lines (without CR LF).
struct RequestHead {
  std::string request_line;
  std::vector<std::string> headers;
};
RequestHead ParseRequestHead(const std::string& head);
// The value of the header `name` (any case), or "<none>" when it is absent.
std::string HeaderValue(const RequestHead& head, const std::string& name);

}  // namespace melvaro::testing
