// The table of contents of the disc in a CD drive, read through libdiscid.
#pragma once

#include <string>

#include "records/disc_toc.h"

namespace melvaro {

// The system's CD drive, as libdiscid names it ("/dev/cdrom" on Linux).
std::string DefaultCdDevice();

// Reads the table of contents of the disc in `device` (the system's drive when empty). False with
// one clear sentence in *error for no such drive, no disc in it, or a disc without audio tracks.
bool ReadDriveToc(const std::string& device, DiscToc* toc, std::string* error);

// The freedb disc ID libdiscid computes for `toc` (the same algorithm as FreedbDiscId, for a
// second opinion); empty when libdiscid refuses the table of contents.
std::string LibdiscidFreedbId(const DiscToc& toc);

// The MusicBrainz disc ID of `toc` (28 characters of base64 with "._-"), as libdiscid computes
// it; empty when libdiscid refuses the table of contents or cannot be loaded.
std::string MusicBrainzDiscId(const DiscToc& toc);

}  // namespace melvaro
