#include "files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "text.h"

namespace melvaro {

namespace {

std::string SystemError(int err) { return std::strerror(err); }

enum class EntryKind { kFile, kFolder };

std::vector<std::string> ListEntries(std::string_view folder, EntryKind kind, const std::string& pattern,
                                     std::string* error) {
  std::vector<std::string> names;
  if (error != nullptr) error->clear();
  std::string dir = AddSlash(folder);
  DIR* handle = opendir(dir.c_str());
  if (handle == nullptr) {
    if (error != nullptr) *error = "Cannot read the folder " + std::string(folder) + ": " + SystemError(errno);
    return names;
  }
  for (;;) {
    errno = 0;
    dirent* entry = readdir(handle);
    if (entry == nullptr) {
      // The end of the listing, or a read that failed part-way: then nothing listed is to be trusted.
      if (errno != 0) {
        if (error != nullptr) *error = "Cannot read the folder " + std::string(folder) + ": " + SystemError(errno);
        names.clear();
        closedir(handle);
        return names;
      }
      break;
    }
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!pattern.empty() && fnmatch(pattern.c_str(), name.c_str(), 0) != 0) continue;
    // The folder listing tells most entries' kind; a link is taken for what it leads to, and a
    // link that leads nowhere is left out.
    bool is_folder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      struct stat st;
      if (stat((dir + name).c_str(), &st) != 0) continue;
      is_folder = S_ISDIR(st.st_mode);
    }
    if (kind == EntryKind::kFolder ? !is_folder : is_folder) continue;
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

std::vector<std::string> ListFilesByExt(std::string_view folder, std::string_view extension, std::string* error) {
  std::string ext(extension);
  if (ext.empty() || ext[0] != '.') ext = "." + ext;
  // "*.*" stands for every file, as it does for the wildcard rules the extension comes from.
  std::string pattern = ext == ".*" ? std::string() : "*" + ext;
  return ListEntries(folder, EntryKind::kFile, pattern, error);
}

std::vector<std::string> ListSubFolders(std::string_view folder, std::string* error) {
  return ListEntries(folder, EntryKind::kFolder, std::string(), error);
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

int OpenRegularFile(const std::string& path, std::string* reason, struct stat* info) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (reason) *reason = SystemError(errno);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (reason) *reason = "not a plain file";
    close(fd);
    errno = EINVAL;
    return -1;
  }
  // Reads wait for data again (the other flags opened with are not ones F_SETFL changes).
  fcntl(fd, F_SETFL, O_RDONLY);
  if (info) *info = st;
  return fd;
}

bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* error) {
  int fd = OpenRegularFile(path, error);
  if (fd < 0) return false;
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

size_t ReadUpTo(int fd, char* data, size_t size, bool* failed) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = read(fd, data + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && failed != nullptr) *failed = true;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

int WriteWhole(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    done += static_cast<size_t>(n);
  }
  return 0;
}

