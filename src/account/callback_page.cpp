/*
 * Reads the callback page from the generated account asset table on the first call and keeps it; a
 * missing asset yields an empty page.
 */
#include "account/callback_page.hpp"

#include <string>

#include "core/asset_store.hpp"

namespace pelmora::account {

// src/account/pages (generated).
const AssetTable& account_pages();

std::string_view oauth_callback_page() {
  static const std::string page = AssetStore(account_pages()).get("/oauth_callback.html").value_or(std::string());
  return page;
}

}  // namespace pelmora::account
