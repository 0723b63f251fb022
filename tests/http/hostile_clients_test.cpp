// The server against clients that pipeline, half-close, stall, crowd it or
// send what HTTP/1.1 does not allow: each is answered soundly or closed, and
// what they make the server hold stays within its limits.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/route_table.h"
#include "http/running_server.h"
#include "http/server.h"
#include "support/raw_connection.h"

namespace http {
namespace {

using testing::RunningServer;
using testsupport::RawAnswer;
using testsupport::RawConnection;

// "/echo/..." answers "<method> <path>"; "/count" how often it was asked;
// "/big/N" N bytes; "/slow" waits until released; "/fields" the names of the
// header fields it was handed, joined by ",".
class EchoRoutes {
 public:
  // The handlers of "/count" and "/slow" keep a pointer to this object, so it has to outlive any
  // server that uses the returned table.
  RouteTable Table() {
    RouteTable routes;
    EXPECT_TRUE(
        routes
            .Add("/echo/",
                 [](const http::Request& request) {
                   return http::Response{200, {{"Content-Type", "text/plain"}}, request.method + " " + request.path};
                 })
            .ok());
    EXPECT_TRUE(routes
                    .Add("/count",
                         [this](const Request&) {
                           // Atomic, since handlers may run on several workers at once. The count
                           // is raised before it is written, so the first answer is "1".
                           return Response{200, {{"Content-Type", "text/plain"}}, std::to_string(++counted_)};
                         })
                    .ok());
    EXPECT_TRUE(routes
                    .Add("/big/",
                         [](const Request& request) {
                           // Skips the five characters of "/big/": "/big/8388608" gives 8388608
                           // bytes. std::stoul throws if no number follows, so tests must ask with
                           // one.
                           const std::size_t bytes = std::stoul(request.path.substr(5));
                           return Response{200, {{"Content-Type", "text/plain"}}, std::string(bytes, 'b')};
                         })
                    .ok());
    EXPECT_TRUE(routes
                    .Add("/fields",
                         [](const Request& request) {
                           std::string names;
                           for (const auto& [name, value] : request.headers) names += (names.empty() ? "" : ",") + name;
                           return Response{200, {{"Content-Type", "text/plain"}}, names};
                         })
                    .ok());
    EXPECT_TRUE(routes
                    .Add("/slow",
                         [this](const http::Request&) {
                           // The request is counted under the lock before the notification, so
                           // WaitForSlowRequest cannot miss it. The wait lets go of the mutex,
                           // which Release needs. If nobody releases it, the handler gives up
                           // after 20 seconds and answers just the same.
                           std::unique_lock lock(mutex_);
                           ++waiting_;
                           changed_.notify_all();
                           changed_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
                           return http::Response{200, {}, "slow"};
                         })
                    .ok());
    return routes;
  }

  void WaitForSlowRequest() {
    std::unique_lock lock(mutex_);
    // Returns once a "/slow" handler has been entered, or silently after 10 seconds. The count
    // never goes down, so a second call does not wait for a second request.
    changed_.wait_for(lock, std::chrono::seconds(10), [this] { return waiting_ > 0; });
  }

  void Release() {
    std::lock_guard lock(mutex_);
    // Stays set: every later "/slow" request is answered without waiting.
    released_ = true;
    changed_.notify_all();
  }

  ~EchoRoutes() { Release(); }

 private:
  std::atomic<int> counted_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool released_ = false;
};

std::string Get(const std::string& path, const std::string& extra = "") {
  // `extra` is put in as it stands, so each field in it must bring its own "\r\n". Host already
  // counts as one header field, which matters to tests that count up to the limit.
  return "GET " + path + " HTTP/1.1\r\nHost: test\r\n" + extra + "\r\n";
}

class HostileClients : public ::testing::Test {
 protected:
  // Port 0 lets the system pick a free port, so tests take the real one from server_.port().
  explicit HostileClients(ServerLimits limits = {}) : server_(routes_.Table(), "127.0.0.1:0", limits) {}

  // Checked here and not in the constructor, because a fatal assertion needs a function that
  // returns void; when it fails in SetUp, the test body is skipped.
  void SetUp() override { ASSERT_TRUE(server_.listening().ok()) << server_.listening().message(); }

