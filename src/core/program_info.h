// Names, version and addresses of the program, shared by every library.
#pragma once

namespace melvaro {

inline constexpr char kProgramName[] = "Melvaro";
inline constexpr char kProgramVersion[] = "1.2.0.0";
// The program's name and version as the window caption and generated files give them.
inline constexpr char kProgramNameAndVersion[] = "Melvaro 1.2.0.0";

// The maker's home page (no trailing slash) and mail address.
inline constexpr char kHomePage[] = "https://melvaro.example.org";
inline constexpr char kMakerEmail[] = "melvaro@example.org";

// Scheme and host of the FreeDB web site; every FreeDB address is this base followed by a path.
inline constexpr char kFreedbSiteBase[] = "http://www.freedb.org";
inline constexpr char kFreedbHostName[] = "www.freedb.org";
inline constexpr char kFreedbDomainName[] = "freedb.org";

}  // namespace melvaro
