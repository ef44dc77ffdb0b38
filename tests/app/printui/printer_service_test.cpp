// The printer service over a printing channel the test answers: printers,
// papers and their fall-backs, the system print dialog with the device mode
// it stores, the default printer, sending and cancelling a job.

#include "app/core/preferences.h"
#include "app/core/texts.h"
#include "app/printui/printer_service.h"

#include "fake_printing_host.h"
#include "support/await_task.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace tv::channels;

namespace tv {
namespace {

// Builds the argument and reply maps of the tests. Keys are turned into std::string first, so that
// they are stored as text and compare equal to the keys the service sends or looks up.
EncodableMap map(std::initializer_list<std::pair<const char *, EncodableValue>> entries)
{
    EncodableMap out;
    for (const auto &[key, value] : entries)
        out.emplace(EncodableValue(std::string(key)), value);
    return out;
}

EncodableValue list(std::initializer_list<EncodableValue> items)
{
    return EncodableValue(EncodableList(items));
}

// A printer entry with a name and a display name and nothing else; the default flag is left out on
// purpose of the callers that do not need it.
EncodableValue printerMap(const char *name)
{
    return EncodableValue(map({{"name", name}, {"displayName", name}}));
}

// Uses the time limit that awaitTask has by default. On a timeout it returns a failed result, so
// it fits tasks that give a Result; tests of a plain bool call awaitTask themselves.
template<typename T> T await(QCoro::Task<T> task)
{
    std::optional<T> out = tv::testing::awaitTask(std::move(task));
    EXPECT_TRUE(out) << "the call did not end";
    return out ? std::move(*out) : T(ResultFailure(GeneralFailure(u"did not end"_s)));
}

// No print system is involved: the service talks to a host that answers whatever the test last set
// for a method and records the calls. The host comes first because the service is built from its
// client.
class PrinterServiceTest : public ::testing::Test
{
protected:
    // Some tests compare messages with their Hebrew text, so the language is set before each test
    // and does not depend on what ran earlier.
    void SetUp() override { isEnglishNotifier().setValue(false); }

