// Writing a disc out as an XMCD file or a CUE sheet, and the names those files get.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace melvaro {

// The two export formats, told apart by the extension of the file name.
enum class ExportType { kXmcd, kCue, kOther };

// ".XMCD" and ".CUE" in any letter case; anything else (no extension too) is kOther. The
// extension is the text from the last "." of the name's last path component.
ExportType ExportTypeOfName(std::string_view file_name);

// Writes `lines` to `path` with CR LF after every line, the last one too (no lines: an empty
// file). The bytes go to a new file in the same folder that is renamed over `path` only once it
// is wholly written and flushed, so an existing file is either left as it was or wholly
// replaced. On failure returns false and *error (when given) names the file and the reason.
bool WriteLinesFile(const std::string& path, const std::vector<std::string>& lines, std::string* error);

// The longest file name the file system takes, in bytes.
inline constexpr size_t kMaxFileNameBytes = 255;

// The file name proposed by "Save As ..." for a disc title: the title in UTF-8 (a title that is
// not valid UTF-8 is read as Latin-1), every "/" made "-", every other character a file name may
// not hold made "_", and cut at a character boundary so that the longest extension still fits
// within kMaxFileNameBytes. No extension is added.
std::string ProposedSaveName(std::string_view title);

// The file to write when a save dialog answered `path` with the type `chosen` (kXmcd or kCue):
// `path` itself when it ends with that type's extension (any letter case), otherwise `path` with
// the extension appended (dots and other extensions in the name are part of the name). A name
// ending with the other type's extension is refused: false, and *refusal names both extensions.
bool SaveNameForType(const std::string& path, ExportType chosen, std::string* out, std::string* refusal);

// The name (without folder) a batch save gives a disc in `folder`: the title in UTF-8 (Latin-1
// when it is not valid UTF-8) with "/" made "-" and the characters a file name may not hold made
// "_" is the base; the first of base, base_1, base_2, ... that, with `extension_upper` (".XMCD"
// or ".CUE") appended, names no entry of the folder (compared without regard to ASCII letter
// case) is taken, and the extension is appended in lower case. The base is cut at a character
// boundary so that base, suffix and extension fit within kMaxFileNameBytes.
std::string BatchSaveName(const std::string& folder, std::string_view title, std::string_view extension_upper);

// BatchSaveName for a run of discs saved into one folder: the folder is listed once and the
// files the run writes are added as it goes (Add), so a batch of n discs costs one listing rather
// than n. A proposed name is also checked against the folder itself, so an entry made by someone
// else after the listing is not overwritten either.
class BatchNamer {
 public:
  explicit BatchNamer(std::string folder);
  const std::string& folder() const { return folder_; }
  std::string Propose(std::string_view title, std::string_view extension_upper) const;
  void Add(std::string_view name);  // a name (without folder) now taken

 private:
  std::string folder_;
  std::set<std::string> taken_;  // upper-cased names
};

}  // namespace melvaro
