#include "records/export_files.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "core/files.h"
#include "core/text.h"

namespace melvaro {

namespace {

// The longest extension a saved disc gets, ".xmcd".
constexpr size_t kLongestExtension = 5;

// Titles of older records are Latin-1; file names are written in UTF-8 whatever the title's
// bytes, as the save dialog gives them.
std::string Utf8Text(std::string_view text) {
  if (IsValidUtf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() * 2);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

std::string SafeFileBase(std::string_view title) {
  std::string name = Utf8Text(title);
  for (char& c : name) {
    if (c == '/') c = '-';
  }
  return ReplaceBadFileChars(name, "_");
}

// `text` (valid UTF-8) cut to at most `bytes` bytes, never inside a character.
std::string_view CutAtCharacter(std::string_view text, size_t bytes) {
  if (text.size() <= bytes) return text;
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

ExportType ExportTypeOfName(std::string_view file_name) {
  const size_t slash = file_name.rfind(kPathSeparator);
  const std::string_view name = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return ExportType::kOther;
  const std::string extension = UpperAscii(name.substr(dot));
  if (extension == ".XMCD") return ExportType::kXmcd;
  if (extension == ".CUE") return ExportType::kCue;
  return ExportType::kOther;
}

bool WriteLinesFile(const std::string& path, const std::vector<std::string>& lines, std::string* error) {
  return WriteFileAtomic(path, JoinLinesCrLf(lines), error);
}

std::string ProposedSaveName(std::string_view title) {
  return std::string(CutAtCharacter(SafeFileBase(title), kMaxFileNameBytes - kLongestExtension));
}

bool SaveNameForType(const std::string& path, ExportType chosen, std::string* out, std::string* refusal) {
  const char* const wanted = chosen == ExportType::kCue ? ".cue" : ".xmcd";
  const char* const other = chosen == ExportType::kCue ? ".xmcd" : ".cue";
  const ExportType named = ExportTypeOfName(path);
  if (named == chosen) {
    *out = path;
    return true;
  }
  if (named != ExportType::kOther) {
    if (refusal != nullptr) {
      *refusal = "The name ends in " + std::string(other) + " but the chosen type is " + wanted +
                 "! Choose the type that matches the name, or change the name.";
    }
    return false;
  }
  // Any other name, dots and other extensions included, gets the chosen type's extension.
  *out = path + wanted;
  return true;
}

BatchNamer::BatchNamer(std::string folder) : folder_(std::move(folder)) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    taken_.insert(UpperAscii(it->path().filename().string()));
  }
}

std::string BatchNamer::Propose(std::string_view title, std::string_view extension_upper) const {
  const std::string base = SafeFileBase(title);
  const std::string extension = UpperAscii(extension_upper);
  // Cut to fit the file system's limit with the extension and any "_n" that follows.
  auto with_suffix = [&](int i) {
    const std::string suffix = i == 0 ? std::string() : "_" + std::to_string(i);
    const size_t room = kMaxFileNameBytes - std::min(kMaxFileNameBytes, extension.size() + suffix.size());
    return std::string(CutAtCharacter(base, room)) + suffix;
  };
  std::string name = with_suffix(0);
  // The listing was taken once; an entry made since by someone else is caught by asking the
  // file system about the one name about to be handed out.
  auto taken = [&](const std::string& candidate) {
    if (taken_.count(UpperAscii(candidate) + extension) > 0) return true;
    std::error_code ec;
    return std::filesystem::exists(
        std::filesystem::symlink_status(AddSlash(folder_) + candidate + LowerAscii(extension), ec));
  };
  for (int i = 1; taken(name); ++i) name = with_suffix(i);
  return name + LowerAscii(extension_upper);
}

void BatchNamer::Add(std::string_view name) { taken_.insert(UpperAscii(name)); }

std::string BatchSaveName(const std::string& folder, std::string_view title, std::string_view extension_upper) {
  return BatchNamer(folder).Propose(title, extension_upper);
}

}  // namespace melvaro
