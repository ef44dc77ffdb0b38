// The collage document: its copies and its autosave form, byte for byte.

#include "app/collage/collage_project.h"

#include "support/json_mutations.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

// Holds CollageProject to its JSON form: what toJson writes, what fromJson takes back, and how
// copies are fitted and compared. sample() and kSampleText are the same collage as an object and
// as text, so a change to one needs the matching change to the other. read() parses a text and
// hands it to fromJson, which ends in a project, an empty optional or an exception, and the tests
// tell these three apart. fileWith() gives a small valid file with one key changed, for the tests
// that vary a single value.
const MagnetSize kSize {u"size_10x15"_s, u"10x15"_s, 10, 15, false};

CollageSlot slot(const QString &id, const QString &path)
{
    // The photo's size is given as 0 by 0, which is why the overflow slot in kSampleText has
    // "w":0.0 and "h":0.0. The id is set by hand because the text comparison needs a fixed one.
    CollageSlot s = CollageSlot::forPhoto(path, 0, 0);
    s.id = id;
    return s;
}

CollageProject sample()
{
    CollageSlot first = slot(u"s1"_s, u"/p/a.jpg"_s);
    first.w = 1600;
    first.h = 1200;
    // Quarter turns wrap at four, so the 5 given here is written as "qt":1.
    first = first.copyWith({.zoom = 1.5,
                            .px = -0.25,
                            .qt = 5,
                            .flip = true,
                            .fit = CollagePhotoFit::contain,
                            .fx = EffectValues().withValue(EffectType::brightness, 0.6)});
    // Effects all at their neutral values are not written.
    CollageSlot spare
        = slot(u"s2"_s, u"/p/b.jpg"_s).copyWith({.fx = EffectValues().withValue(EffectType::brightness, 0.5)});
    CollageCaption caption;
    caption.id = u"t1"_s;
    caption.text = u"שלום\nעולם"_s;
    caption.cy = 0.8;
    // Opaque black is above the signed 32-bit range and must be written as the positive number
    // 4278190080.
    caption.color = 0xFF000000u;
    caption.shadow = false;
    caption.bg = true;
    CollageProject::Fields f;
    f.id = u"p1"_s;
    f.size = kSize;
    f.layout = LayoutSplit::columnOfCells(2);
    f.layoutId = u"c2v"_s;
    // One slot for a layout of two cells: the second cell is written as null, so its position in
    // the list is kept.
    f.cellSlots = {first};
    f.overflow = {spare};
    f.margin = 0.02;
    f.texts = {caption};
    f.library = {u"/p/a.jpg"_s};
    return CollageProject(std::move(f));
}

// Key order and number form are part of the comparison: sizes carry a decimal point (10.0), while
// turns and colours do not. Spacing 0.015 and font size 0.07 are not set in sample(), so this text
// also pins those defaults. A missing font is written as null, but a slot without effects has no
// "fx" key at all.
const char *const kSampleText
    = R"({"v":2,"id":"p1","size":{"id":"size_10x15","name":"10x15","widthCm":10.0,"heightCm":15.0,"isCustom":false},)"
      R"("layout":{"t":"split","h":false,"w":[0.5,0.5],"c":[{"t":"leaf"},{"t":"leaf"}]},"layoutId":"c2v",)"
      R"("slots":[{"id":"s1","path":"/p/a.jpg","w":1600.0,"h":1200.0,"zoom":1.5,"px":-0.25,"py":0.0,"qt":1,)"
      R"("flip":true,"fit":"contain","fx":{"brightness":0.6}},null],)"
      R"("overflow":[{"id":"s2","path":"/p/b.jpg","w":0.0,"h":0.0,"zoom":1.0,"px":0.0,"py":0.0,"qt":0,"flip":false,)"
      R"("fit":"cover"}],"bg":4294967295,"spacing":0.015,"margin":0.02,"radius":0.0,)"
      R"("texts":[{"id":"t1","text":"שלום\nעולם","cx":0.5,"cy":0.8,"fs":0.07,"color":4278190080,"font":null,)"
      R"("bold":true,"shadow":false,"bg":true}],"library":["/p/a.jpg"]})";

