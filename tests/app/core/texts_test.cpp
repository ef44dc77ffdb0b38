/*
 * Checks that Hebrew source texts, which double as lookup keys, come out in the current language,
 * and that the app's sources and tables keep that working. The language is process-wide state
 * behind isEnglishNotifier(), so tests that change it hold a LanguageGuard. The source scan works
 * on two views of a file: scanFile finds tr calls in a copy with comments and literals blanked,
 * then reads each text from the original with readLiteral. The texts it collects are compared with
 * englishTexts(). The last test runs the merge tool as a separate process on small JSON tables and
 * judges it by exit status.
 */
#include "app/core/preferences.h"
#include "app/core/service_locator.h"
#include "app/core/texts.h"
#include "support/test_env.h"
#include "test_paths.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

// Puts the language back whatever a test did.
struct LanguageGuard
{
    // The locator is reset because some tests register a Preferences on it. Tests declare the
    // guard first, so it is destroyed last, after any spy still attached to that Preferences.
    ~LanguageGuard()
    {
        isEnglishNotifier().setValue(false);
        serviceLocator().resetForTesting();
    }
};

} // namespace

TEST(Tr, PlaceholdersAndLanguage)
{
    LanguageGuard guard;
    struct Row
    {
        const char *tag;
        bool english;
        QString text;
        QStringList args;
        QString expected;
    };
    // Placeholders are filled in index order, each over the whole text so far, including what
    // earlier arguments put in: "{0} / {1}" with "{1}" and "b" becomes "{1} / {1}" and then "b /
    // b". The closing brace is part of the match, so {1} leaves {10} alone, and index 10 takes the
    // eleventh argument.
    const Row rows[] = {
        {"Hebrew, one argument", false, u"שגיאה בניקוי: {0}"_s, {u"x"_s}, u"שגיאה בניקוי: x"_s},
        {"English without a row keeps the Hebrew, filled",
         true,
         u"טקסט בלי שורה {0}"_s,
         {u"7"_s},
         u"טקסט בלי שורה 7"_s},
        {"English with a row", true, u"מסך הבית"_s, {}, u"Home screen"_s},
        {"Hebrew ignores the row", false, u"מסך הבית"_s, {}, u"מסך הבית"_s},
        {"basic editing", true, u"עריכה בסיסית"_s, {}, u"Basic editing"_s},
        {"advanced editing", true, u"עריכה מתקדמת"_s, {}, u"Advanced editing"_s},
        {"sending to the printer", true, u"שולח למדפסת..."_s, {}, u"Sending to the printer..."_s},
        {"cancel the print", true, u"לבטל את ההדפסה?"_s, {}, u"Cancel the print?"_s},
        {"keep printing", true, u"המשך להדפיס"_s, {}, u"Keep printing"_s},
        {"start from zero", true, u"מתחיל מ-0"_s, {}, u"Start from 0"_s},
        {"a placeholder twice", false, u"{0} ו-{0}"_s, {u"א"_s}, u"א ו-א"_s},
        {"an argument holding {1} is filled by the next", false, u"{0} / {1}"_s, {u"{1}"_s, u"b"_s}, u"b / b"_s},
        {"a placeholder without an argument stays", false, u"{0} {1}"_s, {u"a"_s}, u"a {1}"_s},
        {"an argument without a placeholder is ignored", false, u"קבוע"_s, {u"a"_s, u"b"_s}, u"קבוע"_s},
        {"ten arguments: {1} is not a prefix of {10}",
         false,
         u"{1}{10}"_s,
         {u"0"_s, u"one"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s, u"8"_s, u"9"_s, u"ten"_s},
         u"oneten"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        isEnglishNotifier().setValue(row.english);
        EXPECT_EQ(tv::tr(row.text, row.args), row.expected);
    }
    isEnglishNotifier().setValue(false);
    EXPECT_EQ(appTextDirection(), Qt::RightToLeft);
    isEnglishNotifier().setValue(true);
    EXPECT_EQ(appTextDirection(), Qt::LeftToRight);
}

TEST(Tr, QtsOwnDialogsFollowTheLanguage)
{
    LanguageGuard guard;
    followLanguageInQtTexts();
    // QFileDialog's own buttons and labels come from Qt's catalogue.
    const auto qtText = [] { return QCoreApplication::translate("QFileDialog", "&Open"); };
    // The Hebrew wording is Qt's own, so only its difference from the source text is checked.
    // qtText asks again each time, since a QString already returned does not follow the language.
    isEnglishNotifier().setValue(false);
    EXPECT_NE(qtText(), u"&Open"_s);
    isEnglishNotifier().setValue(true);
    EXPECT_EQ(qtText(), u"&Open"_s);
    // Going back to Hebrew catches a translation that is applied once and then lost.
    isEnglishNotifier().setValue(false);
    EXPECT_NE(qtText(), u"&Open"_s);
}

TEST(Tr, SetAppLanguageNotifiesOnceAndStoresEachTime)
{
    LanguageGuard guard;
    const QString path = QString::fromStdString(tv::testing::makeTempDir("lang")) + u"/preferences.json"_s;
    serviceLocator().registerSingleton(std::make_unique<Preferences>(path));
    auto &prefs = locate<Preferences>();
    // The counts below assume the language starts as Hebrew; were it English already, the first
    // setAppLanguage(true) would be no change to notify.
    QSignalSpy notified(&isEnglishNotifier(), &BoolNotifier::changed);
    QSignalSpy stored(&prefs, &Preferences::changed);
    setAppLanguage(true);
    setAppLanguage(true);
    EXPECT_EQ(notified.count(), 1);
    EXPECT_EQ(prefs.getString(u"app_language"_s), u"en"_s);
    setAppLanguage(false);
    EXPECT_EQ(notified.count(), 2);
    EXPECT_EQ(prefs.getString(u"app_language"_s), u"he"_s);
    // Three calls give two stores: the first writes "en", the second finds it there, the third
    // writes "he".
    EXPECT_EQ(stored.count(), 2) << "a store of the value already there writes nothing new";
}

TEST(Tr, LanguagePreference)
{
    LanguageGuard guard;
    const QString path = QString::fromStdString(tv::testing::makeTempDir("lang")) + u"/preferences.json"_s;
    serviceLocator().registerSingleton(std::make_unique<Preferences>(path));
    auto &prefs = locate<Preferences>();
    struct Row
    {
        const char *tag;
        std::function<void()> store;
        bool english;
    };
    // Only the exact string "en" means English; other case, an empty string, a value of another
    // type or no value at all mean Hebrew. The rows share one Preferences and run in order, so the
    // last one removes the flag stored by the row before it.
    const Row rows[] = {
        {"en", [&] { prefs.setString(u"app_language"_s, u"en"_s); }, true},
        {"he", [&] { prefs.setString(u"app_language"_s, u"he"_s); }, false},
        {"EN", [&] { prefs.setString(u"app_language"_s, u"EN"_s); }, false},
        {"empty", [&] { prefs.setString(u"app_language"_s, QString()); }, false},
        {"a flag", [&] { prefs.setBool(u"app_language"_s, true); }, false},
        {"absent", [&] { prefs.remove(u"app_language"_s); }, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        // Starting from the opposite language makes the load prove itself: for "he" the notifier
        // is English first, so a load that did nothing would fail.
        isEnglishNotifier().setValue(!row.english);
        row.store();
        loadLanguagePreference();
        EXPECT_EQ(isEnglishNotifier().value(), row.english);
    }
}

// Every tv::tr literal in app/ has an English row, and no code calls an
// unqualified tr() (inside a QObject it silently becomes QObject::tr).
namespace {

// literals and literalTexts grow together, so an index in one names the same call in the other.
// The table test relies on this to report where a missing text stands.
struct SourceScan
{
    QStringList literals; // "file:line: text"
    QStringList literalTexts; // the texts themselves
    QStringList unqualifiedTr; // "file:line"
};

// Reads a C++ string literal body starting after its opening quote; returns
// the index after the closing quote.
qsizetype readLiteral(const QString &src, qsizetype i, QString &out)
{
    out.clear();
    while (i < src.size() && src[i] != u'"') {
        // An escaped quote must not end the literal, so a backslash takes the next character with
        // it. The bound keeps a backslash at the very end of the source from reading past it.
        if (src[i] == u'\\' && i + 1 < src.size()) {
            const QChar c = src[i + 1];
            if (c == u'n')
                out += u'\n';
            else if (c == u't')
                out += u'\t';
            else
                out += c;
            i += 2;
        } else {
            out += src[i++];
        }
    }
    // For a literal that is never closed this is one past the end of the source, so callers must
    // check the bound before using it as an index.
    return i + 1;
}

// Returns void because ASSERT_TRUE leaves the function with a plain return. The caller's scan is
// added to, not cleared, so one SourceScan can gather many files.
void scanFile(const QString &path, const QString &shownName, SourceScan &scan)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString src = QString::fromUtf8(f.readAll());
    auto lineOf = [&](qsizetype pos) { return src.left(pos).count(u'\n') + 1; };
    // Where this file defines tr itself, its declarations are not calls.
    const bool definesTr = shownName == u"core/texts.h"_s || shownName == u"core/texts.cpp"_s;
    qsizetype i = 0;
    // Each branch below adds exactly one character for each one it passes, and newlines are kept.
    // A position in code is therefore the same position in src, which the second half depends on.
    QString code; // the source with comments and literals blanked
    code.reserve(src.size());
    while (i < src.size()) {
        // Literals are consumed whole by a later branch, so a "//" inside one never reaches this
        // check, and a quote inside a comment never opens a literal.
        if (src.mid(i, 2) == u"//"_s) {
            while (i < src.size() && src[i] != u'\n') {
                code += u' ';
                ++i;
            }
        } else if (src.mid(i, 2) == u"/*"_s) {
            const qsizetype end = src.indexOf(u"*/"_s, i + 2);
            // A comment that is never closed runs to the end of the file.
            const qsizetype stop = end < 0 ? src.size() : end + 2;
            for (; i < stop; ++i)
                code += src[i] == u'\n' ? u'\n' : u' ';
        } else if (src[i] == u'"') {
            QString ignored;
            const qsizetype after = readLiteral(src, i + 1, ignored);
            for (; i < after && i < src.size(); ++i)
                code += src[i] == u'\n' ? u'\n' : u' ';
        } else if (src[i] == u'\'') {
            // A character literal ('"' would otherwise open a string).
            code += u' ';
            ++i;
            while (i < src.size() && src[i] != u'\'') {
                // The backslash and the character after it are passed together, so the quote in
                // '\'' does not end the literal early.
                if (src[i] == u'\\')
                    code += u' ', ++i;
                code += u' ';
                ++i;
            }
            code += u' ';
            ++i;
        } else {
            code += src[i++];
        }
    }
    // Calls of tr in the blanked code, with the literal from the source.
    static const QRegularExpression trCall(u"(?<![A-Za-z0-9_])tr\\s*\\("_s);
    for (auto it = trCall.globalMatch(code); it.hasNext();) {
        const auto m = it.next();
        const qsizetype start = m.capturedStart();
        // Trimming allows white space between the qualifier and the name. The lookbehind has
        // already dropped names such as str, while QObject::tr gets this far and is reported, as
        // it does not end in tv::.
        const QString before = code.left(start).trimmed();
        if (!before.endsWith(u"tv::"_s)) {
            if (!definesTr)
                scan.unqualifiedTr << u"%1:%2"_s.arg(shownName).arg(lineOf(start));
            continue;
        }
        // The first argument, when it is a literal: u"..."_s, u"...", "..."
        // or QStringLiteral("...").
        qsizetype j = m.capturedEnd();
        while (j < src.size() && src[j].isSpace())
            ++j;
        // 15 is the length of "QStringLiteral(", so j lands on the character after the bracket.
        if (src.mid(j, 15) == u"QStringLiteral("_s)
            j += 15;
        if (j < src.size() && src[j] == u'u' && j + 1 < src.size() && src[j + 1] == u'"')
            ++j;
        if (j >= src.size() || src[j] != u'"')
            continue; // a text from a variable: its row is its owner's business
        QString text;
        readLiteral(src, j + 1, text);
        scan.literals << u"%1:%2: %3"_s.arg(shownName).arg(lineOf(start)).arg(text);
        scan.literalTexts << text;
    }
}

} // namespace

TEST(TextTable, EveryTrLiteralHasARowAndNoTrIsUnqualified)
{
    const QString appDir = QStringLiteral(TV_SOURCE_DIR "/app");
    SourceScan scan;
    QDirIterator it(appDir, {u"*.cpp"_s, u"*.h"_s}, QDir::Files, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        // Dropping the directory and its slash gives names such as core/texts.h, the form scanFile
        // compares with to recognise the files that define tr.
        scanFile(path, path.mid(appDir.size() + 1), scan);
        ++files;
    }
    // A wrong directory would yield no files and nothing missing, and the test would pass without
    // having looked at anything.
    ASSERT_GT(files, 10);
    ASSERT_FALSE(scan.literals.isEmpty()) << "the scan found no tv::tr call at all";
    const auto &table = englishTexts();
    QStringList missing;
    for (qsizetype i = 0; i < scan.literals.size(); ++i) {
        if (!table.contains(scan.literalTexts[i]))
            missing << scan.literals[i];
    }
    EXPECT_TRUE(missing.isEmpty()) << "tv::tr texts without an English row in the module's texts.en.json:\n"
                                   << missing.join(u'\n').toStdString();
    EXPECT_TRUE(scan.unqualifiedTr.isEmpty()) << "unqualified tr( (write tv::tr):\n"
                                              << scan.unqualifiedTr.join(u'\n').toStdString();
}

TEST(TextTable, TheScanCatchesWhatItMust)
{
    // The scanner itself, on a file made for it.
    const QString dir = QString::fromStdString(tv::testing::makeTempDir("scan"));
    const QString path = dir + u"/sample.cpp"_s;
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"SRC(// tr("in a comment") is no call
auto a = tv::tr(u"שורה \"מצוטטת\"\nשנייה"_s, {x});
auto b = tr("unqualified");
auto c = QObject::tr("also unqualified");
auto d = str("not tr");
auto e = "tr(inside a literal)";
auto f = tv::tr(QStringLiteral("בסוגריים"));
auto g = tv::tr(name);
)SRC");
    // Closing flushes the buffered text; scanFile opens the same path again.
    f.close();
    SourceScan scan;
    scanFile(path, u"sample.cpp"_s, scan);
    EXPECT_EQ(scan.literalTexts, (QStringList {u"שורה \"מצוטטת\"\nשנייה"_s, u"בסוגריים"_s}));
    EXPECT_EQ(scan.unqualifiedTr, (QStringList {u"sample.cpp:3"_s, u"sample.cpp:4"_s}));
}

