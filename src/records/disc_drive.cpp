#include "records/disc_drive.h"

#include <discid/discid.h>
#include <sys/stat.h>

#include <memory>

namespace melvaro {
namespace {

struct DiscIdFree {
  void operator()(DiscId* disc) const { discid_free(disc); }
};
using DiscIdHandle = std::unique_ptr<DiscId, DiscIdFree>;

}  // namespace

std::string DefaultCdDevice() {
  const char* device = discid_get_default_device();
  return device != nullptr ? device : "";
}

bool ReadDriveToc(const std::string& device_name, DiscToc* toc, std::string* error) {
  const std::string device = device_name.empty() ? DefaultCdDevice() : device_name;
  struct stat info {};
  if (stat(device.c_str(), &info) != 0) {
    *error = "No CD drive at " + device + ".";
    return false;
  }
  DiscIdHandle disc(discid_new());
  if (!disc || discid_read_sparse(disc.get(), device.c_str(), 0) == 0) {
    std::string reason = disc ? discid_get_error_msg(disc.get()) : "out of memory";
    *error = "Unable to read the disc in " + device + " (no disc in the drive, or not an audio CD): " + reason;
    return false;
  }
  DiscToc read;
  read.FirstTrack = discid_get_first_track_num(disc.get());
  for (int track = read.FirstTrack; track <= discid_get_last_track_num(disc.get()); ++track) {
    read.Offsets.push_back(discid_get_track_offset(disc.get(), track));
  }
  read.LeadOut = discid_get_sectors(disc.get());
  if (!CheckDiscToc(read, error)) {
    *error = "The disc in " + device + " has no usable table of contents: " + *error;
    return false;
  }
  *toc = std::move(read);
  return true;
}

std::string LibdiscidFreedbId(const DiscToc& toc) {
  std::string error;
  if (!CheckDiscToc(toc, &error)) return "";
  int offsets[100] = {};
  offsets[0] = toc.LeadOut;
  for (size_t i = 0; i < toc.Offsets.size(); ++i) offsets[toc.FirstTrack + i] = toc.Offsets[i];
  DiscIdHandle disc(discid_new());
  if (!disc || discid_put(disc.get(), toc.FirstTrack, toc.LastTrack(), offsets) == 0) return "";
  return discid_get_freedb_id(disc.get());
}

}  // namespace melvaro
