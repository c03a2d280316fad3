#include "account/endpoints.hpp"

#include "build_settings.hpp"

namespace pelmora::account {

Endpoints default_endpoints() {
  return Endpoints{
      PELMORA_SERVICE_API_BASE,     PELMORA_DEV_API_BASE,   PELMORA_AUTH_SERVICE_BASE,
      PELMORA_WEB_CONSOLE_BASE,     PELMORA_IDENTITY_ASSETS_BASE, PELMORA_MAKER_API_BASE,
      PELMORA_CODE_HOSTING_API_BASE, PELMORA_SEARCH_SITE_BASE,    PELMORA_PUBLIC_DNS_BASE,
  };
}

}  // namespace pelmora::account
