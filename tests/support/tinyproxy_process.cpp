/*
 * Starts tinyproxy as a child process and waits until it accepts connections, so a constructed
 * object has a proxy that is already listening. The configuration and the log lie in the object's
 * temporary folder, and Log reads the latter back. Stop runs after a failed start and from the
 * destructor, whose body ends before the folder member is removed.
 */
#include "support/tinyproxy_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "core/files.h"
#include "support/loopback_server.h"

namespace melvaro::testing {
namespace {

constexpr char kTinyproxy[] = "/usr/bin/tinyproxy";

bool Accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  if (fd >= 0) close(fd);
  return ok;
}

}  // namespace

TinyproxyProcess::TinyproxyProcess(const std::string& user_name, const std::string& password) {
  port_ = FreeLoopbackPort();
  std::string config = "Port " + std::to_string(port_) +
                       "\nListen 127.0.0.1\nTimeout 60\nMaxClients 20\nAllow 127.0.0.1\n"
                       "BasicAuth " +
                       user_name + " " + password + "\nDisableViaHeader Yes\nLogLevel Info\n";
  // Run as root (as in CI) it must drop to an unprivileged user; otherwise it stays who it is.
  if (geteuid() == 0) config += "User nobody\nGroup nogroup\n";
  std::string config_path = folder_.Path() + "/tinyproxy.conf";
  std::string log_path = folder_.Path() + "/tinyproxy.log";
  if (!WriteFileAtomic(config_path, config)) throw std::runtime_error("cannot write the config");
  // Readable by the user it drops to.
  std::filesystem::permissions(folder_.Path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                   std::filesystem::perms::group_exec |
                                                   std::filesystem::perms::others_read |
                                                   std::filesystem::perms::others_exec);

  pid_ = fork();
  if (pid_ == 0) {
    int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (log >= 0) {
      dup2(log, 1);
      dup2(log, 2);
    }
    // With "-d" the proxy stays in the foreground, so pid_ is the proxy itself and signals reach
    // it.
    execl(kTinyproxy, kTinyproxy, "-d", "-c", config_path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid_ < 0) throw std::runtime_error("cannot start tinyproxy");
  // 500 tries with 20 ms between them wait about 10 seconds.
  for (int i = 0; i < 500; ++i) {
    if (Accepts(port_)) return;
    // A child that has already ended, as after a failed execl, is reaped here; with pid_ at -1
    // Stop then neither signals it nor waits for it again.
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A constructor that throws gets no destructor call, so a child still running must be stopped
  // here.
  std::string log = Log();
  Stop();
  throw std::runtime_error("tinyproxy did not start:\n" + log);
}

TinyproxyProcess::~TinyproxyProcess() { Stop(); }

void TinyproxyProcess::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    // Makes a second call do nothing.
    pid_ = -1;
  }
}

std::string TinyproxyProcess::Log() const {
  std::string bytes;
  ReadWholeFile(folder_.Path() + "/tinyproxy.log", &bytes);
  return bytes;
}

}  // namespace melvaro::testing
