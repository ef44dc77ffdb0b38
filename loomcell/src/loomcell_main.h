#pragma once

#include <cstdio>
#include <string>

namespace loomcell {

// The program: "loomcell CONFIG" composes once, "loomcell --server" serves
// one configuration path per input line. Returns the exit code.
int LoomCellMain(int argc, char **argv);

// Reads request lines from in until it ends and answers each on out.
int RunServerLoop(std::FILE *in, std::FILE *out);

// One job of either mode; false when it must be reported as failed. Any
// error (a malformed setting included) is caught and reported here.
bool runJob(const std::string &path, bool serverMode);

} // namespace loomcell
