// The shared road of a GitHub API request on loopback: how each status is judged, and the
// caller's message for a refused token.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "hosting/api_call.h"
#include "hosting/host_error.h"
#include "hosting/http_client.h"
#include "hosting/requests.h"
#include "support/http_server.h"

namespace qel {
namespace {

TEST(GithubCall, ARefusedTokenIsTheCallersMessageWhereItGivesOne) {
  // The path names the status to answer with: "/401".
  test::HttpServer server([](const test::SeenRequest& req, test::Reply& reply) {
    reply.send(std::stoi(req.path.substr(1)), "{}", "application/json");
  });
  HttpClient client;
  client.route_to_loopback("api.example", server.port());

  struct Case {
    int status;
    std::optional<std::string> refused;
    std::optional<HostError> error;  // none: the answer comes back
  };
  const Case cases[] = {
      {200, "refused", std::nullopt},
      {401, std::nullopt, HostError::status_code(401)},
      {401, "refused", HostError::message("refused")},
      {403, "refused", HostError::status_code(403)},  // only a 401 is the refused token
      {404, "refused", HostError::not_found()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + (c.refused ? " with a message" : " without"));
    auto answer = github_call(
        client, github_request("https://api.example/" + std::to_string(c.status), "tok"),
        c.refused);
    if (!c.error) {
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->body, "{}");
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), *c.error) << host_error_text(answer.error());
    }
  }
}

}  // namespace
}  // namespace qel
