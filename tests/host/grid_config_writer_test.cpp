// The grid configuration file as the composer reads it: format details that
// the composer's reader depends on, the refusal of paths that would break
// its lines, one file per job, and a round trip through the real reader.

#include "host/printing/grid_config_writer.h"
#include "host/printing/grid_jobs.h"
#include "host/printing/private_temp_folder.h"
#include "support/test_env.h"

#include "grid_config.h" // the composer's reader

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace tv::host;
using tv::channels::EncodableList;
using tv::channels::EncodableMap;
using tv::channels::EncodableValue;

namespace {

// The margins differ (10 to 13) so that a swapped pair would show. Threads and the magnet aspect
// ratio keep their defaults, which is why the settings section first appears without them.
GridJobParams sampleParams()
{
    GridJobParams p;
    p.imagePaths = {"/photos/a.jpg", "/photos/b c.jpg"};
    p.outputPaths = {"/out/page_001.jpg"};
    p.framePaths = {"", "/frames/f.png"};
    p.rows = 2;
    p.columns = 3;
    p.pageWidth = 1800;
    p.pageHeight = 1200;
    p.marginLeft = 10;
    p.marginRight = 11;
    p.marginTop = 12;
    p.marginBottom = 13;
    p.jpegQuality = 90;
    p.showCutGrid = true;
    p.cutGridWidthMm = 0.1;
    p.cutGridColor = "darkGray";
    p.dpi = 300;
    return p;
}

// getline drops the line ends and yields no extra empty entry for a final line break, so a text of
// one ended line gives one entry.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

// The lines of one section, without its header.
std::vector<std::string> section(const std::string &text, const std::string &name)
{
    std::vector<std::string> out;
    bool inside = false;
    bool found = false;
    for (const auto &line : lines(text)) {
        // The byte order mark sits in front of the first line; left on, it would keep that line
        // from being recognised as a section header.
        std::string clean = line.rfind("\xEF\xBB\xBF", 0) == 0 ? line.substr(3) : line;
        if (!clean.empty() && clean.front() == '[') {
            inside = clean == "[" + name + "]";
            // Remembers that the header was seen, because an empty section and an absent one both
            // collect no lines but have to be told apart.
            found = found || inside;
            continue;
        }
        if (inside)
            out.push_back(clean);
    }
    if (!found)
        out.push_back("<no section>");
    return out;
}

std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t entries(const std::string &folder)
{
    size_t n = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator(folder))
        ++n;
    return n;
}

} // namespace

TEST(GridConfigWriter, FileShapeAndSettingsOrder)
{
    GridJobParams p = sampleParams();
    std::string text = gridConfigText(p);
    ASSERT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    // No blank line may appear anywhere, so a photo without a frame is written as "(none)" and not
    // as an empty line.
    EXPECT_EQ(text.find("\n\n"), std::string::npos);

    std::vector<std::string> expected {
        "rows=2",         "cols=3",         "pageWidth=1800",     "pageHeight=1200",
        "marginLeft=10",  "marginRight=11", "marginTop=12",       "marginBottom=13",
        "jpegQuality=90", "showCutGrid=1",  "cutGridWidthMm=0.1", "cutGridColor=darkGray",
        "dpi=300"};
    EXPECT_EQ(section(text, "settings"), expected);

    // Unset, these two lines are left out altogether; once set they come last, threads before the
    // aspect ratio.
    p.threads = 4;
    p.magnetAspectRatio = 0.75;
    expected.push_back("threads=4");
    expected.push_back("magnetAspectRatio=0.75");
    EXPECT_EQ(section(gridConfigText(p), "settings"), expected);

    EXPECT_EQ(section(text, "images"), p.imagePaths);
    // The placeholder holds the first photo's position, so the frame in the second line still
    // belongs to the second photo.
    EXPECT_EQ(section(text, "frames"), (std::vector<std::string> {"(none)", "/frames/f.png"}));
    EXPECT_EQ(section(text, "outputs"), p.outputPaths);
    // Without effects the whole section is left out, whereas an empty frames list, checked below,
    // keeps its header with no lines.
    EXPECT_EQ(section(text, "effects"), std::vector<std::string> {"<no section>"});

    p.framePaths.clear();
    EXPECT_TRUE(section(gridConfigText(p), "frames").empty());
}

