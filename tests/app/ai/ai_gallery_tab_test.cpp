// The studio's gallery tab: its kind filter, the grid's columns, pending
// jobs before the creations, adding a creation to the event, saving a copy
// under a safe name and its real type, deleting (which never takes a file
// an event photo still uses), and showing a file in the file manager over
// a private D-Bus bus that a fake file manager answers on.

#include "studio_tabs_test_support.h"

#include "app/ai/studio/ai_studio_backgrounds_tab.h"
#include "app/ai/studio/ai_studio_gallery_tab.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QToolButton>

namespace tv {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using testing::ScriptedReply;

// Answers ShowItems like a desktop file manager, recording what it was
// asked to show.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // Adds up over calls, so a test can wait for it to become non-empty and then compare the whole
    // list.
    QStringList shown;
    QString startupId;

public slots:
    // The slot's name and parameters are the D-Bus contract: a string list and a string, exported
    // as they stand by ExportAllSlots. Renaming it or changing a type would make callers miss it.
    void ShowItems(const QStringList &uris, const QString &startup)
    {
        shown << uris;
        startupId = startup;
    }
};

// A session bus of the test's own, one per process.
class PrivateBus
{
public:
    static PrivateBus &instance()
    {
        // The first call starts the daemon and later calls share it; the destructor stops it when
        // the program ends.
        static PrivateBus bus;
        return bus;
    }
    // The address is filled in last, after the daemon has started and printed it, so an empty one
    // means that the bus did not come up.
    bool started() const { return !m_address.isEmpty(); }
    const QString &address() const { return m_address; }

