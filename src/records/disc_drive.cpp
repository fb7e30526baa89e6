/*
 * Reads a CD's table of contents from a drive and computes disc IDs from one, with libdiscid doing
 * the work through what LoadDiscIdLibrary returns. Each operation makes its own Disc, has
 * libdiscid read it from the drive or fills it from a DiscToc, and queries it only once that step
 * has succeeded. Both ways pass the table through CheckDiscToc, after reading or before filling.
 */
#include "records/disc_drive.h"

#include <sys/stat.h>

#include "records/discid_library.h"

namespace melvaro {
namespace {

// A DiscId object of the library, freed when it goes.
class Disc {
 public:
  // create may give null, so users test get() before querying the disc, and the destructor skips
  // it.
  explicit Disc(const DiscIdLibrary& library) : library_(library), disc_(library.create()) {}
  ~Disc() {
    if (disc_ != nullptr) library_.free(disc_);
  }
  // A copy would free the same handle a second time.
  Disc(const Disc&) = delete;
  Disc& operator=(const Disc&) = delete;
  DiscId* get() const { return disc_; }

 private:
  const DiscIdLibrary& library_;
  DiscId* disc_;
};

}  // namespace

std::string DefaultCdDevice() {
  std::string error;
  const DiscIdLibrary* library = LoadDiscIdLibrary(&error);
  const char* device = library != nullptr ? library->default_device() : nullptr;
  return device != nullptr ? device : "";
}

bool ReadDriveToc(const std::string& device_name, DiscToc* toc, std::string* error) {
  const std::string device = device_name.empty() ? DefaultCdDevice() : device_name;
  struct stat info {};
  // Tested before ReadDriveToc loads the library, so a missing device gets its own message.
  if (stat(device.c_str(), &info) != 0) {
    *error = "No CD drive at " + device + ".";
    return false;
  }
  const DiscIdLibrary* library = LoadDiscIdLibrary(error);
  if (library == nullptr) return false;
  const Disc disc(*library);
  if (disc.get() == nullptr || library->read_sparse(disc.get(), device.c_str(), 0) == 0) {
    std::string reason = disc.get() != nullptr ? library->error_msg(disc.get()) : "out of memory";
    *error = "Unable to read the disc in " + device + " (no disc in the drive, or not an audio CD): " + reason;
    return false;
  }
  // Filled apart from *toc, which is replaced only after the checks have passed.
  DiscToc read;
  read.FirstTrack = library->first_track(disc.get());
  for (int track = read.FirstTrack; track <= library->last_track(disc.get()); ++track) {
    read.Offsets.push_back(library->track_offset(disc.get(), track));
  }
  read.LeadOut = library->sectors(disc.get());
  if (!CheckDiscToc(read, error)) {
    *error = "The disc in " + device + " has no usable table of contents: " + *error;
    return false;
  }
  *toc = std::move(read);
  return true;
}

namespace {

// Puts `toc` into a disc of libdiscid and returns what `get` makes of it; empty when the library or
// the table of contents is refused.
template <typename Get>
std::string FromLibdiscid(const DiscToc& toc, Get get) {
  std::string error;
  if (!CheckDiscToc(toc, &error)) return "";
  // Slot 0 holds the lead-out and slot n the start of track n: a first track of 1 with offsets 150
  // and 15150 fills slots 1 and 2.
  int offsets[100] = {};
  offsets[0] = toc.LeadOut;
  for (size_t i = 0; i < toc.Offsets.size(); ++i) offsets[toc.FirstTrack + i] = toc.Offsets[i];
  const DiscIdLibrary* library = LoadDiscIdLibrary(&error);
  if (library == nullptr) return "";
  const Disc disc(*library);
  if (disc.get() == nullptr || library->put(disc.get(), toc.FirstTrack, toc.LastTrack(), offsets) == 0) return "";
  // The std::string is made before disc is destroyed, so text the library keeps in the disc is
  // copied in time.
  return get(*library, disc.get());
}

}  // namespace

std::string LibdiscidFreedbId(const DiscToc& toc) {
  return FromLibdiscid(toc, [](const DiscIdLibrary& library, DiscId* disc) { return library.freedb_id(disc); });
}

std::string MusicBrainzDiscId(const DiscToc& toc) {
  return FromLibdiscid(toc, [](const DiscIdLibrary& library, DiscId* disc) { return library.mb_id(disc); });
}

}  // namespace melvaro
