#include "files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "text.h"

namespace melvaro {

namespace {

std::string SystemError(int err) { return std::strerror(err); }

enum class EntryKind { kFile, kFolder };

std::vector<std::string> ListEntries(std::string_view folder, EntryKind kind, const std::string& pattern) {
  std::vector<std::string> names;
  std::string dir = AddSlash(folder);
  DIR* handle = opendir(dir.c_str());
  if (handle == nullptr) return names;
  while (dirent* entry = readdir(handle)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (stat((dir + name).c_str(), &st) != 0) continue;
    bool is_folder = S_ISDIR(st.st_mode);
    if (kind == EntryKind::kFolder ? !is_folder : is_folder) continue;
    if (!pattern.empty() && fnmatch(pattern.c_str(), name.c_str(), 0) != 0) continue;
    names.push_back(std::move(name));
  }
  closedir(handle);
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return CompareLocaleNoCase(a, b) < 0; });
  return names;
}

}  // namespace

std::string AddSlash(std::string_view path) {
  std::string out(path);
  if (!out.empty() && out.back() != kPathSeparator) out += kPathSeparator;
  return out;
}

std::vector<std::string> ListFilesByExt(std::string_view folder, std::string_view extension) {
  std::string ext(extension);
  if (ext.empty() || ext[0] != '.') ext = "." + ext;
  // "*.*" stands for every file, as it does for the wildcard rules the extension comes from.
  std::string pattern = ext == ".*" ? std::string() : "*" + ext;
  return ListEntries(folder, EntryKind::kFile, pattern);
}

std::vector<std::string> ListSubFolders(std::string_view folder) {
  return ListEntries(folder, EntryKind::kFolder, std::string());
}

int64_t GetFileSize64(std::string_view name) {
  struct stat st;
  if (stat(std::string(name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool DirectoryExists(std::string_view path) {
  struct stat st;
  return !path.empty() && stat(std::string(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(std::string_view path) {
  struct stat st;
  return !path.empty() && stat(std::string(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool MakeFolders(const std::string& folder, std::string* error) {
  for (size_t pos = 1; pos <= folder.size(); ++pos) {
    if (pos != folder.size() && folder[pos] != kPathSeparator) continue;
    const std::string part = folder.substr(0, pos);
    const bool last = pos == folder.size();
    if (mkdir(part.c_str(), last ? 0700 : 0755) != 0 && errno != EEXIST) {
      if (error) *error = part + ": " + SystemError(errno);
      return false;
    }
  }
  if (!DirectoryExists(folder)) {
    if (error) *error = folder + ": not a folder";
    return false;
  }
  return true;
}

std::string GetTempFolder() {
  const char* dir = std::getenv("TMPDIR");
  std::string folder = (dir != nullptr && *dir != '\0') ? dir : "/tmp";
  return AddSlash(folder);
}

std::string GetTempFile(std::string_view prefix) {
  std::string stem(prefix.substr(0, 3));
  stem = ReplaceBadFileChars(stem, "_");
  std::string templ = GetTempFolder() + stem + "XXXXXX";
  int fd = mkstemp(templ.data());
  if (fd < 0) return std::string();
  close(fd);
  return templ;
}

bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = SystemError(errno);
    return false;
  }
  // Read straight into a string sized to the file, and on past that size if the file grew.
  std::string data;
  struct stat st;
  size_t expected = 0;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    expected = static_cast<size_t>(st.st_size);
  }
  data.resize(expected + 1);
  size_t done = 0;
  for (;;) {
    if (done == data.size()) data.resize(data.size() + (1 << 16));
    ssize_t n = read(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (error) *error = SystemError(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  data.resize(done);
  *bytes = std::move(data);
  return true;
}

bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* error) {
  auto fail = [&](const std::string& reason) {
    if (error) *error = path + ": " + reason;
    return false;
  };
  std::string folder = ".";
  size_t slash = path.rfind(kPathSeparator);
  if (slash != std::string::npos) folder = slash == 0 ? "/" : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = AddSlash(folder) + "." + name + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return fail(SystemError(errno));
  // Keep the usual permissions of a new file rather than mkstemp's owner-only mode.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      close(fd);
      unlink(temp.c_str());
      return fail(SystemError(err));
    }
    done += static_cast<size_t>(n);
  }
  if (fsync(fd) != 0) {
    int err = errno;
    close(fd);
    unlink(temp.c_str());
    return fail(SystemError(err));
  }
  if (close(fd) != 0) {
    int err = errno;
    unlink(temp.c_str());
    return fail(SystemError(err));
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    unlink(temp.c_str());
    return fail(SystemError(err));
  }
  return true;
}

}  // namespace melvaro