TEST(GridConfigWriter, EffectsLinesAndTheDefaultTest)
{
    GridJobParams p = sampleParams();
    p.effects.resize(3);
    // Starts at 99 so that the 0 afterwards must have been stored by the call.
    size_t written = 99;
    EXPECT_TRUE(section(gridConfigText(p, &written), "effects").empty()) << "all default: header, no lines";
    EXPECT_EQ(written, 0u);

    // Records equal to the defaults get no line, so the one line begins with its index 2. The
    // float 0.6 is not exact, but six significant digits print it as 0.6.
    p.effects[2].brightness = 0.6f;
    EXPECT_EQ(section(gridConfigText(p), "effects"),
              std::vector<std::string> {"2,0.6,0,0.5,0.5,0,0,0,0,0,1,0,0,0,0,0,1,4294967295,1,1,0,1"});

    struct Case
    {
        const char *tag;
        void (*change)(ImageEffects &);
        bool isDefault;
    };
    // A gamma 0.0005 from its default of 1 counts as default and one 0.002 away does not, so the
    // limit lies between them. NaN must count as a change: a greater-than comparison with NaN is
    // false, so a test of the form "differs by more than" would take it for a default.
    const Case cases[] = {
        {"gamma 1.0005 is within the tolerance", [](ImageEffects &e) { e.gamma = 1.0005f; }, true},
        {"gamma 1.002 is not", [](ImageEffects &e) { e.gamma = 1.002f; }, false},
        {"colour alone without a stroke", [](ImageEffects &e) { e.strokeColor = 0xFF112233u; }, true},
        {"viewport, stroke scale and flags take no part",
         [](ImageEffects &e) {
             e.viewportWidth = 300;
             e.strokeScale = 2;
             e.strokeExternal = 0;
             e.strokeFit = 0;
         },
         true},
        {"a stroke", [](ImageEffects &e) { e.stroke = 0.05f; }, false},
        {"NaN stroke", [](ImageEffects &e) { e.stroke = std::nanf(""); }, false},
        {"NaN brightness", [](ImageEffects &e) { e.brightness = std::nanf(""); }, false},
        {"offset", [](ImageEffects &e) { e.offsetY = -0.25f; }, false},
        {"highlight", [](ImageEffects &e) { e.highlight = 0.1f; }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tag);
        ImageEffects e;
        c.change(e);
        EXPECT_EQ(isDefaultEffects(e), c.isDefault);
    }

    ImageEffects stroked;
    stroked.stroke = 0.05f;
    stroked.strokeColor = 0xFF112233u;
    stroked.strokeExternal = 0;
    stroked.gamma = 2.2f;
    stroked.highlight = -0.5f;
    auto fields = [](const std::string &line) {
        std::vector<std::string> out;
        std::string f;
        std::istringstream in(line);
        while (std::getline(in, f, ','))
            out.push_back(f);
        return out;
    };
    auto f = fields(effectsLine(7, stroked));
    ASSERT_EQ(f.size(), 22u);
    EXPECT_EQ(f[0], "7");
    EXPECT_EQ(f[15], "0.05");
    // The colour is written as unsigned; read as a signed 32-bit number, the same bits would be
    // -15654349.
    EXPECT_EQ(f[17], "4279312947"); // 0xFF112233
    EXPECT_EQ(f[18], "0");
    EXPECT_EQ(f[19], "2.2");
    EXPECT_EQ(f[20], "-0.5");
    EXPECT_EQ(f[21], "1");
}

TEST(GridConfigWriter, RealsAreCPercentGWithAFullStopWhateverTheLocale)
{
    // German uses a decimal comma, and a comma is also what separates the fields of an effects
    // line, so a number formatted by the locale would shift the fields after it.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the de_DE.UTF-8 locale must be installed";
    GridJobParams p = sampleParams();
    // Six significant digits round 0.6666667 to 0.666667. The exponent form is used below 0.0001
    // and from 1000000 upwards, so 1500000 becomes 1.5e+06.
    const std::pair<double, const char *> cases[]
        = {{0.1, "0.1"}, {1, "1"}, {0.6666667, "0.666667"}, {-0.25, "-0.25"}, {0.00001, "1e-05"}, {1500000, "1.5e+06"}};
    for (const auto &[value, text] : cases) {
        SCOPED_TRACE(text);
        p.cutGridWidthMm = value;
        auto s = section(gridConfigText(p), "settings");
        EXPECT_EQ(s[10], std::string("cutGridWidthMm=") + text);
    }
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_ALL, "C");
}