  // Sends `request` on a new connection and reads one answer.
  RawAnswer AnswerTo(const std::string& request) {
    // The connection lives only for this call. A test that reads a second answer or watches the
    // server close the connection needs a RawConnection of its own.
    RawConnection connection(server_.port());
    connection.Send(request);
    return connection.ReadAnswer();
  }

  // Must stay declared before server_: members are built in order and destroyed in reverse, so the
  // routes exist when the constructor calls Table() and are still there while the server goes
  // down.
  EchoRoutes routes_;
  RunningServer server_;
};

TEST_F(HostileClients, PipelinedRequestsAreAllAnsweredInOrder) {
  for (const int count : {2, 300}) {
    RawConnection connection(server_.port());
    std::string requests;
    // The number in the path comes back in the body, so a lost, doubled or swapped answer shows at
    // its position. All requests are sent before the first answer is read.
    for (int i = 0; i < count; ++i) requests += Get("/echo/" + std::to_string(i));
    ASSERT_EQ(connection.Send(requests), requests.size());
    for (int i = 0; i < count; ++i) {
      const RawAnswer answer = connection.ReadAnswer();
      ASSERT_EQ(answer.status(), "HTTP/1.1 200 OK") << "answer " << i << " of " << count;
      EXPECT_EQ(answer.body, "GET /echo/" + std::to_string(i));
    }
  }
}

TEST_F(HostileClients, AClientThatHalfClosesAfterItsRequestsGetsItsAnswers) {
  RawConnection connection(server_.port());
  connection.Send(Get("/echo/a") + Get("/echo/b"));
  // Only the sending side is shut: both requests are complete by then, and the server must still
  // write both answers before it closes.
  connection.ShutdownSending();
  EXPECT_EQ(connection.ReadAnswer().body, "GET /echo/a");
  EXPECT_EQ(connection.ReadAnswer().body, "GET /echo/b");
  EXPECT_TRUE(connection.ClosedByServer());
}

TEST_F(HostileClients, AnyMethodTokenAndTargetFormReachesTheRoutes) {
  // The expected bodies show what a handler is given: the method with its case unchanged, and a
  // path without host or query. "%78%2f%zz" becomes "x/%zz": valid escapes are decoded, a broken
  // one is left as it is.
  const std::pair<std::string, std::string> kCases[] = {
      {"FOO /echo/x HTTP/1.1\r\n\r\n", "FOO /echo/x"},
      {"PROPFIND /echo/x HTTP/1.1\r\n\r\n", "PROPFIND /echo/x"},
      {"get /echo/x HTTP/1.1\r\n\r\n", "get /echo/x"},
      {"GET http://example.org:2112/echo/x?y=1 HTTP/1.1\r\n\r\n", "GET /echo/x"},
      {"GET /echo/%78%2f%zz HTTP/1.1\r\n\r\n", "GET /echo/x/%zz"},
      {"GET /echo/x HTTP/1.0\r\n\r\n", "GET /echo/x"},
  };
  for (const auto& [request, body] : kCases) {
    const RawAnswer answer = AnswerTo(request);
    EXPECT_EQ(answer.body, body) << request << answer.head;
  }
}

TEST_F(HostileClients, HeadGetsTheLengthOfGetAndNoBody) {
  RawConnection connection(server_.port());
  // The GET behind it is the proof that no body was sent: stray body bytes would stand where the
  // head of the next answer is expected. The length must be 14, that of "HEAD /echo/abc", the body
  // a GET handler would have written with this method.
  connection.Send("HEAD /echo/abc HTTP/1.1\r\n\r\n" + Get("/echo/next"));
  // Tells the reader not to wait for the body that Content-Length announces.
  const RawAnswer head = connection.ReadAnswer(/*headOnly=*/true);
  EXPECT_EQ(head.Header("Content-Length"), std::to_string(std::string("HEAD /echo/abc").size()));
  EXPECT_EQ(connection.ReadAnswer().body, "GET /echo/next");
}

TEST_F(HostileClients, HttpOneZeroClosesUnlessKeptAlive) {
  RawConnection closing(server_.port());
  closing.Send("GET /echo/x HTTP/1.0\r\n\r\n");
  EXPECT_EQ(closing.ReadAnswer().status(), "HTTP/1.0 200 OK");
  EXPECT_TRUE(closing.ClosedByServer());

  RawConnection kept(server_.port());
  // Only the first request asks to be kept alive, and that is enough for the second to be read and
  // answered on the same connection.
  kept.Send("GET /echo/x HTTP/1.0\r\nConnection: keep-alive\r\n\r\nGET /echo/y HTTP/1.0\r\n\r\n");
  EXPECT_EQ(kept.ReadAnswer().body, "GET /echo/x");
  EXPECT_EQ(kept.ReadAnswer().body, "GET /echo/y");
}

TEST_F(HostileClients, ABodyIsDroppedAndAnExpectedContinueIsSent) {
  // A small compressed body is neither kept nor decompressed.
  const std::string gzipBytes("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00", 20);
  RawConnection connection(server_.port());
  // The second request follows the 20 body bytes directly. If the server miscounted the body, what
  // is left of it would be read as the start of a request line. The second body is framed by
  // chunks instead of a length, so both ways of finding the end are covered.
  connection.Send("POST /echo/z HTTP/1.1\r\nContent-Encoding: gzip\r\nContent-Length: 20\r\n\r\n" + gzipBytes +
                  "POST /echo/c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n");
  EXPECT_EQ(connection.ReadAnswer().body, "POST /echo/z");
  EXPECT_EQ(connection.ReadAnswer().body, "POST /echo/c");

  // The body is held back until the interim head has arrived; the final answer comes only after
  // "abc" has been sent.
  connection.Send("PUT /echo/e HTTP/1.1\r\nContent-Length: 3\r\nExpect: 100-continue\r\n\r\n");
  EXPECT_EQ(connection.ReadHead(), "HTTP/1.1 100 Continue");
  connection.Send("abc");
  EXPECT_EQ(connection.ReadAnswer().body, "PUT /echo/e");
}

TEST_F(HostileClients, UpToEightEmptyLinesBeforeARequestLineAreIgnored) {
  // Four times CRLF and then a bare LF: eight empty lines in both spellings. One more "\n" makes
  // the ninth, which is refused with 400.
  const std::string eight = "\r\n\n\r\n\n\r\n\n\r\n\n";
  const std::pair<std::vector<std::string>, std::string> kCases[] = {
      {{"\r\n" + Get("/echo/crlf")}, "HTTP/1.1 200 OK"},
      {{"\n" + Get("/echo/lf")}, "HTTP/1.1 200 OK"},
      {{"\r", "\n" + Get("/echo/split")}, "HTTP/1.1 200 OK"},
      {{eight + Get("/echo/eight")}, "HTTP/1.1 200 OK"},
      {{eight + "\n" + Get("/echo/nine")}, "HTTP/1.1 400 Bad Request"},
  };
  for (const auto& [parts, status] : kCases) {
    SCOPED_TRACE(parts.back().substr(0, 40));
    RawConnection connection(server_.port());
    // Sent one by one, so that in the split case the "\r" can reach the server before its "\n";
    // the pair still has to count as one line ending.
    for (const std::string& part : parts) connection.Send(part);
    EXPECT_EQ(connection.ReadAnswer().status(), status);
  }
  // As some clients send after a body: one empty line between requests.
  RawConnection connection(server_.port());
  // The body is the single byte "x", so the "\r\n" after it belongs to neither request.
  connection.Send("POST /echo/a HTTP/1.1\r\nContent-Length: 1\r\n\r\nx\r\n" + Get("/echo/b"));
  EXPECT_EQ(connection.ReadAnswer().body, "POST /echo/a");
  EXPECT_EQ(connection.ReadAnswer().body, "GET /echo/b");
}

TEST_F(HostileClients, AHundredHeaderFieldsAreServedAndMoreAreRefused) {
  std::string hundred;
  // Fields without a value take four bytes each, 396 in all, so the test meets the limit on their
  // number and not the one on their size.
  for (int i = 0; i < 99; ++i) hundred += "a:\r\n";
  EXPECT_EQ(AnswerTo(Get("/echo/x", hundred)).status(), "HTTP/1.1 200 OK");  // with Host, 100
  RawConnection connection(server_.port());
  // The 101st field, counting Host.
  connection.Send(Get("/echo/x", hundred + "a:\r\n"));
  const RawAnswer answer = connection.ReadAnswer();
  EXPECT_EQ(answer.status(), "HTTP/1.1 431 Request Header Fields Too Large");
  EXPECT_TRUE(connection.ClosedByServer());
}

TEST_F(HostileClients, TrailerFieldsCountAsFieldsOfTheRequestAndAreNotHandedOnAsHeaders) {
  // `trailer` goes between the last chunk, "0\r\n", and the empty line that ends the request, so
  // it must be empty or made of whole lines.
  const auto chunked = [](const std::string& trailer) {
    return "POST /fields HTTP/1.1\r\nHost: test\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n" + trailer +
           "\r\n";
  };
  std::string tiny;  // with the header's two, 100 fields
  // Host and Transfer-Encoding plus these 98 make 100, which is still served; the next row adds
  // one more and expects 431.
  for (int i = 0; i < 98; ++i) tiny += "t:\r\n";
  std::string many;  // 92 KB, within what a connection reads ahead
  for (int i = 0; i < 23000; ++i) many += "t:\r\n";
  const std::string kFields = "Host,Transfer-Encoding";
  const std::pair<std::string, std::string> kCases[] = {
      {chunked(""), "200"},   {chunked("Accept-Encoding: gzip\r\n"), "200"},
      {chunked(tiny), "200"}, {chunked(tiny + "t:\r\n"), "431"},
      {chunked(many), "431"}, {chunked("X-Big: " + std::string(ServerLimits().maxHeaderBytes, 'a') + "\r\n"), "431"},
  };
  for (const auto& [request, status] : kCases) {
    // The rows start alike, so the trace begins at the last chunk, where they differ, and is cut
    // to 60 characters for the huge ones.
    SCOPED_TRACE(request.substr(request.find("0\r\n"), 60));
    RawConnection connection(server_.port());
    // The request behind shows where the server took the first to end: it is answered after a 200,
    // while after a refusal the connection is closed instead.
    connection.Send(request + Get("/echo/next"));
    const RawAnswer answer = connection.ReadAnswer();
    // The code follows the nine characters of "HTTP/1.1 ". Fatal on a mismatch, since the checks
    // below depend on which outcome came.
    ASSERT_EQ(answer.status().substr(9, 3), status) << answer.head;
    if (status == "200") {
      // "Accept-Encoding" from the trailer must not be among the names: handlers see header fields
      // only.
      EXPECT_EQ(answer.body, kFields);
      EXPECT_EQ(connection.ReadAnswer().body, "GET /echo/next");
    } else {
      EXPECT_TRUE(connection.ClosedByServer());
    }
  }
}

TEST_F(HostileClients, FramingErrorsAndOversizedRequestsAreRefusedAndClosed) {
  // Default limits, the same as the fixture's server runs with, so the oversized rows grow along
  // with them.
  const ServerLimits limits;
  // The chunk size is hexadecimal: "10000" announces 0x10000, or 65536, bytes.
  const std::string chunk = "10000\r\n" + std::string(0x10000, 'b') + "\r\n";
  std::string chunkedOverCap = "POST /echo/x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
  while (chunkedOverCap.size() < 2 * limits.maxBodyBytes) chunkedOverCap += chunk;
  // 400 stands for framing that is malformed or contradicts itself, such as two lengths or a
  // coding after chunked; 501 for a transfer coding the server does not implement, even with
  // chunked last. The 1 GiB length is refused on the announcement alone, as no body follows it,
  // whereas the chunked body announces no total and has to be counted as it arrives.
  const std::pair<std::string, std::string> kCases[] = {
      {"POST /echo/x HTTP/1.1\r\nContent-Length: +5\r\n\r\nabcde", "400"},
      {"POST /echo/x HTTP/1.1\r\nContent-Length: 0x10\r\n\r\nabcde", "400"},
      {"POST /echo/x HTTP/1.1\r\nContent-Length: 5 5\r\n\r\nabcde", "400"},
      {"POST /echo/x HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nabcdef", "400"},
      {"POST /echo/x HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "400"},
      {"POST /echo/x HTTP/1.1\r\nTransfer-Encoding: chunked, identity\r\n\r\n0\r\n\r\n", "400"},
      {"POST /echo/x HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\nGET /echo/smuggled HTTP/1.1\r\n\r\n", "501"},
      {"POST /echo/x HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", "501"},
      {"POST /echo/x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5;" + std::string(200000, 'e') + "\r\n", "400"},
      {"GET /" + std::string(limits.maxHeaderBytes, 'a') + " HTTP/1.1\r\n\r\n", "414"},
      {Get("/echo/x", "X-Big: " + std::string(limits.maxHeaderBytes, 'a') + "\r\n"), "431"},
      {"POST /echo/x HTTP/1.1\r\nContent-Length: 1073741824\r\n\r\n", "413"},
      {chunkedOverCap, "413"},
  };
  for (const auto& [request, status] : kCases) {
    SCOPED_TRACE(request.substr(0, 80));
    RawConnection connection(server_.port());
    // The number of bytes sent is not checked: the server may refuse and close before it has taken
    // a large request whole.
    connection.Send(request);
    const RawAnswer answer = connection.ReadAnswer();
    EXPECT_EQ(answer.status().substr(0, 12), "HTTP/1.1 " + status) << answer.head;
    // After a framing error the start of the next request is unknown, so the answer has to
    // announce the close that the next line waits for.
    EXPECT_EQ(answer.Header("Connection"), "close");
    EXPECT_TRUE(connection.ClosedByServer());
  }
}

class CrowdedServer : public HostileClients {
 protected:
  // Static, so that it can be used in the arguments of the base class, before this object's own
  // members exist.
  static constexpr size_t kCap = 8;
  CrowdedServer() : HostileClients(ServerLimits{.maxConnections = kCap, .maxHeldBytes = 256 * 1024}) {}
};

TEST_F(CrowdedServer, AStalledCrowdAtTheCapGivesWayToAFreshClientLongestSilentFirst) {
  std::vector<std::unique_ptr<RawConnection>> stalled;
  for (size_t i = 0; i < kCap; ++i) {
    stalled.push_back(std::make_unique<RawConnection>(server_.port()));
    // Stops in the middle of the Host line, so each of the eight holds a place with a request that
    // has begun and not ended.
    stalled.back()->Send("GET /echo/stalled HTTP/1.1\r\nHost:");
  }
  // Once the server has read them all, the first stalled client speaks
  // again, so the second is now the one silent longest.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Completes the Host line but not the header: the client has been heard again, yet its request
  // remains open.
  stalled.front()->Send(" x\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (int round = 0; round < 3; ++round) {
    // All places are taken, so the first round can only be answered if a stalled connection is
    // closed for it.
    EXPECT_EQ(AnswerTo(Get("/echo/fresh")).body, "GET /echo/fresh") << "round " << round;
  }
  EXPECT_TRUE(stalled[1]->ClosedByServer());
  // The missing empty line completes the request; the answer proves that the first client kept its
  // place throughout.
  stalled.front()->Send("\r\n");
  EXPECT_EQ(stalled.front()->ReadAnswer().body, "GET /echo/stalled");
}

TEST_F(CrowdedServer, AConnectionWhoseRequestIsBeingHandledIsNeverClosedToMakeRoom) {
  RawConnection busy(server_.port());
  busy.Send(Get("/slow"));
  // Without this wait the crowd could arrive before the handler runs, and the test would not be
  // about a request being handled.
  routes_.WaitForSlowRequest();
  std::vector<std::unique_ptr<RawConnection>> crowd;
  // Twice the cap in idle connections, plus a fresh request each round: places have to be found
  // again and again, and each time among the others.
  for (size_t i = 0; i < 2 * kCap; ++i) {
    crowd.push_back(std::make_unique<RawConnection>(server_.port()));
    EXPECT_EQ(AnswerTo(Get("/echo/" + std::to_string(i))).status(), "HTTP/1.1 200 OK");
  }
  // Released only after the crowd has come, so the answer below shows that the connection outlived
  // all of it.
  routes_.Release();
  EXPECT_EQ(busy.ReadAnswer().body, "slow");
}

TEST_F(CrowdedServer, TheUnfinishedRequestsOfAllConnectionsStayWithinTheirBound) {
  // Each holds most of a header; together they pass the bound.
  std::vector<std::unique_ptr<RawConnection>> holders;
  for (int i = 0; i < 5; ++i) {
    holders.push_back(std::make_unique<RawConnection>(server_.port()));
    // Five times 60 KiB is 300 KiB, over the bound of 256 KiB, while four times is 240 KiB and
    // fits. So at least one holder has to go, but not all five.
    holders.back()->Send("GET /echo/x HTTP/1.1\r\nX-Big: " + std::string(60 * 1024, 'h'));
  }
  EXPECT_EQ(AnswerTo(Get("/echo/fresh")).body, "GET /echo/fresh");
  int closed = 0;
  // A connection still open shows only by the wait running out, so each is given just half a
  // second.
  for (auto& holder : holders) closed += holder->ClosedByServer(std::chrono::milliseconds(500)) ? 1 : 0;
  EXPECT_GE(closed, 1);
  EXPECT_LT(closed, 5) << "only as many are closed as the bound needs";
}

// Crowds that fill the cap, each member doing its part every 100 ms on a
// thread of the crowd's own, until the crowd goes.
class Crowd {
 public:
  enum class Kind {
    kSilent,     // connects and sends nothing
    kTrickling,  // a request that never ends, a byte at a time
    kSlowReader  // asks for a large answer and reads a byte at a time
  };
  static constexpr std::size_t kLargeAnswer = 8 << 20;  // more than the sockets between them hold

  Crowd(int port, const std::vector<Kind>& kinds) {
    for (const Kind kind : kinds) {
      members_.push_back({kind, std::make_unique<RawConnection>(port)});
      // The header line is left open, so every "t" sent later lengthens its value and the request
      // never ends.
      if (kind == Kind::kTrickling) members_.back().connection->Send("GET /echo/trickle HTTP/1.1\r\nX-Trickle: ");
      if (kind == Kind::kSlowReader) members_.back().connection->Send(Get("/big/" + std::to_string(kLargeAnswer)));
    }
    // Started after the list of members is complete; from then on only this thread uses the
    // connections until the destructor joins it.
    thread_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      // The wait is both the pace and the way out: it returns false after 100 ms, which means
      // another round, and true once the crowd is ending. The lock is held during a round, so the
      // destructor cannot set the flag until the round is over.
      while (!ended_.wait_for(lock, std::chrono::milliseconds(100), [this] { return ending_; })) {
        for (Member& member : members_) {
          // The result is ignored, as the server may have closed this member to make room while
          // the others carry on.
          if (member.kind == Kind::kTrickling) member.connection->Send("t");
          if (member.kind == Kind::kSlowReader) member.connection->Drain(1);
        }
      }
    });
  }
  ~Crowd() {
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
    }
    ended_.notify_all();
    // Joined before the members are destroyed, because the thread still uses their connections and
    // the mutex.
    thread_.join();
  }

