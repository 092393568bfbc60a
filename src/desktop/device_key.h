// The device key file "device.key": a 0600 file in the 0700 data folder,
// replaced atomically. The first key given is kept until it is overwritten.
#pragma once

#include <filesystem>
#include <string>

#include "common/result.h"

namespace nuvok {

Result<std::string> get_or_create_device_key(const std::filesystem::path& data_dir, const std::string& seed_hex);
Result<std::string> overwrite_device_key(const std::filesystem::path& data_dir, const std::string& seed_hex);

}  // namespace nuvok
