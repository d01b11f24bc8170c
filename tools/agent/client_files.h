// The files of the JavaScript client for pages, built into the agent and
// served without token or origin check: they hold no secret.
#pragma once

#include <optional>
#include <string_view>

namespace norvik::agent {

struct ClientFile {
    std::string_view content;
    std::string_view contentType;
    std::string_view etag;  // changes with the content
};

// The file served at /v1/NAME ("client.mjs", "client.d.ts").
std::optional<ClientFile> clientFile(std::string_view name);

// The bytes of a file of tools/agent/client/ by its name (made by the build).
std::string_view embeddedFile(std::string_view name);

}  // namespace norvik::agent
