// HTTP on Windows: the proxy is the one of the user's Internet settings, whatever the
// environment says, and addresses in UTF-8 reach the server as the bytes they name.
#ifdef _WIN32

#include "platform/http.h"
#include "support/fault_server.h"
#include "support/wine.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <wininet.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace zr::platform {
namespace {

using test::FaultRoute;
using test::FaultServer;

using test::underWine;

// Sets (or removes) an environment variable for one scope.
class ScopedVariable {
  public:
    ScopedVariable(std::string name, const std::optional<std::string>& value)
        : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) old_ = old;
        put(value);
    }
    ~ScopedVariable() { put(old_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    void put(const std::optional<std::string>& value) {
        // "NAME=" removes the variable.
        const std::string assignment = name_ + "=" + value.value_or("");
        ::_putenv(assignment.c_str());
    }
    std::string name_;
    std::optional<std::string> old_;
};

// The user's proxy settings (HKEY_CURRENT_USER ... Internet Settings) for one scope; the
// values that were there are put back.
class ScopedSystemProxy {
  public:
    explicit ScopedSystemProxy(const std::optional<std::string>& server) {
        ::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                          &key_, nullptr);
        enable_ = read(L"ProxyEnable");
        server_ = read(L"ProxyServer");
        override_ = read(L"ProxyOverride");
        const DWORD enable = server ? 1 : 0;
        ::RegSetValueExW(key_, L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&enable),
                         sizeof enable);
        if (server) {
            const std::wstring wide(server->begin(), server->end());
            writeText(L"ProxyServer", wide);
            // Loopback addresses go through the proxy too, on Windows versions that bypass
            // them by default.
            writeText(L"ProxyOverride", L"<-loopback>");
        }
        settingsChanged();
    }
    ~ScopedSystemProxy() {
        restore(L"ProxyEnable", enable_);
        restore(L"ProxyServer", server_);
        restore(L"ProxyOverride", override_);
        ::RegCloseKey(key_);
        settingsChanged();
    }
    ScopedSystemProxy(const ScopedSystemProxy&) = delete;
    ScopedSystemProxy& operator=(const ScopedSystemProxy&) = delete;

  private:
    static constexpr const wchar_t* kKey =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

    struct Value {
        DWORD type = 0;
        std::string bytes;
    };

    std::optional<Value> read(const wchar_t* name) const {
        DWORD type = 0;
        DWORD size = 0;
        if (::RegQueryValueExW(key_, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        Value value{type, std::string(size, '\0')};
        ::RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(value.bytes.data()),
                           &size);
        return value;
    }

    void writeText(const wchar_t* name, const std::wstring& text) const {
        ::RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }

    void restore(const wchar_t* name, const std::optional<Value>& value) const {
        if (!value) {
            ::RegDeleteValueW(key_, name);
            return;
        }
        ::RegSetValueExW(key_, name, 0, value->type,
                         reinterpret_cast<const BYTE*>(value->bytes.data()),
                         static_cast<DWORD>(value->bytes.size()));
    }

    // WinINet reads the settings again.
    static void settingsChanged() {
        ::InternetSetOptionW(nullptr, INTERNET_OPTION_SETTINGS_CHANGED, nullptr, 0);
        ::InternetSetOptionW(nullptr, INTERNET_OPTION_REFRESH, nullptr, 0);
    }

    HKEY key_ = nullptr;
    std::optional<Value> enable_;
    std::optional<Value> server_;
    std::optional<Value> override_;
};

struct Fetched {
    HttpResult result;
    std::string body;
};

Fetched fetch(const std::string& url) {
    Fetched fetched;
    HttpSink sink;
    sink.onData = [&](const char* data, std::size_t size) {
        fetched.body.append(data, size);
        return true;
    };
    HttpRequest request;
    request.url = url;
    request.userAgent = "Fast Download";
    fetched.result = httpGet(request, sink);
    return fetched;
}

// Proxies as the curl build takes them from the environment, all pointing to a server
// that must see nothing. (Names of the environment are not case-sensitive on Windows:
// http_proxy is HTTP_PROXY.)
class EnvironmentProxies {
  public:
    explicit EnvironmentProxies(const std::string& proxy)
        : http_("http_proxy", proxy), https_("https_proxy", proxy), all_("all_proxy", proxy) {}

