// The address of the FreeDB web search, built from the words as typed and the four field boxes.
#pragma once

#include <string>
#include <string_view>

#include "core/program_info.h"

namespace melvaro {

// The words as the search query: every space (code 32) becomes "+", every other byte is copied
// unchanged. Nothing else is encoded: tabs, "+", "&", "=", "%", "#", "?" and bytes above 127 go
// into the query as they are.
std::string WordsToQuery(std::string_view words);

// `site_base` + "/freedb_search.php?words=" + WordsToQuery(words) + "&allfields=NO", then
// "&fields=artist", "&fields=title", "&fields=track", "&fields=rest" for each flag that is set,
// in that order, then "&allcats=YES&grouping=none". The words are taken exactly as typed (not
// trimmed); with no flag set there is no "&fields=" parameter at all.
std::string BuildSearchUrl(std::string_view words, bool artist, bool album, bool tracks, bool rest,
                           std::string_view site_base = kFreedbSiteBase);

}  // namespace melvaro