    // Registers (or drops) the fake file manager under its well-known name.
    bool offerFileManager(FakeFileManager *manager)
    {
        // Qt keeps connections by name, so a later call gets the same connection back. That is
        // what lets a null manager withdraw the object and the service name registered by an
        // earlier call.
        QDBusConnection connection = QDBusConnection::connectToBus(m_address, u"fakeFileManager"_s);
        if (!connection.isConnected())
            return false;
        if (!manager) {
            connection.unregisterObject(u"/org/freedesktop/FileManager1"_s);
            return connection.unregisterService(u"org.freedesktop.FileManager1"_s);
        }
        // The object comes before the name: whoever sees the service name on the bus can already
        // reach the object. If the object cannot be registered, the name is not claimed.
        return connection.registerObject(u"/org/freedesktop/FileManager1"_s, manager, QDBusConnection::ExportAllSlots)
            && connection.registerService(u"org.freedesktop.FileManager1"_s);
    }

private:
    PrivateBus()
    {
        // With --nofork the daemon stays this process's child, so kill() reaches it. With
        // --print-address=1 it writes its address to standard output, where readLine() picks it
        // up.
        m_daemon.start(u"/usr/bin/dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s});
        if (!m_daemon.waitForStarted(10000) || !m_daemon.waitForReadyRead(10000))
            return;
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        // Qt reads this variable when the session bus is first opened and keeps that connection,
        // so setting it later would leave the program on the desktop's own bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    }
    ~PrivateBus()
    {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
    QProcess m_daemon;
    QString m_address;
};

// Started as the test program loads, before anything in it can open its
// session bus.
[[maybe_unused]] PrivateBus &startedBus = PrivateBus::instance();

// Builds a record without touching the disk, so the path may name a file that does not exist. An
// empty title falls back to the id.
AiCreation creation(const QString &id, const QString &kind, const QString &path, const QString &title = {})
{
    AiCreation c;
    c.id = id;
    c.kind = kind;
    c.path = path;
    c.title = title.isEmpty() ? id : title;
    c.created = QDateTime::currentDateTime();
    return c;
}

// Adds a creations folder and list to the studio tabs fixture. Files and list entries are
// separate: writeCreation() makes the file, keep() stores the records. A studio that is already
// open shows a changed list after reloadCreations() and then rebuild().
struct GalleryFixture : TabsFixture
{
    GalleryFixture()
    {
        scriptStatus(statusJson(12));
        store = creations->directory();
        QDir().mkpath(store);
    }
    QString writeCreation(const QString &name, const char *format = "JPEG")
    {
        const QString path = store + u'/' + name;
        // The format is not taken from the name, so a .png file needs "PNG" passed as well;
        // otherwise it would hold JPEG data.
        EXPECT_TRUE(testing::writeFile(path, encodedPicture(personPicture({120, 180}), format)));
        return path;
    }
    void keep(const QList<AiCreation> &list) { creations->save(list); }
    AiStudioDialog *openGallery() { return open({.tab = StudioTab::gallery}); }
    QList<QWidget *> cards()
    {
        QList<QWidget *> out;
        QWidget *grid = find<QWidget>(u"aiGalleryGrid"_s);
        for (QWidget *w : grid->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            if (!w->isHidden() && (w->objectName() == u"aiPendingCard"_s || w->objectName() == u"aiCreationCard"_s))
                out << w;
        // Sorts into reading order for a right-to-left grid: upper rows first, and within a row
        // the larger x first. Cards at (300, 0), (0, 0) and (300, 200) come out in that order.
        std::sort(out.begin(), out.end(),
                  [](QWidget *a, QWidget *b) { return a->y() != b->y() ? a->y() < b->y() : a->x() > b->x(); });
        return out;
    }
    QStringList chipTexts()
    {
        QStringList out;
        QWidget *row = find<QWidget>(u"aiGalleryFilters"_s);
        // A hidden row gives an empty list, the same as a row without chips, so tests can check
        // for either with isEmpty(). A checked chip is marked with a trailing " *".
        if (!row || !row->isVisibleTo(studio))
            return out;
        for (QPushButton *chip : row->findChildren<QPushButton *>())
            if (!chip->isHidden())
                out << chip->text() + (chip->isChecked() ? u" *"_s : QString());
        return out;
    }
    QString store;
};

TEST(AiGallery, ColumnsFollowThePanelWidth)
{
    struct Row
    {
        double width;
        int columns;
    };
    // The widths sit on both sides of the steps: 1199 gives 3 columns and 1200 gives 4, 1489 gives
    // 4 and 1490 gives 5. 100 and 2400 check the floor of 2 and the ceiling of 5.
    for (const Row &row : {Row {600, 2}, Row {700, 2}, Row {1060, 3}, Row {1199, 3}, Row {1200, 4}, Row {1489, 4},
                           Row {1490, 5}, Row {2400, 5}, Row {100, 2}}) {
        const GalleryGeometry g = galleryGeometry(row.width);
        EXPECT_EQ(g.columns, row.columns) << row.width;
        // The cells and the 16 px gaps between them must fill the width less 40. For 600: 560 - 16
        // = 544, so two cells of 272, each 1.2 * 272 + 96 = 422.4 high.
        EXPECT_NEAR(g.cellWidth * g.columns + (g.columns - 1) * 16, std::max(0.0, row.width - 40), 1e-6);
        EXPECT_NEAR(g.cellHeight, 1.2 * g.cellWidth + 96, 1e-9);
    }
}

TEST(AiGallery, SaveNamesDropForbiddenCharactersAndKeepTheRealType)
{
    struct Row
    {
        QString title;
        QString path;
        QString name;
    };
    // A forbidden character becomes a space, so the colon before a space leaves two. A title with
    // nothing else in it is trimmed to empty and becomes "AI". The extension comes from the path,
    // with .JPEG written as .jpg.
    const Row rows[] = {
        {u"a/b"_s, u"/x/c1.jpg"_s, u"a b.jpg"_s},         {u"///"_s, u"/x/c1.jpg"_s, u"AI.jpg"_s},
        {u" \\:*?\"<>| "_s, u"/x/c1.jpg"_s, u"AI.jpg"_s}, {u"חוף: שקיעה"_s, u"/x/c2.png"_s, u"חוף  שקיעה.png"_s},
        {u"anime"_s, u"/x/c3.JPEG"_s, u"anime.jpg"_s},
    };
    for (const Row &row : rows)
        EXPECT_EQ(suggestedCreationFileName(creation(u"c"_s, u"style"_s, row.path, row.title)), row.name)
            << row.title.toStdString();
}

TEST(AiGallery, FilterChipsFallBackToAllWhileTheirKindIsAbsent)
{
    const QList<AiCreation> mixed = {creation(u"1"_s, u"fix"_s, u"/a"_s), creation(u"2"_s, u"style"_s, u"/b"_s),
                                     creation(u"3"_s, u"fix"_s, u"/c"_s)};
    // The kinds come in the gallery's own order, without repeats, not in the order of the list:
    // here a fix is first, yet style leads.
    EXPECT_EQ(presentCreationKinds(mixed), (QStringList {u"style"_s, u"fix"_s}));
    EXPECT_EQ(effectiveCreationFilter(u"fix"_s, mixed), u"fix"_s);
    EXPECT_EQ(effectiveCreationFilter(u"background"_s, mixed), u"all"_s);
    EXPECT_EQ(filteredCreations(u"fix"_s, mixed).size(), 2);

    GalleryFixture f;
    ASSERT_TRUE(f.started);
    f.keep({creation(u"s1"_s, u"style"_s, f.writeCreation(u"s1.jpg"_s)),
            creation(u"f1"_s, u"fix"_s, f.writeCreation(u"f1.jpg"_s))});
    f.openGallery();
    EXPECT_EQ(f.chipTexts(), (QStringList {u"הכל  2 *"_s, u"סגנונות  1"_s, u"תיקונים  1"_s}));
    f.find<QPushButton>(u"aiFilter_fix"_s)->click();
    EXPECT_EQ(f.cards().size(), 1);
    EXPECT_EQ(f.state().filter, u"fix"_s);

    // The last fix goes: everything shows under "all"; the stored filter waits.
    f.keep({creation(u"s1"_s, u"style"_s, f.store + u"/s1.jpg"_s)});
    // Reloading reads the stored list into the state and rebuilding makes the widgets from that
    // state, so the order matters.
    f.state().reloadCreations();
    f.state().rebuild();
    EXPECT_TRUE(f.chipTexts().isEmpty()) << "one kind: no chips";
    EXPECT_EQ(f.cards().size(), 1);
    // The fallback to "all" is worked out for display and not written back. That is why the filter
    // takes hold again below once f2 arrives.
    EXPECT_EQ(f.state().filter, u"fix"_s);
    EXPECT_TRUE(f.find<QLabel>(u"aiGalleryCompareHint"_s)->isVisibleTo(f.studio));
    f.keep({creation(u"s1"_s, u"style"_s, f.store + u"/s1.jpg"_s),
            creation(u"f2"_s, u"fix"_s, f.writeCreation(u"f2.jpg"_s))});
    f.state().reloadCreations();
    f.state().rebuild();
    EXPECT_EQ(f.chipTexts(), (QStringList {u"הכל  2"_s, u"סגנונות  1"_s, u"תיקונים  1 *"_s}));
    EXPECT_EQ(f.cards().size(), 1) << "a later fix is filtered again";
}

TEST(AiGallery, PendingJobsComeFirstThenTheFilteredCreations)
{
    GalleryFixture f;
    ASSERT_TRUE(f.started);
    // The transform is held open, so the submitted jobs stay pending while the grid is examined.
    f.server.script(apiPath("/transform"), ScriptedReply {.hold = true});
    const ImageItem photo = f.addPhoto(u"p.jpg"_s);
    for (int i = 0; i < 2; ++i) {
        AiJobRequest held;
        held.imageId = photo.id();
        held.sourcePath = photo.path();
        held.originalPath = photo.path();
        held.thumbPath = photo.path();
        held.title = u"בדרך %1"_s.arg(i);
        held.prompt = u"held"_s;
        held.cost = 1;
        f.jobs.submit(held);
    }
    f.keep({creation(u"s1"_s, u"style"_s, f.writeCreation(u"s1.jpg"_s)),
            creation(u"f1"_s, u"fix"_s, f.writeCreation(u"f1.jpg"_s)),
            creation(u"s2"_s, u"style"_s, f.writeCreation(u"s2.jpg"_s))});
    f.openGallery();
    f.state().filter = u"style"_s;
    f.state().rebuild();
    QStringList order;
    // Job ids are made at run time, so pending cards are reduced to "job". The style filter drops
    // f1 but leaves both jobs in place.
    for (QWidget *card : f.cards())
        order << (card->objectName() == u"aiPendingCard"_s ? u"job"_s : card->property("creationId").toString());
    EXPECT_EQ(order, (QStringList {u"job"_s, u"job"_s, u"s1"_s, u"s2"_s}));
    // Elapsed seconds need a start time, so the grid is rebuilt after the first job has one.
    ASSERT_TRUE(waitUntil([&] { return f.jobs.jobs().front().startedAt.has_value(); }));
    f.state().rebuild();
    auto *elapsed = f.studio->findChild<ElapsedSecondsLabel *>();
    ASSERT_TRUE(elapsed);
    const int before = elapsed->seconds();
    // Half a second more than three shows that the label counts whole seconds: 3.5 s adds 3, not
    // 4.
    f.clock.advance(3500ms);
    EXPECT_EQ(elapsed->seconds(), before + 3);
    EXPECT_EQ(elapsed->text(), u"%1 שנ׳"_s.arg(before + 3));
}

TEST(AiGallery, AddToSpreadClosesWithTheTitle)
{
    GalleryFixture f;
    ASSERT_TRUE(f.started);
    f.keep({creation(u"s1"_s, u"style"_s, f.writeCreation(u"s1.jpg"_s), u"קאובויים"_s)});
    f.openGallery();
    f.find<QPushButton>(u"aiCreationAdd"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return f.studio->result().has_value(); }));
    EXPECT_EQ(f.studio->result()->addedName, u"קאובויים"_s);
    EXPECT_TRUE(f.studio->result()->addedToSpread);
    ASSERT_EQ(f.images.images().size(), 1);
    // The event photo refers to the file in the creations folder itself, not to a copy. Deleting a
    // creation therefore has to check whether a photo uses its file.
    EXPECT_EQ(f.images.images().front().path(), f.store + u"/s1.jpg"_s);

    // A missing file fails on its own terms and keeps the studio open.
    const QString gone = f.writeCreation(u"gone.jpg"_s);
    f.keep({creation(u"gone"_s, u"style"_s, gone)});
    f.openGallery();
    // Removed after the gallery is open, so the card with its button is already there and the
    // failure comes from the adding itself.
    ASSERT_TRUE(QFile::remove(gone));
    f.find<QPushButton>(u"aiCreationAdd"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return f.state().errorText.has_value(); }));
    EXPECT_EQ(*f.state().errorText, u"לא הצלחתי להוסיף את התמונה."_s);
    EXPECT_FALSE(f.closed());
}

