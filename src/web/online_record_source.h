// Reads a disc's record text from the FreeDB web site.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/program_info.h"
#include "core/proxy_record.h"
#include "records/record_source.h"
#include "web/http_client.h"

namespace melvaro {

// The address of a disc's record page: `site_base` + "/freedb/" + category + "/" + disc ID,
// both inserted as they are.
std::string RecordUrl(std::string_view category, std::string_view disc_id,
                      std::string_view site_base = kFreedbSiteBase);

class OnlineRecordSource : public RecordSource {
 public:
  // `client` must outlive this source. `proxy` is called at every read for the settings in force.
  OnlineRecordSource(HttpClient& client, std::function<TProxyRecord()> proxy, std::string site_base = kFreedbSiteBase);

  // Fetches RecordUrl(category, disc_id) and splits the page into lines (CR LF, CR or LF; a NUL
  // ends the text). True when the page was fetched (the lines may then be empty); false on a
  // failed fetch, with *lines left empty and, when `show_error_box` is set, ShowError with
  // ConnectionErrorMessage() shown after the client's lock is released.
  bool ReadRecord(const std::string& category, const std::string& disc_id, bool show_error_box,
                  std::vector<std::string>* lines) override;

 private:
  HttpClient& client_;
  std::function<TProxyRecord()> proxy_;
  std::string site_base_;
};

}  // namespace melvaro
