#include "local/archive_library.h"

#include "core/shared_library.h"

namespace melvaro {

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
  ok = shared.Find("archive_read_free", &l.read_free) && ok;
  ok = shared.Find("archive_read_support_format_tar", &l.read_support_format_tar) && ok;
  ok = shared.Find("archive_read_support_filter_gzip", &l.read_support_filter_gzip) && ok;
  ok = shared.Find("archive_read_support_filter_xz", &l.read_support_filter_xz) && ok;
  ok = shared.Find("archive_read_support_filter_lzma", &l.read_support_filter_lzma) && ok;
  ok = shared.Find("archive_read_support_filter_zstd", &l.read_support_filter_zstd) && ok;
  ok = shared.Find("archive_read_support_filter_lz4", &l.read_support_filter_lz4) && ok;
  ok = shared.Find("archive_read_support_filter_lzip", &l.read_support_filter_lzip) && ok;
  ok = shared.Find("archive_read_support_filter_compress", &l.read_support_filter_compress) && ok;
  ok = shared.Find("archive_read_support_filter_bzip2", &l.read_support_filter_bzip2) && ok;
  ok = shared.Find("archive_read_support_filter_program_signature", &l.read_support_filter_program_signature) && ok;
  ok = shared.Find("archive_read_open_filename", &l.read_open_filename) && ok;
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
  if (!ok) {
    *error = std::string("The archive library ") + name + " lacks the function " + shared.FirstMissing() +
             ". Install a newer libarchive (Debian package libarchive13) to import dumps.";
    shared.Close();
    return false;
  }
  return true;  // kept loaded for the rest of the run
}

const ArchiveLibrary* LoadArchiveLibrary(std::string* error) {
  return LoadLibraryOnce(OpenArchiveLibrary, kArchiveLibraryName, error);
}

}  // namespace melvaro