// Text that is not JSON throws from parse, before fromJson is reached.
std::optional<CollageProject> read(const std::string &text)
{
    return CollageProject::fromJson(nlohmann::json::parse(text));
}

// A minimal valid file with one key's value replaced (or added).
std::string fileWith(const std::string &key, const std::string &value)
{
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(
        R"({"v":2,"size":{"id":"a","name":"a","widthCm":10,"heightCm":15},"layout":{"t":"leaf"}})");
    // The value is itself JSON text, so a string needs its own quotes inside the argument. An
    // existing key keeps its place and a new one goes to the end.
    j[key] = nlohmann::ordered_json::parse(value);
    return j.dump();
}

} // namespace

TEST(CollageProject, WritesTheFileFormByteForByteInAnyLocale)
{
    EXPECT_EQ(sample().toJson().dump(), kSampleText);

    // A German locale writes 0,015 through printf; the file must not.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // setlocale returns null when the locale is not installed and leaves the current one in place,
    // so stopping here has nothing to restore.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "scripts/setup generates de_DE.UTF-8";
    const std::string german = sample().toJson().dump();
    const std::optional<CollageProject> back = read(kSampleText);
    // The locale is put back before the checks, because a failed ASSERT returns from the test at
    // once and would leave the German locale to the tests after it.
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(german, kSampleText);
    ASSERT_TRUE(back);
    // A reader that expected a decimal comma would stop at the point and give 0.
    EXPECT_DOUBLE_EQ(back->spacing(), 0.015);
}

TEST(CollageProject, ReadsBackWhatItWrote)
{
    const CollageProject written = sample();
    const std::optional<CollageProject> back = read(written.toJson().dump());
    ASSERT_TRUE(back);
    // All but the neutral effects, which come back as none.
    CollageSlot spare = written.overflow()[0];
    // The spare slot's only effect is brightness 0.5, the neutral value, so the file has no trace
    // of it. Clearing it by hand gives the project that reading should return.
    spare.fx.reset();
    EXPECT_TRUE(*back == written.copyWith({.overflow = QList<CollageSlot> {spare}}));
    // Equality does see the difference between neutral effects and none, so the adjusted copy
    // above is needed.
    EXPECT_FALSE(*back == written);
    EXPECT_EQ(back->cellSlots().size(), 2);
    EXPECT_FALSE(back->cellSlots()[1].has_value());
}

TEST(CollageProject, OtherVersionsAreIgnoredAndAMissingLayoutIsOneCell)
{
    // Another version gives an empty optional, not an exception, and so does a file without a
    // version.
    EXPECT_FALSE(read(fileWith("v", "1")));
    EXPECT_FALSE(read(fileWith("v", "3")));
    EXPECT_FALSE(read(R"({"size":{}})")) << "no version";
    const std::optional<CollageProject> bare
        = read(R"({"v":2,"size":{"id":"a","name":"a","widthCm":7.5,"heightCm":10}})");
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->layout().isLeaf());
    EXPECT_EQ(bare->cellSlots().size(), 1);
    EXPECT_EQ(bare->id().size(), 36) << "a new id";
    EXPECT_FALSE(bare->layoutId());
    EXPECT_EQ(bare->bg(), 0xFFFFFFFFu);
}

