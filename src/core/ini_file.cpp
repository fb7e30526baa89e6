/*
 * Reads and writes single values of an INI file while keeping its other lines, comments and order.
 * The text is split into lines, and ClassifyLine decides what each one is whenever a section or
 * key is looked up. Reads use the lines kept by Load, or read the file anew at each call when Load
 * has not run. Writes start from the file on disk, change the lines in memory, replace the file,
 * and only then refresh the kept lines.
 */
#include "ini_file.h"

#include <charconv>
#include <utility>
#include <vector>

#include "files.h"
#include "text.h"

namespace melvaro {

namespace {

// Folds only ASCII letters; other bytes must match exactly, so accented letters in names stay
// case-sensitive.
bool SameNameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// What one line of the file is.
struct IniLine {
  enum class Kind { kOther, kSection, kKey } kind = Kind::kOther;
  std::string_view name;   // section or key name, trimmed
  std::string_view value;  // keys only: the rest of the line after the first "="
};

// The name and value are views into `line`, so the result must not outlive the string it was made
// from.
IniLine ClassifyLine(std::string_view line) {
  IniLine out;
  std::string_view trimmed = TrimBlanks(line);
  if (trimmed.empty() || trimmed[0] == ';') return out;
  if (trimmed[0] == '[') {
    size_t close = trimmed.find(']');
    // A header without its "]" is still a section, named by the rest of the line.
    std::string_view inner = trimmed.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    out.kind = IniLine::Kind::kSection;
    out.name = TrimBlanks(inner);
    return out;
  }
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return out;
  std::string_view key = TrimBlanks(line.substr(0, eq));
  if (key.empty()) return out;
  out.kind = IniLine::Kind::kKey;
  out.name = key;
  // Cut from the untrimmed line, so blanks around the value are kept.
  out.value = line.substr(eq + 1);
  return out;
}

// Position of the first line of the section `section` (its header), or npos.
size_t FindSection(const std::vector<std::string>& lines, std::string_view section) {
  // When a section appears twice, the first header wins, for reads and writes alike.
  for (size_t i = 0; i < lines.size(); ++i) {
    IniLine l = ClassifyLine(lines[i]);
    if (l.kind == IniLine::Kind::kSection && SameNameNoCase(l.name, section)) return i;
  }
  return std::string::npos;
}

// The end (one past the last line) of the section whose header is at `header`.
size_t SectionEnd(const std::vector<std::string>& lines, size_t header) {
  size_t i = header + 1;
  while (i < lines.size() && ClassifyLine(lines[i]).kind != IniLine::Kind::kSection) ++i;
  return i;
}

// Splits the file's text at CR LF, CR and LF; unlike SplitTextLines a NUL byte ends nothing, so a
// rewrite keeps every byte after one.
std::vector<std::string> SplitIniLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(pos, end - pos));
    pos = end + 1;
    // A CR LF pair is one break; counting both would put an empty line after each line, and every
    // rewrite would add more.
    if (end < text.size() && text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
  }
  return lines;
}

// A path with no plain file gives no lines and still succeeds, which lets a first write create the
// file. False means that an existing file could not be read.
bool ReadLines(const std::string& path, std::vector<std::string>* lines, std::string* error,
               bool* holds_nul = nullptr) {
  lines->clear();
  if (holds_nul) *holds_nul = false;
  if (!FileExists(path)) return true;
  std::string bytes;
  std::string reason;
  if (!ReadWholeFile(path, &bytes, &reason)) {
    if (error) *error = path + ": " + reason;
    return false;
  }
  if (holds_nul) *holds_nul = bytes.find('\0') != std::string::npos;
  *lines = SplitIniLines(bytes);
  return true;
}

