/*
 * Makes, checks and empties one folder per user inside the temporary folder. Creating a file and
 * cleaning up both pass through IsPrivateFolder first, because other users may also be able to
 * create names in the temporary folder.
 */
#include "core/temp_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/files.h"
#include "core/text.h"

namespace melvaro {

namespace {

// The folder without its trailing separator.
std::string FolderPath() {
  // The separator has to go because lstat on a path ending in a slash follows a link, which would
  // hide the link from IsPrivateFolder.
  std::string folder = ProgramTempFolderName();
  folder.pop_back();
  return folder;
}

// True when `path` is a real folder (not a link) owned by this user that no one else may use.
bool IsPrivateFolder(const std::string& path, std::string* reason) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) {
    *reason = std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    *reason = "not a folder";
    return false;
  }
  if (info.st_uid != geteuid()) {
    *reason = "owned by another user";
    return false;
  }
  // 077 covers the group and other bits: mode 0750 leaves 050 and is refused, 0700 leaves 0 and
  // passes.
  if ((info.st_mode & 077) != 0) {
    *reason = "open to other users";
    return false;
  }
  return true;
}

}  // namespace

std::string ProgramTempFolderName() {
  return GetTempFolder() + "melvaro-" + std::to_string(static_cast<unsigned long>(geteuid())) + kPathSeparator;
}

std::string ProgramTempFolder(std::string* error) {
  const std::string folder = FolderPath();
  std::string reason;
  // A folder that already exists is no error here, but it must pass the same check as a new one.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    reason = std::strerror(errno);
  } else if (IsPrivateFolder(folder, &reason)) {
    return AddSlash(folder);
  }
  if (error) *error = folder + ": " + reason;
  return std::string();
}

std::string NewProgramTempFile(std::string_view prefix, std::string_view suffix, std::string* error) {
  const std::string folder = ProgramTempFolder(error);
  if (folder.empty()) return std::string();
  std::string name = folder + ReplaceBadFileChars(prefix.substr(0, 3), "_") + "XXXXXX" + std::string(suffix);
  // mkstemps overwrites the six X in place and needs the suffix length to find them.
  const int fd = mkstemps(name.data(), static_cast<int>(suffix.size()));
  if (fd < 0) {
    if (error) *error = folder + ": " + std::strerror(errno);
    return std::string();
  }
  close(fd);
  return name;
}

void CleanProgramTempFolder() {
  const std::string folder = FolderPath();
  std::string reason;
  if (!IsPrivateFolder(folder, &reason)) return;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  const int dir_fd = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    struct stat info;
    // Looks at the entry itself, so a link is removed without touching its target; subfolders are
    // skipped.
    if (fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)) unlinkat(dir_fd, entry->d_name, 0);
  }
  closedir(dir);
  // Fails without effect while anything is left inside.
  rmdir(folder.c_str());
}

}  // namespace melvaro
