#include "account/endpoints.hpp"

#include <string>

#include <gtest/gtest.h>

#include "shell/logic/bridge_script.hpp"

namespace pelmora::account {
namespace {

// The tests' programs get the loopback set: every default address is on
// 127.0.0.1, and the page such a program shows is told so before its own
// code runs (the page itself is built with the shipped hosts).
TEST(EndpointSet, TestProgramsReachNothingBeyondLoopback) {
  const Endpoints endpoints = default_endpoints();
  for (const std::string& address :
       {endpoints.service_api, endpoints.dev_api, endpoints.auth_service, endpoints.web_console,
        endpoints.identity_assets, endpoints.maker_api, endpoints.code_hosting_api, endpoints.search_site,
        endpoints.public_dns})
    EXPECT_EQ(address, "https://127.0.0.1:1");
  EXPECT_EQ(page_endpoints(), R"({"all":"https://127.0.0.1:1"})");
  const std::string page = shell::page_world_script("main");
  EXPECT_EQ(page.rfind(R"(window.__PELMORA_ENDPOINTS__ = {"all":"https://127.0.0.1:1"};)", 0), 0u) << page;
}

}  // namespace
}  // namespace pelmora::account