bool HasLineBreak(std::string_view text) {
  // The length 3 is given because the set itself holds a NUL, at which a plain literal would end.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

IniFile::IniFile(std::string path, MissingFolder missing_folder)
    : path_(std::move(path)), missing_folder_(missing_folder) {}

bool IniFile::Exists() const { return FileExists(path_); }

bool IniFile::Load(std::string* error, bool* holds_nul) {
  std::vector<std::string> lines;
  const bool read = ReadLines(path_, &lines, error, holds_nul);
  // Stored even when the read failed: later reads then find no lines and give their defaults
  // instead of trying the file again.
  loaded_ = std::move(lines);
  return read;
}

std::optional<std::string> IniFile::ReadValue(std::string_view section, std::string_view key) const {
  std::vector<std::string> fresh;
  // A read error is dropped here, so the caller sees an unreadable file as a missing value.
  if (!loaded_) ReadLines(path_, &fresh, nullptr);
  const std::vector<std::string>& lines = loaded_ ? *loaded_ : fresh;
  size_t header = FindSection(lines, section);
  if (header == std::string::npos) return std::nullopt;
  size_t end = SectionEnd(lines, header);
  for (size_t i = header + 1; i < end; ++i) {
    IniLine l = ClassifyLine(lines[i]);
    // The first matching key wins; SetKeyInLines replaces that same one, so a written value is the
    // one read back.
    if (l.kind == IniLine::Kind::kKey && SameNameNoCase(l.name, key)) return std::string(l.value);
  }
  return std::nullopt;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view default_value) const {
  std::optional<std::string> value = ReadValue(section, key);
  return value ? *value : std::string(default_value);
}

bool ParseIniInteger(std::string_view text, int32_t* value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::string_view rest = text.substr(i);
  if (rest.size() > 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
    std::string_view digits = rest.substr(2);
    // Eight hex digits fill 32 bits, and the bits are then taken as signed: "0xFFFFFFFF" gives -1.
    // A ninth digit is refused even when it is a leading zero.
    if (digits.size() > 8) return false;
    uint32_t bits = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), bits, 16);
    if (ec != std::errc() || end != digits.data() + digits.size()) return false;
    *value = static_cast<int32_t>(bits);
    return true;
  }
  return TryStrToInt(rest, value);
}

int32_t IniFile::ReadInteger(std::string_view section, std::string_view key, int32_t default_value) const {
  std::optional<std::string> text = ReadValue(section, key);
  int32_t value = 0;
  if (!text || !ParseIniInteger(*text, &value)) return default_value;
  return value;
}

bool IniFile::ReadFlag(std::string_view section, std::string_view key, bool default_value) const {
  // Any number but 0 counts as true, so "2" and "-1" do too; text that is no integer gives the
  // default.
  return ReadInteger(section, key, default_value ? 1 : 0) != 0;
}

bool IniFile::ReadBoolText(std::string_view section, std::string_view key, bool default_value,
                           std::string* error) const {
  if (error) error->clear();
  std::optional<std::string> text = ReadValue(section, key);
  if (!text) return default_value;
  if (SameNameNoCase(*text, "True")) return true;
  if (SameNameNoCase(*text, "False")) return false;
  int32_t number = 0;
  if (ParseIniInteger(*text, &number)) return number != 0;
  // A number with a fraction ("0.0", "2.5") counts as a number too.
  double real = 0;
  std::string_view digits = TrimBlanks(*text);
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), real);
  // The number must take up the whole trimmed text: "2.5" is true, while "2.5x" is reported as an
  // error.
  if (!digits.empty() && ec == std::errc() && end == digits.data() + digits.size()) return real != 0;
  if (error) *error = "'" + *text + "' is not a valid boolean value";
  return default_value;
}

