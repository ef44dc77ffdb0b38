/*
 * Gives the test process a private folder under /tmp and points its environment variables there.
 * isolateTestEnvironment should run first, before other threads start or code reads those
 * variables, because setenv changes the whole process. The folder's path is kept in one shared
 * string that the other helpers read.
 */
#include "test_env.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace tv::testing {

namespace {
std::string g_root;
}

std::string isolateTestEnvironment()
{
    // Repeated calls return the first folder and leave the environment alone.
    if (!g_root.empty())
        return g_root;
    std::string base = "/tmp/tvtest-XXXXXX";
    // mkdtemp writes the chosen name over the Xs in place, so base holds the real path afterwards.
    if (!mkdtemp(base.data()))
        throw std::runtime_error("cannot make a test folder");
    g_root = base;
    namespace fs = std::filesystem;
    const std::pair<const char *, const char *> dirs[] = {
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "home/.config"},
        {"XDG_DATA_HOME", "home/.local/share"},
        {"XDG_CACHE_HOME", "home/.cache"},
        {"XDG_STATE_HOME", "home/.local/state"},
        {"XDG_RUNTIME_DIR", "runtime"},
        {"TMPDIR", "tmp"},
    };
    for (auto [var, sub] : dirs) {
        fs::path p = fs::path(g_root) / sub;
        fs::create_directories(p);
        setenv(var, p.c_str(), 1);
    }
    // The XDG rules require a runtime folder that only its owner can access.
    fs::permissions(fs::path(g_root) / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    // No test reaches the machine's print server or reads its client
    // settings; the printing tests point CUPS_SERVER at their own cupsd.
    fs::create_directories(fs::path(g_root) / "cups-client");
    // Nothing here creates this socket, so connecting to it fails.
    setenv("CUPS_SERVER", (fs::path(g_root) / "no-cups.sock").c_str(), 1);
    setenv("CUPS_SERVERROOT", (fs::path(g_root) / "cups-client").c_str(), 1);
    return g_root;
}

const std::string &testRoot()
{
    return g_root;
}

std::string makeTempDir(const std::string &prefix)
{
    // Before isolation the folder lands directly in /tmp, for example /tmp/t-XXXXXX with the Xs
    // replaced.
    std::string base = (g_root.empty() ? std::string("/tmp") : g_root + "/tmp") + "/" + prefix + "-XXXXXX";
    if (!mkdtemp(base.data()))
        throw std::runtime_error("cannot make a temporary folder");
    return base;
}

void removeTree(const std::string &path)
{
    // With an error code remove_all reports failure there instead of throwing, and it is dropped:
    // cleanup does not fail a test.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

} // namespace tv::testing
