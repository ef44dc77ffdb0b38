// The presets section, mounted alone and in the side panel's advanced mode,
// against the real look service, the real image store and the real host
// for the bakes; file dialogs through a fake picker registered with the
// host link.

#include "app/adjust/edit_controls.h"
#include "app/adjust/edit_side_panel.h"
#include "app/adjust/lr_presets_panel.h"
#include "app/adjust/photo_edit_store.h"
#include "app/adjust/user_effect_presets.h"
#include "app/core/fake_clock.h"
#include "app/core/host_link.h"
#include "app/core/preferences.h"
#include "app/core/texts.h"
#include "app/frames/frame_store.h"
#include "app/looks/engine/develop_settings.h"
#include "app/looks/lr_look_service.h"
#include "app/looks/presets/lr_preset_library.h"
#include "app/photos/image_store.h"
#include "app/shell/app_dialogs.h"
#include "platform/plugins.h"
#include "support/await_task.h"
#include "support/fixtures.h"
#include "support/host_harness.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <iostream>

namespace tv {
namespace {

using namespace Qt::StringLiterals;
using testing::awaitTask;
using testing::spinUntil;

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QString fixturePath(const char *name)
{
    return QStringLiteral(TV_LOOKS_FIXTURES "/") + QString::fromLatin1(name);
}

QString xmpWith(const QString &attributes)
{
    return u"<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" %1/></rdf:RDF></x:xmpmeta>"_s
               .arg(attributes);
}

QString screenshotPath(const QString &name)
{
    const QString dir = qEnvironmentVariableIsSet("TV_SCREENSHOT_DIR") ? qEnvironmentVariable("TV_SCREENSHOT_DIR")
                                                                       : QDir::tempPath() + u"/screenshots"_s;
    QDir().mkpath(dir);
    return dir + u'/' + name;
}

void settle()
{
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

QDialog *openDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QDialog *>(w); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

QMenu *openMenu()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *menu = qobject_cast<QMenu *>(w); menu && menu->isVisible())
            return menu;
    return nullptr;
}

QString labelTexts(QWidget *root)
{
    QStringList texts;
    for (QLabel *label : root->findChildren<QLabel *>())
        texts << label->text();
    return texts.join(u'\n');
}

// Answers the file dialogs in order; records what each was asked.
struct FakePicker : platform::FilePicker
{
    std::vector<QStringList> openAnswers;
    std::vector<QString> saveAnswers;
    std::vector<platform::FilePickerOptions> asked;
    QStringList suggested;

    QStringList pickFiles(QWidget *, const platform::FilePickerOptions &options) override
    {
        asked.push_back(options);
        if (openAnswers.empty())
            return {};
        QStringList answer = openAnswers.front();
        openAnswers.erase(openAnswers.begin());
        return answer;
    }
    QString pickFolder(QWidget *, const platform::FilePickerOptions &) override { return {}; }
    QString pickSaveFile(QWidget *, const platform::FilePickerOptions &options, const QString &name) override
    {
        asked.push_back(options);
        suggested.push_back(name);
        if (saveAnswers.empty())
            return {};
        QString answer = saveAnswers.front();
        saveAnswers.erase(saveAnswers.begin());
        return answer;
    }
};

class PresetsPanelFixture : public ::testing::Test
{
protected:
    PresetsPanelFixture()
    {
        auto fake = std::make_unique<FakePicker>();
        picker = fake.get();
        plugins.setFilePicker(std::move(fake));
        HostLink link;
        link.plugins = &plugins;
        setHostLink(link);
        LrLookService::Links links;
        links.images = &images;
        links.workers = &pool;
        links.clock = &clock;
        links.supportFolder = dir.filePath(u"support"_s);
        looks = std::make_unique<LrLookService>(std::move(links));
    }
    ~PresetsPanelFixture() override
    {
        m_panel.reset();
        setHostLink({});
        isEnglishNotifier().setValue(false);
    }

