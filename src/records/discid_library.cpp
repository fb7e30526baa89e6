/*
 * Fills a table of function pointers from libdiscid at run time, so the program can start without
 * the library installed. LoadDiscIdLibrary hands OpenDiscIdLibrary to LoadLibraryOnce, and the
 * opener looks up each function by name and reports failure unless all are found. The compile-time
 * checks tie each table member to the declaration in the library's header.
 */
#include "records/discid_library.h"

#include <type_traits>

#include "core/shared_library.h"

namespace melvaro {

// The table's types are the library's own (less the attributes the library's declarations carry,
// which a type compared here drops).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
static_assert(std::is_same_v<decltype(DiscIdLibrary::create), decltype(&discid_new)>);
// These checks compare signatures only. The first and last track functions share one, so
// exchanging those two would still compile; the name strings given to Find decide which function a
// member calls.
static_assert(std::is_same_v<decltype(DiscIdLibrary::free), decltype(&discid_free)>);
static_assert(std::is_same_v<decltype(DiscIdLibrary::read_sparse), decltype(&discid_read_sparse)>);
static_assert(std::is_same_v<decltype(DiscIdLibrary::put), decltype(&discid_put)>);
static_assert(std::is_same_v<decltype(DiscIdLibrary::error_msg), decltype(&discid_get_error_msg)>);
static_assert(std::is_same_v<decltype(DiscIdLibrary::freedb_id), decltype(&discid_get_freedb_id)>);
static_assert(std::is_same_v<decltype(DiscIdLibrary::mb_id), decltype(&discid_get_id)>);
static_assert(std::is_same_v<decltype(DiscIdLibrary::first_track), decltype(&discid_get_first_track_num)>);
static_assert(std::is_same_v<decltype(DiscIdLibrary::last_track), decltype(&discid_get_last_track_num)>);
static_assert(std::is_same_v<decltype(DiscIdLibrary::track_offset), decltype(&discid_get_track_offset)>);
static_assert(std::is_same_v<decltype(DiscIdLibrary::sectors), decltype(&discid_get_sectors)>);
static_assert(std::is_same_v<decltype(DiscIdLibrary::default_device), decltype(&discid_get_default_device)>);
#pragma GCC diagnostic pop

bool OpenDiscIdLibrary(const char* name, DiscIdLibrary* library, std::string* error) {
  SharedLibrary shared;
  std::string why;
  if (!shared.Open(name, &why)) {
    *error = std::string("The CD library ") + name + " could not be loaded: " + why +
             ". Install it (Debian package libdiscid0) to read discs.";
    return false;
  }
  DiscIdLibrary& l = *library;
  // Each lookup stands before "&& ok", so it runs even after an earlier one has failed; the other
  // way round, the first miss would skip the rest.
  bool ok = shared.Find("discid_new", &l.create);
  ok = shared.Find("discid_free", &l.free) && ok;
  ok = shared.Find("discid_read_sparse", &l.read_sparse) && ok;
  ok = shared.Find("discid_put", &l.put) && ok;
  ok = shared.Find("discid_get_error_msg", &l.error_msg) && ok;
  ok = shared.Find("discid_get_freedb_id", &l.freedb_id) && ok;
  ok = shared.Find("discid_get_id", &l.mb_id) && ok;
  ok = shared.Find("discid_get_first_track_num", &l.first_track) && ok;
  ok = shared.Find("discid_get_last_track_num", &l.last_track) && ok;
  ok = shared.Find("discid_get_track_offset", &l.track_offset) && ok;
  ok = shared.Find("discid_get_sectors", &l.sectors) && ok;
  ok = shared.Find("discid_get_default_device", &l.default_device) && ok;
  if (!ok) {
    *error = std::string("The CD library ") + name + " lacks the function " + shared.FirstMissing() +
             ". Install a newer libdiscid (Debian package libdiscid0) to read discs.";
    // Pointers found before the miss may still be in *library and would lead into the closed
    // library, so the table must not be used after a false return.
    shared.Close();
    return false;
  }
  return true;  // kept loaded for the rest of the run
}

const DiscIdLibrary* LoadDiscIdLibrary(std::string* error) {
  return LoadLibraryOnce(OpenDiscIdLibrary, kDiscIdLibraryName, error);
}

}  // namespace melvaro
