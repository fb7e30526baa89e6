#include "records/export_files.h"

#include <filesystem>
#include <set>
#include <system_error>

#include "core/files.h"
#include "core/text.h"

namespace melvaro {

namespace {

constexpr size_t kMaxProposedNameLength = 259;

std::string SafeFileBase(std::string_view title) {
  std::string name(title);
  for (char& c : name) {
    if (c == '/') c = '-';
  }
  return ReplaceBadFileChars(name, "_");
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
  std::string name = SafeFileBase(title);
  if (name.size() > kMaxProposedNameLength) name.resize(kMaxProposedNameLength);
  return name;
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
  std::string name = base;
  // The listing was taken once; an entry made since by someone else is caught by asking the
  // file system about the one name about to be handed out.
  auto taken = [&](const std::string& candidate) {
    if (taken_.count(UpperAscii(candidate) + extension) > 0) return true;
    std::error_code ec;
    return std::filesystem::exists(
        std::filesystem::symlink_status(AddSlash(folder_) + candidate + LowerAscii(extension), ec));
  };
  for (int i = 1; taken(name); ++i) name = base + "_" + std::to_string(i);
  return name + LowerAscii(extension_upper);
}

void BatchNamer::Add(std::string_view name) { taken_.insert(UpperAscii(name)); }

std::string BatchSaveName(const std::string& folder, std::string_view title, std::string_view extension_upper) {
  return BatchNamer(folder).Propose(title, extension_upper);
}

}  // namespace melvaro