    tv::testing::FakePrintingHost host;
    Preferences prefs {QString::fromStdString(tv::testing::makeTempDir("printers") + "/prefs.json")};
    PrinterService service {host.client(), &prefs};
};

// One reply and what must come of it. A row expects either the papers or, when code is set, a
// failure; papers is then not looked at.
struct PaperRow
{
    const char *tag;
    std::optional<EncodableValue> supported; // none: the key is left out
    // "id name width height" per paper with "*" after the default, or the
    // failure code.
    std::vector<std::string> papers;
    const char *code = nullptr;
};

// Puts a paper on one line, such as "A4 A4 210 297 *", so that a failed comparison prints
// something readable.
std::string describe(const PaperSize &paper)
{
    return (paper.id + u' ' + paper.name + u' ' + QString::number(paper.width) + u' ' + QString::number(paper.height)
            + (paper.isDefault ? u" *"_s : QString()))
        .toStdString();
}

TEST_F(PrinterServiceTest, PaperListsFromTheCapabilities)
{
    // The list expected when the host names no papers at all, with A4 as its default.
    const std::vector<std::string> fallback = {"A4 A4 210 297 *", "Letter Letter 216 279", "4x6 4x6 inch 102 152"};
    // The fall-back is for a missing, null or empty list; a list whose entries are all unusable
    // gives no papers. Numbers and booleans among the entries are skipped. A known text such as
    // "letter" gets its real size, an unknown one gets 210 by 297. If no paper is marked default
    // the first becomes it, otherwise the mark stays where it is. A wrong type for the whole list,
    // or a width such as 101.6, fails the call.
    const PaperRow rows[] = {
        {"no list", std::nullopt, fallback},
        {"null list", EncodableValue(), fallback},
        {"empty list", list({}), fallback},
        {"nothing usable is an empty list, not the fall-back", list({int32_t(4), true, 1.5}), {}},
        {"first marked default when none is",
         list({"letter", "Glossy 13x18"}),
         {"Letter Letter 216 279 *", "Glossy 13x18 Glossy 13x18 210 297"}},
        {"a default is kept where it is",
         list(
             {map({{"id", "a"}, {"name", "A"}, {"width", int32_t(100)}, {"height", int32_t(150)}}),
              map({{"id", "b"}, {"name", "B"}, {"width", int32_t(152)}, {"height", int32_t(203)}, {"isDefault", true}}),
              int32_t(7)}),
         {"a A 100 150", "b B 152 203 *"}},
        {"a map is not a list", EncodableValue(map({{"id", "A4"}})), {}, "PAPER_SIZES_ERROR"},
        {"a text is not a list", EncodableValue("A4"), {}, "PAPER_SIZES_ERROR"},
        {"a size that is not whole", list({map({{"id", "x"}, {"width", 101.6}})}), {}, "PARSE_ERROR"},
    };
    for (const PaperRow &row : rows) {
        SCOPED_TRACE(row.tag);
        // The handler refers to the row of this round, which is fine because the next round
        // replaces it before calling again.
        host.answerWith("getPrinterCapabilitiesWindows", [&row](const MethodCall &, Reply reply) {
            EncodableMap caps;
            // Keeps two cases apart: without a value the key is missing from the map, while an
            // empty EncodableValue puts the key there with null.
            if (row.supported)
                caps.emplace(EncodableValue("supportedPaperSizes"), *row.supported);
            reply.success(EncodableValue(caps));
        });
        const Result<std::vector<PaperSize>> papers = await(service.getPaperSizes(u"DS620"_s));
        if (row.code) {
            ASSERT_FALSE(papers.isSuccess());
            EXPECT_EQ(papers.failure().code, QString::fromLatin1(row.code));
            continue;
        }
        ASSERT_TRUE(papers.isSuccess()) << papers.failure().message.toStdString();
        std::vector<std::string> got;
        for (const PaperSize &paper : papers.value())
            got.push_back(describe(paper));
        EXPECT_EQ(got, row.papers);
    }
    // The last row's call is enough, as the printer name is the same in each round. It must be the
    // one argument sent.
    EXPECT_EQ(host.calls.back().arguments, EncodableValue(map({{"printerName", "DS620"}})));
}

TEST_F(PrinterServiceTest, FailedCapabilitiesAreHandedOnAsTheirOwnFailure)
{
    // The host's code and message are joined as "code: message" and put into the service's own
    // text, under the service's own code. The host's code does not come through as the failure
    // code.
    host.fail("getPrinterCapabilitiesWindows", "PRINTER_ERROR", "No paper sizes available");
    Result<std::vector<PaperSize>> papers = await(service.getPaperSizes(u"bare"_s));
    ASSERT_FALSE(papers.isSuccess());
    EXPECT_EQ(papers.failure().code, u"CAPABILITIES_ERROR"_s);
    EXPECT_EQ(papers.failure().message,
              tv::tr(u"שגיאה בקבלת יכולות המדפסת: {0}"_s, {u"PRINTER_ERROR: No paper sizes available"_s}));

    // Here the host answers with success, but with null or a list where a map belongs. That has to
    // end in the same failure code, not in the fall-back papers.
    for (const EncodableValue &odd : {EncodableValue(), list({"A4"})}) {
        SCOPED_TRACE(debugString(odd));
        host.answer("getPrinterCapabilitiesWindows", odd);
        papers = await(service.getPaperSizes(u"bare"_s));
        ASSERT_FALSE(papers.isSuccess());
        EXPECT_EQ(papers.failure().code, u"CAPABILITIES_ERROR"_s);
    }
}

TEST_F(PrinterServiceTest, PrinterListIsWholeOrAFailure)
{
    // The order of the host's list is kept.
    host.answer("getPrintersWindows", list({printerMap("TV_Photo"), printerMap("TV_Office")}));
    const Result<std::vector<PrinterModel>> printers = await(service.getPrinters());
    ASSERT_TRUE(printers.isSuccess());
    ASSERT_EQ(printers.value().size(), 2u);
    EXPECT_EQ(printers.value()[0].name, u"TV_Photo"_s);
    EXPECT_EQ(printers.value()[1].name, u"TV_Office"_s);

    // Unlike papers, printers are not skipped one by one: a good entry "ok" beside a bad one still
    // makes the whole call fail. The rows also cover a null answer, an error from the host and a
    // method it does not have.
    const struct
    {
        const char *tag;
        std::function<void()> setUp;
    } broken[] = {
        {"one printer without a name",
         [&] {
             host.answer("getPrintersWindows", list({printerMap("ok"), EncodableValue(map({{"displayName", "x"}}))}));
         }},
        {"an entry that is not a map",
         [&] {
             host.answer("getPrintersWindows", list({printerMap("ok"), "x"}));
         }},
        {"no list at all", [&] { host.answer("getPrintersWindows", EncodableValue()); }},
        {"a host error", [&] { host.fail("getPrintersWindows", "PRINTER_ERROR", "cupsd is gone"); }},
        {"no such method",
         [&] { host.answerWith("getPrintersWindows", [](const MethodCall &, Reply r) { r.notImplemented(); }); }},
    };
    for (const auto &row : broken) {
        SCOPED_TRACE(row.tag);
        // Replaces the answer of the round before, so each row is tested on its own.
        row.setUp();
        const Result<std::vector<PrinterModel>> failed = await(service.getPrinters());
        ASSERT_FALSE(failed.isSuccess());
        EXPECT_EQ(failed.failure().code, u"DISCOVERY_ERROR"_s);
        // Just the beginning is compared, because the rest depends on what went wrong in the row.
        EXPECT_TRUE(failed.failure().message.startsWith(u"שגיאה בגילוי מדפסות: "_s));
    }
}

TEST_F(PrinterServiceTest, DefaultPrinterMayBeNone)
{
    // Null from the host means that there is no default printer. That is a success with an empty
    // optional, to be told apart from the failure at the end of this test.
    host.answer("getDefaultPrinterWindows", EncodableValue());
    Result<std::optional<PrinterModel>> printer = await(service.getDefaultPrinter());
    ASSERT_TRUE(printer.isSuccess());
    EXPECT_FALSE(printer.value());

    host.answer("getDefaultPrinterWindows",
                EncodableValue(map({{"name", "TV_Photo"}, {"displayName", "TV_Photo"}, {"isDefault", true}})));
    printer = await(service.getDefaultPrinter());
    // Both conditions are needed before the next line: the call succeeded, and it holds a printer
    // to look into.
    ASSERT_TRUE(printer.isSuccess() && printer.value());
    EXPECT_TRUE(printer.value()->isDefault);

    host.fail("getDefaultPrinterWindows", "PRINTER_ERROR", "down");
    printer = await(service.getDefaultPrinter());
    ASSERT_FALSE(printer.isSuccess());
    EXPECT_EQ(printer.failure().code, u"DEFAULT_PRINTER_ERROR"_s);
}

// One answer of the dialog and what it leaves behind. An empty storedName means that no device
// mode may be stored, whether the pick succeeded or failed.
struct PickRow
{
    const char *tag;
    EncodableValue reply;
    const char *code; // null: a pick
    QString storedName; // the printer whose device mode is then stored
    QByteArray storedBytes;
};

TEST_F(PrinterServiceTest, PickStoresTheDialogsDeviceMode)
{
    // 0xFB 0xFF 0xBF is "+/+/" in the standard alphabet, "-_-_" URL-safe.
    const std::vector<uint8_t> bytes = {0xFB, 0xFF, 0xBF};
    // Numbers in a list are cut to a byte: 257 becomes 0x01, -1 becomes 0xFF and 65 stays 0x41.
    // The network printer's backslashes must reach the key unchanged. A missing device mode or
    // printer name is still a pick but stores nothing, while a value of the wrong type is an
    // error.
    const PickRow rows[] = {
        {"cancelled", EncodableValue(), "CANCELLED", {}, {}},
        {"a byte list", EncodableValue(map({{"printerName", "TV_Photo"}, {"devmodeBytes", EncodableValue(bytes)}})),
         nullptr, u"TV_Photo"_s, QByteArray("\xFB\xFF\xBF", 3)},
        {"numbers keep their low 8 bits",
         EncodableValue(map(
             {{"printerName", "\\\\server\\dnp"}, {"devmodeBytes", list({int32_t(257), int32_t(-1), int64_t(65)})}})),
         nullptr, u"\\\\server\\dnp"_s, QByteArray("\x01\xFF\x41", 3)},
        {"no device mode", EncodableValue(map({{"printerName", "Plain"}})), nullptr, {}, {}},
        {"no printer name", EncodableValue(map({{"devmodeBytes", EncodableValue(bytes)}})), nullptr, {}, {}},
        {"a name that is not a text",
         EncodableValue(map({{"printerName", int32_t(3)}})),
         "PICK_PRINTER_PAPER_ERROR",
         {},
         {}},
        {"a device mode that is no byte list",
         EncodableValue(map({{"printerName", "P"}, {"devmodeBytes", "AAAA"}})),
         "PICK_PRINTER_PAPER_ERROR",
         {},
         {}},
    };
    for (const PickRow &row : rows) {
        SCOPED_TRACE(row.tag);
        // Without this, a device mode stored by an earlier row would be found again in a row that
        // must store none.
        ASSERT_TRUE(prefs.clearAll());
        host.answer("pickPrinterAndPaperWindows", row.reply);
        const Result<PrinterAndPaper> picked = await(service.pickPrinterAndPaper());
        // Looks at the device mode keys alone, so other preferences the pick may write do not
        // disturb the comparison.
        QStringList devmodeKeys = prefs.keys().filter(u"devmode_b64_"_s);
        if (row.code) {
            ASSERT_FALSE(picked.isSuccess());
            EXPECT_EQ(picked.failure().code, QString::fromLatin1(row.code));
        } else {
            ASSERT_TRUE(picked.isSuccess()) << picked.failure().message.toStdString();
            // The replies name no paper, and the pick reports A4 as its default paper in each
            // successful row.
            EXPECT_EQ(picked.value().paper, (PaperSize {u"A4"_s, u"A4"_s, 210, 297, true, std::nullopt}));
            EXPECT_EQ(picked.value().printer.description, u"Selected printer"_s);
            EXPECT_EQ(picked.value().printer.supportedPaperSizes, (QStringList {u"A4"_s, u"Letter"_s, u"4x6"_s}));
        }
        // Reached by the failed rows too, so it also shows that an error leaves no device mode
        // behind.
        if (row.storedName.isEmpty()) {
            EXPECT_TRUE(devmodeKeys.isEmpty()) << devmodeKeys.join(u' ').toStdString();
            continue;
        }
        // Exactly one key, made of the prefix and the printer name as the host gave it.
        EXPECT_EQ(devmodeKeys, QStringList {u"devmode_b64_"_s + row.storedName});
        // For the row with the numbers, the bytes 01 FF 41 are stored as "Af9B".
        EXPECT_EQ(prefs.getString(devmodeKeys.value(0)), QString::fromLatin1(row.storedBytes.toBase64()));
        EXPECT_EQ(service.readStoredDevmode(row.storedName), row.storedBytes);
    }
}

TEST_F(PrinterServiceTest, PickWithoutADisplayNameShowsThePrinterName)
{
    // With no printerDisplayName in the reply, the printer name takes its place; the second answer
    // below shows that a given display name wins.
    host.answer("pickPrinterAndPaperWindows", EncodableValue(map({{"printerName", "TV_Photo"}})));
    Result<PrinterAndPaper> picked = await(service.pickPrinterAndPaper());
    ASSERT_TRUE(picked.isSuccess());
    EXPECT_EQ(picked.value().printer.displayName, u"TV_Photo"_s);
    EXPECT_EQ(picked.value().toString(), u"PrinterAndPaper(printer: TV_Photo, paper: A4 (210×297mm))"_s);

    host.answer("pickPrinterAndPaperWindows",
                EncodableValue(map({{"printerName", "TV_Photo"}, {"printerDisplayName", "Photo desk"}})));
    picked = await(service.pickPrinterAndPaper());
    ASSERT_TRUE(picked.isSuccess());
    EXPECT_EQ(picked.value().printer.displayName, u"Photo desk"_s);

    // A null reply is the user's cancel, and its message is the translated text and not one from
    // the host.
    host.answer("pickPrinterAndPaperWindows", EncodableValue());
    picked = await(service.pickPrinterAndPaper());
    ASSERT_FALSE(picked.isSuccess());
    EXPECT_EQ(picked.failure().message, u"בחירה בוטלה"_s);
}

TEST_F(PrinterServiceTest, StoredDeviceModeReadsOnlyWhenItIsStandardBase64)
{
    // The first two rows stand for the same three bytes in the two base64 alphabets. Just the
    // standard one is read, so text in the URL-safe form counts as no device mode.
    const struct
    {
        const char *stored;
        std::optional<QByteArray> bytes;
    } rows[] = {
        {"+/+/", QByteArray("\xFB\xFF\xBF", 3)},
        {"-_-_", std::nullopt},
        {"not base64!", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.stored);
        ASSERT_TRUE(prefs.setString(u"devmode_b64_P"_s, QString::fromLatin1(row.stored)));
        EXPECT_EQ(service.readStoredDevmode(u"P"_s), row.bytes);
    }
    // The lower-case name makes a different key, and nothing was stored under it.
    EXPECT_EQ(service.readStoredDevmode(u"p"_s), std::nullopt) << "the name is taken as it is";
    // The key exists but holds a number and not a text. Reading treats this as nothing stored and
    // does not convert the number.
    ASSERT_TRUE(prefs.setInt(u"devmode_b64_P"_s, 5));
    EXPECT_EQ(service.readStoredDevmode(u"P"_s), std::nullopt);
}

TEST_F(PrinterServiceTest, DefaultPrinterCallSendsThePaperOnlyWhenNamedAndSwallowsErrors)
{
    host.answer("setDefaultPrinterAndPaper", EncodableValue(map({{"printerSet", true}, {"paperSet", false}})));
    // Gives the call a value to return, so that awaitTask's optional shows whether it ended. The
    // lambda has to be a named variable: its captured this lives in the lambda object and not in
    // the coroutine, so the object must last until the task is done.
    auto setDefault = [this](std::optional<QString> paper) -> QCoro::Task<bool> {
        co_await service.setDefaultPrinterAndPaper(u"TV_Photo"_s, paper);
        co_return true;
    };
    ASSERT_TRUE(tv::testing::awaitTask(setDefault(std::nullopt)));
    // Without a paper the key is left out altogether; it is not sent as null.
    EXPECT_EQ(host.calls.back().arguments, EncodableValue(map({{"printerName", "TV_Photo"}})));
    ASSERT_TRUE(tv::testing::awaitTask(setDefault(u"4x6"_s)));
    EXPECT_EQ(host.calls.back().arguments, EncodableValue(map({{"printerName", "TV_Photo"}, {"paperName", "4x6"}})));

    // The caller gets no failure from this call, so all that can be checked is that it still ends
    // when the host refuses.
    host.fail("setDefaultPrinterAndPaper", "INVALID_ARGUMENTS", "Missing printerName");
    EXPECT_TRUE(tv::testing::awaitTask(setDefault(std::nullopt)));
}

TEST_F(PrinterServiceTest, PrintAndCancelAnswers)
{
    // The same answer is tried on both methods. For a print, ALREADY_PRINTING is a success that
    // holds false, while other errors and a null answer are failures. A cancel has no failure to
    // return: anything but true from the host becomes false.
    const struct
    {
        const char *tag;
        std::function<void(const std::string &)> answer;
        std::optional<bool> printed; // none: a failure
        bool cancelled;
    } rows[] = {
        {"true", [&](const std::string &m) { host.answer(m, true); }, true, true},
        {"false", [&](const std::string &m) { host.answer(m, false); }, false, false},
        {"no value", [&](const std::string &m) { host.answer(m, EncodableValue()); }, std::nullopt, false},
        {"another job still being sent",
         [&](const std::string &m) { host.fail(m, "ALREADY_PRINTING", "A print job is already being sent"); }, false,
         false},
        {"a failed print", [&](const std::string &m) { host.fail(m, "PRINT_FAILED", "Failed to print any pages"); },
         std::nullopt, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        // Each row's function takes the method name, so one answer can be set for the print and
        // for the cancel.
        row.answer("printWithLayoutWindows");
        row.answer("cancelPrintJobWindows");
        const Result<bool> printed = await(service.printWithLayout(map({{"imagePaths", list({"/tmp/p1.jpg"})}})));
        // Tests whether the row expects an answer at all, not whether that answer is true; the
        // "false" row goes this way too.
        if (row.printed) {
            ASSERT_TRUE(printed.isSuccess()) << printed.failure().message.toStdString();
            EXPECT_EQ(printed.value(), *row.printed);
        } else {
            EXPECT_FALSE(printed.isSuccess());
        }
        // Compares an optional with a bool. A call that did not end gives an empty optional, which
        // equals neither true nor false, so a timeout cannot pass as a refused cancel.
        EXPECT_EQ(tv::testing::awaitTask(service.cancelPrintJob()), row.cancelled);
    }
    // The cancel was the last call, and it goes out with null arguments: it names neither a
    // printer nor a job.
    EXPECT_EQ(host.calls.back().arguments, EncodableValue());
}

TEST(PaperLabels, SizeAndPaperLabelsAndTextForms)
{
    // The last field is left empty and does not appear in the text form, which ends with the
    // default flag.
    const PaperSize a4 {u"A4"_s, u"A4"_s, 210, 297, true, std::nullopt};
    EXPECT_EQ(a4.sizeLabel(), u"210×297mm"_s);
    EXPECT_EQ(a4.label(), u"A4 (210×297mm)"_s);
    EXPECT_EQ(a4.toString(), u"PaperSize(id: A4, name: A4, width: 210, height: 297, isDefault: true)"_s);
    PrinterModel printer;
    printer.name = u"TV_Photo"_s;
    printer.displayName = u"Photo"_s;
    // Set to false so that the text form has to show the changed value; isDefault is left as the
    // model sets it.
    printer.isOnline = false;
    EXPECT_EQ(printer.toString(),
              u"PrinterModel(name: TV_Photo, displayName: Photo, isDefault: false, isOnline: false)"_s);
}

} // namespace
} // namespace tv