 private:
  struct Member {
    Kind kind;
    std::unique_ptr<RawConnection> connection;
  };
  std::vector<Member> members_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool ending_ = false;
  std::thread thread_;
};

// At the cap, requests and answers that take a tenth of the usual time are
// old enough to make room.
class AgedCrowd : public HostileClients {
 protected:
  static constexpr size_t kCap = 8;
  AgedCrowd()
      : HostileClients(ServerLimits{.maxConnections = kCap,
                                    .agesAtCap = {.silent = std::chrono::milliseconds(1000),
                                                  .request = std::chrono::milliseconds(300),
                                                  .answer = std::chrono::milliseconds(1000)}}) {}
};

TEST_F(AgedCrowd, AFreshRequestIsAnsweredWhateverTheCrowdAtTheCapDoes) {
  using Kind = Crowd::Kind;
  // Each list has exactly kCap entries, the mixed one as two silent, three trickling and three
  // slow readers, so a fresh client always finds the server full.
  const std::pair<const char*, std::vector<Kind>> kCrowds[] = {
      {"silent", std::vector<Kind>(kCap, Kind::kSilent)},
      {"trickling", std::vector<Kind>(kCap, Kind::kTrickling)},
      {"slow readers", std::vector<Kind>(kCap, Kind::kSlowReader)},
      {"all at once",
       {Kind::kSilent, Kind::kTrickling, Kind::kSlowReader, Kind::kTrickling, Kind::kSlowReader, Kind::kSilent,
        Kind::kTrickling, Kind::kSlowReader}},
  };
  for (const auto& [name, kinds] : kCrowds) {
    SCOPED_TRACE(name);
    // Built inside the loop, so one crowd has ended before the next connects.
    Crowd crowd(server_.port(), kinds);
    for (int fresh = 0; fresh < 2; ++fresh) EXPECT_EQ(AnswerTo(Get("/echo/fresh")).body, "GET /echo/fresh");
  }
}

