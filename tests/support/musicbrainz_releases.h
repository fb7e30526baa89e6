// Releases for the fake MusicBrainz service: the disc of a real FreeDB record with its TOC, and a
// two-CD set with join phrases, a guest artist and a track without a length.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "records/disc_toc.h"
#include "support/fake_musicbrainz.h"

namespace melvaro::testing {

// The disc of the real record tests/data/records/xmcd/joske_gnudb_940c700b_rammstein.
inline const std::vector<int64_t> kMutterOffsets = {150,    25075,  46501,  70596,  88533, 105910,
                                                    125169, 147365, 162906, 190441, 215174};
inline constexpr int64_t kMutterSectors = 238950;
inline const char* const kMutterTitles[] = {"Mein Herz Brennt (Nun Liebe Kinder Mix)",
                                            "Links 234 (Zwei Drei Vier Mix)",
                                            "Sonne (Laut Bis Zehn Mix)",
                                            "Ich Will (Ich Will Mix)",
                                            "Feuer Frei (Bang Bang Mein Ungluck Mix)",
                                            "Mutter (Violin Mix)",
                                            "Spieluhr (Ein Kleiner Mensch  Mix)",
                                            "Zwitter (Zwitter Zwitter Mix)",
                                            "Rein Raus (Raus Motherfucker Rein Mix)",
                                            "Adios (Er Hat Die Augen Aufgemacht Mix)",
                                            "Nebel (Eng Umschlungen Mix)"};

inline std::string Id(int n) {
  char id[40];
  std::snprintf(id, sizeof id, "%08x-1111-4222-8333-%012x", static_cast<unsigned>(n), static_cast<unsigned>(n));
  return id;
}

inline DiscToc MutterToc() {
  DiscToc toc;
  for (int64_t offset : kMutterOffsets) toc.Offsets.push_back(static_cast<int32_t>(offset));
  toc.LeadOut = kMutterSectors;
  return toc;
}

// A medium with the disc TOC of the real disc, its lengths taken from the TOC.
inline FakeMusicBrainz::Medium MutterMedium(const std::string& disc_id) {
  FakeMusicBrainz::Medium medium;
  for (size_t i = 0; i < kMutterOffsets.size(); ++i) {
    const int64_t end = i + 1 < kMutterOffsets.size() ? kMutterOffsets[i + 1] : kMutterSectors;
    medium.tracks.push_back({kMutterTitles[i], (end - kMutterOffsets[i]) * 1000 / 75, {}});
  }
  medium.disc_id = disc_id;
  medium.sectors = kMutterSectors;
  medium.offsets = kMutterOffsets;
  return medium;
}

inline FakeMusicBrainz::Release MutterRelease(const std::string& id, const std::string& disc_id) {
  FakeMusicBrainz::Release release;
  release.id = id;
  release.title = "(black) Mutter";
  release.credit = {{"Rammstein", ""}};
  release.date = "2002-04-02";
  release.country = "DE";
  release.media = {MutterMedium(disc_id)};
  return release;
}

// A two-CD set by two artists credited with join phrases; the second CD's third track has no
// length and its second track another artist.
inline FakeMusicBrainz::Release TwoDiscSet(const std::string& id) {
  FakeMusicBrainz::Release release;
  release.id = id;
  release.title = "Live at the Hall";
  release.credit = {{"Anna Berg", " & "}, {"The Ferrymen", " feat. "}, {"Ole", ""}};
  release.date = "1998";
  FakeMusicBrainz::Medium first;
  first.tracks = {{"Opening", 200000, {}}, {"Harbour", 180500, {}}};
  FakeMusicBrainz::Medium second;
  second.position = 2;
  second.tracks = {{"Encore", 61000, {}}, {"Guest Song", 120000, {{"Mara Lind", ""}}}, {"Hidden", std::nullopt, {}}};
  release.media = {first, second};
  return release;
}

}  // namespace melvaro::testing
