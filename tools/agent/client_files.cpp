/*
 * Looks up a served name in a fixed table and returns the embedded bytes with their content type
 * and entity tag. The tags are content hashes, computed together at the first match and kept.
 * Other names give std::nullopt.
 */
#include "client_files.h"

#include <array>
#include <cstdint>
#include <string>


namespace norvik::agent {

namespace {

struct Served {
    std::string_view path;  // under /v1/
    std::string_view file;  // in tools/agent/client/
    std::string_view contentType;
};

constexpr std::array<Served, 2> kServed{{
    {"client.mjs", "norvik-agent.mjs", "text/javascript; charset=utf-8"},
    {"client.d.ts", "norvik-agent.d.ts", "application/typescript; charset=utf-8"},
}};

// FNV-1a: the entity tag only has to change when the content does.
std::string etagOf(std::string_view content) {
    constexpr std::uint64_t kOffset = 14695981039346656037ULL;
    constexpr std::uint64_t kPrime = 1099511628211ULL;
    std::uint64_t hash = kOffset;
    // The cast keeps bytes above 127 from being sign-extended into the hash; the product wraps
    // modulo 2^64, as FNV-1a expects.
    for (const char c : content) hash = (hash ^ static_cast<unsigned char>(c)) * kPrime;
    constexpr char kDigits[] = "0123456789abcdef";
    std::string tag = "\"";
    // Goes from the top four bits down, giving sixteen digits with leading zeros kept.
    for (int shift = 60; shift >= 0; shift -= 4) tag += kDigits[(hash >> shift) & 0xF];
    return tag + "\"";
}

}  // namespace

std::optional<ClientFile> clientFile(std::string_view name) {
    for (const Served& served : kServed) {
        if (served.path != name) continue;
        const std::string_view content = embeddedFile(served.file);
        // Made once per file; the views stay valid for the program's life.
        static const std::array<std::string, kServed.size()> tags = [] {
            std::array<std::string, kServed.size()> made;
            for (std::size_t i = 0; i < kServed.size(); ++i) made[i] = etagOf(embeddedFile(kServed[i].file));
            return made;
        }();
        // The loop variable must stay a reference into kServed, because its address gives the
        // index; tags has the same order.
        const auto index = static_cast<std::size_t>(&served - kServed.data());
        return ClientFile{content, served.contentType, tags[index]};
    }
    return std::nullopt;
}

}  // namespace norvik::agent