    ImageItem addPhoto(const QString &name)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(testing::writeJpegFixture(path.toStdString(), 64, 48));
        auto added = awaitTask(images.addImageFile(path));
        EXPECT_TRUE(added && added->isSuccess());
        return added && added->isSuccess() ? added->value() : ImageItem();
    }
    std::shared_ptr<const LrPreset> import(const QString &xmp, const QString &name)
    {
        auto imported = awaitTask(looks->importPresetXmp(xmp, name));
        EXPECT_TRUE(imported && imported->isSuccess());
        return imported && imported->isSuccess() ? imported->value() : nullptr;
    }
    // The section alone, shown, with its notices recorded.
    LrPresetsPanel &mount(std::optional<QString> photoId = std::nullopt)
    {
        m_panel = std::make_unique<LrPresetsPanel>(*looks, images, photoId, nullptr, clock);
        m_panel->resize(290, 200);
        m_panel->show();
        m_panel->state()->showNotice = [this](const QString &text) { notices << text; };
        settle();
        return *m_panel;
    }
    LrPresetsPanelState &state() { return *m_panel->state(); }
    std::vector<LrPresetTile *> visibleTiles() const
    {
        std::vector<LrPresetTile *> tiles;
        for (LrPresetTile *tile : m_panel->findChildren<LrPresetTile *>())
            if (tile->isVisibleTo(m_panel.get()))
                tiles.push_back(tile);
        return tiles;
    }
    bool removeShown() const { return m_panel->findChild<QWidget *>(u"lrPresetsRemove"_s)->isVisibleTo(m_panel.get()); }
    // Runs an action of the section to its end, doing what `answer` says
    // with every dialog that opens meanwhile.
    void run(QCoro::Task<void> task, const std::function<void(QDialog *)> &answer = {})
    {
        bool done = false;
        auto waiter = [&]() -> QCoro::Task<> {
            co_await task;
            done = true;
        };
        auto running = waiter();
        QElapsedTimer timer;
        timer.start();
        while (!done && timer.elapsed() < 60000) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            if (QDialog *dialog = openDialog()) {
                ++dialogsSeen;
                if (answer)
                    answer(dialog);
                else
                    ADD_FAILURE() << "an unexpected dialog: " << dialog->objectName().toStdString();
                settle();
            }
        }
        ASSERT_TRUE(done);
        settle();
    }
    static void press(QDialog *dialog, const char *button)
    {
        dialog->findChild<QPushButton *>(QString::fromLatin1(button))->click();
    }

    QTemporaryDir dir;
    FakeClock clock;
    testing::HostHarness host;
    LrWorkerPool pool {{.messenger = host.messenger(), .workerCount = 2}};
    ImageStore images {clock};
    platform::PluginRegistry plugins;
    FakePicker *picker = nullptr;
    std::unique_ptr<LrLookService> looks;
    QStringList notices;
    int dialogsSeen = 0;
    std::unique_ptr<LrPresetsPanel> m_panel;
};

const QString kSaturation = xmpWith(u"crs:Saturation=\"-100\""_s);