TEST(AiGallery, SaveCopiesTheBytesUnderTheirOwnType)
{
    GalleryFixture f;
    ASSERT_TRUE(f.started);
    const QString png = f.writeCreation(u"c1.png"_s, "PNG");
    f.keep({creation(u"c1"_s, u"style"_s, png, u"a/b"_s)});
    f.openGallery();
    const QString target = f.folder + u"/saved/a b.png"_s;
    QDir().mkpath(f.folder + u"/saved"_s);
    f.picker->saveAnswer = target;
    f.find<QToolButton>(u"aiCreationSave"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(target); }));
    EXPECT_EQ(f.picker->lastSuggested, u"a b.png"_s);
    EXPECT_EQ(f.picker->lastOptions.extensions, QStringList {u"png"_s});
    EXPECT_EQ(f.picker->lastOptions.title, u"שמירת התמונה"_s);
    QFile a(png), b(target);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    // Equal bytes rule out decoding and encoding the picture again on the way.
    EXPECT_EQ(a.readAll(), b.readAll());
    EXPECT_TRUE(waitUntil([&] { return shownSnackText(f.studio) == u"התמונה נשמרה"_s; }));

    // A place no file can go: its folder is a file.
    ASSERT_TRUE(testing::writeFile(f.folder + u"/blocker"_s, "x"));
    f.picker->saveAnswer = f.folder + u"/blocker/x.png"_s;
    f.find<QToolButton>(u"aiCreationSave"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return f.state().errorText.has_value(); }));
    EXPECT_EQ(*f.state().errorText, u"לא הצלחתי לשמור את הקובץ במיקום שנבחר."_s);
}