TEST(TextTable, TheMergeRefusesAKeyWithTwoEnglishTexts)
{
    const std::string dir = tv::testing::makeTempDir("merge");
    auto write = [&](const std::string &name, const std::string &text) {
        // The stream is a temporary, closed at the end of this statement, so the table is complete
        // on disk before the tool reads it.
        std::ofstream(dir + "/" + name) << text;
        return dir + "/" + name;
    };
    const std::string one = write("one.json", R"({"שלום": "Hello", "בית": "Home"})");
    const std::string same = write("same.json", R"({"שלום": "Hello"})");
    const std::string other = write("other.json", R"({"שלום": "Hi"})");
    const std::string twice = write("twice.json", R"({"שלום": "Hello", "שלום": "Hello"})");
    const std::string broken = write("broken.json", R"({"שלום": )");
    const std::string notText = write("number.json", R"({"שלום": 5})");
    struct Row
    {
        const char *tag;
        // Paths separated by spaces, which the shell splits into arguments; the directory's own
        // path must hold no space.
        std::string files;
        bool ok;
    };
    const Row rows[] = {
        {"one table", one, true},
        {"the same row in two tables", one + " " + same, true},
        {"two English texts in two tables", one + " " + other, false},
        {"a key twice in one table", twice, false},
        {"a table that does not parse", broken, false},
        {"an English text that is not a text", notText, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        const std::string out = dir + "/table.cpp";
        const std::string command = std::string(TV_MERGE_TEXTS_TOOL) + " " + out + " " + row.files + " 2>/dev/null";
        const int status = std::system(command.c_str());
        // The exit status means something only after a normal exit. A tool that cannot be started
        // also gives a non-zero status, which the rows expecting success would catch.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status) == 0, row.ok);
    }
}
