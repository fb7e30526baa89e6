// The CDDB client against a fake CDDB server on loopback, directly and through tinyproxy; the
// request bytes against a scripted server.
#include "web/cddb_client.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/text.h"
#include "raw_http_server.h"
#include "records/disc_info.h"
#include "support/fake_cddb_server.h"
#include "support/fake_site.h"
#include "support/fixture_records.h"
#include "support/scripted_boxes.h"
#include "support/tinyproxy_process.h"

namespace melvaro {
namespace {

using ::testing::ElementsAre;
using testing::FakeCddbServer;
using ::testing::HasSubstr;
using testing::ParseRequestHead;
using testing::RawHttpServer;
using testing::ReadFixtureRecord;
using testing::ScriptedBoxes;
using testing::TinyproxyProcess;

constexpr char kEmail[] = "jo.smith@mail.example.org";

// The real records of the tests' data and their disc IDs.
const std::vector<std::pair<std::string, std::string>> kFixtureRecords = {
    {"alrs_7908090a", "7908090a"},
    {"bricka_cddb_scala_2f0d8939_57_tracks", "2f0d8939"},
    {"fisksmk_0009e012", "0009e012"},
    {"joske_gnudb_6909aa09_dire_straits", "6909aa09"},
    {"joske_gnudb_940c700b_rammstein", "940c700b"},
    {"peik_12025d03.txt", "12025d03"},
    {"peik_840e160b.txt", "840e160b"},
    {"peik_9c0eac0c.txt", "9c0eac0c"},
    {"peik_9e0e740c.txt", "9e0e740c"},
    {"peik_d1115d11.txt", "d1115d11"},
    {"peik_fd0b9912.txt", "fd0b9912"},
};

// A client of the server at `url` with the user's address `email`, direct or through `proxy`.
struct Cddb {
  // The second lambda captures this, so in a copied Cddb it would still read the server of the
  // object it came from. The proxy is captured by value, since the parameter is gone once the
  // constructor returns.
  explicit Cddb(std::string url, std::string email = kEmail, TProxyRecord proxy = {})
      : server{std::move(url), std::move(email)},
        client(
            http, [proxy] { return proxy; }, [this] { return server; }),
        source(client) {}
  // Members are built in this order: the client is given http, and the source is given the client,
  // so each must stay declared after the one it uses.
  CddbServer server;
  HttpClient http;
  CddbClient client;
  CddbRecordSource source;
};

TEST(CddbRequestTest, EscapesAndHello) {
  std::string user, host;
  struct Case {
    const char* email;
    bool ok;
  } cases[] = {{"jo@example.org", true},  {"a+b@x.y", true},  {"", false},       {"jo", false},
               {"@example.org", false},   {"jo@", false},     {"jo@a@b", false}, {"jo smith@x.y", false},
               {"jo@x.y\r\nX: 1", false}, {"jo\t@x.y", false}};
  // An address passes with exactly one @, text on both sides of it and no blanks or control
  // characters.
  for (const Case& c : cases) EXPECT_EQ(SplitEmailAddress(c.email, &user, &host), c.ok) << c.email;

  EXPECT_EQ(CddbEscape("cddb read rock 940c700b"), "cddb+read+rock+940c700b");
  // Letters, digits and . - _ pass through, and the other bytes here become % and two upper-case
  // hex digits. UTF-8 goes byte by byte, so the two bytes of an accented e turn into %C3%A9.
  EXPECT_EQ(CddbEscape("a+b&c=d%e/f?g~h\xc3\xa9.-_"), "a%2Bb%26c%3Dd%25e%2Ff%3Fg%7Eh%C3%A9.-_");

  // The hello value joins user, host, program name and version with +. The + inside the address
  // must become %2B, or the server would read it as a blank and count one field too many.
  EXPECT_EQ(CddbRequestUrl({"http://gnudb.gnudb.org/~cddb/cddb.cgi", "jo.smith+cd@mail.example.org"},
                           "cddb read rock 940c700b"),
            "http://gnudb.gnudb.org/~cddb/cddb.cgi?cmd=cddb+read+rock+940c700b"
            "&hello=jo.smith%2Bcd+mail.example.org+Melvaro+1.2.0.0&proto=6");
  // No address, or a server that is not http(s): nothing to send.
  EXPECT_EQ(CddbRequestUrl({"http://gnudb.gnudb.org/~cddb/cddb.cgi", ""}, "cddb lscat"), "");
  EXPECT_EQ(CddbRequestUrl({"ftp://gnudb.gnudb.org/", kEmail}, "cddb lscat"), "");
}

TEST(CddbRequestTest, RequestLineByteForByte) {
  RawHttpServer server({RawHttpServer::Ok("210 OK, category list follows\r\nrock\r\n.\r\n")});
  Cddb cddb(server.Base() + "/~cddb/cddb.cgi", "jo.smith+cd@mail.example.org");
  std::vector<std::string> categories;
  CddbReply reply;
  ASSERT_EQ(cddb.client.ListCategories(&categories, &reply), CddbOutcome::kOk);
  EXPECT_THAT(categories, ElementsAre("rock"));
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(ParseRequestHead(server.Requests()[0]).request_line,
            "GET /~cddb/cddb.cgi?cmd=cddb+lscat&hello=jo.smith%2Bcd+mail.example.org+Melvaro+1.2.0.0&proto=6 "
            "HTTP/1.1");
}

TEST(CddbReplyTest, StatusLinesAndLists) {
  // A 200 reply is a single line, so it is complete without a "." line.
  CddbReply one = ParseCddbReply("200 rock 940c700b Rammstein / Mutter\r\n");
  EXPECT_EQ(one.Code, 200);
  EXPECT_EQ(one.Status, "rock 940c700b Rammstein / Mutter");
  EXPECT_TRUE(one.Complete);

  // Lines ending in a bare LF are accepted too. Reading stops at the "." line, so "after" does not
  // get into Lines.
  CddbReply list = ParseCddbReply("211 inexact\nrock 1 A\nmisc 2 B\n.\nafter\n");
  EXPECT_EQ(list.Code, 211);
  EXPECT_THAT(list.Lines, ElementsAre("rock 1 A", "misc 2 B"));
  EXPECT_TRUE(list.Complete);

  // A list cut before its ".", a line " ." that is not the marker, no code at all.
  CddbReply cut = ParseCddbReply("210 rock 940c700b follows\r\nDTITLE=A\r\n .\r\n");
  // The lines that did arrive are kept even though the list is cut, so a caller has to look at
  // Complete before using Lines. The line " ." is kept with its blank, since only a lone dot ends
  // a list.
  EXPECT_FALSE(cut.Complete);
  EXPECT_THAT(cut.Lines, ElementsAre("DTITLE=A", " ."));
  EXPECT_EQ(ParseCddbReply("<html>Not a CDDB server</html>").Code, 0);
  // A code is exactly three digits: 2000 is not read as 200, while a bare 401 with no text after
  // it is valid.
  EXPECT_EQ(ParseCddbReply("2000 x").Code, 0);
  EXPECT_EQ(ParseCddbReply("").Code, 0);
  EXPECT_EQ(ParseCddbReply("401").Code, 401);
}

TEST(CddbServerTest, ReadsEveryFixtureRecord) {
  FakeCddbServer server;
  for (const auto& [file, disc_id] : kFixtureRecords) server.SetRecord("misc", disc_id, ReadFixtureRecord(file));
  Cddb cddb(server.Url());
  for (const auto& [file, disc_id] : kFixtureRecords) {
    std::vector<std::string> lines;
    ASSERT_TRUE(cddb.source.ReadRecord("misc", disc_id, false, &lines)) << file;
    EXPECT_EQ(lines, SplitTextLines(ReadFixtureRecord(file))) << file;
    TFreeDBrecord record;
    std::vector<std::string> again;
    ASSERT_TRUE(GetDiscInfo(cddb.source, "misc", disc_id, &again, false, &record)) << file;
    EXPECT_FALSE(record.Title.empty()) << file;
    EXPECT_FALSE(record.Tracks.empty()) << file;
  }
  EXPECT_EQ(server.Commands().front(), "cddb read misc 7908090a");
  for (const std::string& target : server.Targets()) {
    EXPECT_THAT(target, HasSubstr("&hello=jo.smith+mail.example.org+Melvaro+1.2.0.0&proto=6"));
  }
  // GetDiscLength takes its year and length through the same source.
  TFreeDBrecord scratch;
  EXPECT_TRUE(GetDiscLength(cddb.source, "misc", "940c700b", &scratch));
  EXPECT_EQ(scratch.Year, "2002");
  // 3186 seconds is 53:06. This fits the freedb layout of the disc ID 940c700b: 0b is 11 tracks
  // and 0c70 is 3184, the length less the two seconds before the first track.
  EXPECT_EQ(scratch.Length, 3186);
}

TEST(CddbServerTest, EveryFailureCode) {
  FakeCddbServer server;
  server.SetRecord("rock", "940c700b", ReadFixtureRecord("joske_gnudb_940c700b_rammstein"));
  server.SetCorrupt("jazz", "940c700b");
  server.SetReply("cddb read blues 940c700b", "402 Server error.\r\n");
  server.SetReply("cddb read folk 940c700b", "409 No handshake\r\n");
  // This reply ends in the middle of a line and has no "." line, so it stays incomplete and must
  // count as a server error although its code is 210.
  server.SetReply("cddb read misc 940c700b", "210 misc 940c700b CD database entry follows\r\n# xmcd\r\nDTITLE=Cut");
  server.SetReply("cddb read data 940c700b", "<html>gone</html>");
  Cddb cddb(server.Url());
  struct Case {
    const char* category;
    CddbOutcome outcome;
    const char* message;  // a part of the message
  } cases[] = {
      {"rock", CddbOutcome::kOk, ""},
      {"reggae", CddbOutcome::kNotFound, ""},  // 401
      {"jazz", CddbOutcome::kServerError, "(403 Database entry is corrupt.)"},
      {"blues", CddbOutcome::kServerError, "(402 Server error.)"},
      {"folk", CddbOutcome::kServerError, "(409 No handshake)"},
      {"misc", CddbOutcome::kServerError, "cut short"},
      {"data", CddbOutcome::kServerError, "could not be understood"},
  };
  for (const Case& c : cases) {
    // The stale entry shows that a failed Read empties the caller's list, so old lines can't be
    // taken for a record.
    std::vector<std::string> lines{"stale"};
    CddbReply reply;
    EXPECT_EQ(cddb.client.Read(c.category, "940c700b", &lines, &reply), c.outcome) << c.category;
    // An empty expected text matches any message, so the kOk and kNotFound rows check nothing
    // here.
    EXPECT_THAT(CddbOutcomeMessage(c.outcome, reply), HasSubstr(c.message)) << c.category;
    EXPECT_EQ(lines.empty(), c.outcome != CddbOutcome::kOk) << c.category;
  }
  // An unknown command: 500.
  CddbReply reply;
  EXPECT_EQ(cddb.client.Send("cddb frobnicate", &reply), CddbOutcome::kServerError);
  EXPECT_EQ(reply.Code, 500);
  EXPECT_THAT(CddbOutcomeMessage(CddbOutcome::kServerError, reply), HasSubstr("(500 Unrecognized command.)"));

  // The record source: a box for a failure when asked, none for a disc the server does not have.
  ScriptedBoxes boxes;
  std::vector<std::string> lines;
  // 401 is kNotFound, an ordinary miss, so no box appears even though the third argument asks for
  // them.
  EXPECT_FALSE(cddb.source.ReadRecord("reggae", "940c700b", true, &lines));
  EXPECT_TRUE(boxes.Calls().empty());
  EXPECT_FALSE(cddb.source.ReadRecord("jazz", "940c700b", true, &lines));
  ASSERT_EQ(boxes.Calls().size(), 1u);
  EXPECT_THAT(boxes.Calls()[0].message, HasSubstr("403"));
}

TEST(CddbServerTest, FakeServerWantsAHello) {
  FakeCddbServer server;
  HttpClient http;
  std::string page;
  // The page fetch itself succeeds, because the CDDB error travels in the body of a good HTTP
  // answer; the 409 only shows once the text is parsed.
  ASSERT_TRUE(HttpGetPage(server.Url() + "?cmd=cddb+lscat&proto=6", http, {}, &page));
  EXPECT_EQ(ParseCddbReply(page).Code, 409);
}

TEST(CddbServerTest, QueryMatches) {
  FakeCddbServer server;
  TFreeDBrecord record;
  ParseDiscRecord(SplitTextLines(ReadFixtureRecord("joske_gnudb_940c700b_rammstein")), &record);
  const DiscToc toc = TocFromRecord(record);
  Cddb cddb(server.Url());
  std::vector<CddbMatch> matches;
  CddbReply reply;

  EXPECT_EQ(cddb.client.Query(toc, &matches, &reply), CddbOutcome::kNotFound);  // 202
  EXPECT_TRUE(matches.empty());
  std::string offsets;
  // Each offset brings its own trailing blank, so the length can be appended directly. The command
  // holds the disc ID, the track count, the 11 offsets in frames and then the length in seconds.
  for (int32_t offset : record.FrameOffsets) offsets += std::to_string(offset) + " ";
  ASSERT_EQ(record.FrameOffsets.size(), 11u);
  EXPECT_EQ(server.Commands().back(), "cddb query 940c700b 11 " + offsets + "3186");

  // With the last argument true, one match comes back as a 200 line and several as a 210 list;
  // with false the reply is a 211 list.
  server.SetQueryMatches("940c700b", {{"rock", "940c700b", "Rammstein / Mutter"}}, true);
  ASSERT_EQ(cddb.client.Query(toc, &matches, &reply), CddbOutcome::kOk);
  EXPECT_EQ(reply.Code, 200);
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].Category, "rock");
  EXPECT_EQ(matches[0].DiscID, "940c700b");
  EXPECT_EQ(matches[0].Title, "Rammstein / Mutter");
  EXPECT_TRUE(matches[0].Exact);