TEST_F(PresetsPanelFixture, ApplyAsksFirstFromTwoPhotosOfTheWholeEvent)
{
    const struct
    {
        const char *tag;
        bool bound; // the side panel of one photo
        int photos;
        bool asks;
    } rows[] = {
        {"one photo's panel", true, 3, false},
        {"all photos, one photo", false, 1, false},
        {"all photos, two photos", false, 2, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        for (const ImageItem &photo : images.images())
            images.removeById(photo.id());
        QList<ImageItem> photos;
        for (int i = 0; i < row.photos; ++i)
            photos << addPhoto(u"%1_%2.jpg"_s.arg(row.tag).arg(i).replace(u' ', u'_').replace(u',', u'_'));
        const auto preset = import(kSaturation, u"Mono"_s);
        mount(row.bound ? std::optional<QString>(photos[0].id()) : std::nullopt);
        const QString expectedHover = (row.bound ? u"לחיצה מחילה על התמונה שנבחרה"_s : u"לחיצה מחילה על כל התמונות"_s)
            + u"\nקליק ימני: שינוי שם, ייצוא, מחיקה"_s;
        EXPECT_EQ(visibleTiles().back()->toolTip(), expectedHover);

        dialogsSeen = 0;
        if (row.asks) {
            // "No" first: nothing happens.
            run(state().apply(preset->id()), [&](QDialog *dialog) {
                const QString texts = labelTexts(dialog);
                EXPECT_TRUE(texts.contains(u"להחיל את \"Mono\" על כל התמונות?"_s)) << texts.toStdString();
                EXPECT_TRUE(texts.contains(u"הפריסט יוחל על 2 תמונות. אפשר להסיר אותו בכל שלב."_s));
                press(dialog, kDialogCancelButton);
            });
            EXPECT_EQ(dialogsSeen, 1);
            EXPECT_EQ(looks->lookFor(photos[0]), nullptr);
            run(state().apply(preset->id()), [](QDialog *dialog) { dialog->close(); });
            EXPECT_EQ(looks->lookFor(photos[0]), nullptr) << "closing the question is no";
        }
        run(state().apply(preset->id()), [](QDialog *dialog) { press(dialog, kDialogActionButton); });
        EXPECT_EQ(dialogsSeen > 0, row.asks);
        const QList<ImageItem> targets = row.bound ? QList<ImageItem> {photos[0]} : photos;
        for (const ImageItem &photo : targets) {
            const ImageItem now = images.findById(photo.id()).value();
            ASSERT_NE(looks->lookFor(now), nullptr);
            EXPECT_EQ(looks->lookFor(now)->presetId, preset->id());
        }
        if (targets.size() == 1) {
            EXPECT_TRUE(images.findById(targets[0].id())->path().contains(u"lightroom_looks"_s))
                << "one photo is baked at once";
        }
        if (row.bound) {
            EXPECT_EQ(looks->lookFor(photos[1]), nullptr) << "the other photos are left alone";
        }
        EXPECT_TRUE(notices.isEmpty()) << notices.join(u'|').toStdString();
        const auto tiles = visibleTiles();
        EXPECT_TRUE(tiles.back()->look().selected) << "the preset in use is highlighted";
        EXPECT_TRUE(removeShown());
        m_panel.reset();
        looks->setPresets({});
    }
}

TEST_F(PresetsPanelFixture, WhatTheNoticesCount)
{
    const auto preset = import(kSaturation, u"Mono"_s);
    mount();
    run(state().apply(preset->id()));
    EXPECT_EQ(notices, QStringList {u"אין תמונות להחלה"_s});

    // Four photos, one removed from the event while the question is open.
    QList<ImageItem> photos;
    for (int i = 0; i < 4; ++i)
        photos << addPhoto(u"p%1.jpg"_s.arg(i));
    notices.clear();
    run(state().apply(preset->id()), [&](QDialog *dialog) {
        images.removeById(photos[2].id());
        press(dialog, kDialogActionButton);
    });
    EXPECT_EQ(notices, QStringList {u"1 תמונות לא עובדו"_s});

    // Stopped from the progress display after the first photo: fewer were
    // done on purpose, so nothing is said. Once the first batch's previews
    // are done the service is idle, so the stop rolls back only what the
    // second batch touched.
    ASSERT_TRUE(spinUntil([&] { return !looks->isBusy(); }, 60000));
    const auto other = import(xmpWith(u"crs:Exposure2012=\"+1\""_s), u"Bright"_s);
    bool stopped = false;
    QObject::connect(looks.get(), &LrLookService::changed, [&] {
        if (const auto p = looks->batchProgress(); p && p->done == 1 && !stopped) {
            stopped = true;
            looks->cancelProcessing();
        }
    });
    notices.clear();
    run(state().apply(other->id()), [](QDialog *dialog) { press(dialog, kDialogActionButton); });
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(notices.isEmpty()) << notices.join(u'|').toStdString();
    for (const int i : {0, 1}) {
        const LookAssignment *look = looks->lookFor(images.findById(photos[i].id()).value_or(photos[i]));
        ASSERT_NE(look, nullptr) << i;
        EXPECT_EQ(look->presetId, preset->id()) << i << ": rolled back, or the stop came before it";
    }

    notices.clear();
    state().remove();
    EXPECT_EQ(notices, QStringList {u"הפריסט הוסר מ-3 תמונות"_s});
    notices.clear();
    m_panel->hide();
    run(state().apply(preset->id()), [](QDialog *dialog) { press(dialog, kDialogActionButton); });
    settle();
    EXPECT_TRUE(notices.isEmpty()) << "nothing is shown once the section is off screen";
}

TEST_F(PresetsPanelFixture, TheRemoveButtonFollowsTheLooksOfTheTargets)
{
    const ImageItem photo = addPhoto(u"p.jpg"_s);
    const auto a = import(kSaturation, u"A"_s);
    const auto b = import(xmpWith(u"crs:Exposure2012=\"+1\""_s), u"B"_s);
    mount(photo.id());
    const struct
    {
        const char *tag;
        std::function<void()> arrange;
        bool shown;
        int highlighted; // tiles drawn as in use
    } rows[] = {
        {"no look", [] {}, false, 0},
        {"a look of overrides only",
         [&] {
             looks->applyValues({photo}, {{u"Exposure2012"_s, 0.3}});
         },
         false, 0},
        {"a look with a preset",
         [&] { ASSERT_EQ(awaitTask(looks->applyPresetToPhotos({photo}, a, u"x"_s), 60000).value_or(-1), 1); }, true, 1},
        {"while a batch runs", [&] { looks->beginProcessing(u"x"_s); }, false, 1},
        {"the batch ended", [&] { looks->endProcessing(); }, true, 1},
        {"its preset was deleted", [&] { awaitTask(looks->deletePreset(a->id())); }, true, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        row.arrange();
        settle();
        EXPECT_EQ(removeShown(), row.shown);
        const auto tiles = visibleTiles();
        EXPECT_EQ(int(std::count_if(tiles.begin(), tiles.end(), [](LrPresetTile *t) { return t->look().selected; })),
                  row.highlighted);
    }
    EXPECT_EQ(visibleTiles().size(), 1u);
    EXPECT_EQ(visibleTiles()[0]->look().name, b->name());
    EXPECT_EQ(m_panel->findChild<QWidget *>(u"lrPresetsRemove"_s)->toolTip(), u"הסרת הפריסט מהתמונה"_s);
    m_panel->findChild<QAbstractButton *>(u"lrPresetsRemove"_s)->click();
    EXPECT_EQ(looks->lookFor(images.findById(photo.id()).value()), nullptr) << "the whole look goes";
    EXPECT_EQ(notices, QStringList {u"הפריסט הוסר מ-1 תמונות"_s});
    EXPECT_FALSE(removeShown());
}

TEST_F(PresetsPanelFixture, WhileABatchRunsTilesAndHeaderButtonsRest)
{
    addPhoto(u"p.jpg"_s);
    const auto preset = import(kSaturation, u"A"_s);
    mount();
    looks->beginProcessing(u"x"_s);
    settle();
    auto *save = m_panel->findChild<QWidget *>(u"lrPresetsSave"_s);
    auto *importButton = m_panel->findChild<QWidget *>(u"lrPresetsImport"_s);
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(importButton->isEnabled());
    LrPresetTile *tile = visibleTiles()[0];
    EXPECT_TRUE(tile->look().busy);
    QTest::mouseClick(tile, Qt::LeftButton);
    settle();
    EXPECT_EQ(dialogsSeen, 0);
    EXPECT_TRUE(images.images().size() == 1 && !looks->lookFor(images.images()[0]));
    // The menu still opens.
    QTest::mouseClick(tile, Qt::RightButton);
    settle();
    QMenu *menu = openMenu();
    ASSERT_NE(menu, nullptr);
    menu->close();
    settle();
    looks->endProcessing();
    settle();
    EXPECT_TRUE(save->isEnabled());
    EXPECT_TRUE(importButton->isEnabled());
    EXPECT_FALSE(tile->look().busy);
}

TEST_F(PresetsPanelFixture, ImportCountsPresetsAndFilesThatAreNot)
{
    const QString notXml = dir.filePath(u"notes.xmp"_s);
    writeBytes(notXml, "these are my notes, not a preset");
    picker->openAnswers
        = {{fixturePath("element_form_exiftool.xmp"), fixturePath("attribute_form_lang_alt_name.xmp"), notXml}};
    mount();
    EXPECT_TRUE(m_panel->findChild<QWidget *>(u"lrPresetsEmpty"_s)->isVisibleTo(m_panel.get()));
    m_panel->findChild<QAbstractButton *>(u"lrPresetsEmptyImport"_s)->click();
    // Each file is read in a worker; the notices come when all are done.
    EXPECT_TRUE(QTest::qWaitFor([&] { return notices.size() == 2; }));
    settle();
    ASSERT_EQ(picker->asked.size(), 1u);
    EXPECT_EQ(picker->asked[0].title, u"ייבוא פריסטים (XMP)"_s);
    EXPECT_EQ(picker->asked[0].extensions, QStringList {u"xmp"_s});
    EXPECT_TRUE(picker->asked[0].multiple);
    EXPECT_EQ(notices, (QStringList {u"יובאו 2 פריסטים"_s, u"1 קבצים אינם פריסט XMP תקין"_s}));
    ASSERT_EQ(looks->presets().size(), 2u);
    EXPECT_EQ(looks->presets()[0]->name(), u"Warm & \"soft\""_s);
    EXPECT_EQ(looks->presets()[1]->name(), u"Quiet evening"_s);
    EXPECT_EQ(visibleTiles().size(), 2u);

    // A file without a name inside takes its file name; one too big to be
    // a preset is counted as not one.
    const QString night = dir.filePath(u"Night.XMP"_s);
    writeBytes(night, xmpWith(u"crs:Exposure2012=\"-1\""_s).toUtf8());
    const QString huge = dir.filePath(u"huge.xmp"_s);
    writeBytes(huge, xmpWith(u"crs:Exposure2012=\"-1\""_s).toUtf8() + QByteArray(kMaxPresetFileBytes, ' '));
    picker->openAnswers = {{night, huge}};
    notices.clear();
    m_panel->findChild<QAbstractButton *>(u"lrPresetsImport"_s)->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return notices.size() == 2; }));
    settle();
    EXPECT_EQ(notices, (QStringList {u"יובאו 1 פריסטים"_s, u"1 קבצים אינם פריסט XMP תקין"_s}));
    EXPECT_EQ(looks->presets().back()->name(), u"Night"_s);

    notices.clear();
    m_panel->findChild<QAbstractButton *>(u"lrPresetsImport"_s)->click();
    settle();
    EXPECT_TRUE(notices.isEmpty()) << "a cancelled dialog says nothing";
}

