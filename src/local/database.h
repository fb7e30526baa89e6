// The local FreeDB database on disk ("Freedb Win Format Database") and the M.V.R. index format.
//
// Database folder:  <folder>/<category>/<data file>, one sub-folder per category, names taken in
//                   the order of ListSubFolders / ListFilesByExt.
// Data file:        many records, each starting with a line "#FILENAME=<disc id>"; its name is six
//                   characters, the first two hex digits give the lowest first byte of the disc IDs
//                   it holds, the third is "t" or "T".
// Index file:       <folder>/<category>.mvr, 8-bit text, CR LF after every line: six header lines
//                   starting with ";", then three lines per disc: "#" + disc ID, artist, album.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace melvaro {

inline constexpr char kIndexExtension[] = ".mvr";
inline constexpr int32_t kIndexHeaderLineCount = 6;

// Messages of the database and mode checks, as the user sees them.
inline constexpr char kSelectValidPathMessage[] = "Please Select a valid Path!";
inline constexpr char kNotWinDatabaseMessage[] = "This is not a valid Freedb Win Format Database!";

// The value 0-15 of a hexadecimal digit, either letter case; 0 for any other character.
int HexDigitValue(char c);

// The first disc-ID byte a data file holds, from its name: HexDigitValue of the first character
// times 16 plus HexDigitValue of the second (missing characters count as 0). Always 0-255.
int32_t DataFileStart(std::string_view file_name);

// True when `file_name` is exactly six characters long with "t" or "T" as its third character.
bool IsDataFileName(std::string_view file_name);

// The database test: the folder exists, its category folders hold at least one file between them,
// and the first file in order (first file of the first category folder that holds any) has a
// data file name. Nothing else is looked at.
bool IsFreedbWinDatabase(const std::string& path);

// The files of a database in `folder`: the data files (IsDataFileName) in its category folders
// and the index files in it. 0 when the folder is missing or holds no database.
int64_t CountDatabaseFiles(const std::string& folder);

// The question asked before a dump is imported into `folder`, which holds `files` database
// files: "<folder> already holds a Freedb database (N files). Replace it?", or with `update` a
// question that says its records are kept.
std::string ReplaceDatabaseQuestion(const std::string& folder, int64_t files, bool update);

// Names (no folder) of the index files in `folder`: every plain file ending in ".mvr", sorted as
// ListFilesByExt sorts. Empty when the folder cannot be listed, with *error (when given) the reason
// (ListFilesByExt).
std::vector<std::string> ListIndexFiles(const std::string& folder, std::string* error = nullptr);

// `folder` + separator + category + ".mvr".
std::string IndexFilePath(const std::string& folder, std::string_view category);

// The category an index file stands for: its name with every ".mvr" (exact case) removed.
std::string CategoryOfIndexFile(std::string_view file_name);

// True when `category` may be used as a folder name inside the database folder: not empty, not
// "." or "..", and holding no path separator ("/" or "\\") and no NUL byte. A category that comes
// from outside (an online result) is looked up only when this holds.
bool IsPlainCategoryName(std::string_view category);

// The six header lines of an index file (without line ends).
const std::vector<std::string>& IndexHeaderLines();
// The header lines, each followed by CR LF: the whole content of an index file with no entries.
const std::string& IndexHeaderText();

// Splits a disc title at its first "/": the artist is the trimmed text before it, the album the
// trimmed text after it. Without a "/" the artist is empty and the album the whole trimmed title.
// Trimming removes characters of codes 0-32 at both ends. The views point into `title`.
void SplitDiscTitle(std::string_view title, std::string_view* artist, std::string_view* album);

// Appends one index entry to `out`: "#" + disc_id, the artist and the album of `title`
// (SplitDiscTitle), each followed by CR LF.
void AppendIndexEntry(std::string* out, std::string_view disc_id, std::string_view title);

// Reads a text file of the local side and splits it into lines (CR, LF, CR LF; a NUL ends the
// text). False, with *lines emptied, when the file cannot be read.
bool ReadTextLines(const std::string& path, std::vector<std::string>* lines);

}  // namespace melvaro