namespace {

// Checks the names of one write and puts the key into `lines`, as WriteString describes.
bool SetKeyInLines(std::vector<std::string>& lines, const std::string& path, std::string_view section,
                   std::string_view key, std::string_view value, std::string* error) {
  // Refuses names that would not read back the same: a "]" would end the header early, and outer
  // blanks are trimmed by ClassifyLine.
  if (section.empty() || HasLineBreak(section) || section.find(']') != std::string_view::npos ||
      TrimBlanks(section) != section) {
    if (error) *error = path + ": invalid section name";
    return false;
  }
  // A "=" would cut the key short, a leading ";" would make the line a comment and a leading "[" a
  // section header.
  if (key.empty() || HasLineBreak(key) || key.find('=') != std::string_view::npos || TrimBlanks(key) != key ||
      key[0] == ';' || key[0] == '[') {
    if (error) *error = path + ": invalid key name";
    return false;
  }
  // A value ends at its first line break or NUL, since the rest would become lines of its own:
  // "a", a line feed and "b=1" store just "a".
  value = value.substr(0, value.find_first_of(std::string_view("\r\n\0", 3)));

  std::string entry = std::string(key) + "=" + std::string(value);
  size_t header = FindSection(lines, section);
  if (header == std::string::npos) {
    // Sets a new section off with one blank line, unless the file is empty or already ends with
    // one.
    if (!lines.empty() && !TrimBlanks(lines.back()).empty()) lines.emplace_back();
    std::string section_line = "[";  // not "[" + std::string(...), which GCC 12 warns about falsely
    section_line.append(section).append("]");
    lines.push_back(std::move(section_line));
    lines.push_back(std::move(entry));
  } else {
    size_t end = SectionEnd(lines, header);
    size_t found = std::string::npos;
    for (size_t i = header + 1; i < end && found == std::string::npos; ++i) {
      IniLine l = ClassifyLine(lines[i]);
      if (l.kind == IniLine::Kind::kKey && SameNameNoCase(l.name, key)) found = i;
    }
    if (found != std::string::npos) {
      // The whole line is replaced, so the key takes the caller's spelling and blanks around the
      // old "=" go.
      lines[found] = std::move(entry);
    } else {
      // After the section's last non-empty line, so blank lines between sections stay between.
      size_t at = end;
      while (at > header + 1 && TrimBlanks(lines[at - 1]).empty()) --at;
      // With the lines "[A]", "a=1", "" and "[B]", a new key of A has end 3, steps back over the
      // blank line to 2 and lands right after "a=1".
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
    }
  }
  return true;
}

}  // namespace

bool IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value, std::string* error) {
  return WriteValues({{std::string(section), std::string(key), std::string(value)}}, error);
}

bool IniFile::WriteValues(const std::vector<IniValue>& values, std::string* error) {
  std::vector<std::string> lines;
  // Going on after a failed read would replace the settings with a file holding only the new
  // values.
  if (!ReadLines(path_, &lines, error)) return false;
  for (const IniValue& v : values) {
    // The changes so far exist only in `lines`, so one invalid name leaves the file with none of
    // the batch.
    if (!SetKeyInLines(lines, path_, v.section, v.key, v.value, error)) return false;
  }
  if (missing_folder_ == MissingFolder::kCreate) {
    const size_t slash = path_.rfind(kPathSeparator);
    // A bare file name or a file directly in the root has no folder to make.
    const std::string folder = slash == std::string::npos || slash == 0 ? std::string() : path_.substr(0, slash);
    if (!folder.empty() && !DirectoryExists(folder) && !MakeFolders(folder, error)) return false;
  }
  // The settings file may be a link, or sit in a folder the user may not write: it is written
  // all the same, through the link and in place when need be.
  if (!WriteFileAtomic(path_, JoinLinesCrLf(lines), error, WhenFolderLocked::kWriteInPlace)) return false;
  // Without an earlier Load nothing is kept, and reads go on taking their values from the disk.
  if (loaded_) loaded_ = std::move(lines);
  return true;
}

bool IniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value, std::string* error) {
  return WriteString(section, key, std::to_string(value), error);
}

bool IniFile::WriteFlag(std::string_view section, std::string_view key, bool value, std::string* error) {
  return WriteString(section, key, value ? "1" : "0", error);
}

bool IniFile::WriteBoolText(std::string_view section, std::string_view key, bool value, std::string* error) {
  return WriteString(section, key, value ? "True" : "False", error);
}

std::string SettingsFileName(std::string_view program_path) {
  size_t name_start = program_path.rfind(kPathSeparator);
  name_start = name_start == std::string_view::npos ? 0 : name_start + 1;
  size_t dot = program_path.rfind('.');
  std::string out(program_path);
  // A dot counts only within the file name: "/opt/app.d/tool" gives "/opt/app.d/tool.ini", and
  // "/opt/tool.bin" gives "/opt/tool.ini".
  if (dot != std::string_view::npos && dot >= name_start) out.resize(dot);
  return out + ".ini";
}

}  // namespace melvaro
