/*
 * Works out from the program's path, the environment and folder permissions which settings file
 * and which user guide apply. ChooseSettingsFile tests the program's folder with FolderWritable
 * and SameFolder and settles on a file beside the program or one in the user's folder; its shorter
 * overload supplies the install folder and UserConfigFolder. FindReadmeFile tries folders in
 * order, and ProgramPlacesText turns both results into text. No result is kept here, so each call
 * looks at the system afresh.
 */
#include "program_places.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "files.h"
#include "ini_file.h"

// Where this build installs its programs and its documentation, and the documentation folder
// seen from the programs' folder; CMake gives all three.
#ifndef MELVARO_INSTALL_BINDIR
#define MELVARO_INSTALL_BINDIR "/usr/local/bin"
#endif
#ifndef MELVARO_INSTALL_DOCDIR
#define MELVARO_INSTALL_DOCDIR "/usr/local/share/doc/melvaro"
#endif
#ifndef MELVARO_DOCDIR_FROM_BINDIR
#define MELVARO_DOCDIR_FROM_BINDIR "../share/doc/melvaro"
#endif

namespace melvaro {

namespace {

namespace fs = std::filesystem;

constexpr char kProgramSubfolder[] = "melvaro";

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  if (passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return std::string();
}

// The folder part of a file name ("" for a bare name, "/" for a file in the root).
std::string FolderOf(std::string_view path) {
  const size_t slash = path.rfind(kPathSeparator);
  if (slash == std::string_view::npos) return std::string();
  return std::string(path.substr(0, slash == 0 ? 1 : slash));
}

bool SameFolder(const std::string& a, std::string_view b) {
  if (a.empty() || b.empty()) return false;
  std::error_code error;
  // Compares the folders themselves, not their spelling, so a symbolic link to the install folder
  // counts as that folder. With an error_code given, a missing folder yields false instead of an
  // exception.
  return fs::equivalent(a, fs::path(b), error);
}

// The program's folder in one of the user's base folders: $<variable>/melvaro when that variable
// holds an absolute path, else ~/<fallback>/melvaro.
std::string UserBaseFolder(const char* variable, const char* fallback) {
  const char* given = std::getenv(variable);
  std::string base;
  // An unset, empty or relative value, such as "cfg", falls through to the home folder.
  if (given != nullptr && given[0] == '/') {
    base = given;
  } else {
    const std::string home = HomeFolder();
    if (home.empty()) return std::string();
    base = home + kPathSeparator + fallback;
  }
  while (base.size() > 1 && base.back() == kPathSeparator) base.pop_back();
  // Trailing slashes are gone by now, so a base of "/srv/cfg//" gives "/srv/cfg/melvaro".
  return base + kPathSeparator + kProgramSubfolder;
}

}  // namespace

std::string ProgramFilePath() {
  std::error_code error;
  // The kernel keeps this link to the running executable, so the result does not depend on argv[0]
  // or the current folder.
  const fs::path path = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

std::string UserConfigFolder() { return UserBaseFolder("XDG_CONFIG_HOME", ".config"); }

std::string UserCacheFolder() { return UserBaseFolder("XDG_CACHE_HOME", ".cache"); }

bool FolderWritable(const std::string& folder) {
  struct stat st;
  if (folder.empty() || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (access(folder.c_str(), W_OK) != 0) return false;
  // For anyone but root access() has already judged the bits; root passes it whatever they say.
  return geteuid() != 0 || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

SettingsLocation ChooseSettingsFile(std::string_view program_path, std::string_view installed_bin_folder,
                                    std::string_view user_folder) {
  std::string folder = FolderOf(program_path);
  // A bare program name has no folder part; "." makes the tests below look at the current folder,
  // where an empty name would fail them.
  if (folder.empty()) folder.push_back('.');
  // For root running /usr/local/bin/melvaro with the default install folder, a folder mode of 0755
  // passes FolderWritable, but SameFolder is true, so the settings go to the user's folder.
  const bool beside = user_folder.empty() || (FolderWritable(folder) && !SameFolder(folder, installed_bin_folder));
  if (beside) return SettingsLocation{SettingsFileName(program_path), true};
  return SettingsLocation{AddSlash(user_folder) + kUserSettingsFileName, false};
}

SettingsLocation ChooseSettingsFile(std::string_view program_path) {
  return ChooseSettingsFile(program_path, MELVARO_INSTALL_BINDIR, UserConfigFolder());
}

SettingsLocation ChooseWindowSettingsFile(std::string_view program_path) {
  // Only the folder of the given path counts: "/opt/m/tool" is treated as "/opt/m/melvaro", giving
  // "/opt/m/melvaro.ini" when that folder qualifies.
  return ChooseSettingsFile(AddSlash(FolderOf(program_path)) + kWindowProgramName);
}

std::string FindReadmeFile(std::string_view program_path, const std::vector<std::string>& doc_folders) {
  const std::string beside = AddSlash(FolderOf(program_path)) + kReadmeFileName;
  if (FileExists(beside)) return beside;
  for (const std::string& folder : doc_folders) {
    if (folder.empty()) continue;
    const std::string name = AddSlash(folder) + kReadmeFileName;
    if (FileExists(name)) return name;
  }
  return std::string();
}

std::string FindReadmeFile(std::string_view program_path) {
  const std::string folder = FolderOf(program_path);
  // A bare name offers no folder to start from; the empty entry is skipped by the search.
  const std::string relative = folder.empty() ? std::string() : AddSlash(folder) + MELVARO_DOCDIR_FROM_BINDIR;
  const std::string found = FindReadmeFile(program_path, {relative, MELVARO_INSTALL_DOCDIR});
  // Folds ".." away as text: "/opt/m/bin/../share/doc/melvaro/readme.txt" becomes
  // "/opt/m/share/doc/melvaro/readme.txt".
  return found.empty() ? found : fs::path(found).lexically_normal().string();
}

std::string ProgramPlacesText(const SettingsLocation& settings, const std::string& readme) {
  std::string text = "Settings file: " + settings.Path + "\n";
  text += settings.BesideProgram ? "  (beside the program, whose folder can be written)\n"
                                 : "  (in your configuration folder: the program's folder is not for writing)\n";
  text += "User guide:    " + (readme.empty() ? std::string("(not found)") : readme) + "\n";
  return text;
}

}  // namespace melvaro