  server.SetQueryMatches("940c700b", {{"rock", "940c700b", "A / B"}, {"misc", "940c700b", "C / D"}}, true);
  ASSERT_EQ(cddb.client.Query(toc, &matches, &reply), CddbOutcome::kOk);
  EXPECT_EQ(reply.Code, 210);
  // Two and not three: Query replaces what the vector held from the call before.
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(matches[1].Category, "misc");
  EXPECT_EQ(matches[1].Title, "C / D");
  EXPECT_TRUE(matches[1].Exact);

  server.SetQueryMatches("940c700b", {{"rock", "940c700c", "Near / One"}, {"jazz", "9a0c700b", "Near / Two"}}, false);
  ASSERT_EQ(cddb.client.Query(toc, &matches, &reply), CddbOutcome::kOk);
  EXPECT_EQ(reply.Code, 211);
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(matches[0].DiscID, "940c700c");
  // Inexact matches carry disc IDs other than the one asked for, so a caller must take the ID from
  // the match and not from its own TOC.
  EXPECT_FALSE(matches[0].Exact);

  // A query whose track count does not match its offsets: 500.
  EXPECT_EQ(cddb.client.Send("cddb query 940c700b 3 150 300", &reply), CddbOutcome::kServerError);
  EXPECT_EQ(reply.Code, 500);
  EXPECT_EQ(reply.Status, "Command syntax error.");
}

