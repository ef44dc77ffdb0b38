#pragma once

#include <string>

namespace tv::testing {

// Points HOME, the XDG folders and TMPDIR at a fresh folder of this test
// process, so no test reads or writes the user's real files. Returns it.
std::string isolateTestEnvironment();

// The folder made by isolateTestEnvironment (empty before).
const std::string &testRoot();

// A new empty folder inside the test root.
std::string makeTempDir(const std::string &prefix = "t");

void removeTree(const std::string &path);

} // namespace tv::testing
