#include "platform/sockets.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <tlhelp32.h>

#include <vector>

namespace norvik::agent::platform {

namespace {

// Plain address reuse would let any other program bind the agent's port
// beside it; exclusive use keeps it the agent's alone. Windows lets a
// restarted agent bind although the old connections linger.
using ExclusiveAddressUse = boost::asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;

std::optional<DWORD> listeningProcess(std::uint16_t port) {
    ULONG size = 0;
    GetExtendedTcpTable(nullptr, &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0);
    std::vector<unsigned char> buffer(size);
    if (size == 0 ||
        GetExtendedTcpTable(buffer.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0) != NO_ERROR) {
        return std::nullopt;
    }
    const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        if (ntohs(static_cast<u_short>(table->table[i].dwLocalPort)) == port) return table->table[i].dwOwningPid;
    }
    return std::nullopt;
}

std::string processName(DWORD pid) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return "a program";
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    std::string name = "a program";  // one that has ended since
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        if (entry.th32ProcessID == pid) {
            name = entry.szExeFile;
            break;
        }
    }
    CloseHandle(snapshot);
    return name;
}

}  // namespace

void preparePortForListening(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& code) {
    acceptor.set_option(ExclusiveAddressUse(true), code);
}

bool isPortTaken(const boost::system::error_code& code) {
    // Exclusive use is refused as access denied where another socket shares the port.
    return code == boost::asio::error::address_in_use || code == boost::asio::error::access_denied;
}

std::optional<std::string> portHolder(std::uint16_t port) {
    const auto pid = listeningProcess(port);
    if (!pid || *pid == 0) return std::nullopt;  // 0: the system did not say
    return processName(*pid) + " (process " + std::to_string(*pid) + ")";
}

std::string portHolderCommand(std::uint16_t port) {
    return "netstat -ano | findstr :" + std::to_string(port);
}

std::optional<std::size_t> spareDescriptors() { return std::nullopt; }

}  // namespace norvik::agent::platform
