// Searching one M.V.R. index file straight from disk.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "local/entry_cache.h"
#include "local/stretch_search.h"

namespace melvaro {

// Reads the index file at `path` in windows of whole entries and searches each window as it comes
// (SearchStretch over every entry of the file, numbered from 0). A window is searched up to the
// start of its last entry, which begins the next window: the entries and matches are those of the
// whole file. A file that cannot be opened is skipped (nothing examined); a read error ends the
// text where it happens: what was read is all there is. The entry starts of a file walked whole
// are kept for later searches as `kept_rules` allow (KeptEntryStarts).
void SearchFileOnDisk(const std::string& path, const Query& query, size_t cap, const std::atomic<bool>* abort,
                      StretchResult* out, const KeptStartsRules& kept_rules = {});

}  // namespace melvaro