TEST_F(AgedCrowd, KeptAliveConnectionsKeepTheirPlaceAndBelowTheCapNoRequestIsTooOld) {
  {
    RawConnection slow(server_.port());
    slow.Send("GET /echo/slow HTTP/1.1\r\n");
    // Eight pauses of 100 ms make the request at least 800 ms old, well past the 300 ms allowed at
    // the cap. It is answered because no newcomer needs its place.
    for (int i = 0; i < 8; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      slow.Send("X-Slow: s\r\n");
    }
    slow.Send("\r\n");
    EXPECT_EQ(slow.ReadAnswer().body, "GET /echo/slow");
  }
  // One fewer than the cap, which leaves the last place for the connection that is kept alive.
  Crowd crowd(server_.port(), std::vector<Crowd::Kind>(kCap - 1, Crowd::Kind::kTrickling));
  // Makes the crowd's requests older than 300 ms, so that they can be closed when the fresh client
  // comes. The kept connection has then been silent only briefly, against the 1000 ms it is
  // allowed.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  RawConnection kept(server_.port());
  kept.Send(Get("/echo/first"));
  ASSERT_EQ(kept.ReadAnswer().body, "GET /echo/first");
  // Between its requests it was silent less long than the crowd's requests are old.
  EXPECT_EQ(AnswerTo(Get("/echo/fresh")).body, "GET /echo/fresh");
  // Sent on the same connection as the first request, so an answer proves that it was not the one
  // closed.
  kept.Send(Get("/echo/second"));
  EXPECT_EQ(kept.ReadAnswer().body, "GET /echo/second");
}

