// The shared HTTP client against loopback servers: redirects and where credentials may go,
// header values that must not be sent, streamed bodies, broken answers and time-outs.
#include "hosting/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "hosting/requests.h"
#include "support/http_server.h"

namespace qel {
namespace {

using test::HttpServer;
using test::Reply;
using test::SeenRequest;

// The three headers passed with true are the credentials that must vanish at another origin.
// User-Agent is passed without it and has to survive the same redirect.
HttpRequest with_credentials(const std::string& url) {
  HttpRequest r("GET", url);
  r.header("User-Agent", "Qel/1.4.0")
      .header("Authorization", "Bearer secret-1", true)
      .header("PRIVATE-TOKEN", "secret-2", true)
      .header("x-api-key", "secret-3", true);
  return r;
}

// One header is enough for true, so a false answer proves that all three are gone, while a true
// answer proves no more than that one arrived. The names are asked in lower case although one was
// set as PRIVATE-TOKEN, so the look-up must not depend on case.
bool carries_credentials(const SeenRequest& r) {
  return r.has_header("authorization") || r.has_header("private-token") ||
         r.has_header("x-api-key");
}

TEST(HttpClient, CredentialsReachOnlyTheirOwnOrigin) {
  HttpServer other([](const SeenRequest&, Reply& reply) { reply.send(200, "other"); });
  // This handler holds a reference to the other server, which is therefore declared first and
  // destroyed last.
  HttpServer origin([&](const SeenRequest& req, Reply& reply) {
    if (req.path == "/away") return reply.redirect(302, other.url("/landed"));
    if (req.path == "/here") return reply.redirect(301, "/moved?x=1");
    if (req.path == "/away-and-back") return reply.redirect(307, other.url("/bounce"));
    reply.send(200, "origin");
  });
  HttpClient client;

  // Same scheme, host and port: the headers stay.
  auto same = client.send(with_credentials(origin.url("/here")));
  ASSERT_TRUE(same) << same.error().chain();
  EXPECT_EQ(same->body, "origin");
  // The Location was the relative "/moved?x=1". The response must report the final address,
  // resolved against the first server and with its query kept.
  EXPECT_EQ(same->url, origin.url("/moved?x=1"));
  auto seen = origin.requests();
  // Two requests are expected, /here and then /moved, so index 1 is the one sent after the
  // redirect.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].target, "/moved?x=1");
  EXPECT_EQ(seen[1].header("authorization"), "Bearer secret-1");
  EXPECT_EQ(seen[1].header("private-token"), "secret-2");
  EXPECT_EQ(seen[1].header("x-api-key"), "secret-3");

  // Another port of the same loopback address: every credential header is dropped.
  auto away = client.send(with_credentials(origin.url("/away")));
  ASSERT_TRUE(away) << away.error().chain();
  EXPECT_EQ(away->body, "other");
  auto landed = other.requests();
  // The first half never touched this server, so its single request is the redirected one.
  ASSERT_EQ(landed.size(), 1u);
  EXPECT_FALSE(carries_credentials(landed[0]));
  EXPECT_EQ(landed[0].header("user-agent"), "Qel/1.4.0");
  // The first hop, /away, still had its credentials. This shows that they are dropped at the
  // redirect and were not missing from the start.
  EXPECT_TRUE(carries_credentials(origin.requests().back()));
}

TEST(HttpClient, RoutedHostsKeepTheirAddressAndLoseCredentialsAcrossHosts) {
  HttpServer archive([](const SeenRequest&, Reply& reply) { reply.send(200, "zip"); });
  HttpServer api([](const SeenRequest& req, Reply& reply) {
    if (req.path == "/repos/o/n/zipball/abc")
      return reply.redirect(302, "https://codeload.github.com/o/n/legacy.zip/abc");
    reply.send(404, "");
  });
  HttpClient client;
  // One route is given as a bare host and the next with ":443". Both must match https URLs that
  // name no port.
  client.route_to_loopback("api.github.com", api.port());
  client.route_to_loopback("codeload.github.com:443", archive.port());

  auto r = client.send(
      github_request("https://api.github.com/repos/o/n/zipball/abc", std::string("ghp_token")));
  ASSERT_TRUE(r) << r.error().chain();
  EXPECT_EQ(r->status, 200);
  // Routing changes where the connection goes, not what the request says: the final URL here and
  // the Host headers below keep the public names without the loopback port.
  EXPECT_EQ(r->url, "https://codeload.github.com/o/n/legacy.zip/abc");
  ASSERT_EQ(api.requests().size(), 1u);
  EXPECT_EQ(api.requests()[0].header("host"), "api.github.com");
  EXPECT_EQ(api.requests()[0].header("authorization"), "Bearer ghp_token");
  ASSERT_EQ(archive.requests().size(), 1u);
  EXPECT_EQ(archive.requests()[0].header("host"), "codeload.github.com");
  EXPECT_EQ(archive.requests()[0].target, "/o/n/legacy.zip/abc");
  EXPECT_FALSE(archive.requests()[0].has_header("authorization"));
  // Dropping the credential must not drop the rest: Accept goes along to the second host.
  EXPECT_EQ(archive.requests()[0].header("accept"), "application/vnd.github+json");
}

TEST(HttpClient, HeaderValuesWithControlCharactersAreNeverSent) {
  HttpServer server([](const SeenRequest&, Reply& reply) { reply.send(200, "ok"); });
  HttpClient client;
  // The values cover CR LF, a trailing LF, a lone CR, a NUL and a tab. The NUL case needs the
  // explicit length 4, because a plain literal would end at the NUL and leave the valid token
  // "ab".
  const std::vector<std::string> tokens = {"abc\r\nX-Injected: 1", "abc\n", "ab\rc",
                                           std::string("ab\0c", 4), "tab\there"};
  for (const auto& token : tokens) {
    // Both builders are tried, as each takes the token by its own function. Five tokens make ten
    // requests.
    for (const HttpRequest& request : {github_request(server.url("/user"), token),
                                       gitlab_request(server.url("/api/v4/user"), token)}) {
      auto r = client.send(request);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, HttpError::Kind::InvalidRequest);
      EXPECT_EQ(r.error().chain().find(token), std::string::npos);  // the value is not shown
    }
  }
  // After ten refusals the server has seen nothing, so the check happens before any request goes
  // out.
  EXPECT_TRUE(server.requests().empty());