  private:
    ScopedVariable http_;
    ScopedVariable https_;
    ScopedVariable all_;
};

class WinInetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Wine's WinINet reads proxies from the environment, once per process, at its
        // first request: that read happens here, before a test sets any, so that no test
        // leaves a proxy behind for the ones after it.
        FaultServer server;
        server.route("/", FaultRoute::text(""));
        ASSERT_TRUE(fetch(server.url("/")).result.ok());
    }
};

TEST_F(WinInetTest, TheSystemsProxyIsUsedAndTheEnvironmentsIgnored) {
    FaultServer system;
    FaultServer environment;
    // The proxies get the full address; the host is never looked up by the client. (With
    // its port, which WinINet sends even when it is the usual one.)
    const std::string address = "http://lists.example.invalid:8080/blocklists/a.p2p";
    system.route(address, FaultRoute::text("through the system's proxy"));
    environment.route(address, FaultRoute::text("through the environment's proxy"));

    const EnvironmentProxies proxies(environment.url(""));
    const ScopedSystemProxy settings(system.host());
    const Fetched fetched = fetch(address);
    ASSERT_TRUE(fetched.result.ok()) << fetched.result.reason;
    EXPECT_EQ(fetched.body, "through the system's proxy");
    ASSERT_EQ(system.requests().size(), 1u);
    EXPECT_EQ(system.requests()[0].target, address);
    EXPECT_EQ(system.requests()[0].header("User-Agent"), "Fast Download");
    EXPECT_TRUE(environment.requests().empty());
}

TEST_F(WinInetTest, HttpsAsksTheSystemsProxyForATunnel) {
    // The proxy here does not open tunnels: the request fails, after asking it.
    FaultServer system;
    FaultServer environment;
    const EnvironmentProxies proxies(environment.url(""));
    const ScopedSystemProxy settings(system.host());
    const Fetched fetched = fetch("https://lists.example.invalid:8443/blocklists/a.p2p");
    EXPECT_FALSE(fetched.result.ok());
    EXPECT_TRUE(fetched.body.empty());
    ASSERT_FALSE(system.requests().empty()) << fetched.result.reason;
    EXPECT_EQ(system.requests()[0].method, "CONNECT");
    EXPECT_EQ(system.requests()[0].target, "lists.example.invalid:8443");
    EXPECT_TRUE(environment.requests().empty());
}

TEST_F(WinInetTest, WithoutASystemProxyTheEnvironmentsIsIgnoredToo) {
    if (underWine()) {
        GTEST_SKIP() << "Wine's WinINet takes http_proxy from the environment (as it was "
                        "at its first request) when the user's settings name no proxy; "
                        "Windows never does";
    }
    FaultServer origin;
    FaultServer environment;
    origin.route("/a.p2p", FaultRoute::text("straight from the server"));
    environment.route(origin.url("/a.p2p"), FaultRoute::text("through the environment's proxy"));

    const EnvironmentProxies proxies(environment.url(""));
    const ScopedSystemProxy settings(std::nullopt);
    const Fetched fetched = fetch(origin.url("/a.p2p"));
    ASSERT_TRUE(fetched.result.ok()) << fetched.result.reason;
    EXPECT_EQ(fetched.body, "straight from the server");
    EXPECT_TRUE(environment.requests().empty());
}

TEST_F(WinInetTest, AddressesInUtf8ReachTheServerPercentEncoded) {
    FaultServer server;
    server.route("/listen/gr%C3%BCne%20liste.p2p", FaultRoute::text("grün"));
    const Fetched fetched = fetch(server.url("/listen/grüne liste.p2p?für=1#teil"));
    ASSERT_TRUE(fetched.result.ok()) << fetched.result.reason;
    EXPECT_EQ(fetched.body, "grün");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/listen/gr%C3%BCne%20liste.p2p?f%C3%BCr=1");
}

}  // namespace
}  // namespace zr::platform

#endif
