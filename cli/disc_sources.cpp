#include "disc_sources.h"

#include <cstdlib>

#include "cli_output.h"
#include "core/program_info.h"
#include "core/text.h"
#include "local/local_record.h"
#include "local/local_search.h"
#include "web/online_record_source.h"

namespace melvaro::cli {

DiscLocation LocationFromArgs(const ParsedArgs& args) {
  DiscLocation location;
  if (args.Has("--db")) {
    if (args.Has("--proxy") || args.Has("--proxy-user")) {
      throw UsageError("--proxy and --proxy-user apply to the FreeDB site, not to --db");
    }
    location.local = true;
    location.db = args.Value("--db");
    if (location.db.empty()) throw UsageError("--db needs a folder");
    return location;
  }
  if (args.Has("--proxy-user") && !args.Has("--proxy")) {
    throw UsageError("--proxy-user needs --proxy");
  }
  if (args.Has("--proxy")) {
    const std::string& proxy = args.Value("--proxy");
    size_t colon = proxy.rfind(':');
    int32_t port = 0;
    if (colon == std::string::npos || colon == 0 || !TryStrToInt(proxy.substr(colon + 1), &port) || port < 1 ||
        port > 65535 || proxy[colon + 1] < '0' || proxy[colon + 1] > '9') {
      throw UsageError("--proxy needs HOST:PORT, got '" + proxy + "'");
    }
    location.proxy.Server = proxy.substr(0, colon);
    location.proxy.Port = proxy.substr(colon + 1);
    location.proxy.UseProxy = true;
    if (args.Has("--proxy-user")) location.proxy.UserName = args.Value("--proxy-user");
    if (const char* password = std::getenv(kProxyPasswordVariable)) location.proxy.Password = password;
  }
  return location;
}

std::string SiteBase() {
  const char* base = std::getenv(kSiteBaseVariable);
  std::string out = base != nullptr && *base != '\0' ? base : kFreedbSiteBase;
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

bool CheckDatabase(const std::string& db) {
  LocalModeCheck check = CheckLocalDatabase(db);
  if (check == LocalModeCheck::kOk) return true;
  PrintMessage(LocalModeCheckMessage(check));
  return false;
}

std::string FetchErrorMessage(const HttpClient& client) {
  std::string text = FetchFailureText(client.LastFailure());
  return text.empty() ? ConnectionErrorMessage() : text;
}

std::string CommandRecordSource::UnreachableMessage() const {
  return client_ != nullptr ? FetchErrorMessage(*client_) : ConnectionErrorMessage();
}

CommandRecordSource::CommandRecordSource(const DiscLocation& location, bool many_discs) : location_(location) {
  if (location_.local && many_discs) {
    offsets_ = std::make_unique<RecordOffsets>();
    source_ = std::make_unique<CachedLocalRecordSource>(*offsets_, location_.db);
  } else if (location_.local) {
    source_ = std::make_unique<LocalRecordSource>([db = location_.db] { return db; });
  } else {
    client_ = std::make_unique<HttpClient>();
    source_ = std::make_unique<OnlineRecordSource>(
        *client_, [proxy = location_.proxy] { return proxy; }, SiteBase());
  }
}

CommandRecordSource::~CommandRecordSource() = default;

bool CommandRecordSource::ReadRecord(const std::string& category, const std::string& disc_id, bool,
                                     std::vector<std::string>* lines) {
  ++reads_;
  bool ok = source_->ReadRecord(category, disc_id, false, lines);
  last_unreachable_ = !ok && client_ != nullptr && client_->LastStatus() != 404;
  if (!ok) ++failed_reads_;
  if (last_unreachable_) ++unreachable_reads_;
  return ok;
}

}  // namespace melvaro::cli
