// Whether the card-login code is configured where the library looks for it,
// so that the agent can warn at start instead of every wristband job failing
// its login later. Never tells the code itself.
#pragma once

#include <optional>
#include <string>

namespace norvik::agent {

// The warning to log at start; std::nullopt when a valid code is configured.
std::optional<std::string> cardLoginCodeWarning();

}  // namespace norvik::agent