TEST(CddbServerTest, CategoriesForAScanOfAll) {
  FakeCddbServer server;
  server.SetCategories({"rock", "newage", "bad name", "blues", "holiday", "misc"});
  Cddb cddb(server.Url());
  std::vector<std::string> categories;
  CddbReply reply;
  ASSERT_EQ(cddb.client.ListCategories(&categories, &reply), CddbOutcome::kOk);
  // With its blank, "bad name" would be two words in a read command, so it is dropped; the rest
  // keep the server's order.
  EXPECT_THAT(categories, ElementsAre("rock", "newage", "blues", "holiday", "misc"));
  // The standard freedb categories come first, in alphabetical order; holiday is not one of them
  // and goes to the end, so it is still scanned.
  EXPECT_THAT(ScanCategories(categories), ElementsAre("blues", "misc", "newage", "rock", "holiday"));
}

TEST(CddbServerTest, WithoutAnAddressNothingIsSent) {
  FakeCddbServer server;
  Cddb cddb(server.Url(), "");
  ScriptedBoxes boxes;
  std::vector<std::string> lines;
  // The missing address is noticed before any request is made: the outcome is kNoEmail, and the
  // fake server has seen no target.
  EXPECT_FALSE(cddb.source.ReadRecord("rock", "940c700b", true, &lines));
  EXPECT_EQ(cddb.source.LastOutcome(), CddbOutcome::kNoEmail);
  ASSERT_EQ(boxes.Calls().size(), 1u);
  EXPECT_EQ(boxes.Calls()[0].message, kCddbNoEmailMessage);
  EXPECT_TRUE(server.Targets().empty());
}

