#include "update/public_key.hpp"

namespace pelmora::update {

std::string_view updater_public_key() {
  // The development key; its file is config/dev-updater.pub.
  return "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMzNCRjVCRTlBRkFFREI5OApSV1NZMjY2djZWdS9NOUNtZUU0S2FVTnJyQm"
         "hHbFlnUk1yYWYwNkh3SVk5c201aVVUY1h3dy9TUQo=";
}

}  // namespace pelmora::update
