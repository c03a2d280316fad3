#pragma once

#include <string>
#include <string_view>

namespace pelmora::account {

// Whole base URLs (scheme and host, no trailing slash) of the services the
// launcher talks to. The defaults are settings of the build, one set per
// program (the root CMakeLists.txt says which gets which): the shipped
// launcher gets the services' hosts, every program of the tests 127.0.0.1;
// tests point them at local servers.
struct Endpoints {
  std::string service_api;     // the service API host; `/frp/api/...`, `/oauth2/login`
  std::string dev_api;         // `/commonQuery/get`, `/oauth2/callback`, network test
  std::string auth_service;    // `/tolvAccess/requestLogin`, `/tolvAccess/pollLogin`
  std::string web_console;     // `/fastlogin`, `/usercenter`
  std::string identity_assets; // the identity system's static-assets host; `/pmdkz_login`
  std::string maker_api;       // `/updater/pmdkz`, `/avatar/`
  std::string code_hosting_api;  // a public code-hosting site's API root (network test)
  std::string search_site;       // a public web search site's home page (network test)
  std::string public_dns;        // a public DNS resolver by IPv4 address, over HTTPS (network test)

  // The service API base for forwarded calls: service_api + "/frp/api".
  std::string service_api_base() const { return service_api + "/frp/api"; }
};

Endpoints default_endpoints();

// The page's addresses in place of the ones it was built with, as the JSON
// of window.__PELMORA_ENDPOINTS__ (ui/src/config/endpoints.ts); empty: the
// built ones.
std::string_view page_endpoints();

}  // namespace pelmora::account
