// The preferences file as the store reads and writes it, over deterministic
// mutants of files the store writes and of files that once hurt it. Run in
// the AddressSanitizer tree as well.

#include "app/core/preferences_file.h"

#include "support/mutations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tv;
using json = nlohmann::json;

namespace {

std::vector<uint8_t> bytesOf(const QByteArray &text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

QByteArray nested(int levels, char open, char close)
{
    return "{\"a\": " + QByteArray(levels, open) + QByteArray(levels, close) + "}";
}

} // namespace

// Every file the reader keeps can be written back and read again the same:
// a kept value that could not be written out (it once overflowed the stack
// at every start) would cost the whole store.
TEST(PreferencesFile, FuzzedFilesAreRefusedOrWrittenBackWhole)
{
    json written = json::object();
    written["app_language"] = "he";
    written["last_import_dir"] = "/home/צלם/אירוע";
    written["grid_zoom"] = 1.25;
    written["print_count"] = 42;
    written["first_run_done"] = true;
    written["recent_printers"] = {"PDF", "DNP_DS620"};
    const std::vector<std::vector<uint8_t>> seeds = {
        bytesOf(preferencesFileText(written)),
        bytesOf(nested(200, '[', ']')),
        bytesOf("{\"a\": " + QByteArray(70, '{').replace("{", "{\"k\":") + "1" + QByteArray(70, '}') + "}"),
        bytesOf("{\"n\": 1e400, \"s\": \"\\ud800\", \"u\": 18446744073709551616}"),
    };
    const std::vector<std::string> words = {
        "[", "]", "{", "}", "\"", "\\u", ":", ",", "1e999", "-0", "null", "[[[[[[[[[[[[[[[[", "{\"x\":{\"x\":{\"x\":"};
    for (size_t s = 0; s < seeds.size(); ++s) {
        SCOPED_TRACE(s);
        tv::testing::Mutator mutator(0xC0FFEE00u + uint32_t(s), 256, words);
        for (int i = 0; i < 5000; ++i) {
            const std::vector<uint8_t> bytes = mutator.mutate(seeds[s]);
            const QByteArray file(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
            std::optional<json> kept = parsePreferencesFile(file);
            if (!kept)
                continue;
            ASSERT_TRUE(kept->is_object());
            (*kept)["app_language"] = "en"; // a change, then the write
            const QByteArray text = preferencesFileText(*kept);
            std::optional<json> again = parsePreferencesFile(text);
            ASSERT_TRUE(again) << "what was kept must read back: " << file.left(200).toStdString();
            EXPECT_EQ(*again, *kept);
        }
    }
}

TEST(PreferencesFile, NestingIsRefusedPastTheLimit)
{
    EXPECT_TRUE(parsePreferencesFile(nested(kMaxPreferencesNesting - 1, '[', ']')));
    for (const QByteArray &file :
         {nested(kMaxPreferencesNesting, '[', ']'), nested(58587, '[', ']'),
          "{\"a\": " + QByteArray(58587, '{').replace("{", "{\"k\":") + "1" + QByteArray(58587, '}') + "}"}) {
        SCOPED_TRACE(file.size());
        EXPECT_FALSE(parsePreferencesFile(file));
    }
}
