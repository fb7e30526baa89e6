// The one shared state of the running program: the settings in force and the run-time state of
// the main window (results, shown disc, jobs, sort column, cancel flag, in-memory index).
//
// One instance lives from before the main window is made until the program ends. There is no
// lock: the commands that change settings or the mode cannot run while a job runs, and a job
// hands what it found to its completion handler on the main thread, which stores it here. While a
// search runs it holds the index it searches (MemoryIndex is empty meanwhile); the batch jobs
// read Results and fill in the records they save. CancelRequested is the one field both threads
// touch while a job runs, so it is atomic.
//
// Plain data with no display code; the window layer builds it up and hands pieces to the jobs.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/proxy_record.h"
#include "core/timing.h"
#include "local/local_search.h"
#include "records/disc_record.h"
#include "ui/options_settings.h"
#include "web/cddb_client.h"
#include "web/gnudb_site.h"

namespace melvaro {

// A row of the result list captured when "Get Discs Length" starts.
struct TLengthJobRow {
  int32_t Row = 0;          // position in the list, in list order
  int32_t ResultIndex = 0;  // the row's entry in Results
};

struct AppState {
  // Settings (read at start-up, written at close and by the Options dialog).
  TProxyRecord Proxy;
  std::string LocalPath;
  bool Over1000Warning = true;
  bool UseLocal = false;
  bool IndexInMemory = false;
  uint32_t LocalSearchLimit = 1000;
  bool IsLocalSearchLimited = true;
  bool ExactAccents = false;  // "Match Accents Exactly"
  // How local searches read the index (tests ask for small windows or plain loops here).
  SearchOptions SearchReading;
  // Where online mode reads discs ([Online] Source): the gnudb web site at GnudbUrl, the CDDB
  // server Cddb, or the FreeDB-kind site.
  OnlineKind Online = OnlineKind::kGnudb;
  CddbServer Cddb;
  std::string GnudbUrl = kDefaultGnudbUrl;
  std::string MusicBrainzUrl = kDefaultMusicBrainzUrl;  // the MusicBrainz web service's base

  // The index held in memory; empty when not loaded. A search takes it and gives it back with its
  // outcome; the Options dialog (never while a job runs) frees it.
  ::melvaro::MemoryIndex MemoryIndex;

  // Search results and the shown disc.
  TArrayFreeDBrecord Results;
  TFreeDBrecord CurrentDisc;  // empty Title: no disc shown yet
  std::vector<std::string> CurrentDiscLines;
  int32_t SortColumn = 0;  // one column index shared by the result list and the track list

  // Set by ESC; the batch jobs clear it when they start and stop when they find it set.
  std::atomic<bool> CancelRequested{false};

  // The settings of a local search, as the local search takes them.
  LocalSearchSettings LocalSettings() const {
    LocalSearchSettings settings{IsLocalSearchLimited, LocalSearchLimit, IndexInMemory, SearchReading, {}};
    settings.Options.exact_accents = ExactAccents;
    return settings;
  }
};

}  // namespace melvaro
