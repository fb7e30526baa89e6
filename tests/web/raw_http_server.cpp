/*
 * Plays a scripted HTTP server on the loopback address for tests. A background thread takes one
 * connection at a time, reads one request head from it, notes the head and sends the next reply as
 * raw bytes. The test's thread reads the notes under the same mutex. A pipe that becomes readable
 * at shutdown ends the thread's waits.
 */
#include "raw_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "core/text.h"

namespace melvaro::testing {

// The port is left at zero, so the system picks a free one and getsockname reads it back. The
// thread starts last, when the socket and pipe it uses are ready.
RawHttpServer::RawHttpServer(std::vector<Reply> replies) : replies_(std::move(replies)) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listen_fd_, 16) != 0 || getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      pipe2(stop_pipe_, O_CLOEXEC) != 0) {
    throw std::runtime_error("cannot open the loopback server");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

// The byte is never read, so the pipe stays readable and ends every later wait too. The
// descriptors are closed only after the thread that uses them has ended.
RawHttpServer::~RawHttpServer() {
  (void)!write(stop_pipe_[1], "x", 1);
  thread_.join();
  close(listen_fd_);
  close(stop_pipe_[0]);
  close(stop_pipe_[1]);
}

std::string RawHttpServer::Base() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> RawHttpServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

int RawHttpServer::Connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

// Gives up with false after ten seconds.
bool RawHttpServer::WaitForRequests(size_t count) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return requests_.size() >= count; });
}

RawHttpServer::Reply RawHttpServer::Ok(const std::string& body) {
  return {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
          "\r\nConnection: close\r\n\r\n" + body};
}

bool RawHttpServer::WaitReadable(int fd) const {
  pollfd fds[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
  // A poll broken off by a signal is simply repeated. Stop wins over data when both are there.
  while (poll(fds, 2, -1) < 0) {
  }
  return (fds[1].revents & POLLIN) == 0;
}

void RawHttpServer::Serve() {
  while (WaitReadable(listen_fd_)) {
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++connections_;
    }
    ServeConnection(fd);
    close(fd);
  }
}

void RawHttpServer::ServeConnection(int fd) {
  std::string head;
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (!WaitReadable(fd)) return;
    char buffer[4096];
    ssize_t got = read(fd, buffer, sizeof(buffer));
    // A client that closes early still has its partial head noted, unless it sent nothing.
    if (got <= 0) break;
    head.append(buffer, static_cast<size_t>(got));
  }
  if (head.empty()) return;
  size_t index;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(head);
    index = requests_.size() - 1;
  }
  changed_.notify_all();
  // With two replies, requests 0, 1 and 2 get replies 0, 1 and 1. The list needs at least one
  // entry.
  const Reply& reply = replies_[std::min(index, replies_.size() - 1)];
  (void)!send(fd, reply.bytes.data(), reply.bytes.size(), MSG_NOSIGNAL);
  if (reply.drip_ms > 0) {
    for (int sent = 0; sent * reply.drip_ms < 30000; ++sent) {
      pollfd stop{stop_pipe_[0], POLLIN, 0};
      // This poll is also the pause between bytes. At 100 ms the loop sends up to 300 bytes in 30
      // seconds.
      if (poll(&stop, 1, reply.drip_ms) != 0) return;
      if (send(fd, "x", 1, MSG_NOSIGNAL) != 1) return;
    }
    WaitReadable(stop_pipe_[0]);
    return;
  }
  if (reply.silent) {
    WaitReadable(stop_pipe_[0]);
    return;
  }
  if (reply.reset) {
    // Lingering for zero seconds makes the caller's close send a reset instead of a normal end.
    linger abort_on_close{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof(abort_on_close));
    return;
  }
  shutdown(fd, SHUT_WR);
  // Let the client read everything before the socket goes away.
  char buffer[256];
  while (WaitReadable(fd) && read(fd, buffer, sizeof(buffer)) > 0) {
  }
}

RequestHead ParseRequestHead(const std::string& head) {
  RequestHead result;
  std::vector<std::string> lines = SplitTextLines(head);
  if (lines.empty()) return result;
  result.request_line = lines[0];
  for (size_t i = 1; i < lines.size() && !lines[i].empty(); ++i) result.headers.push_back(lines[i]);
  return result;
}

std::string HeaderValue(const RequestHead& head, const std::string& name) {
  // The colon keeps a name from matching a longer one that starts the same way. The first match
  // counts.
  std::string wanted = UpperAscii(name) + ":";
  for (const std::string& line : head.headers) {
    if (UpperAscii(line.substr(0, wanted.size())) == wanted) {
      return std::string(TrimBlanks(line.substr(wanted.size())));
    }
  }
  return "<none>";
}

}  // namespace melvaro::testing