int CreateUniqueFile(const std::string& prefix, mode_t mode, std::string* path) {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return -1;
    *path = prefix;
    for (unsigned char r : random) path->push_back(kChars[r % (sizeof kChars - 1)]);
    const int fd = open(path->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

int CreateFileBeside(const std::string& path, std::string* temp) {
  std::string folder = ".";
  const size_t slash = path.rfind(kPathSeparator);
  if (slash != std::string::npos) folder = slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // An existing file lends the new one its permissions; otherwise it gets those of any new file
  // (the umask applied by the system: reading the umask would mean setting it for a moment, under
  // the feet of other threads creating files).
  struct stat old_file;
  const bool exists = stat(path.c_str(), &old_file) == 0 && S_ISREG(old_file.st_mode);
  // "." + name + "." + six characters: a name near the file system's 255 bytes is cut (between
  // UTF-8 characters) so that the new file's own name fits too.
  constexpr size_t kRoomForName = 255 - 8;
  size_t keep = std::min(name.size(), kRoomForName);
  while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  const int fd = CreateUniqueFile(AddSlash(folder) + "." + name.substr(0, keep) + ".", exists ? 0600 : 0666, temp);
  if (fd >= 0 && exists) fchmod(fd, old_file.st_mode & 07777);  // best effort, as where modes are not kept
  return fd;
}

namespace {

// Writes every piece in order to `fd`; 0, or the errno of the write that failed.
template <typename Pieces>
int WriteAll(int fd, const Pieces& pieces) {
  for (std::string_view bytes : pieces) {
    if (const int err = WriteWhole(fd, bytes); err != 0) return err;
  }
  return 0;
}

// The file `path` leads to through any symbolic links (the path itself when it is no link).
std::string FollowLinks(const std::string& path) {
  std::string target = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::string next(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = readlink(target.c_str(), next.data(), next.size());
    if (n <= 0 || static_cast<size_t>(n) >= next.size()) break;
    next.resize(static_cast<size_t>(n));
    if (next[0] != kPathSeparator) {  // relative to the link's own folder
      const size_t slash = target.rfind(kPathSeparator);
      if (slash != std::string::npos) next = target.substr(0, slash + 1) + next;
    }
    target = std::move(next);
  }
  return target;
}

// Rewrites the existing file `path` with `bytes`: written over from the start, cut to length and
// flushed to disk.
template <typename Pieces>
bool WriteInPlace(const std::string& path, const Pieces& pieces, std::string* reason) {
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    *reason = SystemError(errno);
    return false;
  }
  const int err = WriteAll(fd, pieces);
  if (err != 0) {
    *reason = SystemError(err);
    close(fd);
    return false;
  }
  if (ftruncate(fd, lseek(fd, 0, SEEK_CUR)) != 0 || fsync(fd) != 0) {
    *reason = SystemError(errno);
    close(fd);
    return false;
  }
  if (close(fd) != 0) {
    *reason = SystemError(errno);
    return false;
  }
  return true;
}

// Writes every piece of `pieces` to a new file beside `path` (CreateFileBeside), flushed to disk and
// closed. 0 with *temp set, or the errno of the step that failed (*temp then empty and nothing left
// behind).
template <typename Pieces>
int WriteNewFileBeside(const std::string& path, const Pieces& pieces, std::string* temp) {
  temp->clear();
  std::string created;
  int fd = CreateFileBeside(path, &created);
  if (fd < 0) return errno;
  int err = WriteAll(fd, pieces);
  if (err == 0 && fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    unlink(created.c_str());
    return err;
  }
  *temp = std::move(created);
  return 0;
}

// Writes every piece of `pieces` in order to a new file next to `link_path`'s file, flushes it to
// disk and renames it over that file (see WriteFileAtomic).
template <typename Pieces>
bool WritePiecesAtomic(const std::string& link_path, const Pieces& pieces, std::string* error,
                       WhenFolderLocked when_locked) {
  // A symbolic link stays: the file it leads to is the one written.
  const std::string path = FollowLinks(link_path);
  std::string temp;
  auto fail = [&](const std::string& reason) {
    if (!temp.empty()) unlink(temp.c_str());
    if (error) *error = path + ": " + reason;
    return false;
  };
  if (int err = WriteNewFileBeside(path, pieces, &temp); err != 0) {
    // No new file in a folder that takes none: rewrite the old one when allowed.
    if (when_locked == WhenFolderLocked::kWriteInPlace && (err == EACCES || err == EPERM) && FileExists(path)) {
      std::string reason;
      if (WriteInPlace(path, pieces, &reason)) return true;
      return fail(reason);
    }
    return fail(SystemError(err));
  }
  if (rename(temp.c_str(), path.c_str()) != 0) return fail(SystemError(errno));
  return true;
}

}  // namespace

bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* error,
                     WhenFolderLocked when_locked) {
  return WritePiecesAtomic(path, std::array<std::string_view, 1>{bytes}, error, when_locked);
}

bool WriteFileAtomic(const std::string& path, const std::vector<std::string>& pieces, std::string* error) {
  return WritePiecesAtomic(path, pieces, error, WhenFolderLocked::kFail);
}

}  // namespace melvaro