TEST_F(PresetsPanelFixture, SaveAsPresetThenExportGivesTheSameXmp)
{
    addPhoto(u"a.jpg"_s);
    addPhoto(u"b.jpg"_s);
    // The look of the first photo is the one saved.
    const ImageItem first = images.images().first();
    const auto base = import(kSaturation, u"Base"_s);
    ASSERT_EQ(awaitTask(looks->applyPresetToPhotos({first}, base, u"x"_s), 60000).value_or(-1), 1);
    looks->applyValues({images.findById(first.id()).value()}, {{u"Exposure2012"_s, 0.5}});
    mount();

    run(state().saveAsPreset(), [](QDialog *dialog) {
        EXPECT_EQ(dialog->objectName(), u"savePresetDialog"_s);
        auto *field = dialog->findChild<QLineEdit *>(u"presetTextField"_s);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text(), u"הפריסט שלי"_s);
        EXPECT_EQ(field->placeholderText(), u"שם הפריסט..."_s);
        EXPECT_NE(dialog->findChild<QLabel *>(u"presetTextNote"_s), nullptr) << "all photos, two of them";
        field->setText(u"  Evening  "_s);
        QTest::keyClick(field, Qt::Key_Return);
    });
    EXPECT_EQ(notices, QStringList {u"הפריסט \"Evening\" נשמר"_s});
    ASSERT_EQ(looks->presets().size(), 2u);
    const auto saved = looks->presets()[1];
    EXPECT_EQ(saved->name(), u"Evening"_s);
    EXPECT_EQ(looks->lookForId(first.id())->presetId, saved->id());

    // Export replaces what is at the chosen path, byte for byte.
    const QString target = dir.filePath(u"out/evening.xmp"_s);
    QDir().mkpath(dir.filePath(u"out"_s));
    writeBytes(target, QByteArray(10000, 'x'));
    picker->saveAnswers = {target};
    notices.clear();
    run(state().exportPreset(saved->id()));
    EXPECT_EQ(picker->suggested.back(), u"Evening.xmp"_s);
    EXPECT_EQ(picker->asked.back().title, u"ייצוא פריסט"_s);
    EXPECT_EQ(picker->asked.back().extensions, QStringList {u"xmp"_s});
    EXPECT_EQ(readBytes(target), saved->xmp().toUtf8());
    EXPECT_EQ(QDir(dir.filePath(u"out"_s)).entryList(QDir::Files | QDir::Hidden), QStringList {u"evening.xmp"_s});
    EXPECT_EQ(notices, QStringList {u"הפריסט יוצא"_s});

    // exiftool reads the same camera-raw values from the exported file.
    const std::string command = "exiftool -j -XMP-crs:all '" + target.toStdString() + "' 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    while (const std::size_t n = fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    ASSERT_EQ(pclose(pipe), 0) << "exiftool (libimage-exiftool-perl) must be installed: " << output;
    const auto read = nlohmann::json::parse(output).at(0);
    // exiftool gives a signed real as its text.
    const auto number = [](const nlohmann::json &value) {
        return value.is_string() ? std::stod(value.get<std::string>()) : value.get<double>();
    };
    EXPECT_EQ(number(read.at("Exposure2012")), 0.5);
    EXPECT_EQ(number(read.at("Saturation")), -100);
    EXPECT_EQ(read.at("Name").get<std::string>(), "Evening");
    QString uuid = saved->id();
    EXPECT_EQ(QString::fromStdString(read.at("UUID").get<std::string>()), uuid.remove(u'-').toUpper());

    // Cancelled export and a blank name do nothing.
    notices.clear();
    run(state().exportPreset(saved->id()));
    run(state().saveAsPreset(), [](QDialog *dialog) {
        dialog->findChild<QLineEdit *>(u"presetTextField"_s)->setText(u"   "_s);
        press(dialog, kDialogActionButton);
    });
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_EQ(looks->presets().size(), 2u);
}

