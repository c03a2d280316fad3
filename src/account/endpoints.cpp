/*
 * Builds the default endpoints from the build-time macros of endpoint_set.hpp, listed in the field
 * order of Endpoints. The page's address JSON comes from the same header.
 */
#include "account/endpoints.hpp"

#include "endpoint_set.hpp"

namespace pelmora::account {

Endpoints default_endpoints() {
  return Endpoints{
      PELMORA_ENDPOINT_SERVICE_API,      PELMORA_ENDPOINT_DEV_API,     PELMORA_ENDPOINT_AUTH_SERVICE,
      PELMORA_ENDPOINT_WEB_CONSOLE,      PELMORA_ENDPOINT_IDENTITY_ASSETS, PELMORA_ENDPOINT_MAKER_API,
      PELMORA_ENDPOINT_CODE_HOSTING_API, PELMORA_ENDPOINT_SEARCH_SITE, PELMORA_ENDPOINT_PUBLIC_DNS,
  };
}

std::string_view page_endpoints() { return PELMORA_PAGE_ENDPOINTS; }

}  // namespace pelmora::account
