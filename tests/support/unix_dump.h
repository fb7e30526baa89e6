// FreeDB dumps in the Unix layout (one file per disc, CATEGORY/DISCID) made by the tests: from a
// database folder in the Win layout, written as tar archives with libarchive.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace melvaro::testing {

struct DumpEntry {
  enum Kind { kFile, kFolder, kSymlink, kHardlink, kFifo };
  std::string name;
  std::string text;  // a file's bytes, or a link's target
  Kind kind = kFile;
};

enum class DumpCompression { kNone, kBzip2, kGzip };

// Writes `entries` in order as a tar archive (pax format) at `path`.
inline void WriteDumpArchive(const std::string& path, const std::vector<DumpEntry>& entries,
                             DumpCompression compression) {
  archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  if (compression == DumpCompression::kBzip2) archive_write_add_filter_bzip2(a);
  if (compression == DumpCompression::kGzip) archive_write_add_filter_gzip(a);
  if (archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK) {
    throw std::runtime_error(std::string("cannot write ") + path + ": " + archive_error_string(a));
  }
  for (const DumpEntry& item : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, item.name.c_str());
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_mtime(entry, 1200000000, 0);
    switch (item.kind) {
      case DumpEntry::kFile:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(item.text.size()));
        break;
      case DumpEntry::kFolder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        archive_entry_set_perm(entry, 0755);
        break;
      case DumpEntry::kSymlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, item.text.c_str());
        break;
      case DumpEntry::kHardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, item.text.c_str());
        archive_entry_set_size(entry, 0);
        break;
      case DumpEntry::kFifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
    }
    archive_write_header(a, entry);
    if (item.kind == DumpEntry::kFile && !item.text.empty()) archive_write_data(a, item.text.data(), item.text.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
}

// One record of a Win-layout data file: its disc ID and its lines after the start line.
struct WinRecord {
  std::string category;
  std::string id;
  std::vector<std::string> lines;
};

// The records of a Win-layout database folder, category folders and data files in name order.
inline std::vector<WinRecord> ReadWinRecords(const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (const auto& category : fs::directory_iterator(folder)) {
    if (!category.is_directory()) continue;
    for (const auto& file : fs::directory_iterator(category.path())) files.push_back(file.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<WinRecord> records;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t pos = 0;
    while (pos < bytes.size()) {
      size_t end = bytes.find_first_of("\r\n", pos);
      if (end == std::string::npos) end = bytes.size();
      std::string line = bytes.substr(pos, end - pos);
      if (end < bytes.size() && bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n') ++end;
      pos = end + 1;
      if (line.rfind("#FILENAME=", 0) == 0) {
        records.push_back({file.parent_path().filename().string(), line.substr(10), {}});
      } else if (!records.empty()) {
        records.back().lines.push_back(line);
      }
    }
  }
  return records;
}

// The Unix dump of Win-layout records: a folder entry per category, then one file per disc with
// LF line ends, as the published dumps hold them.
inline std::vector<DumpEntry> UnixDumpOf(const std::vector<WinRecord>& records) {
  std::map<std::string, std::vector<DumpEntry>> by_category;
  for (const WinRecord& record : records) {
    std::string text;
    for (const std::string& line : record.lines) text += line + "\n";
    by_category[record.category].push_back({record.category + "/" + record.id, text});
  }
  std::vector<DumpEntry> entries;
  for (auto& [category, files] : by_category) {
    entries.push_back({category, "", DumpEntry::kFolder});
    entries.insert(entries.end(), files.begin(), files.end());
  }
  return entries;
}

}  // namespace melvaro::testing
