#include "main/page_permissions.h"

#include "main/app_config.h"

namespace nuvok {

bool is_app_origin(std::string_view scheme, std::string_view host, int port) {
  // Scheme and host are compared as they are written: the engine hands both over in lower case.
  return scheme == config::kScheme && host == config::kAppHost && port < 0;
}

bool grants_page_feature(std::string_view scheme, std::string_view host, int port, PageFeature feature) {
  return feature == PageFeature::Camera && is_app_origin(scheme, host, port);
}

}  // namespace nuvok