class OneWorker : public HostileClients {
 protected:
  // With a single worker, one "/slow" request holds up every other request that needs a handler.
  OneWorker() : HostileClients(ServerLimits{.workers = 1}) {}
};

TEST_F(OneWorker, ARequestWhoseClientHasGoneIsNotHandledAndOneBeingHandledIsDropped) {
  RawConnection handled(server_.port());
  handled.Send(Get("/slow"));
  routes_.WaitForSlowRequest();
  // Reset while its handler is still waiting: the answer will have nobody to go to, and the server
  // must carry on after it.
  handled.Reset();
  // These wait behind the slow request for the only worker, and go.
  for (int i = 0; i < 20; ++i) {
    RawConnection gone(server_.port());
    gone.Send(Get("/count"));
    gone.Reset();
  }
  // Answered on the I/O thread alone: once both are, it has seen the resets.
  for (int probe = 0; probe < 2; ++probe) EXPECT_EQ(AnswerTo(std::string(9, '\n')).status().substr(9, 3), "400");
  routes_.Release();
  // The count includes this request itself: "1" means that none of the twenty abandoned ones
  // reached the handler.
  EXPECT_EQ(AnswerTo(Get("/count")).body, "1");
  EXPECT_EQ(AnswerTo(Get("/echo/after")).body, "GET /echo/after");
}

