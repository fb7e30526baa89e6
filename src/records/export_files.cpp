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

std::string BatchSaveName(const std::string& folder, std::string_view title, std::string_view extension_upper) {
  // Every entry of the folder, upper-cased, so that the test ignores letter case.
  std::set<std::string> taken;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    taken.insert(UpperAscii(it->path().filename().string()));
  }
  const std::string base = SafeFileBase(title);
  const std::string extension = UpperAscii(extension_upper);
  std::string name = base;
  for (int i = 1; taken.count(UpperAscii(name) + extension) > 0; ++i) {
    name = base + "_" + std::to_string(i);
  }
  return name + LowerAscii(extension_upper);
}

}  // namespace melvaro
