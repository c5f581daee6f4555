// `zodaraziz-cli check` killed with SIGKILL at 20 moments of an update of four blocklists,
// each moment chosen by the server: after so many bytes of the manifest or of a file.
// Afterwards every blocklist is its old or its new version whole, the local manifest is
// the old or the new one whole, and the next check completes and brings everything.

#include <csignal>
#ifndef SIGKILL
#define SIGKILL 9  // Windows: killProcess ends the program as SIGKILL does elsewhere
#endif

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "process.h"
#include "support/fault_server.h"
#include "support/temp_app_folder.h"

namespace zr::fault::test {
namespace {

using ::testing::AnyOf;
using ::testing::Eq;
using zr::test::FaultRoute;
using zr::test::FaultServer;

struct List {
    const char* name;
    std::int64_t size;  // of the new version
};

// Sizes around the network library's receive buffer, and one that takes a while.
const List kLists[] = {{"alpha", 200000}, {"beta", 1}, {"gamma", 1500000}, {"delta", 65536}};

std::string oldVersion(const std::string& name) {
    return "the old " + name + " list\n";
}

std::string newVersion(const List& list) {
    return FaultServer::pattern(static_cast<std::int64_t>(list.name[0]), list.size);
}

struct Moment {
    std::string path;  // the request during which the process is killed
    std::int64_t at;   // after this many body bytes have gone out
};

class CrashTest : public ::testing::TestWithParam<Moment> {
  protected:
    void SetUp() override {
        if (cliProgram().empty() || !std::filesystem::exists(cliProgram())) {
            GTEST_SKIP() << "zodaraziz-cli was not built";
        }
        std::string selection = "[security]\r\n";
        for (const List& list : kLists) {
            oldManifest_ += std::string("[") + list.name + "]\r\nversion=1\r\n";
            newManifest_ += std::string("[") + list.name + "]\r\nversion=2\r\nurl=" +
                            server_.url(std::string("/files/") + list.name) + "\r\n";
            selection += std::string(list.name) + "=1\r\n";
            folder_.write(std::string("blocklists/") + list.name, oldVersion(list.name));
            FaultRoute route = FaultRoute::text(newVersion(list));
            server_.route(std::string("/files/") + list.name, route);
        }
        folder_.write("versions.zusf", oldManifest_);
        folder_.write("settings.dat", selection);
        server_.route("/blocklists/versions.zusf", FaultRoute::text(newManifest_));
    }

    std::vector<std::string> check() const {
        return {cliProgram(), "--dir", folder_.path(), "check", "--server", server_.host()};
    }

    zr::test::TempAppFolder folder_;
    FaultServer server_;
    std::string oldManifest_;
    std::string newManifest_;
};

TEST_P(CrashTest, LeavesEveryFileOldOrNewWholeAndTheNextCheckCompletes) {
    const Moment& moment = GetParam();
    std::atomic<pid_t> victim{0};
    std::atomic<bool> killed{false};
    FaultRoute route = moment.path == "/blocklists/versions.zusf"
                           ? FaultRoute::text(newManifest_)
                           : FaultRoute::text(newVersion(*std::find_if(
                                 std::begin(kLists), std::end(kLists), [&](const List& list) {
                                     return moment.path == std::string("/files/") + list.name;
                                 })));
    route.hookAt = moment.at < 0 ? static_cast<std::int64_t>(newManifest_.size()) : moment.at;
    route.hook = [&] {
        // The child's pid is stored right after it was started; it cannot have asked
        // for anything before, but the store may still be on its way.
        while (victim.load() == 0) std::this_thread::yield();
        const pid_t pid = victim.load();
        if (pid <= 0) return;
        killed = true;  // before the kill: the test's waitpid may return at once
        zr::test::killProcess(pid);
    };
    server_.route(moment.path, route);

    {
        // Not under timeout(1): the pid killed is the program's own.
        Child child(check(), ChildOptions().bounded(0));
        victim = child.pid();
        const ChildResult finished = child.wait();
        victim = -1;
        ASSERT_TRUE(killed.load())
            << "the moment never came; the check ended with " << finished.describe();
        EXPECT_TRUE(finished.killedBy(SIGKILL));
    }

    for (const List& list : kLists) {
        const std::string file = std::string("blocklists/") + list.name;
        ASSERT_TRUE(folder_.exists(file)) << file;
        EXPECT_THAT(folder_.read(file), AnyOf(Eq(oldVersion(list.name)), Eq(newVersion(list))))
            << file << " is neither the old nor the new version";
    }
    EXPECT_THAT(folder_.read("versions.zusf"), AnyOf(Eq(oldManifest_), Eq(newManifest_)));

    // Healthy again: the next check completes, brings every list whole and leaves no
    // piece of the killed download behind.
    server_.route(moment.path, moment.path == "/blocklists/versions.zusf"
                                   ? FaultRoute::text(newManifest_)
                                   : FaultRoute::text(route.body));
    const ChildResult next = runChild(check());
    EXPECT_TRUE(next.exitedWith(0)) << next.describe();
    std::vector<std::string> expected;
    for (const List& list : kLists) {
        EXPECT_EQ(folder_.read(std::string("blocklists/") + list.name), newVersion(list))
            << list.name;
        expected.push_back(list.name);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder_.list("blocklists"), expected);
    EXPECT_EQ(folder_.read("versions.zusf"), newManifest_);
}

// Twenty moments: in the manifest, at the start, inside and at the very end of each file
// (the last byte sent, the process about to put the file in place or to go on).
const Moment kMoments[] = {
    {"/blocklists/versions.zusf", 0},
    {"/blocklists/versions.zusf", 40},
    {"/blocklists/versions.zusf", -2},  // replaced below by the manifest's full length
    {"/files/alpha", 0},
    {"/files/alpha", 1},
    {"/files/alpha", 65536},
    {"/files/alpha", 131072},
    {"/files/alpha", 199999},
    {"/files/alpha", 200000},
    {"/files/beta", 0},
    {"/files/beta", 1},
    {"/files/gamma", 0},
    {"/files/gamma", 4096},
    {"/files/gamma", 500000},
    {"/files/gamma", 1000000},
    {"/files/gamma", 1499999},
    {"/files/gamma", 1500000},
    {"/files/delta", 0},
    {"/files/delta", 65535},
    {"/files/delta", 65536},
};

std::string momentName(const ::testing::TestParamInfo<Moment>& info) {
    std::string name = info.param.path.substr(info.param.path.rfind('/') + 1);
    if (name == "versions.zusf") name = "manifest";
    return name + "_" + (info.param.at < 0 ? std::string("end") : std::to_string(info.param.at));
}

INSTANTIATE_TEST_SUITE_P(Moments, CrashTest, ::testing::ValuesIn(kMoments), momentName);

}  // namespace
}  // namespace zr::fault::test