TEST(CollageProject, SlotsFollowTheLayoutsCellCount)
{
    // The text stops after "slots": so that each case can add its own list and the closing brace.
    // The children are empty objects, which count as plain cells.
    const std::string twoCells = R"({"v":2,"size":{"id":"a","name":"a","widthCm":10,"heightCm":10},)"
                                 R"("layout":{"t":"split","h":true,"c":[{},{}]},"slots":)";
    const std::optional<CollageProject> more = read(twoCells + R"([{"path":"a"},{"path":"b"},{"path":"c"}]})");
    ASSERT_TRUE(more);
    ASSERT_EQ(more->cellSlots().size(), 2);
    // With three slots for two cells, the first two keep their order and the third gets no cell.
    EXPECT_EQ(more->cellSlots()[1]->path, u"b"_s);
    const std::optional<CollageProject> odd = read(twoCells + R"([null,"x"]})");
    ASSERT_TRUE(odd);
    EXPECT_FALSE(odd->cellSlots()[0] || odd->cellSlots()[1]) << "null and a string are empty cells";
    const std::optional<CollageProject> fewer = read(twoCells + R"([]})");
    ASSERT_TRUE(fewer);
    EXPECT_EQ(fewer->cellSlots().size(), 2);

    // A slot without an id gets a new one on every read.
    const std::string text = twoCells + R"([{"path":"a"}]})";
    EXPECT_NE(read(text)->cellSlots()[0]->id, read(text)->cellSlots()[0]->id);

    // Copies fit the cellSlots to the new layout, and tell an absent layout id
    // from an explicit none.
    const CollageProject p = sample();
    // The sample has two cells: a single leaf cuts the list to one, and a 2 by 2 grid extends it
    // to four with the first photo still in cell 0.
    EXPECT_EQ(p.copyWith({.layout = LayoutNode::leaf()}).cellSlots().size(), 1);
    EXPECT_EQ(p.copyWith({.layout = LayoutSplit::grid(2, 2)}).cellSlots().size(), 4);
    EXPECT_EQ(p.copyWith({.layout = LayoutSplit::grid(2, 2)}).cellSlots()[0], p.cellSlots()[0]);
    EXPECT_EQ(p.copyWith({.bg = 1u}).layoutId(), std::optional<QString>(u"c2v"_s));
    EXPECT_EQ(p.copyWith({.layoutId = std::optional<QString>()}).layoutId(), std::nullopt);
    EXPECT_EQ(p.copyWith({.margin = 0}).id(), p.id());
    EXPECT_EQ(p.withSlot(1, slot(u"s9"_s, u"/c"_s)).cellSlots()[1]->id, u"s9"_s);
    EXPECT_TRUE(p.withSlot(7, slot(u"s9"_s, u"/c"_s)) == p) << "not a cell";
}