QDialog *confirmation()
{
    QDialog *ask = nullptr;
    // The question appears through the event loop, so this keeps looking among the visible
    // top-level windows. It returns null when none turns up in time, and callers check for that.
    waitUntil([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == u"aiConfirmDialog"_s && w->isVisible())
                ask = qobject_cast<QDialog *>(w);
        return ask != nullptr;
    });
    return ask;
}

TEST(AiGallery, DeleteAsksAndKeepsAFileAnEventPhotoUses)
{
    GalleryFixture f;
    ASSERT_TRUE(f.started);
    const QString used = f.writeCreation(u"used.jpg"_s);
    const QString free = f.writeCreation(u"free.jpg"_s);
    f.keep({creation(u"used"_s, u"style"_s, used), creation(u"free"_s, u"fix"_s, free)});
    auto added = f.run(f.images.addImageFile(used));
    ASSERT_TRUE(added && added->isSuccess());
    f.openGallery();

    struct Row
    {
        const char *tag;
        QString id;
        bool yes;
        bool fileStays;
        int left;
    };
    // The rows share one gallery and depend on their order: cancelling leaves 2 creations,
    // deleting "free" leaves 1, deleting "used" leaves 0. The last one leaves the list while its
    // file stays.
    const Row rows[] = {
        {"cancel", u"free"_s, false, true, 2},
        {"a free file goes", u"free"_s, true, false, 1},
        {"a file the event uses stays", u"used"_s, true, true, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        QToolButton *remove = nullptr;
        // The button is looked up afresh for each row, because a deletion changes the cards in the
        // grid.
        for (QWidget *card : f.cards())
            if (card->property("creationId").toString() == row.id)
                remove = card->findChild<QToolButton *>(u"aiCreationDelete"_s);
        ASSERT_TRUE(remove);
        remove->click();
        QDialog *ask = confirmation();
        ASSERT_TRUE(ask);
        EXPECT_EQ(textOf(ask, u"aiConfirmTitle"_s), u"למחוק את התמונה מהגלריה?"_s);
        child<QPushButton>(ask, row.yes ? u"aiConfirmYes"_s : u"aiConfirmNo"_s)->click();
        ASSERT_TRUE(waitUntil([&] { return f.creations->load().size() == row.left; }));
        EXPECT_EQ(QFile::exists(f.store + u'/' + row.id + u".jpg"_s), row.fileStays);
    }
    EXPECT_TRUE(f.find<QWidget>(u"aiGalleryEmpty"_s)->isVisibleTo(f.studio));
    f.find<QPushButton>(u"aiGalleryToCreate"_s)->click();
    EXPECT_EQ(f.state().tab, StudioTab::ai);
}

TEST(AiGallery, ShowInFolderReachesTheFileManagerElseOpensTheFolder)
{
    PrivateBus &bus = PrivateBus::instance();
    ASSERT_TRUE(bus.started()) << "dbus-daemon did not start";
    GalleryFixture f;
    ASSERT_TRUE(f.started);
    const QString file = f.writeCreation(u"c1.jpg"_s);

    FakeFileManager manager;
    ASSERT_TRUE(bus.offerFileManager(&manager));
    revealInFileManager(file);
    // The fake manager lives in this same thread, so the call can reach it only while the wait
    // runs the event loop.
    ASSERT_TRUE(waitUntil([&] { return !manager.shown.isEmpty(); }));
    EXPECT_EQ(manager.shown, QStringList {QUrl::fromLocalFile(file).toString()});
    EXPECT_TRUE(f.launcher->opened.isEmpty());

    // Without a file manager on the bus: the folder through the launcher.
    ASSERT_TRUE(bus.offerFileManager(nullptr));
    revealInFileManager(file);
    ASSERT_TRUE(waitUntil([&] { return !f.launcher->opened.isEmpty(); }));
    // The fallback opens the folder that holds the file, not the file.
    EXPECT_EQ(f.launcher->opened.front(), QUrl::fromLocalFile(f.store));
    // A launcher that throws is not the user's business.
    f.launcher->answer = RecordingLauncher::Answer::throws;
    revealInFileManager(file);
    ASSERT_TRUE(waitUntil([&] { return f.launcher->opened.size() == 2; }));
}

} // namespace
} // namespace tv

#include "ai_gallery_tab_test.moc"
