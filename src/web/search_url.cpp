/*
 * Builds the search address by appending its parts in a fixed order, passing only the words
 * through WordsToQuery.
 */
#include "web/search_url.h"

namespace melvaro {

std::string WordsToQuery(std::string_view words) {
  std::string query(words);
  for (char& c : query) {
    // Swapped in place, one byte for one, so "a  b" gives "a++b".
    if (c == ' ') c = '+';
  }
  return query;
}

std::string BuildSearchUrl(std::string_view words, bool artist, bool album, bool tracks, bool rest,
                           std::string_view site_base) {
  std::string url(site_base);
  url += "/freedb_search.php?words=";
  url += WordsToQuery(words);
  url += "&allfields=NO";
  // The key repeats per box: artist and tracks alone give "&fields=artist&fields=track".
  if (artist) url += "&fields=artist";
  if (album) url += "&fields=title";
  if (tracks) url += "&fields=track";
  if (rest) url += "&fields=rest";
  url += "&allcats=YES&grouping=none";
  return url;
}

}  // namespace melvaro