  // A redirect may not smuggle one in either: the Location is a URL, checked as such.
  HttpServer bad(
      [](const SeenRequest&, Reply& reply) { reply.redirect(302, "ftp://127.0.0.1/file"); });
  auto r = client.send(HttpRequest("GET", bad.url("/")));
  ASSERT_FALSE(r);
  // The first request was answered normally, so the failure comes from the ftp address in its
  // Location.
  EXPECT_EQ(bad.requests().size(), 1u);
}

TEST(HttpClient, RedirectLimitAndMethods) {
  HttpServer server([](const SeenRequest& req, Reply& reply) {
    // The number in the path counts the redirects still to come: /hop/8 leads to /hop/7 and so on
    // to /hop/0, which answers 200. The prefix "/hop/" is five characters long, hence substr(5).
    if (req.path.rfind("/hop/", 0) == 0) {
      int left = std::stoi(req.path.substr(5));
      if (left > 0) return reply.redirect(302, "/hop/" + std::to_string(left - 1));
      return reply.send(200, "arrived");
    }
    if (req.path == "/post-303") return reply.redirect(303, "/echo");
    if (req.path == "/post-307") return reply.redirect(307, "/echo");
    // Echoing the method and body lets the test see what the client sent after a redirect.
    reply.send(200, req.method + ":" + req.body);
  });
  HttpClient client;
  auto eight = client.send(HttpRequest("GET", server.url("/hop/8")));
  ASSERT_TRUE(eight) << eight.error().chain();
  EXPECT_EQ(eight->body, "arrived");
  // Eight redirects are followed and the ninth is refused, which pins the default limit from both
  // sides.
  auto nine = client.send(HttpRequest("GET", server.url("/hop/9")));
  ASSERT_FALSE(nine);
  EXPECT_EQ(nine.error().kind, HttpError::Kind::TooManyRedirects);

  HttpRequest post("POST", server.url("/post-303"));
  post.body = "payload";
  post.header("Content-Type", "application/json");
  auto see_other = client.send(post);
  ASSERT_TRUE(see_other);
  // A 303 turns the POST into a GET without a body, so nothing follows the colon.
  EXPECT_EQ(see_other->body, "GET:");
  // The same request object is sent again with a new URL. A 307 must repeat its method and body,
  // so the earlier change to GET must not have leaked into it.
  post.url = server.url("/post-307");
  auto temporary = client.send(post);
  ASSERT_TRUE(temporary);
  EXPECT_EQ(temporary->body, "POST:payload");
}

TEST(HttpClient, StreamedBodiesHeadersAndStopping) {
  HttpServer server([](const SeenRequest& req, Reply& reply) {
    if (req.path == "/pieces") {
      reply.header("ETag", "\"v1\"");
      reply.header("x-ratelimit-remaining", "42");
      // Nine bytes are three pieces of three. No status is set here, and the client is expected to
      // see 200.
      reply.header("Content-Length", "9");
      reply.write("abc");
      reply.write("def");
      reply.write("ghi");
      return;
    }
    if (req.path == "/endless") {
      reply.status(200);
      // The loop ends when write returns false after the client has gone. Without that the handler
      // would never return.
      while (reply.write(std::string(4096, 'x'))) {
      }
      return;
    }
    reply.send(404, "no");
  });
  HttpClient client;

  std::string body;
  BodyStream stream;
  std::optional<HttpResponseHead> seen_head;
  stream.on_head = [&](const HttpResponseHead& h) {
    seen_head = h;
    return true;
  };
  stream.on_chunk = [&](std::string_view c) {
    // The chunk is a view, so its bytes are copied during the call. The test compares the joined
    // text and not the number of chunks, since the network may merge or split writes.
    body.append(c);
    return true;
  };
  auto head = client.send_streamed(HttpRequest("GET", server.url("/pieces")), stream);
  ASSERT_TRUE(head) << head.error().chain();
  EXPECT_EQ(body, "abcdefghi");
  // These header names are written in another case than the server used, so the look-up must
  // ignore case.
  EXPECT_EQ(head->headers.first("etag"), "\"v1\"");
  EXPECT_EQ(head->headers.first("X-RateLimit-Remaining"), "42");
  EXPECT_EQ(head->content_length, 9u);
  ASSERT_TRUE(seen_head);
  EXPECT_EQ(seen_head->status, 200);

  // A handler that stops ends the transfer of an endless body.
  std::size_t received = 0;
  BodyStream stopper;
  stopper.on_chunk = [&](std::string_view c) {
    received += c.size();
    // Returning false stops the transfer. With chunks of 4096 bytes, 24 make 98,304 and the 25th
    // makes 102,400, which ends it.
    return received < 100'000;
  };
  auto stopped = client.send_streamed(HttpRequest("GET", server.url("/endless")), stopper);
  // Stopping by choice counts as success, not as a broken transfer.
  ASSERT_TRUE(stopped) << stopped.error().chain();
  EXPECT_GE(received, 100'000u);

  // Dropping the answer at its head reads nothing of the body.
  bool chunk_seen = false;
  BodyStream dropper;
  // The answer is a 404, so this returns false and the body is refused. The head is still handed
  // back to the caller.
  dropper.on_head = [](const HttpResponseHead& h) { return h.status == 200; };
  // The assignment both records the call and returns true.
  dropper.on_chunk = [&](std::string_view) { return chunk_seen = true; };
  auto dropped = client.send_streamed(HttpRequest("GET", server.url("/missing")), dropper);
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped->status, 404);
  EXPECT_FALSE(chunk_seen);
}

TEST(HttpClient, BrokenAnswersAndTimeOuts) {
  HttpServer server([](const SeenRequest& req, Reply& reply) {
    if (req.path == "/cut") {
      // Eleven bytes arrive of the 1000 promised, so the client can tell that the body is short.
      reply.header("Content-Length", "1000");
      reply.write("only a part");
      return reply.close_connection();
    }
    // No Content-Length is set here, so the cut must be noticed from the missing end of the
    // chunked body.
    if (req.path == "/cut-chunked") {
      reply.write("first piece");
      return reply.close_connection();
    }
    if (req.path == "/stall-body") {
      reply.write("begun");
      return reply.wait_for_client_close();
    }
    if (req.path == "/stall-head") return reply.wait_for_client_close();
    reply.send(200, "ok");
  });
  HttpClientConfig config;
  // A short read time-out keeps the stalled-body case quick.
  config.read_timeout = std::chrono::milliseconds(500);
  HttpClient client(config);

  for (const char* path : {"/cut", "/cut-chunked"}) {
    auto r = client.send(HttpRequest("GET", server.url(path)));
    ASSERT_FALSE(r) << path;
    EXPECT_TRUE(r.error().in_body) << path;
    EXPECT_FALSE(r.error().causes.empty()) << path;
  }

  auto stalled = client.send(HttpRequest("GET", server.url("/stall-body")));
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().kind, HttpError::Kind::Timeout);
  // The head and "begun" had arrived before the silence, so the time-out counts as one in the
  // body.
  EXPECT_TRUE(stalled.error().in_body);

