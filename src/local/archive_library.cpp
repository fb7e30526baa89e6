/*
 * Binds the program to libarchive at run time by filling a table of function pointers.
 * Compile-time checks first compare pointer types in the table with the declarations in
 * libarchive's headers, because a lookup by name at run time carries no type information.
 * LoadArchiveLibrary then passes OpenArchiveLibrary to LoadLibraryOnce, and OpenArchiveLibrary
 * opens the library and resolves the names one by one. The table may be used only after that has
 * succeeded, and the library has to stay loaded as long as the pointers are in use.
 */
#include "local/archive_library.h"

#include <type_traits>

#include "core/shared_library.h"

namespace melvaro {

// The table's types are the library's own (less the attributes the library's declarations carry,
// which a type compared here drops).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
static_assert(std::is_same_v<decltype(ArchiveLibrary::read_new), decltype(&archive_read_new)>);
// The comparison is exact: a parameter that is int on one side and long on the other stops the
// build here, where otherwise the call would go through a pointer of the wrong type.
static_assert(std::is_same_v<decltype(ArchiveLibrary::read_free), decltype(&archive_read_free)>);
static_assert(
    std::is_same_v<decltype(ArchiveLibrary::read_support_format_tar), decltype(&archive_read_support_format_tar)>);
static_assert(
    std::is_same_v<decltype(ArchiveLibrary::read_support_filter_gzip), decltype(&archive_read_support_filter_gzip)>);
static_assert(
    std::is_same_v<decltype(ArchiveLibrary::read_support_filter_xz), decltype(&archive_read_support_filter_xz)>);
static_assert(
    std::is_same_v<decltype(ArchiveLibrary::read_support_filter_lzma), decltype(&archive_read_support_filter_lzma)>);
static_assert(
    std::is_same_v<decltype(ArchiveLibrary::read_support_filter_zstd), decltype(&archive_read_support_filter_zstd)>);
static_assert(
    std::is_same_v<decltype(ArchiveLibrary::read_support_filter_lz4), decltype(&archive_read_support_filter_lz4)>);
static_assert(
    std::is_same_v<decltype(ArchiveLibrary::read_support_filter_lzip), decltype(&archive_read_support_filter_lzip)>);
static_assert(std::is_same_v<decltype(ArchiveLibrary::read_support_filter_compress),
                             decltype(&archive_read_support_filter_compress)>);
static_assert(
    std::is_same_v<decltype(ArchiveLibrary::read_support_filter_bzip2), decltype(&archive_read_support_filter_bzip2)>);
static_assert(std::is_same_v<decltype(ArchiveLibrary::read_support_filter_program_signature),
                             decltype(&archive_read_support_filter_program_signature)>);
static_assert(std::is_same_v<decltype(ArchiveLibrary::read_open_filename), decltype(&archive_read_open_filename)>);
static_assert(std::is_same_v<decltype(ArchiveLibrary::read_next_header), decltype(&archive_read_next_header)>);
static_assert(std::is_same_v<decltype(ArchiveLibrary::read_data), decltype(&archive_read_data)>);
static_assert(std::is_same_v<decltype(ArchiveLibrary::read_data_skip), decltype(&archive_read_data_skip)>);
static_assert(std::is_same_v<decltype(ArchiveLibrary::read_close), decltype(&archive_read_close)>);
static_assert(std::is_same_v<decltype(ArchiveLibrary::errno_of), decltype(&archive_errno)>);
static_assert(std::is_same_v<decltype(ArchiveLibrary::error_string), decltype(&archive_error_string)>);
static_assert(std::is_same_v<decltype(ArchiveLibrary::filter_bytes), decltype(&archive_filter_bytes)>);
static_assert(std::is_same_v<decltype(ArchiveLibrary::entry_pathname), decltype(&archive_entry_pathname)>);
static_assert(std::is_same_v<decltype(ArchiveLibrary::entry_filetype), decltype(&archive_entry_filetype)>);
static_assert(std::is_same_v<decltype(ArchiveLibrary::entry_hardlink), decltype(&archive_entry_hardlink)>);
static_assert(std::is_same_v<decltype(ArchiveLibrary::entry_symlink), decltype(&archive_entry_symlink)>);
static_assert(std::is_same_v<decltype(ArchiveLibrary::entry_size_is_set), decltype(&archive_entry_size_is_set)>);
static_assert(std::is_same_v<decltype(ArchiveLibrary::entry_size), decltype(&archive_entry_size)>);
#pragma GCC diagnostic pop

// Writes *error only on failure. When the library cannot be opened the table is left untouched,
// but when a function is missing the table may already hold addresses from the library that is
// then closed, so a caller must not use *library after false.
bool OpenArchiveLibrary(const char* name, ArchiveLibrary* library, std::string* error) {
  SharedLibrary shared;
  std::string why;
  if (!shared.Open(name, &why)) {
    *error = std::string("The archive library ") + name + " could not be loaded: " + why +
             ". Install it (Debian package libarchive13) to import dumps.";
    return false;
  }
  ArchiveLibrary& l = *library;
  bool ok = shared.Find("archive_read_new", &l.read_new);
  // Find stands to the left of && so that it runs even when ok is already false. With
  // archive_read_new missing, ok is false, yet archive_read_free is still looked up, and true &&
  // false keeps the result false.
  ok = shared.Find("archive_read_free", &l.read_free) && ok;
  ok = shared.Find("archive_read_support_format_tar", &l.read_support_format_tar) && ok;
  ok = shared.Find("archive_read_support_filter_gzip", &l.read_support_filter_gzip) && ok;
  // The name and the member have to be paired by hand: the gzip and xz functions have the same
  // type, so swapping their names would still compile and enable the wrong filter.
  ok = shared.Find("archive_read_support_filter_xz", &l.read_support_filter_xz) && ok;
  ok = shared.Find("archive_read_support_filter_lzma", &l.read_support_filter_lzma) && ok;
  ok = shared.Find("archive_read_support_filter_zstd", &l.read_support_filter_zstd) && ok;
  ok = shared.Find("archive_read_support_filter_lz4", &l.read_support_filter_lz4) && ok;
  ok = shared.Find("archive_read_support_filter_lzip", &l.read_support_filter_lzip) && ok;
  ok = shared.Find("archive_read_support_filter_compress", &l.read_support_filter_compress) && ok;
  ok = shared.Find("archive_read_support_filter_bzip2", &l.read_support_filter_bzip2) && ok;
  ok = shared.Find("archive_read_support_filter_program_signature", &l.read_support_filter_program_signature) && ok;
  ok = shared.Find("archive_read_open_filename", &l.read_open_filename) && ok;
  // Takes input through the caller's callbacks, whereas read_open_filename lets libarchive open
  // the file itself.
  ok = shared.Find("archive_read_open", &l.read_open) && ok;
  ok = shared.Find("archive_read_next_header", &l.read_next_header) && ok;
  ok = shared.Find("archive_read_data", &l.read_data) && ok;
  ok = shared.Find("archive_read_data_skip", &l.read_data_skip) && ok;
  ok = shared.Find("archive_read_close", &l.read_close) && ok;
  ok = shared.Find("archive_errno", &l.errno_of) && ok;
  ok = shared.Find("archive_error_string", &l.error_string) && ok;
  ok = shared.Find("archive_filter_bytes", &l.filter_bytes) && ok;
  ok = shared.Find("archive_entry_pathname", &l.entry_pathname) && ok;
  ok = shared.Find("archive_entry_filetype", &l.entry_filetype) && ok;
  ok = shared.Find("archive_entry_hardlink", &l.entry_hardlink) && ok;
  ok = shared.Find("archive_entry_symlink", &l.entry_symlink) && ok;
  ok = shared.Find("archive_entry_size_is_set", &l.entry_size_is_set) && ok;
  ok = shared.Find("archive_entry_size", &l.entry_size) && ok;
  // A single missing name rejects the whole library, so callers need not test single pointers for
  // null. The message is built before Close, while the library is still open.
  if (!ok) {
    *error = std::string("The archive library ") + name + " lacks the function " + shared.FirstMissing() +
             ". Install a newer libarchive (Debian package libarchive13) to import dumps.";
    shared.Close();
    return false;
  }
  // The table's pointers outlive the local `shared`, so this path does not call Close: unloading
  // would leave them pointing at unmapped code.
  return true;  // kept loaded for the rest of the run
}

// Callers have to test the result for null before calling through the table.
const ArchiveLibrary* LoadArchiveLibrary(std::string* error) {
  return LoadLibraryOnce(OpenArchiveLibrary, kArchiveLibraryName, error);
}

}  // namespace melvaro