TEST_F(PresetsPanelFixture, TheMenuRenamesExportsAndDeletes)
{
    const auto preset = import(kSaturation, u"a/b:c"_s);
    mount();
    const auto choose = [this](const char *action) {
        for (int i = 0; i < 50 && !openMenu(); ++i)
            settle();
        QMenu *menu = openMenu();
        ASSERT_NE(menu, nullptr);
        QStringList texts;
        for (QAction *a : menu->actions())
            texts << a->text();
        EXPECT_EQ(texts, (QStringList {u"שינוי שם"_s, u"ייצוא לקובץ XMP"_s, u"מחיקת הפריסט"_s}));
        if (!action) {
            menu->close();
            return;
        }
        menu->findChild<QAction *>(QString::fromLatin1(action))->trigger();
    };
    QTimer::singleShot(0, [&] { choose("lrPresetMenuExport"); });
    run(m_panel->openPresetMenu(preset->id(), QPoint(10, 10)));
    EXPECT_EQ(picker->suggested, QStringList {u"a_b_c.xmp"_s});

    QTimer::singleShot(0, [&] { choose(nullptr); });
    run(m_panel->openPresetMenu(preset->id(), QPoint(10, 10)));
    EXPECT_EQ(looks->presets().size(), 1u) << "closed without a choice";

    QTimer::singleShot(0, [&] { choose("lrPresetMenuRename"); });
    run(m_panel->openPresetMenu(preset->id(), QPoint(10, 10)), [](QDialog *dialog) {
        auto *field = dialog->findChild<QLineEdit *>(u"presetTextField"_s);
        EXPECT_EQ(field->text(), u"a/b:c"_s);
        field->setText(u" Monochrome "_s);
        QTest::keyClick(field, Qt::Key_Return);
    });
    EXPECT_EQ(looks->presets()[0]->name(), u"Monochrome"_s);
    EXPECT_EQ(visibleTiles()[0]->look().name, u"Monochrome"_s);

    QTimer::singleShot(0, [&] { choose("lrPresetMenuDelete"); });
    run(m_panel->openPresetMenu(preset->id(), QPoint(10, 10)));
    EXPECT_TRUE(looks->presets().empty()) << "deleted at once, without asking";
    EXPECT_TRUE(visibleTiles().empty());
    EXPECT_TRUE(notices.isEmpty());
}

