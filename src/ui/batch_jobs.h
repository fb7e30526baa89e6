// The work of the two batch jobs, disc by disc, shared by the window's "Get Discs Length" and
// "Save Discs As ..." and by melvaro-cli's lengths and export: reading a disc's year and length,
// saving a disc's record into a folder under the batch name, and the status texts of the jobs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "records/disc_record.h"
#include "records/export_files.h"
#include "records/record_source.h"

namespace melvaro {

// Status texts of the jobs (a lone CR splits a text in two).
inline constexpr char kSavingAlbumsInfoText[] = "Saving Albums Info . . .";
inline constexpr char kProcessAbortedText[] = " Process Aborted !";
// "Getting Disc Length " k " of " m CR " - Press ESC to Cancel"
std::string GettingDiscLengthText(size_t k, size_t m);
// "Saving Album " n " of " m CR "Press ESC to Cancel"
std::string SavingAlbumText(size_t n, size_t m);
// m " XMCD Successfully Saved!" or m " CUE Successfully Saved!"; empty for any other type.
std::string SavedDiscsText(size_t m, ExportType type);

// A disc's year and length in seconds, as "Get Discs Length" reads them (GetDiscLength).
struct DiscLength {
  bool record_read = false;  // the record text was had
  bool found = false;        // it held a DYEAR line: year and length are the disc's
  std::string year;
  int32_t length = 0;
};
DiscLength ReadDiscLength(RecordSource& source, const std::string& category, const std::string& disc_id);

// One disc of a batch save.
struct SavedDisc {
  enum Outcome { kUnreadable, kWritten, kNotWritten, kWriteFailed };
  Outcome outcome = kUnreadable;
  std::string path;   // the file written or meant (kWritten, kWriteFailed)
  std::string error;  // kWriteFailed: the file and the system's reason (or why no CUE sheet can be made)
};

// Saves the disc `entry` into namer's folder as a file of the type `extension_upper` names
// (".XMCD", ".CUE"; ExportTypeOfName): the name is chosen by the batch rule
// (BatchNamer::Propose) from entry's Title before the record is read, or, when
// the Title is empty, from the title the record gives (the disc ID when it has none). The record
// is read by GetDiscInfo into entry itself (RecordLines, Title, Year, Length, Tracks, TrackTimes,
// FrameOffsets), passing `show_error_box` on. Then an XMCD file of RecordLines or the CUE sheet
// of entry is written through the atomic writer; any other type writes nothing. Throws
// ConversionError as GetDiscInfo does. A written file's name is added to `namer`.
SavedDisc SaveDiscToFolder(RecordSource& source, BatchNamer& namer, std::string_view extension_upper,
                           bool show_error_box, TFreeDBrecord* entry);

// The extension (dot included, ASCII upper case) of a file name's last component; empty when it
// has none.
std::string UpperExtensionOf(std::string_view file_name);

}  // namespace melvaro