TEST(CddbServerTest, UnreachableServer) {
  // Nothing listens on this port, so the connection is refused at once instead of timing out.
  Cddb cddb("http://127.0.0.1:" + std::to_string(testing::ClosedLoopbackPort()) + "/~cddb/cddb.cgi");
  ScriptedBoxes boxes;
  std::vector<std::string> lines;
  EXPECT_FALSE(cddb.source.ReadRecord("rock", "940c700b", true, &lines));
  EXPECT_EQ(cddb.source.LastOutcome(), CddbOutcome::kUnreachable);
  ASSERT_EQ(boxes.Calls().size(), 1u);
  EXPECT_EQ(boxes.Calls()[0].message, ConnectionErrorMessage("127.0.0.1"));
}

TEST(CddbServerTest, ThroughTinyproxy) {
  FakeCddbServer server;
  server.SetRecord("misc", "7908090a", ReadFixtureRecord("alrs_7908090a"));
  TinyproxyProcess proxy("alice", "s3cret");
  Cddb cddb(server.Url(), kEmail, {"127.0.0.1", std::to_string(proxy.Port()), "alice", "s3cret", true});
  std::vector<std::string> lines;
  ASSERT_TRUE(cddb.source.ReadRecord("misc", "7908090a", false, &lines)) << proxy.Log();
  EXPECT_EQ(lines, SplitTextLines(ReadFixtureRecord("alrs_7908090a")));
  ASSERT_EQ(server.Targets().size(), 1u);
  // The client sends the proxy an absolute URL; the proxy passes on just the path and query, so
  // the server sees the same target as in a direct call.
  EXPECT_EQ(server.Targets()[0],
            "/~cddb/cddb.cgi?cmd=cddb+read+misc+7908090a&hello=jo.smith+mail.example.org+Melvaro+1.2.0.0&proto=6");
  // A wrong proxy password: the proxy refuses, and that is a failure to reach the server.
  Cddb refused(server.Url(), kEmail, {"127.0.0.1", std::to_string(proxy.Port()), "alice", "wrong", true});
  EXPECT_FALSE(refused.source.ReadRecord("misc", "7908090a", false, &lines));
  EXPECT_EQ(refused.source.LastOutcome(), CddbOutcome::kUnreachable);
}

TEST(CddbServerTest, AProxyThatRefusesTheCredentialsIsSaidSo) {
  RawHttpServer proxy(
      {{"HTTP/1.1 407 Proxy Authentication Required\r\n"
        "Proxy-Authenticate: Basic realm=\"test proxy\"\r\nContent-Length: 0\r\n\r\n"}});
  // The host name does not have to resolve: an HTTP proxy is given the whole URL, and this one
  // answers 407 itself.
  Cddb refused("http://gnudb.example.org/~cddb/cddb.cgi", kEmail,
               {"127.0.0.1", std::to_string(proxy.Port()), "alice", "wrong", true});
  ScriptedBoxes boxes;
  std::vector<std::string> lines;
  EXPECT_FALSE(refused.source.ReadRecord("misc", "7908090a", true, &lines));
  EXPECT_EQ(refused.source.LastOutcome(), CddbOutcome::kUnreachable);
  ASSERT_EQ(boxes.Calls().size(), 1u);
  // The outcome is the same as for a dead server, so the text of the box is what tells the user
  // that the proxy credentials were refused.
  EXPECT_EQ(boxes.Calls()[0].message, FetchFailureText(FetchFailure::kProxyAuth));
}

}  // namespace
}  // namespace melvaro