class SmallBudget : public HostileClients {
 protected:
  static constexpr std::size_t kAnswer = 16 << 20;  // more than the sockets of one connection take
  // One worker: answers reach the I/O thread in the order of the requests.
  SmallBudget() : HostileClients(ServerLimits{.maxHeldBytes = 40 << 20, .workers = 1}) {}
};

TEST_F(SmallBudget, ClientsThatDoNotReadTheirAnswersGoFirstAndOneLargerThanTheBudgetIsStillSent) {
  std::vector<std::unique_ptr<RawConnection>> stalled;
  for (int i = 0; i < 4; ++i) {
    stalled.push_back(std::make_unique<RawConnection>(server_.port()));
    stalled.back()->Send(Get("/big/" + std::to_string(kAnswer)));
  }
  // Once this is answered, so are the four: 64 MiB, of which the two not read longest went.
  EXPECT_EQ(AnswerTo(Get("/count")).body, "1");
  // A client that reads takes the place of one more of them.
  EXPECT_EQ(AnswerTo(Get("/big/" + std::to_string(kAnswer))).body.size(), kAnswer);
  // Two were closed while the four answers of 16 MiB piled up against the budget of 40 MiB. The
  // two left hold 32 MiB, and the reader's 16 MiB makes 48, so a third went. This is counted
  // before the request below, which could cost the fourth its place.
  int closed = 0;
  for (auto& client : stalled) closed += client->ClosedByServer(std::chrono::seconds(1)) ? 1 : 0;
  EXPECT_EQ(closed, 3);
  // 48 MiB, more than the whole budget by itself, and still it has to arrive complete.
  EXPECT_EQ(AnswerTo(Get("/big/" + std::to_string(3 * kAnswer))).body.size(), 3 * kAnswer);
}

