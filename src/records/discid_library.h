// libdiscid, loaded the first time a disc is read or a disc ID is checked rather than at start-up:
// most runs never touch a CD drive.
#pragma once

#include <discid/discid.h>

#include <string>

namespace melvaro {

inline constexpr char kDiscIdLibraryName[] = "libdiscid.so.0";

// The functions of libdiscid the disc reading needs.
struct DiscIdLibrary {
  decltype(&discid_new) create;
  decltype(&discid_free) free;
  decltype(&discid_read_sparse) read_sparse;
  decltype(&discid_put) put;
  decltype(&discid_get_error_msg) error_msg;
  decltype(&discid_get_freedb_id) freedb_id;
  decltype(&discid_get_id) mb_id;
  decltype(&discid_get_first_track_num) first_track;
  decltype(&discid_get_last_track_num) last_track;
  decltype(&discid_get_track_offset) track_offset;
  decltype(&discid_get_sectors) sectors;
  decltype(&discid_get_default_device) default_device;
};

// Loads the library `name` into *library. False with *error saying what is missing and which
// package brings it.
bool OpenDiscIdLibrary(const char* name, DiscIdLibrary* library, std::string* error);

// libdiscid, loaded on the first call and kept for the rest of the run; null with *error set when
// it cannot be had.
const DiscIdLibrary* LoadDiscIdLibrary(std::string* error);

}  // namespace melvaro
