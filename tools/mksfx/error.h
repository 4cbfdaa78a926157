// The one exception mksfx throws: a message for the user, already phrased as the whole story
// ("cannot read 'x': No such file or directory"). main() prints it after "mksfx: error: " and
// exits with status 1; whatever was being written is removed on the way out.
#pragma once

#include <stdexcept>
#include <string>

namespace sfx::mksfx {

struct Error : std::runtime_error {
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace sfx::mksfx