TEST_F(SmallBudget, OverTheBudgetClientsThatNeverReadGoFirstAndSteadyReadersKeepTheirPlace) {
  // Both orders are tried because closing simply the oldest or the newest answers would pass one
  // of them. Four answers make 64 MiB against 40, while those of the two readers alone, 32 MiB,
  // fit.
  for (const bool readersFirst : {true, false}) {
    SCOPED_TRACE(readersFirst ? "steady readers first" : "non-readers first");
    std::vector<std::unique_ptr<RawConnection>> readers;
    std::vector<std::unique_ptr<RawConnection>> nonReaders;
    std::vector<std::thread> reading;
    // Sized beforehand and never resized: each thread writes only its own element, and the test
    // reads them after the joins, so they need no lock.
    std::vector<std::size_t> received(2, 0);
    std::atomic<int> halfway{0};
    const auto askNonReaders = [&] {
      for (int i = 0; i < 2; ++i) {
        nonReaders.push_back(std::make_unique<RawConnection>(server_.port()));
        nonReaders.back()->Send(Get("/big/" + std::to_string(kAnswer)));
      }
      // With one worker, once this is answered so are they.
      EXPECT_EQ(AnswerTo(Get("/echo/after")).body, "GET /echo/after");
    };
    if (!readersFirst) askNonReaders();
    for (int i = 0; i < 2; ++i) {
      readers.push_back(std::make_unique<RawConnection>(server_.port()));
      readers.back()->Send(Get("/big/" + std::to_string(kAnswer)));
      // 128 KiB every 10 ms: the answer takes more than a second.
      reading.emplace_back([&, i, reader = readers.back().get()] {
        // The index and the connection's address are copies, as the loop outside moves on while
        // this runs. The address stays valid when `readers` grows, since only the owning pointers
        // move.
        while (received[i] < kAnswer) {
          const std::size_t bytes = reader->Drain(128 * 1024);
          // Ends the thread when nothing more comes, so a reader that was cut off shows up below
          // as too few bytes instead of hanging the test.
          if (bytes == 0) break;
          // True once per reader, on the drain that crosses 8 MiB, so `halfway` counts readers and
          // not drains.
          if (received[i] < kAnswer / 2 && received[i] + bytes >= kAnswer / 2) ++halfway;
          received[i] += bytes;
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      });
    }
    if (readersFirst) {
      while (halfway < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // Asked while both readers are in the middle of their answers, so the server has seen them
      // make progress before the budget is strained.
      askNonReaders();
    }
    // The non-readers are checked only after both answers have been read to the end, so the
    // readers were under way for as long as the pressure could last.
    for (std::thread& thread : reading) thread.join();
    for (const std::size_t bytes : received) EXPECT_GE(bytes, kAnswer) << "a steady reader was cut";
    for (auto& client : nonReaders) EXPECT_TRUE(client->ClosedByServer());
  }
}

}  // namespace
}  // namespace http
