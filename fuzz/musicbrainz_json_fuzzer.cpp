// Feeds arbitrary bytes to the readers of MusicBrainz answers (release, search page, TOC lookup) and
// turns every medium read into a record, which must then parse as one: a disc ID, one title per
// track, one offset per track, no line break inside a line, and offsets that never go back unless
// the record says its times are unknown.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/cue_sheet.h"
#include "records/disc_info.h"
#include "web/musicbrainz.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

constexpr char kBase[] = "https://musicbrainz.org/ws/2/";

void CheckRelease(const melvaro::MusicBrainzRelease& release) {
  Check(melvaro::IsMusicBrainzId(release.id));
  for (size_t m = 0; m < release.media.size(); ++m) {
    const melvaro::TFreeDBrecord row = melvaro::MusicBrainzRow(release, m, kBase);
    std::string mbid;
    int position = 0;
    Check(melvaro::SplitMusicBrainzMediumKey(row.DiscID, &mbid, &position) && mbid == release.id);
    Check(row.Link == "https://musicbrainz.org/release/" + release.id);
    const std::vector<std::string> lines = melvaro::MusicBrainzRecordLines(release, m);
    if (lines.empty()) continue;
    for (const std::string& line : lines) Check(line.find_first_of("\r\n") == std::string::npos);
    // Titles are the service's own text: one that holds a tag of the record ("TTITLE") can make the
    // parse read it as a track line; the record's own lines are checked only without such titles.
    size_t tagged = 0;
    for (const std::string& line : lines) tagged += line.find("TTITLE") != std::string::npos;
    if (tagged != release.media[m].tracks.size()) continue;
    melvaro::TFreeDBrecord record;
    melvaro::ParseDiscRecord(lines, &record);
    Check(record.Tracks.size() == release.media[m].tracks.size());
    Check(record.FrameOffsets.size() == record.Tracks.size());
    const bool unknown = !melvaro::CueRefusal(lines).empty();
    for (size_t i = 1; i < record.FrameOffsets.size() && !unknown; ++i) {
      Check(record.FrameOffsets[i] >= record.FrameOffsets[i - 1]);
    }
    size_t disc_ids = 0;
    for (const std::string& line : lines) {
      if (line.rfind("DISCID=", 0) == 0) {
        ++disc_ids;
        Check(melvaro::IsValidDiscID(line.substr(7)));
      }
    }
    Check(disc_ids == 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  melvaro::MusicBrainzRelease release;
  if (melvaro::ParseMusicBrainzRelease(json, &release)) CheckRelease(release);
  for (bool recordings : {false, true}) {
    melvaro::MusicBrainzSearchPage page;
    if (!melvaro::ParseMusicBrainzSearchPage(json, recordings, &page)) continue;
    for (const melvaro::MusicBrainzRelease& listed : page.releases) CheckRelease(listed);
  }
  melvaro::MusicBrainzTocAnswer answer;
  if (melvaro::ParseMusicBrainzTocAnswer(json, &answer)) {
    for (const melvaro::MusicBrainzRelease& listed : answer.releases) CheckRelease(listed);
  }
  return 0;
}
