#include "web/online_record_source.h"

#include <utility>

#include "core/message_boxes.h"
#include "core/text.h"

namespace melvaro {

std::string RecordUrl(std::string_view category, std::string_view disc_id, std::string_view site_base) {
  std::string url(site_base);
  url += "/freedb/";
  url += category;
  url += '/';
  url += disc_id;
  return url;
}

OnlineRecordSource::OnlineRecordSource(HttpClient& client, std::function<TProxyRecord()> proxy, std::string site_base)
    : client_(client), proxy_(std::move(proxy)), site_base_(std::move(site_base)) {}

bool OnlineRecordSource::ReadRecord(const std::string& category, const std::string& disc_id, bool show_error_box,
                                    std::vector<std::string>* lines) {
  lines->clear();
  std::string page;
  // HttpGetPage has released the client's lock when it returns, so the box never holds it.
  const std::string url = RecordUrl(category, disc_id, site_base_);
  if (!HttpGetPage(url, client_, proxy_(), &page)) {
    // An aborted client means the program is closing: no box then.
    if (show_error_box && !client_.Aborted()) ShowError(FailedFetchMessage(client_, url));
    return false;
  }
  *lines = SplitTextLines(page);
  return true;
}

}  // namespace melvaro