TEST(PresetExportFileName, EveryCharacterAFileNameCannotHoldBecomesAnUnderscore)
{
    const struct
    {
        QString name;
        QString file;
    } rows[] = {
        {u"a/b:c"_s, u"a_b_c.xmp"_s},
        {u"\\/:*?\"<>|"_s, u"_________.xmp"_s},
        {u"ערב שקט"_s, u"ערב שקט.xmp"_s},
        {u"already.xmp"_s, u"already.xmp.xmp"_s},
    };
    for (const auto &row : rows)
        EXPECT_EQ(presetExportFileName(row.name), row.file) << row.name.toStdString();
}

TEST_F(PresetsPanelFixture, TheSidePanelShowsTheSectionInItsAdvancedMode)
{
    Preferences prefs(dir.filePath(u"prefs.json"_s));
    PhotoEditStore edits(&prefs);
    FrameStore frames;
    UserEffectPresetStore presets(prefs, clock);
    EditModeNotifier mode {*looks};
    import(kSaturation, u"A"_s);
    EditSidePanel panel(EditSidePanelServices {edits, images, frames, *looks, presets, mode, clock},
                        EditSidePanelLook {.open = true, .photoId = std::nullopt});
    panel.show();
    settle();
    auto *section = panel.findChild<LrPresetsPanel *>();
    ASSERT_NE(section, nullptr);
    EXPECT_FALSE(section->isVisible()) << "basic mode";
    mode.setValue(EditMode::advanced);
    settle();
    EXPECT_TRUE(section->isVisible());
    EXPECT_EQ(section->findChildren<LrPresetTile *>().size(), 1);
}

