/*
 * Reads or saves one disc per call and words the status texts, leaving the loop over discs and the
 * handling of ESC to the caller. Both jobs get the record through a RecordSource, so they work
 * alike for the web site and the local database. A batch passes the same BatchNamer to every save,
 * because the names already written are remembered there.
 */
#include "ui/batch_jobs.h"

#include <vector>

#include "core/files.h"
#include "core/text.h"
#include "records/cue_sheet.h"
#include "records/disc_info.h"

namespace melvaro {

namespace {

// Passes reads on and remembers whether the last one had the record text.
class ReadWatch : public RecordSource {
 public:
  explicit ReadWatch(RecordSource& source) : source_(source) {}
  bool ReadRecord(const std::string& category, const std::string& disc_id, bool show_error_box,
                  std::vector<std::string>* lines) override {
    // A read that succeeds but brings no lines counts as not read. Each call overwrites the answer
    // of the one before.
    read_ = source_.ReadRecord(category, disc_id, show_error_box, lines) && !lines->empty();
    return read_;
  }
  bool Read() const { return read_; }

 private:
  RecordSource& source_;
  bool read_ = false;
};

}  // namespace

std::string GettingDiscLengthText(size_t k, size_t m) {
  return "Getting Disc Length " + std::to_string(k) + " of " + std::to_string(m) + "\r - Press ESC to Cancel";
}

std::string SavingAlbumText(size_t n, size_t m) {
  return "Saving Album " + std::to_string(n) + " of " + std::to_string(m) + "\rPress ESC to Cancel";
}

std::string SavedDiscsText(size_t m, ExportType type) {
  switch (type) {
    case ExportType::kXmcd:
      return std::to_string(m) + " XMCD Successfully Saved!";
    case ExportType::kCue:
      return std::to_string(m) + " CUE Successfully Saved!";
    case ExportType::kOther:
      break;
  }
  return std::string();
}

DiscLength ReadDiscLength(RecordSource& source, const std::string& category, const std::string& disc_id) {
  ReadWatch watch(source);
  TFreeDBrecord scratch;
  DiscLength result;
  // GetDiscLength must run before watch.Read() is asked, since the read happens inside it. The
  // watch tells a record that could not be had from one that was read but gave no result.
  result.found = GetDiscLength(watch, category, disc_id, &scratch);
  result.record_read = watch.Read();
  result.year = scratch.Year;
  result.length = scratch.Length;
  return result;
}

SavedDisc SaveDiscToFolder(RecordSource& source, BatchNamer& namer, std::string_view extension_upper,
                           bool show_error_box, TFreeDBrecord* entry) {
  SavedDisc saved;
  const ExportType type = ExportTypeOfName(extension_upper);
  std::string name;
  // The name is fixed now because GetDiscInfo replaces entry's Title with the one in the record.
  if (!entry->Title.empty()) name = namer.Propose(entry->Title, extension_upper);
  // Copies, because GetDiscInfo takes these by the caller's reference while it writes into the
  // same entry.
  const std::string category = entry->Category;
  const std::string disc_id = entry->DiscID;
  // The outcome is still kUnreadable here and path is empty.
  if (!GetDiscInfo(source, category, disc_id, &entry->RecordLines, show_error_box, entry)) return saved;
  if (name.empty()) name = namer.Propose(entry->Title.empty() ? disc_id : entry->Title, extension_upper);
  saved.path = AddSlash(namer.folder()) + name;
  if (type == ExportType::kOther) {
    saved.outcome = SavedDisc::kNotWritten;
    return saved;
  }
  if (type == ExportType::kCue) {
    // A record whose track times are unknown makes no sheet.
    if (std::string refusal = CueRefusal(entry->RecordLines); !refusal.empty()) {
      saved.outcome = SavedDisc::kWriteFailed;
      saved.error = saved.path + ": " + refusal;
      return saved;
    }
  }
  const bool written =
      WriteLinesFile(saved.path, type == ExportType::kXmcd ? entry->RecordLines : MakeCueSheet(*entry), &saved.error);
  saved.outcome = written ? SavedDisc::kWritten : SavedDisc::kWriteFailed;
  // Only a written file takes its name. A second disc titled "Album" is then offered Album_1.xmcd
  // after Album.xmcd, while a name whose write failed can be proposed again.
  if (written) namer.Add(name);
  return saved;
}

std::string UpperExtensionOf(std::string_view file_name) {
  // The folder part is cut off first so that a dot in a folder name is not taken for an extension:
  // "my.discs/album" gives an empty string, "my.discs/album.cue" gives ".CUE".
  const size_t slash = file_name.rfind(kPathSeparator);
  const std::string_view name = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : UpperAscii(name.substr(dot));
}

}  // namespace melvaro