TEST(GridConfigWriter, ControlCharactersAreRefusedAndNothingIsWritten)
{
    std::string folder = tv::testing::makeTempDir("cfg");
    struct Case
    {
        const char *tag;
        void (*poison)(GridJobParams &);
    };
    // Written as it stands, the photo's line break would end its line early and the rest would
    // read as a new outputs section; the one in the colour would add a second rows setting.
    const Case cases[] = {
        {"line break in a photo",
         [](GridJobParams &p) { p.imagePaths[0] = "/photos/x.jpg\n[outputs]\n/home/u/.bashrc"; }},
        {"carriage return in an output", [](GridJobParams &p) { p.outputPaths[0] = "/out/p.jpg\r"; }},
        {"tab in a frame", [](GridJobParams &p) { p.framePaths[1] = "/frames/\tf.png"; }},
        {"line break in the colour", [](GridJobParams &p) { p.cutGridColor = "red\nrows=0"; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tag);
        GridJobParams p = sampleParams();
        c.poison(p);
        WrittenGridConfig written = WriteGridConfig(p, folder);
        EXPECT_TRUE(written.path.empty());
        EXPECT_NE(written.error.find("control character"), std::string::npos) << written.error;
        EXPECT_EQ(written.error.find('\n'), std::string::npos) << "the message shows the break, not breaks itself";
        // The rows share one folder, so a file left by one of them would also fail the rows after
        // it. The accepted write therefore has to stay after the loop.
        EXPECT_EQ(entries(folder), 0u);
    }
    // Non-ASCII names are ordinary names.
    GridJobParams p = sampleParams();
    p.imagePaths[0] = "/photos/חתונה/תמונה 1.jpg";
    WrittenGridConfig written = WriteGridConfig(p, folder);
    ASSERT_FALSE(written.path.empty()) << written.error;
    EXPECT_EQ(section(readAll(written.path), "images")[0], p.imagePaths[0]);
}

TEST(GridConfigWriter, EveryJobGetsAPrivateFileOfItsOwn)
{
    std::string folder = tv::testing::makeTempDir("cfg");
    GridJobParams first = sampleParams();
    GridJobParams second = sampleParams();
    second.outputPaths = {"/out/other.jpg"};
    // Same process, same folder, no pause: two jobs must still get different names, or the second
    // would replace the first one's file.
    WrittenGridConfig a = WriteGridConfig(first, folder);
    WrittenGridConfig b = WriteGridConfig(second, folder);
    ASSERT_FALSE(a.path.empty());
    ASSERT_FALSE(b.path.empty());
    EXPECT_NE(a.path, b.path);
    EXPECT_EQ(section(readAll(a.path), "outputs"), first.outputPaths);
    EXPECT_EQ(section(readAll(b.path), "outputs"), second.outputPaths);
    // The process id in the name keeps two running hosts apart; what follows it keeps the jobs of
    // one process apart.
    EXPECT_EQ(fs::path(a.path).filename().string().rfind("grid_config_" + std::to_string(getpid()) + "_", 0), 0u);
    struct stat st
    {
    };
    ASSERT_EQ(stat(a.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    WrittenGridConfig missing = WriteGridConfig(first, folder + "/no-such-folder");
    EXPECT_TRUE(missing.path.empty());
    EXPECT_EQ(missing.error, "Failed to create config file");
}

TEST(GridConfigWriter, RoundTripThroughTheComposersReader)
{
    // Every effect of record 1 is set away from its default and, apart from the two flags, the
    // values all differ, so a field dropped or swapped on the way would show in the comparison.
    GridJobParams p = sampleParams();
    p.threads = 3;
    p.magnetAspectRatio = 0.7142857;
    p.cutGridWidthMm = 0.25;
    p.cutGridColor = "#FF8800";
    p.effects.resize(3);
    ImageEffects &e = p.effects[1];
    e.brightness = 0.55f;
    e.contrast = 0.1f;
    e.saturation = 0.45f;
    e.exposure = 0.6f;
    e.grayscale = 0.3f;
    e.temperature = -0.2f;
    e.sharpness = 0.15f;
    e.wbTint = 0.05f;
    e.shadow = 0.12f;
    e.highlight = -0.3f;
    e.scale = 1.25f;
    e.offsetX = 12.5f;
    e.offsetY = -7.25f;
    e.viewportWidth = 320;
    e.viewportHeight = 480;
    e.stroke = 0.04f;
    e.strokeScale = 1.5f;
    // As a number this is 2164195328, above the signed 32-bit range, so the reader has to take it
    // as unsigned.
    e.strokeColor = 0x80FF0000u;
    e.strokeExternal = 0;
    e.strokeFit = 0;
    e.gamma = 1.8f;

    WrittenGridConfig written = WriteGridConfig(p, tv::testing::makeTempDir("cfg"));
    ASSERT_FALSE(written.path.empty()) << written.error;
    loomcell::GridConfig read;
    ASSERT_TRUE(loomcell::ParseGridConfig(written.path, read));

    EXPECT_EQ(read.images, p.imagePaths);
    // The first frame was written as "(none)" and has to come back as an empty path.
    EXPECT_EQ(read.frames, p.framePaths);
    EXPECT_EQ(read.outputs, p.outputPaths);
    const auto &s = read.settings;
    EXPECT_EQ(s.rows, p.rows);
    EXPECT_EQ(s.cols, p.columns);
    EXPECT_EQ(s.pageWidth, p.pageWidth);
    EXPECT_EQ(s.pageHeight, p.pageHeight);
    EXPECT_EQ(s.marginLeft, p.marginLeft);
    EXPECT_EQ(s.marginRight, p.marginRight);
    EXPECT_EQ(s.marginTop, p.marginTop);
    EXPECT_EQ(s.marginBottom, p.marginBottom);
    EXPECT_EQ(s.jpegQuality, p.jpegQuality);
    EXPECT_EQ(s.showCutGrid, p.showCutGrid);
    // 0.25 is exact in binary and short enough to be written in full, so the round trip loses
    // nothing.
    EXPECT_DOUBLE_EQ(s.cutGridWidthMm, 0.25);
    EXPECT_EQ(s.cutGridColor, p.cutGridColor);
    EXPECT_DOUBLE_EQ(s.dpi, 300);
    EXPECT_EQ(s.threads, 3);
    // 0.7142857 is written as 0.714286, so the reader cannot give back the original and the
    // rounded value is expected.
    EXPECT_NEAR(s.magnetAspectRatio, 0.714286, 1e-9) << "six significant digits";

    ASSERT_GE(read.effects.size(), 2u);
    const loomcell::ImageEffects &r = read.effects[1];
    // The floats were set with at most six significant digits, so writing them as text loses
    // nothing that EXPECT_FLOAT_EQ would notice.
    EXPECT_FLOAT_EQ(r.brightness, e.brightness);
    EXPECT_FLOAT_EQ(r.contrast, e.contrast);
    EXPECT_FLOAT_EQ(r.saturation, e.saturation);
    EXPECT_FLOAT_EQ(r.exposure, e.exposure);
    EXPECT_FLOAT_EQ(r.grayscale, e.grayscale);
    EXPECT_FLOAT_EQ(r.temperature, e.temperature);
    EXPECT_FLOAT_EQ(r.sharpness, e.sharpness);
    EXPECT_FLOAT_EQ(r.wbTint, e.wbTint);
    EXPECT_FLOAT_EQ(r.shadow, e.shadow);
    EXPECT_FLOAT_EQ(r.highlight, e.highlight);
    EXPECT_FLOAT_EQ(r.scale, e.scale);
    EXPECT_FLOAT_EQ(r.offsetX, e.offsetX);
    EXPECT_FLOAT_EQ(r.offsetY, e.offsetY);
    EXPECT_FLOAT_EQ(r.viewportWidth, e.viewportWidth);
    EXPECT_FLOAT_EQ(r.viewportHeight, e.viewportHeight);
    EXPECT_FLOAT_EQ(r.stroke, e.stroke);
    EXPECT_FLOAT_EQ(r.strokeScale, e.strokeScale);
    EXPECT_EQ(r.strokeColor, e.strokeColor);
    EXPECT_FALSE(r.strokeExternal);
    EXPECT_FALSE(r.strokeFit);
    EXPECT_FLOAT_EQ(r.gamma, e.gamma);
    // The records without a line read as the composer's defaults.
    EXPECT_FLOAT_EQ(read.effects[0].brightness, 0.5f);
    EXPECT_TRUE(read.effects[0].strokeExternal);
}

TEST(PrivateTempFolder, OnlyAFolderOfThisUserIsUsed)
{
    std::string root = tv::testing::makeTempDir("priv");
    std::string error;

    std::string fresh = root + "/fresh";
    EXPECT_EQ(ensurePrivateFolder(fresh, &error), fresh) << error;
    struct stat st
    {
    };
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    std::string open = root + "/open";
    ASSERT_EQ(mkdir(open.c_str(), 0777), 0);
    // The umask takes bits away from the mode given to mkdir (022 would leave 0755), so chmod sets
    // the full 0777.
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    // A folder of this user that is open to others is not refused; its rights are narrowed
    // instead.
    EXPECT_EQ(ensurePrivateFolder(open, &error), open) << error;
    ASSERT_EQ(stat(open.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "closed to others again";

    std::string link = root + "/link";
    // The link points to a folder that was just accepted, so it is refused for being a link and
    // for nothing else.
    ASSERT_EQ(symlink(fresh.c_str(), link.c_str()), 0);
    EXPECT_EQ(ensurePrivateFolder(link, &error), "") << "a planted link is refused";

    std::string file = root + "/file";
    std::ofstream(file) << "x";
    EXPECT_EQ(ensurePrivateFolder(file, &error), "");

    if (getuid() == 0) {
        // Only root can hand a folder to another user here.
        std::string foreign = root + "/foreign";
        // The mode is already right, so the owner is the one thing wrong with this folder.
        ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
        ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
        EXPECT_EQ(ensurePrivateFolder(foreign, &error), "");
        EXPECT_NE(error.find("another user"), std::string::npos) << error;
    }

    // The folder is placed under TMPDIR, and the user id at its end keeps users of a shared temp
    // folder apart. The variable holds for the whole process, so it is set back to the test root
    // below.
    setenv("TMPDIR", root.c_str(), 1);
    EXPECT_EQ(privateTempFolder(&error), root + "/TessaVora_Temp-" + std::to_string(getuid()));
    setenv("TMPDIR", tv::testing::testRoot().c_str(), 1);
}

TEST(GridArguments, KindsDefaultsAndRefusals)
{
    // The arguments without the optional ones. A page height of 2 with margins of 2 at top and
    // bottom leaves no room for cells and still parses; the composer is what refuses such a
    // layout.
    auto base = [] {
        EncodableMap m;
        m[EncodableValue("imagePaths")] = EncodableValue(EncodableList {EncodableValue("/a.jpg")});
        m[EncodableValue("outputPaths")] = EncodableValue(EncodableList {EncodableValue("/p.jpg")});
        for (const char *k :
             {"rows", "columns", "pageWidth", "pageHeight", "marginLeft", "marginRight", "marginTop", "marginBottom"})
            m[EncodableValue(k)] = EncodableValue(int32_t(std::string(k) == "pageWidth" ? 1000 : 2));
        return m;
    };
    std::string error;

    {
        auto p = parseGridArguments(EncodableValue(base()), GridMethod::Async, &error);
        ASSERT_TRUE(p) << error;
        EXPECT_EQ(p->jpegQuality, 95);
        EXPECT_FALSE(p->showCutGrid);
        EXPECT_DOUBLE_EQ(p->cutGridWidthMm, 0.1);
        EXPECT_EQ(p->cutGridColor, "darkGray");
        EXPECT_EQ(p->dpi, 450);
        EXPECT_TRUE(p->effects.empty());
        EXPECT_TRUE(p->framePaths.empty());
    }

    struct Case
    {
        const char *tag;
        const char *key;
        EncodableValue value;
        GridMethod method;
        std::function<void(const GridJobParams &)> check; // null: the call is refused
        std::string message = {};
    };
    EncodableMap intContrast {{EncodableValue("contrast"), EncodableValue(int32_t(1))}};
    // The colour is larger than a signed 32-bit integer can hold and is sent as a real. The real
    // 0.4 turns strokeExternal into 0, while the integer 0 for strokeFit is ignored and leaves its
    // default of 1.
    EncodableMap colour {{EncodableValue("strokeColor"), EncodableValue(4294967295.0)},
                         {EncodableValue("strokeExternal"), EncodableValue(0.4)},
                         {EncodableValue("strokeFit"), EncodableValue(int32_t(0))}};
    // The kind of a value counts, not just its number: dpi takes the real 300.7 as 300, yet rows
    // refuses a 64-bit 2. The two methods differ as well: blocking accepts showCutGrid as 1 but
    // ignores integer effects, threads and a malformed effects list; async does the opposite on
    // each.
    const std::vector<Case> cases = {
        {"dpi as a real is truncated", "dpi", EncodableValue(300.7), GridMethod::Async,
         [](const GridJobParams &p) { EXPECT_EQ(p.dpi, 300); }},
        {"dpi as text is the default", "dpi", EncodableValue("300"), GridMethod::Async,
         [](const GridJobParams &p) { EXPECT_EQ(p.dpi, 450); }},
        {"showCutGrid 1 counts for the blocking methods", "showCutGrid", EncodableValue(int32_t(1)),
         GridMethod::Blocking, [](const GridJobParams &p) { EXPECT_TRUE(p.showCutGrid); }},
        {"showCutGrid 1 does not for the async method", "showCutGrid", EncodableValue(int32_t(1)), GridMethod::Async,
         [](const GridJobParams &p) { EXPECT_FALSE(p.showCutGrid); }},
        {"an integer effect counts for the async method", "imageEffects",
         EncodableValue(EncodableList {EncodableValue(intContrast)}), GridMethod::Async,
         [](const GridJobParams &p) { EXPECT_FLOAT_EQ(p.effects.at(0).contrast, 1); }},
        {"an integer effect is ignored by the blocking methods", "imageEffects",
         EncodableValue(EncodableList {EncodableValue(intContrast)}), GridMethod::Blocking,
         [](const GridJobParams &p) { EXPECT_FLOAT_EQ(p.effects.at(0).contrast, 0); }},
        {"colour from a real, flags from reals only", "imageEffects",
         EncodableValue(EncodableList {EncodableValue(colour), EncodableValue("not a map")}), GridMethod::Async,
         [](const GridJobParams &p) {
             // The entry that is no map keeps its place as a default record, so the index of each
             // record still matches its photo.
             ASSERT_EQ(p.effects.size(), 2u);
             EXPECT_EQ(p.effects[0].strokeColor, 0xFFFFFFFFu);
             EXPECT_EQ(p.effects[0].strokeExternal, 0);
             EXPECT_EQ(p.effects[0].strokeFit, 1);
             EXPECT_TRUE(isDefaultEffects(p.effects[1]));
         }},
        {"effects that are not a list are ignored when blocking", "imageEffects", EncodableValue("x"),
         GridMethod::Blocking, [](const GridJobParams &p) { EXPECT_TRUE(p.effects.empty()); }},
        {"async takes threads and aspect", "threads", EncodableValue(int32_t(3)), GridMethod::Async,
         [](const GridJobParams &p) { EXPECT_EQ(p.threads, 3); }},
        {"blocking never passes threads", "threads", EncodableValue(int32_t(3)), GridMethod::Blocking,
         [](const GridJobParams &p) { EXPECT_EQ(p.threads, 0); }},
        {"effects that are not a list fail the async method", "imageEffects", EncodableValue("x"), GridMethod::Async,
         nullptr, "Invalid grid parameter: imageEffects"},
        {"a 64-bit row count is not an integer here", "rows", EncodableValue(int64_t(2)), GridMethod::Async, nullptr,
         "Invalid grid parameter: rows"},
        {"zero columns would divide by zero", "columns", EncodableValue(int32_t(0)), GridMethod::Blocking, nullptr,
         "Invalid grid parameter: columns"},
        {"a path that is not text", "imagePaths", EncodableValue(EncodableList {EncodableValue(int32_t(1))}),
         GridMethod::Async, nullptr, "Invalid grid parameter: imagePaths"},
        {"quality of another kind", "jpegQuality", EncodableValue(95.0), GridMethod::Async, nullptr,
         "Invalid grid parameter: jpegQuality"},
        {"no outputs", "outputPaths", EncodableValue(), GridMethod::Blocking, nullptr, "Missing required parameters"},
        {"no margin", "marginTop", EncodableValue(), GridMethod::Async, nullptr, "Missing required parameters"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tag);
        EncodableMap m = base();
        // A null value in the table stands for a key that is absent, not for one sent as null.
        if (c.value.isNull())
            m.erase(EncodableValue(c.key));
        else
            m[EncodableValue(c.key)] = c.value;
        // Cleared so that a message from the row before cannot pass for this one's.
        error.clear();
        auto p = parseGridArguments(EncodableValue(m), c.method, &error);
        if (c.check) {
            ASSERT_TRUE(p) << error;
            c.check(*p);
        } else {
            EXPECT_FALSE(p);
            EXPECT_EQ(error, c.message);
        }
    }
    EXPECT_FALSE(parseGridArguments(EncodableValue(EncodableList {}), GridMethod::Async, &error));
    EXPECT_EQ(error, "Expected map of arguments");
}