TEST(CollageProject, ValuesAreClampedAsRead)
{
    // One slot, one caption and extra project keys as JSON, followed by the values expected after
    // reading. The style text ends with a comma because it is placed before "size".
    struct Row
    {
        const char *tag;
        const char *slot;
        const char *caption;
        const char *style; // extra project keys
        double zoom, px, spacing, radius, fs, cx;
        int qt;
        bool bold, shadow, bg;
    };
    // Numbers are brought to the nearest limit: zoom 12 becomes 8 and 0.5 becomes 1. Turns wrap
    // instead, so 5 gives 1 and -1 gives 3, and 2.9 loses its fraction to give 2. Flags accept
    // only true and false: "bold":1 and "shadow":"no" leave the default true, and "bg":1 leaves
    // the default false.
    const Row rows[] = {
        {"defaults", "{}", "{}", "", 1, 0, 0.015, 0, 0.07, 0.5, 0, true, true, false},
        {"above", R"({"zoom":12,"px":3,"qt":5})", R"({"fs":0.9,"cx":1.4,"bold":1,"shadow":"no","bg":1})",
         R"("spacing":0.5,"radius":0.9,)", 8, 1, 0.2, 0.3, 0.5, 1, 1, true, true, false},
        {"below", R"({"zoom":0.5,"px":-3,"qt":-1})", R"({"fs":0.001,"cx":-2,"bold":false,"shadow":false,"bg":true})",
         R"("spacing":-1,"radius":-1,)", 1, -1, 0, 0, 0.015, 0, 3, false, false, true},
        {"fractions", R"({"zoom":2.5,"qt":2.9})", R"({"fs":0.1})", R"("spacing":0.03,)", 2.5, 0, 0.03, 0, 0.1, 0.5, 2,
         true, true, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        const std::string text = std::string(R"({"v":2,)") + row.style
            + R"("size":{"id":"a","name":"a","widthCm":10,"heightCm":15},"slots":[)" + row.slot + R"(],"texts":[)"
            + row.caption + "]}";
        const std::optional<CollageProject> p = read(text);
        ASSERT_TRUE(p);
        const CollageSlot &s = *p->cellSlots()[0];
        const CollageCaption &c = p->texts()[0];
        EXPECT_DOUBLE_EQ(s.zoom, row.zoom);
        EXPECT_DOUBLE_EQ(s.px, row.px);
        EXPECT_EQ(s.qt, row.qt);
        EXPECT_DOUBLE_EQ(p->spacing(), row.spacing);
        EXPECT_DOUBLE_EQ(p->radius(), row.radius);
        EXPECT_DOUBLE_EQ(c.fs, row.fs);
        EXPECT_DOUBLE_EQ(c.cx, row.cx);
        EXPECT_EQ(c.bold, row.bold);
        EXPECT_EQ(c.shadow, row.shadow);
        EXPECT_EQ(c.bg, row.bg);
    }

    // Four quarter turns are none.
    CollageSlot s = slot(u"s"_s, u"/a"_s);
    for (int i = 0; i < 4; ++i)
        s = s.copyWith({.qt = s.qt + 1});
    EXPECT_EQ(s.qt, 0);
    // clearFx wins over effects passed in the same call.
    EXPECT_FALSE(s.copyWith({.fx = EffectValues(), .clearFx = true}).fx);
    EXPECT_TRUE(s.copyWith({.fx = EffectValues()}).copyWith({}).fx) << "an absent fx keeps the effects";
}

// Any number where the format takes a number: a page outside the sizes a
// magnet has, a colour past 2^31 or written signed, restore the collage as
// stored; only its drawing keeps to a proportion it can lay out.
TEST(CollageProject, AnyNumberIsReadAndOnlyTheDrawnProportionIsBounded)
{
    struct Row
    {
        const char *tag;
        double widthCm;
        double heightCm;
        const char *colour; // as the file has it, for the caption and the page
        std::uint32_t argb;
        double aspect;
    };
    // Colours keep their low 32 bits: 4294967297 is 2^32 + 1 and gives 1, and -16777216 gives
    // 0xFF000000. The aspect is width over height held between 1/50 and 50, so 1 by 1000 gives
    // 1/50, and a side of zero or less gives 1.
    const Row rows[] = {
        {"a page past 50 cm, a colour past 2^31", 80, 60, "4278190080", 0xFF000000u, 80 / 60.0},
        {"a page under 1 cm, the largest colour", 0.5, 0.25, "4294967295", 0xFFFFFFFFu, 2},
        {"a colour written signed", 10, 15, "-16777216", 0xFF000000u, 10 / 15.0},
        {"a colour past 32 bits keeps its low ones", 10, 15, "4294967297", 1u, 10 / 15.0},
        {"a colour with a fraction", 10, 15, "4278190080.9", 0xFF000000u, 10 / 15.0},
        {"a colour far out of range", 10, 15, "1e300", 0u, 10 / 15.0},
        {"a page of no width draws square", 0, 15, "0", 0u, 1},
        {"a negative side draws square", -10, 15, "0", 0u, 1},
        {"a page far out of proportion", 1e300, 15, "0", 0u, 50},
        {"and the other way", 1, 1000, "0", 0u, 1 / 50.0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        // The colour goes in as text so that the parser sees it as a file would have it, with its
        // sign, fraction or exponent.
        nlohmann::ordered_json file = nlohmann::ordered_json::parse(fileWith("bg", row.colour));
        file["size"]["widthCm"] = row.widthCm;
        file["size"]["heightCm"] = row.heightCm;
        file["texts"] = nlohmann::ordered_json::parse(std::string(R"([{"color":)") + row.colour + "}]");
        const std::optional<CollageProject> p = read(file.dump());
        ASSERT_TRUE(p);
        EXPECT_EQ(p->size().widthCm, row.widthCm) << "kept as stored";
        EXPECT_EQ(p->size().heightCm, row.heightCm);
        EXPECT_EQ(p->bg(), row.argb);
        EXPECT_EQ(p->texts()[0].color, row.argb);
        EXPECT_DOUBLE_EQ(p->aspect(), row.aspect);
        const std::optional<CollageProject> again = read(p->toJson().dump());
        ASSERT_TRUE(again) << "what was restored is written and read again";
        // The bounded aspect must not leak into the stored size, or a second reading would differ
        // from the first.
        EXPECT_EQ(*again, *p);
    }
}

TEST(CollageProject, ValuesOfTheWrongKindAreErrors)
{
    struct Row
    {
        const char *key;
        const char *value;
    };
    // The turn count 1e300 is a number but still refused, unlike a colour of the same size, which
    // is read as 0.
    const Row rows[] = {
        {"id", "3"},
        {"layoutId", "true"},
        {"size", R"("10x15")"},
        {"size", R"({"id":"a","name":"a","widthCm":"10","heightCm":15})"},
        {"layout", R"({"t":"split","c":"x"})"},
        {"slots", R"({"a":1})"},
        {"slots", R"([{"path":3}])"},
        {"slots", R"([{"zoom":"2"}])"},
        {"slots", R"([{"qt":1e300}])"},
        {"overflow", R"([3])"},
        {"texts", R"(["hello"])"},
        {"texts", R"([{"font":7}])"},
        {"bg", R"("white")"},
        {"spacing", "[]"},
        {"library", R"([1])"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.key) + " = " + row.value);
        // The exact exception type matters: an empty optional or a parser error would fail here.
        EXPECT_THROW(read(fileWith(row.key, row.value)), CollageFormatError);
    }
    // Not errors: an unknown fit, an fx that is not an object, a flag of
    // another kind, and the largest colour.
    const std::optional<CollageProject> lenient
        = read(fileWith("slots", R"([{"fit":"stretch","fx":[1],"flip":"yes"}])").insert(1, R"("bg":4294967295,)"));
    ASSERT_TRUE(lenient);
    EXPECT_EQ(lenient->cellSlots()[0]->fit, CollagePhotoFit::cover);
    EXPECT_FALSE(lenient->cellSlots()[0]->fx);
    EXPECT_FALSE(lenient->cellSlots()[0]->flip);
}

// Damaged copies of a real autosave file: the reader refuses them with an
// error or gives a collage that is written and read back as it was; it never
// crashes, and never restores something it would refuse the next time.
TEST(CollageProject, DamagedAutosaveFilesAreRefusedOrRestoredWhole)
{
    int restored = 0;
    int refused = 0;
    for (const std::string &text : tv::testing::mutatedJsonTexts(kSampleText, 3000, 20261218)) {
        std::optional<CollageProject> project;
        try {
            // Text that no longer parses throws and is counted as refused, together with what
            // fromJson rejects.
            const nlohmann::json json = nlohmann::json::parse(text);
            if (!json.is_object())
                continue;
            project = CollageProject::fromJson(json);
        } catch (const std::exception &) {
            ++refused;
            continue;
        }
        // An empty optional, such as a damaged version gives, counts neither as restored nor as
        // refused.
        if (!project)
            continue;
        ++restored;
        SCOPED_TRACE(text);
        std::optional<CollageProject> again;
        EXPECT_NO_THROW(again = read(project->toJson().dump()));
        ASSERT_TRUE(again);
        // Equal as written: effects that are all neutral are not written.
        EXPECT_EQ(again->toJson().dump(), project->toJson().dump());
        EXPECT_EQ(project->cellSlots().size(), project->layout().cellCount());
    }
    // The checks in the loop run only for restored files, so without these lower bounds the test
    // could pass having checked next to nothing.
    EXPECT_GT(restored, 300) << "the damage mostly reaches the reader";
    EXPECT_GT(refused, 300);
}
