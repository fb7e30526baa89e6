// libarchive, loaded the first time a dump is imported rather than at start-up: it brings a long
// chain of libraries (the XML and Unicode ones among them) that no other work needs.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <string>

namespace melvaro {

inline constexpr char kArchiveLibraryName[] = "libarchive.so.13";

// The functions of libarchive the dump import calls.
struct ArchiveLibrary {
  archive* (*read_new)();
  int (*read_free)(archive*);
  int (*read_support_format_tar)(archive*);
  int (*read_support_filter_gzip)(archive*);
  int (*read_support_filter_xz)(archive*);
  int (*read_support_filter_lzma)(archive*);
  int (*read_support_filter_zstd)(archive*);
  int (*read_support_filter_lz4)(archive*);
  int (*read_support_filter_lzip)(archive*);
  int (*read_support_filter_compress)(archive*);
  int (*read_support_filter_bzip2)(archive*);
  int (*read_support_filter_program_signature)(archive*, const char*, const void*, size_t);
  int (*read_open_filename)(archive*, const char*, size_t);
  int (*read_open)(archive*, void*, archive_open_callback*, archive_read_callback*, archive_close_callback*);
  int (*read_next_header)(archive*, archive_entry**);
  la_ssize_t (*read_data)(archive*, void*, size_t);
  int (*read_data_skip)(archive*);
  int (*read_close)(archive*);
  int (*errno_of)(archive*);
  const char* (*error_string)(archive*);
  la_int64_t (*filter_bytes)(archive*, int);
  const char* (*entry_pathname)(archive_entry*);
  mode_t (*entry_filetype)(archive_entry*);
  const char* (*entry_hardlink)(archive_entry*);
  const char* (*entry_symlink)(archive_entry*);
  int (*entry_size_is_set)(archive_entry*);
  la_int64_t (*entry_size)(archive_entry*);
};

// Loads `name` and looks up every function of the table; false with *error set, for the user,
// when the library or one of its functions is missing.
bool OpenArchiveLibrary(const char* name, ArchiveLibrary* library, std::string* error);

// libarchive, loaded on the first call (from any thread); null with *error set when it cannot be,
// for the rest of the run.
const ArchiveLibrary* LoadArchiveLibrary(std::string* error);

}  // namespace melvaro
