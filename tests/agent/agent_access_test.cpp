// norvik-agent's access decisions and settings: origin forms, the origin
// list, the token file, the checks of host, origin and token, the CORS
// headers and the request log line.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "access.h"
#include "agent_config.h"
#include "request_log.h"

namespace {

using namespace norvik::agent;

// A directory for one test, removed with all it holds when the test ends, also when an ASSERT
// leaves early.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp writes the generated name over the X characters, so this must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/norvik-agent-test-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Keeps only the nine permission bits, without the file type that st_mode also carries. The struct
// starts zeroed, so a path that cannot be read gives 0, which matches neither mode the token test
// expects.
mode_t permissions(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

struct OriginCase {
    const char* text;
    const char* normal;  // nullptr: not an origin
};

// The accepted forms show what is evened out: outer spaces, upper case, a closing slash and the
// scheme's default port (443 for https, 80 for http), while 8080 stays. Refused are wildcards,
// paths, user names, other schemes and ports outside 1 to 65535, hence the rows with 0 and 65536.
TEST(AgentOrigin, NormalFormOrRefused) {
    const OriginCase cases[] = {
        {"https://desk.example.com", "https://desk.example.com"},
        {"  HTTPS://Desk.Example.com/ ", "https://desk.example.com"},
        {"https://desk.example.com:443", "https://desk.example.com"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://[::1]:8080", "http://[::1]:8080"},
        {"http://localhost:80", "http://localhost"},
        {"null", nullptr},
        {"*", nullptr},
        {"https://*.example.com", nullptr},
        {"ftp://desk.example.com", nullptr},
        {"https://desk.example.com/till", nullptr},
        {"https://user@desk.example.com", nullptr},
        {"https://desk.example.com:", nullptr},
        {"https://desk.example.com:0", nullptr},
        {"https://desk.example.com:65536", nullptr},
        {"https://", nullptr},
        {"desk.example.com", nullptr},
    };
    for (const OriginCase& c : cases) {
        const auto normal = normaliseOrigin(c.text);
        if (c.normal == nullptr) {
            EXPECT_FALSE(normal) << c.text << " -> " << normal.value_or("");
        } else {
            // The text "(refused)" equals no expected origin, so a wrongly refused row fails with
            // a readable message instead of reading an empty optional.
            EXPECT_EQ(normal.value_or("(refused)"), c.normal) << c.text;
        }
    }
}

// Of the six lines, the comment and the blank one are skipped without a report, the fourth loses
// its trailing remark, and the fifth is the second again once normalised, so it adds nothing. Only
// "*" is reported as rejected.
TEST(AgentOrigin, ListKeepsOriginsAndReportsOtherLines) {
    std::istringstream file(
        "# front desk\n"
        "https://desk.example.com\n"
        "\n"
        "http://127.0.0.1:8080   # the test page\n"
        "HTTPS://DESK.EXAMPLE.COM/\n"
        "*\n");
    const OriginList list = OriginList::parse(file);
    EXPECT_EQ(list.origins(), (std::vector<std::string>{"https://desk.example.com", "http://127.0.0.1:8080"}));
    EXPECT_EQ(list.rejectedLines(), std::vector<std::string>{"*"});
    EXPECT_TRUE(list.allows("http://127.0.0.1:8080"));
    // The port is part of the origin: 8081 is refused although the same host is listed with 8080.
    EXPECT_FALSE(list.allows("http://127.0.0.1:8081"));
    EXPECT_FALSE(list.allows("null"));
}

TEST(AgentOrigin, NothingAllowedWithoutAFileAndAllowAppendsOnce) {
    TempFolder folder;
    // The test does not make this subdirectory, so loading has to cope with a missing path and the
    // first append has to create it.
    const ConfigFiles files{folder.path() / "settings"};
    EXPECT_TRUE(OriginList::load(files.origins()).origins().empty());

    std::string error;
    ASSERT_TRUE(appendOrigin(files.origins(), "https://desk.example.com", error)) << error;
    // Adding an origin that is already listed counts as success, not as an error.
    ASSERT_TRUE(appendOrigin(files.origins(), "https://desk.example.com", error)) << error;
    EXPECT_EQ(OriginList::load(files.origins()).origins(), std::vector<std::string>{"https://desk.example.com"});
}

TEST(AgentToken, MadeOnceReadableByTheOwnerOnly) {
    TempFolder folder;
    const ConfigFiles files{folder.path() / "settings"};
    // With a umask of 0 nothing is masked off, so the modes checked below come from the code that
    // creates the file and directory. The umask belongs to the whole process and is put back
    // before the first ASSERT, which could leave the test.
    const mode_t saved = ::umask(0);  // the file must not inherit a loose umask
    std::string error;
    const auto token = loadOrCreateToken(files.token(), error);
    ::umask(saved);
    ASSERT_TRUE(token) << error;
    EXPECT_TRUE(isWellFormedToken(*token));
    EXPECT_EQ(permissions(files.token()), 0600U);
    EXPECT_EQ(permissions(files.directory), 0700U);

    // From here on the file exists, so loading must return the stored token. `token` holds a value
    // at this point, so an empty result fails the comparison too.
    EXPECT_EQ(loadOrCreateToken(files.token(), error), token);
    EXPECT_EQ(readToken(files.token(), error), token);
    EXPECT_NE(generateToken(), generateToken());
}

TEST(AgentToken, DamagedFileIsAnErrorNotReplaced) {
    TempFolder folder;
    const auto file = folder.path() / "token";
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the token is loaded.
    std::ofstream(file) << "not-a-token\n";
    std::string error;
    EXPECT_FALSE(loadOrCreateToken(file, error));
    EXPECT_NE(error.find("does not hold a token"), std::string::npos);
    // Reading the file back shows that the failed load left the damaged content in place for the
    // user to look at.
    std::ifstream in(file);
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "not-a-token");
}

// One request, given as host, origin and token in that order, with the refusal it must get.
struct AccessCase {
    const char* what;
    RequestAccess request;
    Refusal expected;
};

TEST(AgentAccess, HostOriginAndTokenAreEachRequired) {
    const std::string token(64, 'a');
    const std::string shorter(63, 'a');
    const std::string other = std::string(63, 'a') + "b";
    const std::string longer = token + "a";
    std::istringstream file("http://127.0.0.1:8080\n");
    const AccessPolicy policy(OriginList::parse(file), token, 47811);
    const std::string_view origin = "http://127.0.0.1:8080";
    RequestAccess twoHosts{"127.0.0.1:47811", origin, token};
    twoHosts.repeatedHost = true;
    RequestAccess twoOrigins{"127.0.0.1:47811", origin, token};
    twoOrigins.repeatedOrigin = true;
    const AccessCase cases[] = {
        {"all right", {"127.0.0.1:47811", origin, token}, Refusal::None},
        {"IPv6 host", {"[::1]:47811", origin, token}, Refusal::None},
        {"localhost", {"LOCALHOST:47811", origin, token}, Refusal::None},
        {"rebound name", {"desk.evil.example:47811", origin, token}, Refusal::ForeignHost},
        {"other address", {"192.0.2.1:47811", origin, token}, Refusal::ForeignHost},
        {"no host", {"", origin, token}, Refusal::ForeignHost},
        {"another port", {"127.0.0.1:8080", origin, token}, Refusal::OtherPort},
        {"IPv6 host, another port", {"[::1]:47812", origin, token}, Refusal::OtherPort},
        {"no port: HTTP's own", {"localhost", origin, token}, Refusal::OtherPort},
        {"IPv6 host without port", {"[::1]", origin, token}, Refusal::OtherPort},
        {"an empty port", {"127.0.0.1:", origin, token}, Refusal::OtherPort},
        {"a port that is no number", {"127.0.0.1:4781x", origin, token}, Refusal::OtherPort},
        {"the port beyond 16 bits", {"127.0.0.1:112347", origin, token}, Refusal::OtherPort},
        {"two Host headers", twoHosts, Refusal::RepeatedHost},
        {"two Origin headers", twoOrigins, Refusal::RepeatedOrigin},
        {"no origin", {"127.0.0.1:47811", "", token}, Refusal::NoOrigin},
        {"other origin", {"127.0.0.1:47811", "http://127.0.0.1:8081", token}, Refusal::OriginNotAllowed},
        {"null origin", {"127.0.0.1:47811", "null", token}, Refusal::OriginNotAllowed},
        {"no token", {"127.0.0.1:47811", origin, ""}, Refusal::NoToken},
        {"wrong token", {"127.0.0.1:47811", origin, other}, Refusal::WrongToken},
        {"token cut short", {"127.0.0.1:47811", origin, shorter}, Refusal::WrongToken},
        {"token too long", {"127.0.0.1:47811", origin, longer}, Refusal::WrongToken},
    };
    for (const AccessCase& c : cases) EXPECT_EQ(policy.check(c.request), c.expected) << c.what;
    EXPECT_EQ(policy.checkOrigin({"127.0.0.1:47811", origin, ""}), Refusal::None);
    EXPECT_EQ(policy.checkHost(twoHosts), Refusal::RepeatedHost);
    EXPECT_EQ(policy.checkHost({"127.0.0.1:47811", "", ""}), Refusal::None);
    // On HTTP's own port a browser sends no port at all.
    const AccessPolicy onPort80(OriginList{}, token, 80);
    EXPECT_EQ(onPort80.checkHost({"127.0.0.1", "", ""}), Refusal::None);
    EXPECT_EQ(onPort80.checkHost({"127.0.0.1:80", "", ""}), Refusal::None);
    // Before the agent listens no host names it.
    EXPECT_EQ(AccessPolicy(OriginList{}, token, 0).checkHost({"127.0.0.1:0", "", ""}), Refusal::OtherPort);
}

// The scheme name is matched in either case and spaces around the token are dropped; another
// scheme gives an empty token. In the protocol list the token is the rest of the entry after
// "norvik-token.", the order of entries does not matter, and a protocol name must match in full,
// so "norvik-eventsX" is not an offer.
TEST(AgentAccess, TokenIsTakenFromBearerOrWebSocketProtocol) {
    EXPECT_EQ(bearerToken("Bearer abc123"), "abc123");
    EXPECT_EQ(bearerToken("bearer  abc123 "), "abc123");
    EXPECT_EQ(bearerToken("Basic abc123"), "");
    EXPECT_EQ(bearerToken("Bearer "), "");
    EXPECT_EQ(protocolToken("norvik-events, norvik-token.abc123"), "abc123");
    EXPECT_EQ(protocolToken("norvik-events"), "");
    EXPECT_TRUE(offersProtocol("norvik-token.abc123, norvik-events", kEventsProtocol));
    EXPECT_FALSE(offersProtocol("norvik-eventsX", kEventsProtocol));
}

TEST(AgentAccess, RefusedEventStreamsCloseWithTheRefusalsCode) {
    EXPECT_EQ(closeCode(Refusal::NoToken), 4401);
    EXPECT_EQ(closeCode(Refusal::WrongToken), 4401);
    EXPECT_EQ(closeCode(Refusal::OriginNotAllowed), 4403);
    EXPECT_EQ(closeCode(Refusal::ForeignHost), 4403);
}

TEST(AgentAccess, PreflightGrantsPrivateNetworkOnlyWhenAsked) {
    // Looks for name and value as one pair, so a header with the right name and another value does
    // not count.
    const auto has = [](const HeaderList& headers, const std::string& name, const std::string& value) {
        return std::find(headers.begin(), headers.end(), std::make_pair(name, value)) != headers.end();
    };
    const HeaderList plain = preflightHeaders("http://127.0.0.1:8080", "");
    EXPECT_TRUE(has(plain, "Access-Control-Allow-Origin", "http://127.0.0.1:8080"));
    EXPECT_TRUE(has(plain, "Access-Control-Allow-Headers", "Authorization, Content-Type"));
    EXPECT_FALSE(has(plain, "Access-Control-Allow-Private-Network", "true"));
    EXPECT_TRUE(has(preflightHeaders("http://127.0.0.1:8080", "true"), "Access-Control-Allow-Private-Network", "true"));
}

TEST(AgentLog, OneLineWithoutControlCharacters) {
    RequestRecord record;
    record.origin = "http://127.0.0.1:8080";
    record.job = "issue\r\n2026-01-01T00:00:00Z origin=forged";
    record.status = 200;
    record.result = 0;
    record.duration = std::chrono::milliseconds(12);
    const std::string line = formatRequestLine(record, std::chrono::system_clock::time_point{});
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line.find('\r'), std::string::npos);
    EXPECT_EQ(line.rfind("1970-01-01T00:00:00Z origin=http://127.0.0.1:8080 job=issue??2026", 0), 0U) << line;
    EXPECT_NE(line.find(" status=200 result=0 ms=12"), std::string::npos) << line;
}

TEST(AgentLog, NoTextCarryingAPieceOfTheTokenIsWritten) {
    const std::string token(64, '0');
    const std::string realToken = "9f1c2b3a4d5e6f708192a3b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5d6e7f8";
    // What is registered here outlives the call: loggable() and formatRequestLine() are given no
    // token and still have to recognise it.
    hideInLog(realToken);
    const struct {
        std::string text;
        bool hidden;
    } cases[] = {
        {"https://desk.example.com", false},
        {"http://" + realToken, true},
        {"http://" + realToken.substr(20, 8) + ".example", true},
        {"HTTP://" + std::string("9F1C2B3A4D5E"), true},  // in upper case
        {realToken.substr(0, 7), false},                   // shorter than a piece
        {"https://" + token, false},
    };
    for (const auto& c : cases) {
        const std::string logged = loggable(c.text);
        if (c.hidden) {
            EXPECT_EQ(logged, "(hidden)") << c.text;
        } else {
            EXPECT_NE(logged, "(hidden)") << c.text;
        }
    }
    RequestRecord record;
    record.origin = "http://127.0.0.1:8080";
    record.job = "read";
    record.status = 200;
    record.result = 1;
    record.cause = "no reply from the encoder within 2 s";
    EXPECT_NE(formatRequestLine(record, {}).find(" result=1 cause=\"no reply from the encoder within 2 s\" ms=0"),
              std::string::npos)
        << formatRequestLine(record, {});
    // The cause is free text from a job and must pass the same filter; not even the first 8
    // characters may show.
    record.cause = realToken;
    EXPECT_EQ(formatRequestLine(record, {}).find(realToken.substr(0, 8)), std::string::npos);
    hideInLog("");
}

// Times are passed in, so the test moves through windows without waiting. The first kind logs 3 of
// 1000 and holds back 997. The second logs 2, which fills the window's total of 5, and holds back
// 8. The ten host refusals exceed the two kinds and are counted together as "other", all held
// back. That makes 997 + 8 + 10 = 1015, listed with the largest count first.
TEST(AgentLog, RepeatedRefusalsAreSummarisedPerWindow) {
    LogThrottle::Limits limits;
    limits.window = std::chrono::seconds(10);
    limits.perKind = 3;
    limits.perWindow = 5;
    limits.kinds = 2;
    LogThrottle throttle(limits);
    const auto start = LogThrottle::Clock::now();
    std::size_t logged = 0;
    for (int i = 0; i < 1000; ++i) logged += throttle.admit("401 token", start) ? 1U : 0U;
    EXPECT_EQ(logged, 3U);
    // Another kind still gets its lines, up to the window's total.
    for (int i = 0; i < 10; ++i) logged += throttle.admit("403 origin", start) ? 1U : 0U;
    EXPECT_EQ(logged, 5U);
    for (int i = 0; i < 10; ++i) throttle.admit("403 host " + std::to_string(i), start);  // beyond the kinds: "other"
    // The window is over at exactly start + 10 s; no later moment is needed to get its summary.
    const auto summary = throttle.summary(start + limits.window);
    ASSERT_TRUE(summary);
    EXPECT_NE(summary->find("held back 1015 repeated refusals of the last 10 s: 401 token x997, other x10, 403 origin x8"),
              std::string::npos)
        << *summary;
    // A new window logs again, and one without anything held back ends quietly.
    EXPECT_TRUE(throttle.admit("401 token", start + limits.window));
    EXPECT_FALSE(throttle.summary(start + 2 * limits.window));
}

}  // namespace
