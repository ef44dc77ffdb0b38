/*
 * Runs the composer as a separate process and checks its exit code, replies and error text.
 * Helpers write photos and a config file to a temp directory; the config's path is then either the
 * program's argument, for a single run that prints OK, or one line of input to the server, which
 * replies DONE 1 or DONE 0. Standard output carries only these replies and all diagnostics go to
 * the error stream, so the tests compare the output exactly and search the error text. The last
 * test keeps one server alive over several jobs to see which cells it builds again.
 */
#include "composer_process.h"
#include "grid_config_writer.h"
#include "test_images.h"

#include "support/damaged_jpegs.h"
#include "support/fixtures.h"
#include "support/test_env.h"

#include <chrono>
#include <gtest/gtest.h>
#include <regex>
#include <thread>

namespace loomcell {
namespace {

using namespace loomcell::testing;

class ComposerProgram : public ::testing::Test
{
protected:
    std::string photo(const std::string &name, Rgba colour, int w = 40, int h = 30)
    {
        std::string path = dir + "/" + name + ".png";
        EXPECT_TRUE(writePng(path, solidBitmap(w, h, colour)));
        return path;
    }
    GridJobFixture smallJob(const std::string &tag, int images)
    {
        // The tag is part of every photo and page name, so jobs with different tags in one test do
        // not overwrite each other's files. The red value 30 * i fits a byte up to i = 8.
        GridJobFixture fixture;
        fixture.pageWidth = 200;
        fixture.pageHeight = 300;
        fixture.marginLeft = fixture.marginRight = fixture.marginTop = fixture.marginBottom = 4;
        for (int i = 0; i < images; ++i)
            fixture.imagePaths.push_back(photo(tag + std::to_string(i), {uint8_t(30 * i), 80, 160, 255}));
        fixture.outputPaths = {dir + "/" + tag + "_page.jpg"};
        return fixture;
    }
    std::string config(const std::string &name, const GridJobFixture &fixture)
    {
        std::string path = dir + "/" + name + ".txt";
        EXPECT_TRUE(writeGridConfig(path, fixture));
        return path;
    }
    // Writes the text unchanged, for malformed values and for sections added by hand to a
    // generated config.
    std::string rawConfig(const std::string &name, const std::string &text)
    {
        std::string path = dir + "/" + name + ".txt";
        EXPECT_TRUE(tv::testing::writeFile(path, std::vector<uint8_t>(text.begin(), text.end())));
        return path;
    }
    std::string dir = tv::testing::makeTempDir("prog");
};

int countOf(const std::string &text, const std::string &needle)
{
    int n = 0;
    // The search resumes one character after each hit, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

TEST_F(ComposerProgram, NoArgumentPrintsUsage)
{
    ProcessResult r = runComposer({});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Usage: loomcell.exe <config_file> | --server\n");
}

TEST_F(ComposerProgram, ServerWithoutRequestsEndsCleanly)
{
    // With no input the server sees the end of its requests at once, which is its normal way to
    // stop: exit code 0 and no reply.
    ProcessResult r = runComposer({"--server"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(std::regex_search(r.err, std::regex("^LoomCell: server mode, cell cache [0-9]+ MB\n$"))) << r.err;
}

// One reply per non-empty request, in order, whatever the request holds.
TEST_F(ComposerProgram, ServerAnswersEveryRequestOnce)
{
    std::string good = config("good", smallJob("g", 3));
    std::string badRows = rawConfig("badrows", "[settings]\nrows=abc\n[images]\n/x.png\n[outputs]\n/y.jpg\n");
    GridJobFixture noColumns = smallJob("n", 1);
    noColumns.columns = 0;
    std::string zeroCols = config("zerocols", noColumns);
    GridJobFixture hugeIndex = smallJob("h", 2);
    // The record names slot 2147483647, the largest 32-bit int, in a job of two photos. The job
    // must still compose, so the index cannot be used to size a list.
    std::string huge
        = rawConfig("hugeindex", gridConfigText(hugeIndex) + "[effects]\n2147483647,0.9,0,0.5,0.5,0,0,0,0\n");
    const std::string missing = dir + "/missing config.txt";

    // Ten lines, two of them empty, make eight requests. /dev/zero never ends and holds no line
    // break, so the server gets past it only if it gives up reading by itself.
    std::string input = good + "\r\n" // CR LF is the same request
        + "\n" + "\r\n" // empty lines: no reply
        + missing + "\n" + badRows + "\n" + dir + "\n" // a folder, not a file
        + "/dev/zero\n" + zeroCols + "\n" + huge + "\n" + good; // last line without LF
    ProcessResult r = runComposer({"--server"}, input);
    EXPECT_EQ(r.exitCode, 0);
    // The good config succeeds, the next five requests fail, and the huge index and the repeated
    // good config succeed again. A failed job must not stop the server or disturb later ones.
    EXPECT_EQ(r.out, "DONE 1\nDONE 0\nDONE 0\nDONE 0\nDONE 0\nDONE 0\nDONE 1\nDONE 1\n");
    EXPECT_EQ(countOf(r.err, "LoomCell: Failed to parse config " + missing + "\n"), 1) << r.err;
    // A bad number is reported in another way than a config that cannot be read, so this message
    // must not name the file.
    EXPECT_EQ(countOf(r.err, "Failed to parse config " + badRows), 0);
    // Zero columns parse as a number and are refused only at the layout step.
    EXPECT_EQ(countOf(r.err, "LoomCell: Invalid page layout"), 1);
    // Only the good config has three images, and it was sent twice.
    EXPECT_EQ(countOf(r.err, "LoomCell: job 3 images, 1 outputs\n"), 2);
    // Every error line carries the prefix.
    std::istringstream lines(r.err);
    // rfind from position 0 can match only at the start, which makes it a prefix test; an empty
    // line would fail it.
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.rfind("LoomCell", 0), 0u) << line;
}

TEST_F(ComposerProgram, SingleRunComposesAndTracesEachImage)
{
    tv::testing::JpegFixture photo;
    photo.width = 64;
    photo.height = 48;
    // EXIF orientation 6 asks for a quarter turn clockwise on display, so the 64 x 48 file is
    // traced as 48 x 64.
    photo.orientation = 6;
    std::string turned = dir + "/turned.jpg";
    ASSERT_TRUE(tv::testing::writeJpegFixture(turned, photo));
    GridJobFixture fixture = smallJob("s", 1);
    fixture.imagePaths.push_back(turned);
    ProcessResult r = runComposer({config("single", fixture)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "OK\n");
    EXPECT_NE(r.err.find("LoomCell: load " + turned + " raw=64x48 exif=6 final=48x64\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("LoomCell: Config parsed - 2 images, 1 outputs\n"), std::string::npos);
    // A single run has a cache limit of 0 MB and no earlier job to take cells from.
    EXPECT_NE(r.err.find(" 0 from earlier jobs (cache 0/0 MB)\n"), std::string::npos);
    // Reading the page back shows that it was written and decodes; 200 is the pageWidth from
    // smallJob.
    EXPECT_EQ(readJpeg(fixture.outputPaths[0]).width(), 200);
}

TEST_F(ComposerProgram, SingleRunFailuresExitWithOne)
{
    GridJobFixture lost = smallJob("l", 2);
    // Image numbers in the messages count from 0: after two good photos the deleted one is image
    // 2, and the damaged one below, after a single good photo, is image 1.
    lost.imagePaths.push_back(dir + "/deleted.jpg");
    // The Huffman table stb's JPEG decoder once read out of bounds on.
    const std::string damagedPath = dir + "/damaged.jpg";
    for (const tv::testing::DamagedJpeg &row : tv::testing::damagedJpegs()) {
        if (row.tag == "Huffman code counts add up past 256") {
            ASSERT_TRUE(tv::testing::writeFile(damagedPath, row.bytes));
        }
    }
    GridJobFixture damaged = smallJob("d", 1);
    damaged.imagePaths.push_back(damagedPath);
    struct Case
    {
        const char *tag;
        std::string path;
        std::string expectedLine;
    };
    // The switch is case-sensitive, so --Server is taken for the path of a config file, which does
    // not exist.
    const Case cases[] = {
        {"missing file", dir + "/none.txt", "LoomCell: Failed to parse config\n"},
        {"misspelt server switch", "--Server", "LoomCell: Failed to parse config\n"},
        {"malformed number", rawConfig("bad", "[settings]\njpegQuality=\n[images]\n/a\n[outputs]\n/b\n"),
         "invalid stoi argument"},
        {"photo that cannot be read", config("lost", lost),
         "LoomCell: Failed to load image 2: " + dir + "/deleted.jpg\n"},
        {"damaged JPEG photo", config("damaged", damaged), "LoomCell: Failed to load image 1: " + damagedPath + "\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        // Only the first argument counts; the second must change neither the exit code nor the
        // message.
        ProcessResult r = runComposer({c.path, "ignored extra argument"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.expectedLine), std::string::npos) << r.err;
    }
}

// Waits until the server's error stream holds n summary lines; the lines are
// written before the reply, but reach the test through its own pump thread.
std::vector<std::string> summaries(ComposerServer &server, size_t n)
{
    // The pattern stops after the four counts, so the strings found can be compared whole,
    // whatever follows on the line.
    const std::regex summary(
        "LoomCell: cells [0-9]+ total, [0-9]+ built, [0-9]+ copies reused, [0-9]+ from earlier jobs");
    std::vector<std::string> found;
    // 3000 attempts with 10 ms between them wait about 30 seconds. After that a shorter list is
    // returned, and the caller has to check its size.
    for (int attempt = 0; attempt < 3000; ++attempt) {
        // errorText returns everything so far, so the list starts afresh each time; appending
        // would count old lines again.
        found.clear();
        std::string err = server.errorText();
        for (auto it = std::sregex_iterator(err.begin(), err.end(), summary); it != std::sregex_iterator(); ++it)
            found.push_back(it->str());
        if (found.size() >= n)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return found;
}

TEST_F(ComposerProgram, ServerKeepsCellsAcrossJobsUntilAPhotoChanges)
{
    GridJobFixture fixture = smallJob("c", 3);
    fixture.imagePaths.push_back(fixture.imagePaths[0]); // a copy of the first photo
    std::string path = config("cache", fixture);
    ComposerServer server;
    std::string reply;
    // Each reply is read before the next request goes out, so the second job starts with the first
    // one's cells already built.
    for (int job = 0; job < 2; ++job) {
        ASSERT_TRUE(server.send(path + "\n"));
        ASSERT_TRUE(server.readReply(reply));
        EXPECT_EQ(reply, "DONE 1");
    }
    // Photo 1 fills one slot, while photo 0 fills slots 0 and 3. The third job therefore builds
    // one cell and takes three from the cache.
    touchForward(fixture.imagePaths[1], 10);
    ASSERT_TRUE(server.send(path + "\n"));
    ASSERT_TRUE(server.readReply(reply));
    EXPECT_EQ(reply, "DONE 1");

    std::vector<std::string> lines = summaries(server, 3);
    ASSERT_EQ(lines.size(), 3u) << server.errorText();
    // These 28 characters end after "3 b", before the counts that depend on timing in the first
    // job.
    EXPECT_EQ(lines[0].substr(0, 28), "LoomCell: cells 4 total, 3 b");
    // The copy either waited for the first build or found it cached already.
    EXPECT_TRUE(lines[0].find("1 copies reused, 0 from") != std::string::npos
                || lines[0].find("0 copies reused, 1 from") != std::string::npos)
        << lines[0];
    EXPECT_EQ(lines[1], "LoomCell: cells 4 total, 0 built, 0 copies reused, 4 from earlier jobs");
    EXPECT_EQ(lines[2], "LoomCell: cells 4 total, 1 built, 0 copies reused, 3 from earlier jobs");
    std::string rest;
    // No output may be left over: three requests gave exactly three replies.
    EXPECT_EQ(server.finish(&rest), 0);
    EXPECT_EQ(rest, "");
}

} // namespace
} // namespace loomcell