  HttpRequest limited("GET", server.url("/stall-head"));
  // This limit belongs to the single request and must end it even though the client's own read
  // time-out is far longer.
  limited.timeout = std::chrono::milliseconds(200);
  HttpClient patient;  // the read time-out alone would wait 90 s
  auto total = patient.send(limited);
  ASSERT_FALSE(total);
  EXPECT_EQ(total.error().kind, HttpError::Kind::Timeout);
  EXPECT_FALSE(total.error().in_body);

  // Nobody listens: a connection error before any answer.
  std::string closed_url;
  {
    // The URL is taken while the server lives. Leaving the block destroys the server, so its port
    // no longer has a listener.
    HttpServer gone([](const SeenRequest&, Reply& reply) { reply.send(200, ""); });
    closed_url = gone.url("/");
  }
  auto refused = client.send(HttpRequest("GET", closed_url));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, HttpError::Kind::Connect);
  EXPECT_FALSE(refused.error().in_body);
  EXPECT_EQ(refused.error().text, "error sending request to " + closed_url);
}

TEST(HttpClient, ReusesConnections) {
  HttpServer server([](const SeenRequest& req, Reply& reply) { reply.send(200, req.path); });
  HttpClient client;
  // Each path differs, so a body handed to the wrong request would show.
  for (int i = 0; i < 5; ++i) {
    auto r = client.send(HttpRequest("GET", server.url('/' + std::to_string(i))));
    ASSERT_TRUE(r) << r.error().chain();
    EXPECT_EQ(r->body, '/' + std::to_string(i));
  }
  // Five requests in a row must share one connection, which requires each answer to be read to its
  // end first.
  EXPECT_EQ(server.connections_accepted(), 1u);
}

