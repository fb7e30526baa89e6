// Reads the found discs out of a FreeDB search results page.
//
// For each disc the page holds a link
//   <a href="<site base>/freedb_search_fmt.php?cat=<category>&id=<disc id>"><font ...>text</...
// The address runs from the marker (site base + "/freedb_search_fmt.php?", exact case) to the
// closing mark '">'; the link text runs from there to the next "</", with at most one leading
// tag dropped. A text of "/" (trimmed) turns on the slash state and makes no entry; a whole number
// k names a further version of the disc k-1 entries back (entry titled "<that title> / <text>",
// or empty when k is out of range; dropped while the slash state is on); any other text is a
// disc's title and turns the slash state off.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/program_info.h"
#include "records/disc_record.h"

namespace melvaro {

// Turns a results page into disc records, one per kept link in page order, with Link (the whole
// address), Category, DiscID (the rest of the address after "&id=") and Title filled, all as the
// page's bytes; nothing is decoded. A NUL byte ends the page. One pass, linear in the page size.
// Never fails: a page without links gives an empty list; a marker without a later '">', or an
// address without "cat=" and a later "&id=", ends the parse there, keeping the entries made.
TArrayFreeDBrecord ParseSearchResults(std::string_view page, std::string_view site_base = kFreedbSiteBase);

// The empty list a parse of a page of `page_size` bytes fills: room reserved once for as many
// links as such a page can hold (untouched room costs nothing), backed by huge pages where the
// system gives them, so the list is filled without being moved.
TArrayFreeDBrecord ReserveSearchResults(size_t page_size, std::string_view site_base = kFreedbSiteBase);

}  // namespace melvaro
