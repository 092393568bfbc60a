// The answer the window gives the engine's permission requests: the camera for
// the program's own page only, every other feature refused for every page.
#include <gtest/gtest.h>

#include <string>

#include "main/page_permissions.h"

namespace nuvok {
namespace {

struct Case {
  const char* what;
  std::string scheme;
  std::string host;
  int port;
  PageFeature feature;
  bool granted;
};

TEST(PagePermissions, GrantsTheCameraToTheOwnPageAloneAndRefusesTheRest) {
  const Case cases[] = {
      {"the pairing dialog's QR scan", "nuvok", "localhost", -1, PageFeature::Camera, true},
      {"a web page on loopback", "http", "localhost", -1, PageFeature::Camera, false},
      {"a web page on loopback with a port", "http", "localhost", 8787, PageFeature::Camera, false},
      {"our scheme on another host", "nuvok", "example.test", -1, PageFeature::Camera, false},
      {"our host under a port", "nuvok", "localhost", 80, PageFeature::Camera, false},
      {"a host that only starts like ours", "nuvok", "localhost.example.test", -1, PageFeature::Camera, false},
      {"an https site", "https", "example.test", -1, PageFeature::Camera, false},
      {"an empty origin", "", "", -1, PageFeature::Camera, false},
      {"the microphone on the own page", "nuvok", "localhost", -1, PageFeature::Microphone, false},
      {"camera and microphone together", "nuvok", "localhost", -1, PageFeature::CameraAndMicrophone, false},
      {"the engine's desktop capture", "nuvok", "localhost", -1, PageFeature::DesktopCapture, false},
      {"anything else", "nuvok", "localhost", -1, PageFeature::Other, false},
  };
  for (const Case& c : cases) EXPECT_EQ(grants_page_feature(c.scheme, c.host, c.port, c.feature), c.granted) << c.what;
}

}  // namespace
}  // namespace nuvok
