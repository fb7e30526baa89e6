// The program's own folder for the files it hands to the user's viewer: a folder per user inside
// the system's temporary folder, readable by that user alone (mode 0700), made when first needed
// and emptied at close. Nothing outside it is ever deleted.
#pragma once

#include <string>
#include <string_view>

namespace melvaro {

// The folder's full name, ending with the path separator: the temporary folder (GetTempFolder)
// and "melvaro-" followed by the user's number. Not created here.
std::string ProgramTempFolderName();

// Makes the folder when it is missing and returns its name (ending with the separator). A folder
// of that name that is not a real folder owned by this user with no rights for anyone else is not
// used: the result is then empty and *error (when given) names the folder and the reason.
std::string ProgramTempFolder(std::string* error = nullptr);

// Makes a new empty file with a unique name in the program's folder: the first three characters
// of `prefix`, a random part, then `suffix` (".txt"). Returns its full name, or an empty text and
// *error when it could not be made.
std::string NewProgramTempFile(std::string_view prefix, std::string_view suffix, std::string* error = nullptr);

// Deletes every plain file in the program's folder, then the folder itself when it is empty.
// Does nothing when the folder is missing or is not the user's own. Files that cannot be deleted
// stay, without a message.
void CleanProgramTempFolder();

}  // namespace melvaro
