// The settings file: a Windows-style initialisation file of text lines.
//
//   [Section]        opens a section; the name is matched without regard to ASCII letter case
//   Key=value        a key of the current section; the key is matched the same way, and the
//                    value is the rest of the line after the first "=", unchanged
//   ;comment         ignored, as are lines before the first section and lines without "="
//
// Lines end in CR, LF or CR LF when read; the file is written with CR LF after every line.
// Where a section or a key stands twice, the first one counts.
//
// The file is not held open: every read opens and reads the file, every write reads it, changes
// one key and replaces the whole file atomically (a new file in the same folder, renamed over the
// old one), so a crash never leaves a half-written settings file. A symbolic link is followed (the
// link stays), the file keeps its permissions, and a file whose folder takes no new file is
// rewritten in place instead (WriteFileAtomic with WhenFolderLocked::kWriteInPlace).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace melvaro {

// One key to write: its section, its name and its value as stored.
struct IniValue {
  std::string section;
  std::string key;
  std::string value;
};

class IniFile {
 public:
  // What a write does when the file's folder does not exist: fail, or make the folder (for its
  // owner only) and any missing parents first.
  enum class MissingFolder { kFail, kCreate };

  explicit IniFile(std::string path, MissingFolder missing_folder = MissingFolder::kFail);

  const std::string& Path() const { return path_; }
  // True when the file exists (whatever it holds).
  bool Exists() const;

  // Each read reads the file afresh, unless Load was called: Load reads it once, and every later
  // read through this object is answered from what was read then (a write through it keeps that
  // up to date), so reading all the settings costs one read of the file. Load returns false, with
  // the file name and the system's reason in *error (when given), when the file exists and cannot
  // be read; *holds_nul (when given) tells whether it holds a NUL byte. A NUL byte is kept like
  // any other byte of its line: it hides nothing after it, and a write keeps it.
  bool Load(std::string* error = nullptr, bool* holds_nul = nullptr);

  // The key's value as it stands in the file, or nothing when the file, the section or the key
  // is missing. A key written with an empty value is present, with the empty text.
  std::optional<std::string> ReadValue(std::string_view section, std::string_view key) const;

  // Text: the value unchanged; `default_value` when the key is absent.
  std::string ReadString(std::string_view section, std::string_view key, std::string_view default_value) const;
  // Integer: decimal digits with an optional sign (leading spaces allowed), or "0x"/"0X" and up
  // to eight hexadecimal digits (read as 32 bits, so 0xFFFFFFFF is -1). A key that is absent or
  // whose value is not such a number gives `default_value`.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t default_value) const;
  // Flag: read as an integer, non-zero meaning true; absent or not a number gives the default.
  bool ReadFlag(std::string_view section, std::string_view key, bool default_value) const;
  // Boolean text: "True" and "False" in any letter case, or a number (true when non-zero).
  // An absent key gives `default_value` and leaves *error empty. Any other value also gives
  // `default_value` and puts "'<value>' is not a valid boolean value" into *error (when given),
  // for the caller to show. *error is emptied first.
  bool ReadBoolText(std::string_view section, std::string_view key, bool default_value, std::string* error) const;

  // Each write reads the file afresh and sets one key: replaced where it stands, or added at the end of its section;
  // the section (at the end of the file) and the file are created when missing. A value is stored up to its first CR,
  // LF or NUL, since the rest could not be read back as the same value. Returns false, and puts the file name and the
  // system's reason into *error (when given), when the file cannot be read or replaced, or when the section or key name
  // is empty or holds a line break,
  // "]" (section) or "=" (key); the file is then unchanged.
  bool WriteString(std::string_view section, std::string_view key, std::string_view value,
                   std::string* error = nullptr);
  // Writes the number in decimal.
  bool WriteInteger(std::string_view section, std::string_view key, int32_t value, std::string* error = nullptr);
  // Writes "1" or "0".
  bool WriteFlag(std::string_view section, std::string_view key, bool value, std::string* error = nullptr);
  // Writes "True" or "False".
  bool WriteBoolText(std::string_view section, std::string_view key, bool value, std::string* error = nullptr);
  // Sets several keys, in order, as that many single writes would, but replaces the file once:
  // either every key is written or, on any failure, none is and the file is unchanged.
  bool WriteValues(const std::vector<IniValue>& values, std::string* error = nullptr);

 private:
  std::string path_;
  MissingFolder missing_folder_;
  std::optional<std::vector<std::string>> loaded_;
};

// Reads an integer value as ReadInteger does; false for anything that is not such a number.
bool ParseIniInteger(std::string_view text, int32_t* value);

// The settings file of the program at `program_path`: its full file name with the extension (the
// text from the last "." of the file name on) replaced by ".ini", or ".ini" appended when the file
// name has no "."; dots in folder names do not count ("/x/a.exe.d/p" gives "/x/a.exe.d/p.ini").
std::string SettingsFileName(std::string_view program_path);

}  // namespace melvaro
