// The texts that start the agent as a service: the words of "serve" with
// the options of "enable", the Exec line of the autostart entry and the
// ExecStart of the unit's drop-in, each quoted the way its reader wants.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "service_install.h"

namespace norvik::agent {

std::vector<std::string> serveWords(const ServiceOptions& options);
// The options in words, for the messages: "" for the defaults.
std::string optionWords(const ServiceOptions& options);
// The installed entry (its template file) with its Exec line naming the
// program and the options; nothing when the template cannot be read.
std::optional<std::string> entryText(const std::filesystem::path& entryTemplate, const std::filesystem::path& program,
                                     const ServiceOptions& options);
// The drop-in that replaces the unit's ExecStart with one that carries the options.
std::string dropInText(const std::filesystem::path& program, const ServiceOptions& options);

}  // namespace norvik::agent
