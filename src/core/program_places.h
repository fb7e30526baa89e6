// Where the program finds its own files: the settings file and the user guide readme.txt.
//
// A copy of the program in a folder its user may write to (a build folder, a copy carried on a
// stick) keeps its settings beside itself, as "<program>.ini". An installed program, whose folder
// is the system's, keeps them in the user's configuration folder instead:
// $XDG_CONFIG_HOME/melvaro/melvaro.ini, or ~/.config/melvaro/melvaro.ini. The choice is made once
// at start-up; every reader and writer of the settings then uses that one file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace melvaro {

// The file name of the settings file in the user's configuration folder, and of the user guide.
inline constexpr char kUserSettingsFileName[] = "melvaro.ini";
inline constexpr char kReadmeFileName[] = "readme.txt";
// The window program's file name; the command-line program is installed beside it.
inline constexpr char kWindowProgramName[] = "melvaro";

// The full file name of the running program ("" when the system does not tell).
std::string ProgramFilePath();

// The program's folder in the user's configuration folder: $XDG_CONFIG_HOME/melvaro when that
// variable holds an absolute path, else ~/.config/melvaro (the home folder from $HOME when it is
// absolute, else from the user database). Empty when no home folder is known. The folder may
// not exist yet.
std::string UserConfigFolder();
// The same in the user's cache folder ($XDG_CACHE_HOME, else ~/.cache), for files the program can
// make again whenever they are missing.
std::string UserCacheFolder();

// True when files may be made in `folder`: the system allows this user to write there (checked
// with access(), so a read-only file system or an immutable folder counts as not writable), and
// the folder's permission bits grant writing. The bits are checked for the superuser too, whom
// the system would otherwise let write anywhere: a folder with no write bit set (chmod a-w) stays
// unwritten even when the program runs as root.
bool FolderWritable(const std::string& folder);

// The settings file in force for this run.
struct SettingsLocation {
  std::string Path;
  bool BesideProgram = false;  // false: in the user's configuration folder
};

// Chooses the settings file of the program at `program_path`: SettingsFileName(program_path)
// when the program's folder is writable (FolderWritable) and is not `installed_bin_folder`, the
// folder the programs are installed into (an installed program never writes beside itself, not
// even for root); otherwise kUserSettingsFileName in `user_folder`. With no user folder known,
// beside the program all the same.
SettingsLocation ChooseSettingsFile(std::string_view program_path, std::string_view installed_bin_folder,
                                    std::string_view user_folder);
// The same for this build's install folder and UserConfigFolder().
SettingsLocation ChooseSettingsFile(std::string_view program_path);
// The settings file of the window program beside the program at `program_path`: the one a
// companion program (the command-line one) reads, so both follow the same settings.
SettingsLocation ChooseWindowSettingsFile(std::string_view program_path);

// The user guide of the program at `program_path`: readme.txt in the program's folder when it is
// there, else readme.txt in `doc_folders` in their order (empty entries are skipped). Empty when
// none of them holds the file.
std::string FindReadmeFile(std::string_view program_path, const std::vector<std::string>& doc_folders);
// The same with this build's documentation folder, found relative to the program first (so an
// installed tree moved elsewhere, or staged with DESTDIR, finds its own guide) and then where the
// build installs it.
std::string FindReadmeFile(std::string_view program_path);

// Lines for the program's --help: where the settings file is and why, and where the user guide is.
std::string ProgramPlacesText(const SettingsLocation& settings, const std::string& readme);

}  // namespace melvaro
