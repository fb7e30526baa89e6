/*
 * Starts the program at MELVARO_CLI_PATH as a child process and hands back its output and how it
 * ended. RunCli uses files for the three streams and waits for the end. RunCliOnTerminal reads
 * through a pseudo-terminal, and CliProcess keeps a running child behind a pipe so that a test can
 * wait for text, send a signal and then collect the exit code. A normal exit gives the child's own
 * code and a signal gives 128 plus its number; 125 to 127 can also mean that the child could not
 * be set up or started.
 */
#include "cli_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include "core/files.h"
#include "support/temp_folder.h"

extern char** environ;

namespace melvaro::testing {
// Output goes to files, not pipes, so a child that prints a lot cannot block while this function
// sits in waitpid.
CliResult RunCli(const std::vector<std::string>& args, const EnvChanges& env, const std::string& input,
                 const ChildLimits& limits) {
  TempFolder folder("cli-run");
  std::string in_path = folder.Path("in");
  std::string out_path = folder.Path("out");
  std::string err_path = folder.Path("err");
  if (!WriteFileAtomic(in_path, input)) throw std::runtime_error("cannot write the input");

  // Everything the child needs is prepared before fork: after it, only exec-safe calls.
  std::vector<std::string> argv_text{MELVARO_CLI_PATH};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // A map holds one value for each name, so an entry of `env` replaces the inherited one instead
  // of standing beside it.
  std::map<std::string, std::string> variables;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    size_t eq = entry.find('=');
    // The first equals sign splits the entry, so A=b=c gives the name A and the value b=c.
    if (eq != std::string::npos) variables[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // Set before `env` is applied, so a caller can still choose another locale.
  variables["LC_ALL"] = "C.UTF-8";
  for (const auto& [name, value] : env) {
    if (value) {
      variables[name] = *value;
    } else {
      variables.erase(name);
    }
  }
  std::vector<std::string> env_text;
  for (const auto& [name, value] : variables) env_text.push_back(name + "=" + value);
  // These pointers lead into the strings of argv_text, which must not change from here until
  // execve. The closing nullptr marks the end of the list for it.
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    int in = open(in_path.c_str(), O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // _exit skips the exit handlers and the stdio buffers copied from the test process, which
    // would otherwise run or be written twice.
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // The files are opened before this because they may be out of reach afterwards. Groups go
    // first, then the group ID, then the user ID: once root is given up, the other two calls would
    // fail. Without root the child keeps its user.
    if (limits.as_nobody && getuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
      _exit(125);
    }
    rlimit none{0, 0};
    // Linux counts threads against this limit but does not hold root to it, so under root it has
    // an effect only together with as_nobody.
    if (limits.no_threads && setrlimit(RLIMIT_NPROC, &none) != 0) _exit(125);
    rlimit space{limits.address_space, limits.address_space};
    if (limits.address_space > 0 && setrlimit(RLIMIT_AS, &space) != 0) _exit(125);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  if (pid < 0) throw std::runtime_error("cannot start melvaro-cli");
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  CliResult result;
  // A child ended by SIGKILL, signal 9, gives 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  ReadWholeFile(out_path, &result.out);
  ReadWholeFile(err_path, &result.err);
  return result;
}

// Standard error goes to the terminal and is returned in `err`. With output_too, standard output
// goes there as well and `out` stays empty; otherwise it goes to a file.
CliResult RunCliOnTerminal(const std::vector<std::string>& args, bool output_too) {
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("no pty");
  TempFolder folder("cli-tty");
  std::string out_path = folder.Path("out");
  std::vector<std::string> argv_text{MELVARO_CLI_PATH};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0) _exit(126);
    dup2(in, 0);
    dup2(output_too ? slave : out, 1);
    dup2(slave, 2);
    close(master);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // While the parent held this end open, reading from the master would not end when the child
  // exits.
  close(slave);
  if (pid < 0) throw std::runtime_error("cannot start melvaro-cli");
  CliResult result;
  // Read while the child runs, so a full terminal buffer never blocks it; EIO means it is done.
  char buffer[4096];
  for (;;) {
    pollfd fd{master, POLLIN, 0};
    // Ten seconds without output end the reading; the exit status is still waited for below.
    if (poll(&fd, 1, 10000) <= 0) break;
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.err.append(buffer, static_cast<size_t>(n));
  }
  close(master);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  ReadWholeFile(out_path, &result.out);
  return result;
}

CliProcess::CliProcess(const std::vector<std::string>& args, long file_size_limit, const std::string& input_path) {
  std::vector<std::string> argv_text{MELVARO_CLI_PATH};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  // The close-on-exec flag drops both original descriptors in the child. The dup2 copies do not
  // carry it, so streams 1 and 2 stay open.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  // A small pipe makes the child block soon when nobody reads, which keeps it close to the point
  // the test has reached.
  fcntl(fds[1], F_SETPIPE_SZ, 4096);
  pid_ = fork();
  if (pid_ == 0) {
    int in = open(input_path.c_str(), O_RDONLY);
    if (in < 0) _exit(126);
    dup2(in, 0);
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    // An ignored signal stays ignored across exec, so the default action is restored for a child
    // that exceeds its file size limit.
    signal(SIGXFSZ, SIG_DFL);
    if (file_size_limit > 0) {
      rlimit limit{static_cast<rlim_t>(file_size_limit), static_cast<rlim_t>(file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  // With this copy open, read would never report the end of the child's output.
  close(fds[1]);
  pipe_ = fds[0];
  if (pid_ < 0) throw std::runtime_error("cannot start melvaro-cli");
}

CliProcess::~CliProcess() {
  // A negative exit_code_ means the child has not been collected yet. Killing and then waiting
  // leaves no process behind when a test stops early.
  if (exit_code_ < 0) {
    Signal(SIGKILL);
    Wait();
  }
  if (pipe_ >= 0) close(pipe_);
}

// Searches everything read so far, so text that has already arrived returns true at once. The 60
// seconds apply to each wait for more output, not to the whole call.
bool CliProcess::WaitForOutput(const std::string& text) {
  char buffer[256];
  while (output_.find(text) == std::string::npos) {
    pollfd fd{pipe_, POLLIN, 0};
    if (poll(&fd, 1, 60000) <= 0) return false;
    // Small reads: the child gets no further ahead than the test needs.
    ssize_t n = read(pipe_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    output_.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

void CliProcess::Signal(int signal) {
  // Once the child is collected, its process ID may belong to another process.
  if (exit_code_ < 0) kill(pid_, signal);
}

// The pipe is emptied before waitpid, because a child blocked on a full pipe would never exit.
// Later calls return the stored code.
int CliProcess::Wait() {
  if (exit_code_ >= 0) return exit_code_;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(pipe_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output_.append(buffer, static_cast<size_t>(n));
  }
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return exit_code_;
}

// A final LF adds no empty line, but empty lines in between are kept: "a\n\nb\n" gives "a", "" and
// "b". Empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace melvaro::testing
