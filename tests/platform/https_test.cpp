// https for the update server: certificates verified against the store curl would use,
// and no way back from https to http, against nginx with a certificate from an authority
// that each test makes itself.

#include <gmock/gmock.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/http.h"
#include "support/environment.h"
#include "support/nginx.h"
#include "support/temp_app_folder.h"
#include "support/test_authority.h"

namespace zr::test {
namespace {

using platform::HttpOutcome;
using ::testing::HasSubstr;

// Sets or clears an environment variable for one scope.
class ScopedVariable {
  public:
    // Keeps the current value, if any, before applying the new one.
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        put(value);
    }
    // Puts back the saved value, or unsets the variable if it was absent before.
    ~ScopedVariable() { put(old_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    void put(const std::optional<std::string>& value) const {
        if (value) {
            setEnv(name_, *value);
        } else {
            unsetEnv(name_);
        }
    }

    const char* name_;
    std::optional<std::string> old_;
};

struct Fetched {
    platform::HttpResult result;
    std::string body;
};

// Runs one GET with default request options, appending every chunk to the body; onData returning
// true lets the transfer go on.
Fetched fetch(const std::string& url) {
    Fetched fetched;
    platform::HttpSink sink;
    sink.onData = [&](const char* data, std::size_t size) {
        fetched.body.append(data, size);
        return true;
    };
    platform::HttpRequest request;
    request.url = url;
    fetched.result = platform::httpGet(request, sink);
    return fetched;
}

class HttpsTest : public ::testing::Test {
  protected:
    // Skips when nginx or the certificate tool is missing. The authority's files go under "ca"; a
    // plain and an https nginx serve the same folder. /to-http redirects to the plain server's
    // absolute URL, /to-https redirects to a relative path and so stays on https.
    void SetUp() override {
        if (!Nginx::available()) GTEST_SKIP() << Nginx::unavailableText();
        if (!TestAuthority::available()) GTEST_SKIP() << TestAuthority::unavailableText();
        app.write("www/blocklists/list.p2p", "a list\n");
        authority.emplace(app.file("ca"));
        plain.emplace(app.file("www"));
        Nginx::Options options;
        options.certificate = authority->serverCertificate();
        options.key = authority->serverKey();
        options.serverDirectives =
            "    location = /to-http { return 302 " + plain->url("/blocklists/list.p2p") +
            "; }\n"
            "    location = /to-https { return 302 /blocklists/list.p2p; }\n";
        secure.emplace(app.file("www"), options);
    }

    TempAppFolder app;
    std::optional<TestAuthority> authority;
    std::optional<Nginx> plain;
    std::optional<Nginx> secure;
};

#ifndef _WIN32
// On Windows the store of trusted certificates is the system's only.
TEST_F(HttpsTest, TheServerIsTrustedThroughEitherVariableAsCurlDoes) {
    const std::string store = authority->authority().string();
    struct Case {
        const char* name;
        std::optional<std::string> caBundle;
        std::optional<std::string> certFile;
    };
    // In "both", SSL_CERT_FILE names a file that does not exist, so a success shows CURL_CA_BUNDLE
    // was the one read.
    const Case cases[] = {
        {"CURL_CA_BUNDLE", store, std::nullopt},
        {"SSL_CERT_FILE", std::nullopt, store},
        // CURL_CA_BUNDLE comes first.
        {"both", store, app.file("nothing-here.pem").string()},
    };
    // The scoped variables are made per iteration, so each case starts from the process's own
    // environment again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedVariable bundle("CURL_CA_BUNDLE", c.caBundle);
        const ScopedVariable certFile("SSL_CERT_FILE", c.certFile);
        const Fetched fetched = fetch(secure->url("/blocklists/list.p2p"));
        ASSERT_TRUE(fetched.result.ok()) << fetched.result.reason << "\n" << secure->errorLog();
        EXPECT_EQ(fetched.body, "a list\n");
        // A redirect that stays on https is followed.
        const Fetched redirected = fetch(secure->url("/to-https"));
        EXPECT_TRUE(redirected.result.ok()) << redirected.result.reason;
        EXPECT_EQ(redirected.body, "a list\n");
    }
}
#endif

TEST_F(HttpsTest, AnUntrustedServerFailsWithAClearReasonAndNoBody) {
    // The system's store does not know the test's authority.
    const ScopedVariable bundle("CURL_CA_BUNDLE", std::nullopt);
    const ScopedVariable certFile("SSL_CERT_FILE", std::nullopt);
    const Fetched fetched = fetch(secure->url("/blocklists/list.p2p"));
    // Refused for the certificate, with nothing of the body handed to the sink.
    EXPECT_EQ(fetched.result.outcome, HttpOutcome::CertificateRefused);
    EXPECT_THAT(fetched.result.reason, HasSubstr("the server's certificate could not be verified"));
    EXPECT_EQ(fetched.body, "");
}

TEST_F(HttpsTest, ARedirectFromHttpsToHttpIsRefused) {
#ifdef _WIN32
    GTEST_SKIP() << "the test's authority would have to be trusted by the system's store";
#endif
    // Only CURL_CA_BUNDLE is set, so the https server is trusted and the failure can only come
    // from the redirect.
    const ScopedVariable bundle("CURL_CA_BUNDLE", authority->authority().string());
    const Fetched fetched = fetch(secure->url("/to-http"));
    EXPECT_EQ(fetched.result.outcome, HttpOutcome::RedirectRefused);
    EXPECT_THAT(fetched.result.reason,
                HasSubstr("redirected from https to \"" + plain->url("/blocklists/list.p2p") +
                          "\", which is not an https address"));
    // The plain server's body must not reach the sink.
    EXPECT_EQ(fetched.body, "");
}

}  // namespace
}  // namespace zr::test
