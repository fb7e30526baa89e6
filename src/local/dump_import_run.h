// The parts of one dump import run, shared by the files that implement it. Internal to the import.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "local/dump_import.h"
#include "local/dump_spill.h"

struct archive;

namespace melvaro {
struct ArchiveLibrary;
class LineWindowReader;
}  // namespace melvaro

namespace melvaro::dump {

inline constexpr int kFilesPerCategory = 16;
// More categories than this in one source are not a FreeDB dump (it has eleven).
inline constexpr size_t kMaxCategories = 64;
// The reader hands records to the writer in batches of about this size.
inline constexpr size_t kBatchBytes = 4 << 20;
inline constexpr auto kProgressInterval = std::chrono::milliseconds(200);

// A category folder name the import takes: plain, not hidden, one the file system can hold (at
// most kMaxCategoryBytes) and free of control characters.
bool UsableCategory(std::string_view name);
inline constexpr size_t kMaxCategoryBytes = 255;

// True when a folder of a database holds data files: a category folder, which an import replaces.
bool HoldsDataFiles(const std::string& folder);
// A database as imports find one: a folder that passes the database test, or one where a folder
// of the user's own comes first in name order (and fails that test) but a category folder holds
// data files.
bool HoldsDatabase(const std::string& dbdir);

// Holds the lock that marks a staging folder as in use, for as long as the run lives; an import
// that finds a staging folder nobody holds removes it as left over by one that was killed.
class StagingLock {
 public:
  StagingLock() = default;
  StagingLock(const StagingLock&) = delete;
  StagingLock& operator=(const StagingLock&) = delete;
  ~StagingLock();
  // Locks the folder; false when another process holds it, or when it is gone by the time it is
  // locked (a clean-up removed it in between).
  bool Take(const std::string& folder);

 private:
  int fd_ = -1;
};

// Removes the staging folders beside DBDIR that earlier imports left when they were killed: every
// one that no living process holds locked.
void RemoveLeftOverStaging(const std::string& dbdir);

// An archive source that is not a plain file, read as it comes.
struct StreamSource;

// The whole import run; one per DumpImporter::Run.
class ImportRun {
 public:
  ImportRun(DumpImporter& owner, DumpImportProgress& progress, const DumpImporter::ProgressCallback& callback);
  ~ImportRun();

  DumpImportResult Run(const std::string& source, std::string dbdir, const DumpImportOptions& options);
  const std::string& Error() const { return error_; }

 private:
  // What an entry is, from its name and type, before its bytes are read: a category folder (not
  // counted), a disc file to read (its spill slot and ID set), or one to skip (the reason set).
  enum class Verdict { kFolder, kDisc, kSkip };
  Verdict Classify(std::string_view name, bool is_folder, bool is_plain_file, DumpSkip* skip, uint32_t* slot,
                   char id[8]);
  // A source entry's name as the import reads it: a dump packed under one top folder
  // (freedb-complete/rock/ID) is read as if that folder were the root. The first disc file decides.
  std::string_view UnderRoot(std::string_view name, bool is_folder);
  // The text of the failure of an import that found no record in `source`: what was skipped.
  std::string NoRecordMessage(const std::string& source) const;

  // Reading an archive, in steps.
  bool ReadArchive(const std::string& path, bool external_bzip2);
  bool OpenArchive(const std::string& path, bool external_bzip2);
  bool ReadArchiveEntries();
  // Reads the open entry's data into *text; false when the archive is damaged. *too_large when the
  // entry holds more than kMaxDiscFileBytes (the text is then not kept).
  bool ReadEntryData(std::string* text, bool* too_large);
  bool ArchiveDamaged(const char* reason);
  bool ReadFolder(std::string path);
  bool ReadExistingDatabase(const std::string& dbdir);
  // Offers the records of one data file of the database, read a window at a time through
  // `reader`; a record over kMaxDiscFileBytes is skipped with a count.
  bool ReadExistingFile(const std::string& category, const std::string& path, LineWindowReader* reader);
  // Takes one disc file's text; false when the import must stop.
  bool Offer(std::string_view name, uint32_t slot, const char id[8], std::string_view text, bool from_source);
  bool SendBatch();
  // Makes the hidden staging folder beside DBDIR and the spill folder in it.
  bool MakeStaging(const std::string& dbdir);
  // Reads the existing records (with update) and the source, while a writer thread spreads them
  // over the spill files.
  bool ReadAll(const std::string& source, bool source_is_folder, const std::string& dbdir,
               const DumpImportOptions& options);
  // Puts the complete staging folder in the place of DBDIR.
  bool PutInPlace(const std::string& dbdir, bool dbdir_exists);
  // Moves the user's own folders of DBDIR (any that is not a category folder of the old database
  // nor one the import writes) into the staging folder, or back; the names moved are kept.
  bool MoveOwnFolders(const std::string& from, const std::string& to);
  bool WriteDataFiles(const std::string& staging);
  bool WriteDataFile(const std::string& staging, size_t category, int k, std::string* error);
  void Report(bool force);
  bool Stopped();

  DumpImporter& owner_;
  DumpImportProgress& progress_;
  const DumpImporter::ProgressCallback& callback_;
  std::string error_;
  std::string staging_;
  StagingLock staging_lock_;
  std::string spill_folder_;
  std::vector<std::string> categories_;
  std::vector<std::string> own_folders_;
  // The top folder the source's entries are under, when it is packed under one.
  enum class RootState { kOpen, kTopFolder, kPlain };
  RootState root_state_ = RootState::kOpen;
  std::string root_;
  // The archive being read, while ReadArchive runs.
  const ArchiveLibrary* ar_ = nullptr;
  ::archive* archive_ = nullptr;
  std::string archive_path_;
  std::unique_ptr<StreamSource> stream_;
  std::map<std::string, uint32_t, std::less<>> category_index_;
  Batch batch_;
  BatchQueue queue_;
  std::unique_ptr<SpillWriter> spill_;
  std::chrono::steady_clock::time_point last_report_{};
  std::mutex progress_mutex_;
};

}  // namespace melvaro::dump
