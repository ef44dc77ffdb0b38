// The preset library: its file on disk (loading, damaged files, atomic
// saves), import, rename, delete, saving a look as a preset, and the batch
// that applies a preset, baking against the real host.

#include "app/core/fake_clock.h"
#include "app/core/log.h"
#include "app/looks/lr_look_service.h"
#include "app/looks/presets/lr_preset_library.h"
#include "app/looks/presets/xmp_preset_writer.h"
#include "app/photos/image_store.h"
#include "support/await_task.h"
#include "support/fixtures.h"
#include "support/host_harness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tv {
namespace {

using namespace Qt::StringLiterals;
using testing::awaitTask;
using testing::spinUntil;

// Runs a task without a value to its end.
void finish(QCoro::Task<void> task)
{
    // awaitTask reports through an optional, and a void task has nothing to put in it, so the
    // wrapper yields true once the task has ended. The coroutine reaches task through the lambda's
    // capture, so both must live until awaitTask returns, which they do as locals here.
    auto withValue = [&]() -> QCoro::Task<bool> {
        co_await task;
        co_return true;
    };
    // ASSERT leaves only this helper when it fails; the test that called it is marked failed but
    // goes on with its next line.
    ASSERT_TRUE(awaitTask(withValue()));
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty bytes, so a missing file shows up as a failed
    // comparison or a JSON parse error in the caller.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    // QFile::open does not create folders, and some tests write the library file before any load
    // has made its folder.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QString fixtureText(const char *name)
{
    // TV_LOOKS_FIXTURES has to be a string literal, since it is joined with the slash at compile
    // time.
    return QString::fromUtf8(readBytes(QStringLiteral(TV_LOOKS_FIXTURES "/") + QString::fromLatin1(name)));
}

// Tells a replaced file from a rewritten one: a file renamed over the path brings its own inode,
// while writing in place keeps the old one. A path that cannot be examined gives 0.
ino_t inodeOf(const QString &path)
{
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// The attributes land inside a self-closed rdf:Description. With an empty string the element stays
// valid and ends in "/></rdf:RDF>", which the tone curve row of the import test replaces to give
// it children.
QString xmpWith(const QString &attributes)
{
    return u"<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" %1/></rdf:RDF></x:xmpmeta>"_s
               .arg(attributes);
}

const QString kSaturation = xmpWith(u"crs:Saturation=\"-100\""_s);

// One photo library on disk with the parts a service needs. The folder, clock, host, worker pool
// and image store outlive a restart, so a new service meets the state the old one left. The
// service is declared last and so destroyed first, while what its links point to still exists.
struct Library
{
    QTemporaryDir dir;
    FakeClock clock;
    testing::HostHarness host;
    LrWorkerPool pool {{.messenger = host.messenger(), .workerCount = 2}};
    ImageStore images {clock};
    QStringList logLines;
    // Installed as a member is initialised, before the constructor body runs restart(), so lines
    // logged while the first service is built are caught too. The sink holds this, so a Library
    // must stay where it was made.
    LogSink previousSink = setLogSink([this](const QString &line) { logLines << line; });
    bool lowResource = false;
    // The RAW file behind a photo's file; none by default.
    std::function<std::optional<QString>(const QString &)> rawSourceOf
        = [](const QString &) { return std::optional<QString>(); };
    int peakBakes = 0;
    std::unique_ptr<LrLookService> service;

    explicit Library(bool low = false)
        : lowResource(low)
    {
        restart();
    }
    // Runs before the members are destroyed, so a line logged while they close goes to the earlier
    // sink and not into logLines.
    ~Library() { setLogSink(previousSink); }

    // A new service over the same support folder: the next run.
    void restart()
    {
        // Presets are not read here: a test calls loadPresets() or another call that needs the
        // library.
        LrLookService::Links links;
        links.images = &images;
        links.workers = &pool;
        links.clock = &clock;
        links.lowResource = lowResource;
        links.supportFolder = support();
        // Goes through this instead of copying the function, so a test can replace rawSourceOf
        // after the Library is built and the running service uses the new one.
        links.rawSourceOf = [this](const QString &path) {
            // Asked as a bake starts too: the bakes running then.
            if (service)
                peakBakes = std::max(peakBakes, service->bakesRunning());
            return rawSourceOf(path);
        };
        // The new service is built before the assignment destroys the old one. Spies and
        // connections made on the old service end with it, so a test that restarts has to connect
        // again.
        service = std::make_unique<LrLookService>(std::move(links));
    }

    QString support() const { return dir.filePath(u"support"_s); }
    QString folder() const { return support() + u"/lightroom_presets"_s; }
    QString file() const { return folder() + u"/presets.json"_s; }
    QStringList folderEntries() const
    {
        // Hidden entries are listed too, so a leftover temporary file whose name starts with a dot
        // would also fail the comparisons.
        return QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    ImageItem addPhoto(const QString &name, int width = 64, int height = 48)
    {
        // On failure the result is a default ImageItem: a function that returns a value cannot use
        // ASSERT, so the test goes on with the failure recorded.
        const QString path = dir.filePath(name);
        EXPECT_TRUE(testing::writeJpegFixture(path.toStdString(), width, height));
        auto added = awaitTask(images.addImageFile(path));
        EXPECT_TRUE(added && added->isSuccess());
        return added && added->isSuccess() ? added->value() : ImageItem();
    }
    // Looks the photo up again by its id. A bake gives the photo another path, which an ImageItem
    // taken earlier does not show.
    ImageItem current(const ImageItem &photo) const { return images.findById(photo.id()).value_or(ImageItem()); }
    // Returns null after a failed or timed-out import. The name is the fallback, used when the XMP
    // carries no name of its own.
    std::shared_ptr<const LrPreset> import(const QString &xmp, const QString &name = u"file"_s)
    {
        auto imported = awaitTask(service->importPresetXmp(xmp, name));
        EXPECT_TRUE(imported && imported->isSuccess());
        return imported && imported->isSuccess() ? imported->value() : nullptr;
    }
    int apply(const QList<ImageItem> &photos, const std::shared_ptr<const LrPreset> &preset)
    {
        // Bakes run against the real host, so the wait is up to 60000 ms. A timeout gives -1,
        // which no expected count of finished photos can equal.
        const auto done = awaitTask(service->applyPresetToPhotos(photos, preset, u"label"_s), 60000);
        EXPECT_TRUE(done);
        return done.value_or(-1);
    }
    // The closing slash matters: without it a sibling folder whose name merely begins the same way
    // would match.
    bool isBakedFile(const QString &path) const { return path.startsWith(support() + u"/lightroom_looks/"_s); }
};

TEST(LrPresetLibrary, AFirstStartHasNoFileAndTheFirstImportWritesIt)
{
    Library lib;
    QSignalSpy changed(lib.service.get(), &LrLookService::changed);
    finish(lib.service->loadPresets());
    EXPECT_TRUE(lib.service->presetsLoaded());
    EXPECT_TRUE(lib.service->presets().empty());
    EXPECT_TRUE(lib.logLines.isEmpty()) << lib.logLines.join(u'\n').toStdString();
    EXPECT_EQ(changed.count(), 1) << "listeners hear of the load";
    EXPECT_TRUE(QFileInfo(lib.folder()).isDir()) << "the first load makes the folder";
    EXPECT_FALSE(QFileInfo::exists(lib.file()));

    const auto first = lib.import(fixtureText("attribute_form_lang_alt_name.xmp"));
    ASSERT_TRUE(first);
    // The text goes through nlohmann's dump below so that its quotes and line breaks are escaped
    // as in a JSON file; the id and name need no escaping and are joined in as they are.
    const QString xmp = fixtureText("attribute_form_lang_alt_name.xmp");
    // Compact, in library order, exactly the three keys in their order.
    const std::string expected = "[{\"id\":\"" + first->id().toStdString()
        + "\",\"name\":\"Quiet evening\",\"xmp\":" + nlohmann::json(xmp.toStdString()).dump() + "}]";
    EXPECT_EQ(readBytes(lib.file()).toStdString(), expected);
    // The pattern is a version 4 UUID in lower case without braces: the third group opens with the
    // version digit 4, the fourth with 8, 9, a or b for the variant.
    EXPECT_TRUE(QRegularExpression(u"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"_s)
                    .match(first->id())
                    .hasMatch())
        << first->id().toStdString();

    // Every save goes to a new file renamed over the old one: a crash mid
    // write leaves one whole file, and nothing else is left in the folder.
    const ino_t before = inodeOf(lib.file());
    const auto second = lib.import(xmp);
    ASSERT_TRUE(second);
    EXPECT_NE(second->id(), first->id()) << "the same file twice is two presets";
    EXPECT_NE(inodeOf(lib.file()), before);
    EXPECT_EQ(lib.folderEntries(), QStringList {u"presets.json"_s});

    // From here the list can only come from the file, so order, ids and text are checked as they
    // were stored.
    lib.restart();
    finish(lib.service->loadPresets());
    ASSERT_EQ(lib.service->presets().size(), 2u);
    EXPECT_EQ(lib.service->presets()[0]->id(), first->id());
    EXPECT_EQ(lib.service->presets()[1]->xmp(), xmp) << "the text is kept unchanged";
}

TEST(LrPresetLibrary, ADamagedFileIsMovedAsideBeforeAnySave)
{
    // Used as a list element and, alone, as the file that is no array. The cut-short row takes its
    // first 20 bytes, {"id":"a","name":"A", so both the object and the array are left open.
    const QByteArray good = R"({"id":"a","name":"A","xmp":"<x/>","extra":1})";
    const struct
    {
        const char *tag;
        QByteArray file;
        int presets; // read before the fault
        const char *error; // in the log line; null: no failure
    } rows[] = {
        {"two good presets, extra keys ignored", "[" + good + R"(,{"id":"b","name":"B","xmp":"<y/>"}])", 2, nullptr},
        {"the second lacks xmp", "[" + good + R"(,{"id":"b","name":"B"}])", 1, "element 1 has no text \"xmp\""},
        {"a number where the name goes", R"([{"id":"a","name":5,"xmp":"x"}])", 0, "element 0 has no text \"name\""},
        {"an element that is no object", "[" + good + ",7]", 1, "element 1 is not an object"},
        {"not an array", good, 0, "not a JSON array"},
        {"cut short", "[" + good.left(20), 0, "not valid JSON"},
        {"not UTF-8", "[{\"id\":\"a\",\"name\":\"\xff\",\"xmp\":\"x\"}]", 0, "not valid JSON"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        Library lib;
        writeBytes(lib.file(), row.file);
        finish(lib.service->loadPresets());
        // Elements are taken in order up to the first fault. In a good element followed by 7, one
        // preset is kept and the error names element 1, counted from 0. Text that does not parse
        // as JSON gives no presets, whatever it holds before the break.
        EXPECT_EQ(int(lib.service->presets().size()), row.presets);
        if (!row.error) {
            EXPECT_TRUE(lib.logLines.isEmpty());
            EXPECT_EQ(lib.folderEntries(), QStringList {u"presets.json"_s});
            continue;
        }
        ASSERT_FALSE(lib.logLines.isEmpty());
        // Compared whole, so the first line has to name the exact fault; where the file went is
        // looked for across the whole log.
        EXPECT_EQ(lib.logLines[0], u"LrLookService load failed: "_s + QString::fromUtf8(row.error));
        const QStringList entries = lib.folderEntries();
        // One entry means the damaged file was renamed and not copied: presets.json itself is gone
        // and the name is free for the next save.
        ASSERT_EQ(entries.size(), 1);
        EXPECT_TRUE(entries[0].startsWith(u"presets.json.bad-"_s)) << entries[0].toStdString();
        EXPECT_TRUE(lib.logLines.join(u'\n').contains(entries[0])) << "the log says where it went";

        // The next save writes the short list and leaves the damaged file.
        lib.import(kSaturation);
        // Compared as raw bytes, since one of the rows is not valid UTF-8 and would not survive a
        // trip through text.
        EXPECT_EQ(readBytes(lib.folder() + u'/' + entries[0]), row.file);
        const auto saved = nlohmann::json::parse(readBytes(lib.file()).toStdString());
        // The presets read before the fault are saved along with the import: the row that kept 1
        // now has 2 in its file.
        EXPECT_EQ(int(saved.size()), row.presets + 1);
    }
}

TEST(LrPresetLibrary, ImportNeedsCameraRawNumbersOrCurves)
{
    // The curve row turns the self-closed description of xmpWith("") into one with a
    // ToneCurvePV2012 child, so it has a curve and no number. The exposure row shows that the test
    // is whether a number is present, not whether it changes the picture.
    const struct
    {
        const char *tag;
        QString xmp;
        QString fallback;
        std::optional<QString> name; // none: the import fails
        QString error;
    } rows[] = {
        {"a white balance name alone", xmpWith(u"crs:WhiteBalance=\"Custom\""_s), u"f"_s, std::nullopt,
         u"No Camera Raw settings"_s},
        {"a neutral exposure is still a number", xmpWith(u"crs:Exposure2012=\"0\""_s), u"zero"_s, u"zero"_s, {}},
        {"a curve alone",
         xmpWith(u""_s).replace(u"/></rdf:RDF>"_s,
                                u"><crs:ToneCurvePV2012><rdf:Seq><rdf:li>0, 0</rdf:li>"
                                "<rdf:li>255, 240</rdf:li></rdf:Seq></crs:ToneCurvePV2012>"
                                "</rdf:Description></rdf:RDF>"_s),
         u"curve"_s,
         u"curve"_s,
         {}},
        {"a language alternative name wins over the file's",
         fixtureText("attribute_form_lang_alt_name.xmp"),
         u"file name"_s,
         u"Quiet evening"_s,
         {}},
        {"exiftool's element form", fixtureText("element_form_exiftool.xmp"), u"f"_s, u"Warm & \"soft\""_s, {}},
        {"not XML", u"just some words"_s, u"f"_s, std::nullopt, {}},
        {"no description", u"<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>"_s, u"f"_s, std::nullopt, u"No rdf:Description"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        Library lib;
        const auto imported = awaitTask(lib.service->importPresetXmp(row.xmp, row.fallback));
        ASSERT_TRUE(imported);
        if (!row.name) {
            ASSERT_TRUE(imported->isFailure());
            // Only the row that is not XML leaves the message open; it still has to fail and leave
            // the list and the disk untouched.
            if (!row.error.isEmpty()) {
                EXPECT_EQ(imported->failure().message, row.error);
            }
            EXPECT_TRUE(lib.service->presets().empty());
            EXPECT_FALSE(QFileInfo::exists(lib.file())) << "nothing was added, nothing saved";
            continue;
        }
        ASSERT_TRUE(imported->isSuccess()) << imported->failure().message.toStdString();
        // A name inside the XMP goes before the fallback: "Quiet evening" wins over "file name",
        // while the exposure row has none and takes "zero".
        EXPECT_EQ(imported->value()->name(), *row.name);
        ASSERT_EQ(lib.service->presets().size(), 1u);
    }
}

// A save that fails loses nothing of what the photographer did in this
// run: every change stays in the list, the caller hears of the failure, and
// the first save that succeeds writes all of it.
TEST(LrPresetLibrary, AChangeThatCannotBeSavedStaysInTheListAndTheCallerHearsOfIt)
{
    Library lib;
    const auto a = lib.import(kSaturation, u"a"_s);
    const auto b = lib.import(xmpWith(u"crs:Exposure2012=\"+1\""_s), u"b"_s);
    ASSERT_TRUE(a && b);
    // A folder where the file goes: the rename over it fails.
    ASSERT_TRUE(QFile::remove(lib.file()));
    // One call makes both presets.json, now a folder, and a child inside it. The folder keeps the
    // library file's name, which is why the checks in the loop still find exactly one entry called
    // presets.json.
    ASSERT_TRUE(QDir().mkpath(lib.file() + u"/blocked"_s));
    QSignalSpy changed(lib.service.get(), &LrLookService::changed);
    // Reads lib.service at each call, so it also works on the service that replaces this one after
    // the restart.
    const auto names = [&lib] {
        QStringList list;
        for (const auto &preset : lib.service->presets())
            list << preset->name();
        return list;
    };
    const ImageItem photo = lib.addPhoto(u"p.jpg"_s);
    // The look starts with values and no preset, so a presetId found later could only come from
    // the save that failed.
    lib.service->applyValues({photo}, {{u"Exposure2012"_s, 0.5}});

    const struct
    {
        const char *tag;
        std::function<std::optional<bool>()> run; // the result succeeded
        QStringList names;
    } steps[] = {
        {"an import",
         [&lib] {
             const auto r = awaitTask(lib.service->importPresetXmp(xmpWith(u"crs:Contrast2012=\"+20\""_s), u"c"_s));
             return r ? std::optional<bool>(r->isSuccess()) : std::nullopt;
         },
         {u"a"_s, u"b"_s, u"c"_s}},
        {"a rename",
         [&lib, &a] {
             const auto r = awaitTask(lib.service->renamePreset(a->id(), u"Monochrome"_s));
             return r ? std::optional<bool>(r->isSuccess()) : std::nullopt;
         },
         {u"Monochrome"_s, u"b"_s, u"c"_s}},
        {"a delete",
         [&lib, &b] {
             const auto r = awaitTask(lib.service->deletePreset(b->id()));
             return r ? std::optional<bool>(r->isSuccess()) : std::nullopt;
         },
         {u"Monochrome"_s, u"c"_s}},
        {"saving a look",
         [&lib, &photo] {
             const auto r = awaitTask(lib.service->createPresetFromPhoto(photo, u"mine"_s));
             return r ? std::optional<bool>(r->isSuccess()) : std::nullopt;
         },
         {u"Monochrome"_s, u"c"_s, u"mine"_s}},
    };
    // The steps depend on each other and must run in this order: a, b gains c, then a becomes
    // Monochrome, b goes, and mine is added at the end.
    for (const auto &step : steps) {
        SCOPED_TRACE(step.tag);
        changed.clear();
        // The optional keeps two outcomes apart: false is a call that ended in failure, while
        // nullopt is one that did not end in time and would not match.
        EXPECT_EQ(step.run(), std::optional<bool>(false)) << "the caller hears that the save failed";
        EXPECT_EQ(names(), step.names);
        EXPECT_GE(changed.count(), 1) << "a view draws the list as it is now";
        EXPECT_EQ(lib.folderEntries(), QStringList {u"presets.json"_s}) << "no temporary file is left";
    }
    // The caller was told the preset was not saved: the look is left as it was.
    ASSERT_NE(lib.service->lookFor(photo), nullptr);
    EXPECT_FALSE(lib.service->lookFor(photo)->presetId);
    EXPECT_EQ(lib.service->lookFor(photo)->values, (LrValues {{u"Exposure2012"_s, 0.5}}));

    // Once the save can succeed, it writes every change of the run.
    ASSERT_TRUE(QDir(lib.file()).removeRecursively());
    // The rename is only the trigger for a save. Index 1 is c at this point, so it becomes
    // Contrast, and the whole list is written, with the import, the first rename, the delete and
    // the saved look that could not be stored before.
    const auto renamed = awaitTask(lib.service->renamePreset(lib.service->presets()[1]->id(), u"Contrast"_s));
    ASSERT_TRUE(renamed && renamed->isSuccess());
    // A new service knows only the file, so the names below prove what was written and not what
    // was in memory.
    lib.restart();
    finish(lib.service->loadPresets());
    EXPECT_EQ(names(), (QStringList {u"Monochrome"_s, u"Contrast"_s, u"mine"_s}));
}

TEST(LrPresetLibrary, RenameAndDeleteSaveAndKeepTheLooksJoinedById)
{
    Library lib;
    const auto a = lib.import(kSaturation, u"a"_s);
    const auto b = lib.import(xmpWith(u"crs:Exposure2012=\"+1\""_s), u"b"_s);
    ASSERT_TRUE(a && b);
    const ImageItem photo = lib.addPhoto(u"p.jpg"_s);
    ASSERT_EQ(lib.apply({photo}, a), 1);
    // Created after the imports and the apply, so their signals are not counted among those of the
    // renames.
    QSignalSpy changed(lib.service.get(), &LrLookService::changed);

    const struct
    {
        const char *tag;
        QString id;
        QString name;
        bool saves;
    } renames[] = {
        {"a new name", a->id(), u"Monochrome"_s, true},
        {"the same name again still saves", a->id(), u"Monochrome"_s, true},
        {"an id no preset has", u"nobody"_s, u"x"_s, false},
    };
    for (const auto &row : renames) {
        SCOPED_TRACE(row.tag);
        // With the file removed first, its existence after the call tells whether this rename
        // saved, even when the name did not change.
        QFile::remove(lib.file());
        changed.clear();
        const auto renamed = awaitTask(lib.service->renamePreset(row.id, row.name));
        // An unknown id is a success too: it has nothing to change, so it writes no file and sends
        // no signal, which the next two checks tell from a real rename.
        ASSERT_TRUE(renamed && renamed->isSuccess());
        EXPECT_EQ(QFileInfo::exists(lib.file()), row.saves);
        EXPECT_EQ(changed.count() > 0, row.saves);
    }
    ASSERT_EQ(lib.service->presets().size(), 2u);
    EXPECT_EQ(lib.service->presets()[0]->name(), u"Monochrome"_s) << "a rename keeps the place";
    EXPECT_EQ(lib.service->presets()[0]->id(), a->id());
    EXPECT_EQ(lib.service->presets()[0]->xmp(), kSaturation) << "the XMP keeps its own name";

    // Deleting must not start a new bake, and a new path would give one away.
    const QString bakedBefore = lib.current(photo).path();
    const auto deleted = awaitTask(lib.service->deletePreset(a->id()));
    ASSERT_TRUE(deleted && deleted->isSuccess());
    ASSERT_EQ(lib.service->presets().size(), 1u);
    EXPECT_EQ(lib.service->presets()[0]->id(), b->id());
    EXPECT_EQ(nlohmann::json::parse(readBytes(lib.file()).toStdString()).size(), 1u);
    // The look still names the preset; its baked file stays.
    ASSERT_NE(lib.service->lookFor(photo), nullptr);
    // The look keeps an id that no longer leads to a preset, so code that reads presetId has to
    // expect null from presetById.
    EXPECT_EQ(lib.service->lookFor(photo)->presetId, a->id());
    EXPECT_EQ(lib.service->presetById(a->id()), nullptr);
    EXPECT_EQ(lib.current(photo).path(), bakedBefore);
}

// A preset may be megabytes of XML: every preset the library makes (an
// import, a look saved, a rename, the library read at start) is parsed in a
// worker, and the look service's reads of it never parse again.
TEST(LrPresetLibrary, NoPresetIsParsedOnTheGuiThread)
{
    Library lib;
    // The counters belong to the class and run on across services and tests, so only differences
    // from a snapshot mean anything.
    const PresetParseCounts before = LrPreset::parseCounts();
    const auto imported = lib.import(kSaturation, u"a"_s);
    ASSERT_TRUE(imported);
    const ImageItem photo = lib.addPhoto(u"p.jpg"_s);
    ASSERT_EQ(lib.apply({photo}, imported), 1);
    const auto saved = awaitTask(lib.service->createPresetFromPhoto(lib.current(photo), u"mine"_s));
    ASSERT_TRUE(saved && saved->isSuccess());
    const auto renamed = awaitTask(lib.service->renamePreset(imported->id(), u"b"_s));
    ASSERT_TRUE(renamed && renamed->isSuccess());
    // These reads happen on the test's own thread, so a preset without a kept parse would raise
    // onGuiThread here.
    for (const auto &preset : lib.service->presets())
        EXPECT_TRUE(preset->settings().isSuccess());
    EXPECT_EQ(LrPreset::parseCounts().onGuiThread, before.onGuiThread);
    // The rename makes no third parse, although the list then holds a preset with another name,
    // and neither does applying one.
    EXPECT_EQ(LrPreset::parseCounts().offGuiThread, before.offGuiThread + 2) << "the import and the saved look";

    // The next start: two readers at once both wait for the one read.
    lib.restart();
    const PresetParseCounts atStart = LrPreset::parseCounts();
    // The task is held and not awaited, so the second call comes before an event loop has had a
    // turn to bring the first read back.
    QCoro::Task<void> first = lib.service->loadPresets();
    finish(lib.service->loadPresets());
    ASSERT_EQ(lib.service->presets().size(), 2u) << "the second reader saw the library read";
    // The task is moved because finish takes it by value and a QCoro task cannot be copied.
    finish(std::move(first));
    // Index 1 is the saved look, so a preset read from the file is applied without a parse on this
    // thread as well.
    ASSERT_EQ(lib.apply({lib.current(photo)}, lib.service->presets()[1]), 1);
    for (const auto &preset : lib.service->presets())
        EXPECT_TRUE(preset->settings().isSuccess());
    EXPECT_EQ(LrPreset::parseCounts().onGuiThread, atStart.onGuiThread);
    // Two presets, each parsed once. Had both readers read the library for themselves, the count
    // would have risen by 4.
    EXPECT_EQ(LrPreset::parseCounts().offGuiThread, atStart.offGuiThread + 2);
}

// The library is read in a worker; a service closed meanwhile (its screen
// went) is not touched when the read comes back, nor are the calls that
// waited for it.
TEST(LrPresetLibrary, AServiceClosedWhileItReadsTheLibraryIsLeftAlone)
{
    Library lib;
    lib.import(kSaturation, u"a"_s);
    lib.restart();
    // Three calls are left waiting on one read: a load, a delete and an import. The last two would
    // write the file if they went on, as a delete saves even when no preset has the id.
    QCoro::Task<void> load = lib.service->loadPresets();
    QCoro::Task<Result<void>> remove = lib.service->deletePreset(u"nobody"_s);
    QCoro::Task<Result<std::shared_ptr<const LrPreset>>> import = lib.service->importPresetXmp(kSaturation, u"b"_s);
    // Destroys the service while its calls still wait; their tasks stay alive in this scope.
    lib.restart();
    // The condition is never true, so this spends the full 500 ms, time for the worker's read to
    // come back to a service that is gone.
    spinUntil([] { return false; }, 500);
    finish(lib.service->loadPresets());
    // Had the waiting import been carried out, the file would hold 2 presets.
    EXPECT_EQ(lib.service->presets().size(), 1u) << "the closed service saved nothing";
}

TEST(LrPresetLibrary, DeleteRemovesEveryPresetOfTheIdAndSavesEvenWhenNoneHasIt)
{
    Library lib;
    // Two entries of one id only come from a file made or merged by hand.
    const QString one = xmpWith(u"crs:Saturation=\"-100\""_s);
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    // Gives the order a, b, a again, with the two of id-a on either side of id-b, so a delete that
    // stops at the first match or takes only neighbours would be noticed.
    for (const char *name : {"a", "b", "a again"})
        list.push_back(
            {{"id", std::string(name) == "b" ? "id-b" : "id-a"}, {"name", name}, {"xmp", one.toStdString()}});
    // The service already exists but has read nothing, so its list is still empty while the file
    // holds three.
    writeBytes(lib.file(), QByteArray::fromStdString(list.dump()));
    QSignalSpy changed(lib.service.get(), &LrLookService::changed);

    // Not read yet: the delete reads the library before it saves over it.
    const auto nobody = awaitTask(lib.service->deletePreset(u"nobody"_s));
    ASSERT_TRUE(nobody && nobody->isSuccess());
    // A delete that saved before reading would have replaced the three entries with an empty list.
    EXPECT_EQ(lib.service->presets().size(), 3u);
    EXPECT_EQ(nlohmann::json::parse(readBytes(lib.file()).toStdString()).size(), 3u);
    EXPECT_GE(changed.count(), 1);

    const auto deleted = awaitTask(lib.service->deletePreset(u"id-a"_s));
    ASSERT_TRUE(deleted && deleted->isSuccess());
    // Both entries of id-a go, 3 - 2 = 1, unlike presetById, which answers with just the first
    // match.
    ASSERT_EQ(lib.service->presets().size(), 1u);
    EXPECT_EQ(lib.service->presets()[0]->name(), u"b"_s);
    EXPECT_EQ(nlohmann::json::parse(readBytes(lib.file()).toStdString()).size(), 1u);
}

TEST(LrPresetLibrary, SavingALookWritesItsSettingsAndBakesNothing)
{
    Library lib;
    const auto base = lib.import(kSaturation, u"base"_s);
    ASSERT_TRUE(base);
    const ImageItem photo = lib.addPhoto(u"p.jpg"_s);
    ASSERT_EQ(lib.apply({photo}, base), 1);
    lib.service->applyValues({photo}, {{u"Exposure2012"_s, 0.5}});
    // Brings the baked file up to date with the new value, so that any later bake could only come
    // from saving the look.
    ASSERT_TRUE(awaitTask(lib.service->ensureBaked(photo.id()), 60000).value_or(false));
    // lookFor hands out a pointer to the service's own record, which the save changes. The three
    // fields are copied so that the earlier state is still there to compare with.
    const LookAssignment before = [&] {
        const LookAssignment *look = lib.service->lookFor(photo);
        LookAssignment copy;
        copy.generation = look->generation;
        copy.bakedGeneration = look->bakedGeneration;
        copy.bakedPath = look->bakedPath;
        return copy;
    }();
    const QStringList bakedFiles = QDir(lib.support() + u"/lightroom_looks"_s).entryList(QDir::Files);
    // The preview's late drop after the bake falls due first.
    lib.clock.advance(std::chrono::milliseconds(2500));
    // With no timer left from the bake, one that is active after the save must have been started
    // by it.
    ASSERT_EQ(lib.clock.activeTimerCount(), 0);

    const auto saved = awaitTask(lib.service->createPresetFromPhoto(lib.current(photo), u"Mine"_s));
    ASSERT_TRUE(saved && saved->isSuccess());
    const auto &preset = saved->value();
    // The preset's settings with the override folded in, under the new
    // preset's own UUID.
    QString uuid = preset->id();
    // The id in the list has 36 characters; without its four dashes and in upper case it gives the
    // 32 hex digits that go into the XMP.
    uuid.remove(u'-');
    // Built apart from the service: Saturation -100 comes from the base preset and Exposure2012
    // 0.5 from the photo's own value, so the written text must hold both.
    const DevelopSettings expected
        = DevelopSettings::fromXmp(kSaturation).value().withOverrides({{u"Exposure2012"_s, 0.5}});
    EXPECT_EQ(preset->xmp(), writePresetXmp(expected, u"Mine"_s, uuid.toUpper()));
    EXPECT_EQ(preset->name(), u"Mine"_s);
    ASSERT_EQ(lib.service->presets().size(), 2u);
    EXPECT_EQ(lib.service->presets()[1], preset);

    const LookAssignment *look = lib.service->lookFor(photo);
    ASSERT_NE(look, nullptr);
    EXPECT_EQ(look->presetId, preset->id());
    // The values are now part of the preset. Left in the look as well, they would be kept in two
    // places, and a later edit of one would not reach the other.
    EXPECT_TRUE(look->values.empty());
    // The picture is the same before and after, so the generation must not move: a higher one
    // would no longer match bakedGeneration and would call for a bake.
    EXPECT_EQ(look->generation, before.generation);
    EXPECT_EQ(look->bakedGeneration, before.bakedGeneration) << "nothing to bake";
    EXPECT_EQ(look->bakedPath, before.bakedPath);
    EXPECT_EQ(lib.clock.activeTimerCount(), 0) << "no bake scheduled";
    EXPECT_EQ(QDir(lib.support() + u"/lightroom_looks"_s).entryList(QDir::Files), bakedFiles);

    // A photo without a look: the fixed attributes only, and still no look.
    const ImageItem plain = lib.addPhoto(u"plain.jpg"_s);
    const auto empty = awaitTask(lib.service->createPresetFromPhoto(plain, u"Nothing"_s));
    ASSERT_TRUE(empty && empty->isSuccess());
    const DevelopSettings read = DevelopSettings::fromXmp(empty->value()->xmp()).value();
    EXPECT_EQ(read.numbers().size(), 2) << "Version and ProcessVersion";
    EXPECT_EQ(lib.service->lookFor(plain), nullptr);
}

TEST(LrPresetLibrary, OnePhotoIsBakedBeforeTheCallReturns)
{
    Library lib;
    const auto preset = lib.import(kSaturation);
    const ImageItem photo = lib.addPhoto(u"p.jpg"_s);
    EXPECT_EQ(lib.apply({photo}, preset), 1);
    // The path is checked as soon as apply returns, with no further wait, so the bake has to be
    // part of the call when there is one photo.
    EXPECT_TRUE(lib.isBakedFile(lib.current(photo).path())) << lib.current(photo).path().toStdString();
    EXPECT_FALSE(lib.service->lookFor(lib.current(photo))->isStale());
    // The mark is set for several photos, as the next test shows, but not for a single one.
    EXPECT_FALSE(lib.service->lookFor(lib.current(photo))->batch);
    EXPECT_EQ(lib.service->runningBatches(), 0) << "the batch ended";

    // A bake that fails is not done.
    const ImageItem gone = lib.addPhoto(u"gone.jpg"_s);
    // The file goes from the disk while the store still lists the photo, so the batch takes it up
    // and the bake itself fails. The call ends normally with a count of 0.
    ASSERT_TRUE(QFile::remove(gone.path()));
    EXPECT_EQ(lib.apply({gone}, preset), 0);
}

TEST(LrPresetLibrary, ManyPhotosGetPreviewsAndOnlyRawCopiesToPrintAreBaked)
{
    const struct
    {
        const char *tag;
        bool lowResource;
        int edge;
        int loops; // the bakes seen running at once
    } rows[] = {
        {"two loops", false, 640, 2},
        {"a low-resource machine: one loop", true, 480, 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        Library lib(row.lowResource);
        const auto preset = lib.import(kSaturation);
        QList<ImageItem> photos;
        // Larger than either preview edge, so the previews show it.
        for (int i = 0; i < 5; ++i)
            photos << lib.addPhoto(u"p%1.jpg"_s.arg(i), 900, 600);
        // Photos 0 and 3 are developed RAW copies with copies; photo 4 is
        // one without copies.
        const QSet<QString> raw {photos[0].path(), photos[3].path(), photos[4].path()};
        // The set is captured by value and holds the paths from before any bake. A path in it gets
        // ".dng" added, as in p0.jpg.dng; the test creates no such file.
        lib.rawSourceOf = [raw](const QString &path) {
            return raw.contains(path) ? std::optional<QString>(path + u".dng"_s) : std::nullopt;
        };
        // Photos 0 and 3 keep the count they were added with. Photo 4 is set to 0, so it has a RAW
        // source but nothing to print, and must be treated like photos 1 and 2.
        ASSERT_TRUE(lib.images.setDuplicateCount(photos[4].id(), 0).isSuccess());
        QList<BatchProgress> progress;
        QObject::connect(lib.service.get(), &LrLookService::changed, [&] {
            // changed is sent for other things than progress, and there is no progress outside a
            // batch, so empty and repeated values are skipped and the list holds only the steps.
            if (const auto p = lib.service->batchProgress(); p && (progress.isEmpty() || progress.last() != *p))
                progress << *p;
        });

        // A photo that got only a preview counts as done: 5 is returned although two files are
        // baked.
        EXPECT_EQ(lib.apply(photos, preset), 5);
        EXPECT_EQ(lib.peakBakes, row.loops);
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            // at() throws when the photo has no entry, so this also checks that a preview was
            // asked for, baked photos included.
            EXPECT_EQ(lib.service->previewEdges().at(photos[i].id()), row.edge);
            EXPECT_FALSE(lib.service->previewFast().at(photos[i].id()));
            const bool baked = i == 0 || i == 3;
            EXPECT_EQ(lib.isBakedFile(lib.current(photos[i]).path()), baked);
            const LookAssignment *look = lib.service->lookFor(lib.current(photos[i]));
            ASSERT_NE(look, nullptr);
            EXPECT_EQ(look->presetId, preset->id());
            EXPECT_TRUE(look->batch);
            EXPECT_EQ(look->isStale(), !baked) << "the rest is baked when its file is needed";
            if (!baked) {
                // apply can return before the previews are drawn, so each one is waited for.
                ASSERT_TRUE(spinUntil(
                    [&] {
                        const PreviewImageHolder *holder = lib.service->findPreviewImage(photos[i].id());
                        return holder && holder->hasImage();
                    },
                    60000));
                const QImage preview = lib.service->findPreviewImage(photos[i].id())->image();
                // The long side is the one held to the edge: 900 x 600 becomes 480 x 320 on the
                // low-resource machine. A preview left at full size would give 900.
                EXPECT_EQ(std::max(preview.width(), preview.height()), row.edge);
            }
        }
        ASSERT_FALSE(progress.isEmpty());
        EXPECT_EQ(progress.first(), (BatchProgress {0, 5}));
        EXPECT_EQ(progress.last(), (BatchProgress {5, 5}));
    }
}

TEST(LrPresetLibrary, AStoppedBatchTakesNoFurtherPhotos)
{
    struct Row
    {
        const char *tag;
        // A plain function pointer is enough, as the lambdas in the rows capture nothing and get
        // the service as an argument.
        void (*stop)(LrLookService &);
        bool keptLooks; // the photos done before the stop keep the preset
    };
    const Row rows[] = {
        {"the user's stop rolls the touched photos back", [](LrLookService &s) { s.cancelProcessing(); }, false},
        {"an abort leaves them as they are", [](LrLookService &s) { s.abortBatches(); }, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        Library lib;
        const auto preset = lib.import(kSaturation);
        QList<ImageItem> photos;
        for (int i = 0; i < 10; ++i)
            photos << lib.addPhoto(u"p%1.jpg"_s.arg(i));
        // A vanished photo counts among the processed but is not done.
        ASSERT_TRUE(lib.images.removeById(photos[1].id()));
        bool stopped = false;
        QObject::connect(lib.service.get(), &LrLookService::changed, [&] {
            // At 3 processed, photos 0, 1 and 2 are behind the batch. Photo 1 was removed from the
            // store, which leaves two that were really done.
            if (const auto p = lib.service->batchProgress(); p && p->done == 3 && !stopped) {
                // Set before the stop is called: if stopping sends changed itself, this slot runs
                // again with the count possibly still at 3, and would stop a second time.
                stopped = true;
                row.stop(*lib.service);
            }
        });
        // The count is 2 in both rows, even where the looks are then rolled back, so the number
        // alone does not tell whether any photo kept the preset.
        EXPECT_EQ(lib.apply(photos, preset), 2);
        // After an abort only photos 0 and 2 have a look, after the user's stop none has. Photos 3
        // to 9 have none either way, which shows that the batch took up no more.
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(lib.service->lookForId(photos[i].id()) != nullptr, row.keptLooks && (i == 0 || i == 2)) << i;
        // A batch cut short has to clean up like one that ran to its end, or its label would stay
        // on with nothing running.
        EXPECT_EQ(lib.service->runningBatches(), 0);
        EXPECT_EQ(lib.service->batchLabel(), std::nullopt);
    }
}

TEST(LrPresetLibrary, PresetFilesAreReadWithinBounds)
{
    QTemporaryDir dir;
    const auto write = [&dir](const char *name, const QByteArray &bytes) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        writeBytes(path, bytes);
        return path;
    };
    // One byte over the limit; the row for the limit itself takes all but the last byte. Spaces
    // are one byte each in UTF-8, so the byte count is also the length of the expected text.
    const QByteArray big(kMaxPresetFileBytes + 1, ' ');
    // In the first row the bytes D7 A9 are one character, U+05E9. In the Latin-1 row E9 opens a
    // three-byte sequence but is followed by "<", so the text is refused and not read with a
    // replacement character.
    const struct
    {
        const char *tag;
        QString path;
        std::optional<QString> text;
    } rows[] = {
        {"UTF-8 text", write("ok.xmp", "<a>\xd7\xa9</a>"), u"<a>\u05E9</a>"_s},
        {"exactly the limit", write("limit.xmp", big.left(kMaxPresetFileBytes)), QString(kMaxPresetFileBytes, u' ')},
        {"one byte over", write("big.xmp", big), std::nullopt},
        {"invalid UTF-8", write("latin1.xmp", "<a>\xe9</a>"), std::nullopt},
        {"a folder", dir.path(), std::nullopt},
        {"missing", dir.filePath(u"none.xmp"_s), std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        const Result<QString> read = readPresetFile(row.path);
        // Stops the row on a mismatch, as value() below needs a success. A refused file has to be
        // a failure and not an empty text.
        ASSERT_EQ(read.isSuccess(), row.text.has_value());
        if (row.text) {
            EXPECT_EQ(read.value(), *row.text);
        }
    }
}

} // namespace
} // namespace tv