// Screenshots (run under xvfb-run for the review): the section with three
// presets, one in use; the same while a batch runs; the confirmation and
// the save dialog; in Hebrew and in English.
TEST_F(PresetsPanelFixture, Screenshots)
{
    QList<ImageItem> photos {addPhoto(u"a.jpg"_s), addPhoto(u"b.jpg"_s)};
    import(kSaturation, u"שחור לבן"_s);
    const auto inUse = import(xmpWith(u"crs:Exposure2012=\"+0.5\""_s), u"Warm evening"_s);
    import(xmpWith(u"crs:Contrast2012=\"+30\""_s), u"ניגודיות חזקה"_s);
    ASSERT_EQ(awaitTask(looks->applyPresetToPhotos({photos[0]}, inUse, u"x"_s), 60000).value_or(-1), 1);
    for (const bool english : {false, true}) {
        isEnglishNotifier().setValue(english);
        const QString lang = english ? u"en"_s : u"he"_s;
        QWidget page;
        page.setLayoutDirection(english ? Qt::LeftToRight : Qt::RightToLeft);
        page.setAutoFillBackground(true);
        auto *section = new LrPresetsPanel(*looks, images, photos[0].id(), &page, clock);
        section->setGeometry(10, 10, 270, 120);
        page.resize(290, 140);
        page.show();
        settle();
        EXPECT_TRUE(page.grab().save(screenshotPath(u"lr_presets_panel_%1.png"_s.arg(lang))));
        looks->beginProcessing(u"x"_s);
        settle();
        EXPECT_TRUE(page.grab().save(screenshotPath(u"lr_presets_panel_busy_%1.png"_s.arg(lang))));
        looks->endProcessing();
        settle();

        auto *all = new LrPresetsPanel(*looks, images, std::nullopt, &page, clock);
        all->hide();
        run(all->state()->apply(inUse->id()), [&](QDialog *dialog) {
            settle();
            EXPECT_TRUE(dialog->grab().save(screenshotPath(u"lr_presets_confirm_%1.png"_s.arg(lang))));
            press(dialog, kDialogCancelButton);
        });
        run(all->state()->saveAsPreset(), [&](QDialog *dialog) {
            settle();
            EXPECT_TRUE(dialog->grab().save(screenshotPath(u"lr_presets_save_%1.png"_s.arg(lang))));
            press(dialog, kDialogCancelButton);
        });
    }
    std::cout << "screenshots: " << screenshotPath(QString()).toStdString() << std::endl;
}

} // namespace
} // namespace tv
