// Paths, folder listings, file sizes, temporary files and whole-file reads and writes.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace melvaro {

// The platform's path separator ("/" here).
inline constexpr char kPathSeparator = '/';

// `path` with the path separator appended, unless it is empty or already ends with one.
std::string AddSlash(std::string_view path);

// Names (without the folder) of the plain files in `folder` that end in `extension` ("mvr" and
// ".mvr" are the same), hidden files included; ".*" lists every file. Sorted by the locale's
// collation without regard to case (CompareLocaleNoCase). A folder that cannot be listed (missing,
// not a folder, not readable, or its listing failed part-way) gives an empty list, told apart from
// an empty folder by *error (when given): "Cannot read the folder " + folder + ": " + the system's
// reason, or empty when the folder was listed.
std::vector<std::string> ListFilesByExt(std::string_view folder, std::string_view extension,
                                        std::string* error = nullptr);

// Names of the sub-folders of `folder`, without "." and "..", sorted as ListFilesByExt sorts, with
// *error as there.
std::vector<std::string> ListSubFolders(std::string_view folder, std::string* error = nullptr);

// Size of the named plain file in bytes (64-bit), or -1 when it is missing or not a file.
int64_t GetFileSize64(std::string_view name);

bool DirectoryExists(std::string_view path);
bool FileExists(std::string_view path);

// Makes the folder `folder` and any missing parents: the parents open to all (0755), `folder`
// itself for its owner only (0700). True when the folder exists afterwards; otherwise false, and
// *error (when given) names the part that could not be made and the system's reason.
bool MakeFolders(const std::string& folder, std::string* error = nullptr);

// The system's folder for temporary files, ending with the path separator.
std::string GetTempFolder();

// Creates a new empty file with a unique name in the temporary folder, made from the first three
// characters of `prefix` and a random part, atomically (no one else can take the name). Returns
// its full name, or an empty text when no file could be made.
std::string GetTempFile(std::string_view prefix);

// Opens `path` for reading only when it is a plain file: the open does not wait (a FIFO without a
// writer would hang it), fstat checks the kind, and reads then block as usual. The descriptor, or
// -1 with *reason (when given) the system's reason or "not a plain file" for a FIFO, device,
// socket or folder. *info (when given) gets the file's status.
int OpenRegularFile(const std::string& path, std::string* reason = nullptr, struct stat* info = nullptr);

// Reads from `fd` into data[0, size) until it is full or the file ends, retrying reads a signal
// interrupted; gives the bytes read. *failed (when given) is set when a read fails; the bytes read
// before the failure are counted.
size_t ReadUpTo(int fd, char* data, size_t size, bool* failed = nullptr);

// Creates a new file `prefix` + six random letters or digits, with `mode` (less the umask); its
// descriptor with *path set to its name, or -1 with errno set.
int CreateUniqueFile(const std::string& prefix, mode_t mode, std::string* path);

// Creates a new file "." + name + ".XXXXXX" in the folder of `path` (six random letters and
// digits), with the permissions an existing `path` has, for the caller to fill and rename over
// `path` or remove. Its descriptor with *temp its full name, or -1 with errno set.
int CreateFileBeside(const std::string& path, std::string* temp);

// Writes `bytes` whole to `fd`, retrying writes a signal interrupted; 0, or the errno of the write
// that failed (ENOSPC for a write that wrote nothing).
int WriteWhole(int fd, std::string_view bytes);

// Reads a whole plain file (OpenRegularFile) into *bytes. On failure returns false and, when
// `error` is given, puts the reason there.
bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* error = nullptr);

// What WriteFileAtomic may do when no new file can be made beside the old one.
enum class WhenFolderLocked {
  kFail,          // fail, leaving the old file untouched
  kWriteInPlace,  // rewrite the existing file itself, when it is writable
};

// Writes `bytes` to `path` so that the file is either the old one or the whole new one: the bytes
// go to a new file in the same folder, are flushed to disk, and that file is then renamed over
// `path`. When `path` is a symbolic link, the file it leads to is the one replaced and the link
// stays; an existing file keeps its permissions. On any failure the old file is untouched, the
// new file is removed, false is returned and *error (when given) names the file and the system's
// reason. With kWriteInPlace, a file whose folder takes no new file (but which is itself
// writable) is rewritten in place instead: no longer all-or-nothing, but written.
bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* error = nullptr,
                     WhenFolderLocked when_locked = WhenFolderLocked::kFail);
// The same for a text given in pieces, written one after the other.
bool WriteFileAtomic(const std::string& path, const std::vector<std::string>& pieces, std::string* error = nullptr);

}  // namespace melvaro
