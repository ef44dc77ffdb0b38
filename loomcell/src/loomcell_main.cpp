#include "loomcell_main.h"

#include "composer_state.h"
#include "grid_config.h"
#include "grid_job.h"
#include "log_stream.h"
#include "system_info.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>

namespace loomcell {

namespace {

constexpr uint64_t kUnknownMemory = 4'294'967'296ull; // 4 GiB

// Standard output carries the protocol only, as raw bytes with "\n" line ends.
bool writeProtocolLine(std::FILE *out, const char *line)
{
    size_t n = std::strlen(line);
    bool ok = std::fwrite(line, 1, n, out) == n && std::fputc('\n', out) != EOF;
    return std::fflush(out) == 0 && ok;
}

// One line of input without its line feed; false at the end of input (a
// last line without a line feed is still a line).
bool readLine(std::FILE *in, std::string &line)
{
    line.clear();
    int c;
    bool any = false;
    while ((c = std::getc(in)) != EOF) {
        any = true;
        if (c == '\n')
            return true;
        line.push_back(char(c));
    }
    return any;
}

} // namespace

bool runJob(const std::string &path, bool serverMode)
{
    try {
        GridConfig config;
        if (!ParseGridConfig(path, config)) {
            logLine(serverMode ? "Failed to parse config " + path : std::string("Failed to parse config"));
            return false;
        }
        if (serverMode) {
            logLine("job " + std::to_string(config.images.size()) + " images, " + std::to_string(config.outputs.size())
                    + " outputs");
        } else {
            logLine("Config parsed - " + std::to_string(config.images.size()) + " images, "
                    + std::to_string(config.outputs.size()) + " outputs");
        }
        if (!CreateGridPages(config)) {
            if (!serverMode)
                logLine("Failed to create pages");
            return false;
        }
        return true;
    } catch (const GridConfigError &e) {
        // The server answers a malformed setting with the failure reply alone;
        // a single run says why it ends with a failure code.
        if (!serverMode)
            logLine(std::string("Failed to parse config: ") + e.what());
        return false;
    } catch (const std::exception &e) {
        logLine(std::string("Job failed: ") + e.what());
        return false;
    } catch (...) {
        logLine("Job failed");
        return false;
    }
}

int RunServerLoop(std::FILE *in, std::FILE *out)
{
    uint64_t memory = totalPhysicalMemory().value_or(kUnknownMemory);
    uint64_t budget = cellCacheBudgetFor(memory);
    composerState().cellCacheBudget = budget;
    composerState().imageTrace = false;
    logLine("server mode, cell cache " + std::to_string(budget / 1048576) + " MB");

    std::string line;
    while (readLine(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        bool ok = runJob(line, true);
        // A host that is gone cannot read the reply; there is nothing left
        // to serve.
        if (!writeProtocolLine(out, ok ? "DONE 1" : "DONE 0"))
            break;
    }
    return 0;
}

int LoomCellMain(int argc, char **argv)
{
    if (argc < 2) {
        logRawLine("Usage: loomcell.exe <config_file> | --server");
        return 1;
    }
    // A host that closes the pipe must end the server quietly rather than by
    // a signal in the middle of a page.
    std::signal(SIGPIPE, SIG_IGN);
    if (std::strcmp(argv[1], "--server") == 0)
        return RunServerLoop(stdin, stdout);

    const std::string path = argv[1];
    logLine("Starting (stb + libjpeg-turbo codecs)...");
    logLine("Config file: " + path);
    if (!runJob(path, false))
        return 1;
    return writeProtocolLine(stdout, "OK") ? 0 : 1;
}

} // namespace loomcell