// A connection is used again only when its last answer ended where its framing said: bytes
// past the Content-Length, a body cut short by the caller or a broken transfer close it, so the
// next request (often another repository's download) never reads another answer's leftovers.
TEST(HttpClient, ConnectionsThatDidNotEndCleanlyAreNotReused) {
  HttpServer server([](const SeenRequest& req, Reply& reply) {
    if (req.path == "/longer-in-one-write") {
      reply.header("Content-Length", "5");
      // The length covers "hello". The surplus is sent in the same write and so may reach the
      // client together with the body.
      reply.write("helloJUNK AFTER THE END");
      return;
    }
    if (req.path == "/longer-in-two-writes") {
      reply.header("Content-Length", "5");
      reply.write("hello");
      // Here the surplus may arrive after the client already has its full body, so it can still be
      // on its way when the connection would be reused.
      reply.write("JUNK AFTER THE END");
      return;
    }
    if (req.path == "/big") {
      // 1 << 20 is 1,048,576 bytes, the same as 256 writes of 4096, so the framing is honest and
      // the caller alone cuts it short.
      reply.header("Content-Length", std::to_string(1 << 20));
      for (int i = 0; i < 256; ++i) reply.write(std::string(4096, 'x'));
      return;
    }
    if (req.path == "/cut") {
      reply.header("Content-Length", "100");
      reply.write("part");
      return reply.close_connection();
    }
    reply.send(200, "next:" + req.path);
  });
  HttpClientConfig config;
  config.read_timeout = std::chrono::seconds(10);
  HttpClient client(config);

  BodyStream stop_at_once;
  stop_at_once.on_chunk = [](std::string_view) { return false; };
  const struct {
    const char* path;
    const BodyStream* stream;  // none: read whole
  } cases[] = {
      {"/longer-in-one-write", nullptr},
      {"/longer-in-two-writes", nullptr},
      {"/big", &stop_at_once},
      {"/cut", nullptr},
  };
  for (const auto& c : cases) {
    if (c.stream) {
      (void)client.send_streamed(HttpRequest("GET", server.url(c.path)), *c.stream);
    } else {
      auto first = client.send(HttpRequest("GET", server.url(c.path)));
      // Either outcome is allowed, but a success must hold exactly "hello". The cut answer
      // therefore has to fail, as "part" would not pass.
      if (first) {
        EXPECT_EQ(first->body, "hello") << c.path;
      }
    }
    // This is the real check: leftovers on a reused connection would be read as the start of this
    // answer.
    auto next = client.send(HttpRequest("GET", server.url("/after")));
    ASSERT_TRUE(next) << c.path << ": " << next.error().chain();
    EXPECT_EQ(next->body, "next:/after") << c.path;
  }
}

TEST(HttpClient, SharedAcrossThreads) {
  HttpServer a([](const SeenRequest& req, Reply& reply) { reply.send(200, "a" + req.path); });
  HttpServer b([](const SeenRequest& req, Reply& reply) {
    reply.write("b");
    reply.write(req.path);
  });
  HttpClient client;
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop changes it. The rest is captured by reference and
    // stays alive until the joins below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        std::string path = '/' + std::to_string(t) + "-" + std::to_string(i);
        HttpServer& server = (t + i) % 2 ? a : b;
        auto r = client.send(HttpRequest("GET", server.url(path)));
        // Threads count successes instead of asserting. For t = 3 and i = 4 the sum is odd, so
        // server a must answer "a/3-4". An answer swapped between threads would not match.
        if (r && r->body == std::string((t + i) % 2 ? "a" : "b") + path) ++good;
      }
    });
  }
  // All threads must be joined before the count is read and before the client and servers are
  // destroyed.
  for (auto& th : threads) th.join();
  // Eight threads with 25 requests each make 200, so a single failed or mixed-up answer fails the
  // test.
  EXPECT_EQ(good.load(), 200);
}

}  // namespace
}  // namespace qel
