// The purchase dialog and the credits badge against the test server, with
// a recording URL launcher and a fake clock for the payment checks.

#include "studio_test_support.h"

#include "app/ai/studio/ai_credits_dialog.h"

namespace tv {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using testing::ScriptedReply;

// A checkout answer the dialog accepts: the link is https and names a host. The failure table
// further down uses links that break one of these conditions.
const QByteArray kPage = R"({"ok": true, "url": "https://pay.example.test/checkout?pack=p50"})";

// Puts the purchase dialog over the shared studio page. A test scripts the server's answers, calls
// loadStatus() so that the service has something to show, then open(), and drives the rest with
// clicks and the fake clock. The pointer stays null until open() or the test sets it, and the
// helpers use it unchecked.
struct DialogFixture : StudioScreenFixture
{
    AiCreditsDialog *open(std::optional<QString> message = std::nullopt,
                          std::optional<QString> initialPackId = std::nullopt)
    {
        dialog = new AiCreditsDialog(&page, service, clock, std::move(message), std::move(initialPackId));
        dialog->open();
        return dialog;
    }
    void scriptCheckout(const QByteArray &body)
    {
        // Refusals go through here too: they arrive as status 200 with "ok": false in the body,
        // not as an HTTP error.
        server.script(apiPath("/checkout-link"), ScriptedReply::json(200, body));
    }
    QPushButton *mainButton() { return child<QPushButton>(dialog, u"aiCreditsContinue"_s); }
    // Counts from the start of the fixture, so the request made by loadStatus() is number 1 and
    // the first poll is number 2.
    int statusRequests() const { return int(server.requestsTo(apiPath("/status")).size()); }
    // Runs one tick of the poll and lets its request end.
    void tick(int expectedRequests)
    {
        // expectedRequests is the running total, not the count for this tick, so the calls after
        // loadStatus() are tick(2), then tick(3). Waiting for isLoading() to clear as well lets
        // the new balance reach the service before the caller looks at the phase.
        clock.advance(AiCreditsDialog::kPollInterval);
        EXPECT_TRUE(waitUntil([&] { return statusRequests() >= expectedRequests && !service.isLoading(); }, 5000));
    }
    void startAndWait()
    {
        mainButton()->click();
        ASSERT_TRUE(waitUntil([&] { return dialog->phase() == AiCreditsPhase::waiting; }, 5000));
    }

    AiCreditsDialog *dialog = nullptr;
};

TEST(AiCreditsDialog, PurchaseFromChoiceToDone)
{
    DialogFixture f;
    ASSERT_TRUE(f.started);
    // Status answers are used in order: 10 for the load, 10 for the first poll, 60 for the second.
    // The credits reported as added are the difference, 60 - 10 = 50.
    f.scriptStatus(statusJson(10));
    f.scriptStatus(statusJson(10));
    f.scriptStatus(statusJson(60));
    f.scriptCheckout(kPage);
    f.loadStatus();
    f.open(std::nullopt, u"p50"_s);
    EXPECT_EQ(f.dialog->phase(), AiCreditsPhase::choose);
    EXPECT_EQ(f.mainButton()->text(), u"🔒 "_s + u"המשך לתשלום ₪80 ב-PayPal"_s);

    f.mainButton()->click();
    // Read straight after the click, before the event loop can deliver the link, which is why this
    // short phase can be seen at all. The disabled button keeps a second click from asking for
    // another link meanwhile.
    EXPECT_EQ(f.dialog->phase(), AiCreditsPhase::opening);
    EXPECT_FALSE(f.mainButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return f.dialog->phase() == AiCreditsPhase::waiting; }, 5000));
    EXPECT_EQ(f.launcher->opened, QList<QUrl> {QUrl(u"https://pay.example.test/checkout?pack=p50"_s)});
    EXPECT_EQ(bodyOf(f.server.requestsTo(apiPath("/checkout-link")).front())["pack"], "p50");
    // The reopen link opens the same page again; a launcher that throws
    // there leaves the dialog waiting.
    auto *reopen = child<QPushButton>(f.dialog, u"aiCreditsReopen"_s);
    EXPECT_TRUE(reopen->isEnabled());
    f.launcher->answer = RecordingLauncher::Answer::throws;
    reopen->click();
    // The recorder notes a link even when it throws, so the failed reopen counts: one launch from
    // the purchase and one from here.
    EXPECT_EQ(f.launcher->opened.size(), 2);
    EXPECT_EQ(f.launcher->opened.back(), f.launcher->opened.front());
    EXPECT_EQ(f.dialog->phase(), AiCreditsPhase::waiting);

    f.tick(2); // still 10
    EXPECT_EQ(f.dialog->phase(), AiCreditsPhase::waiting);
    f.tick(3); // 60
    ASSERT_TRUE(waitUntil([&] { return f.dialog->phase() == AiCreditsPhase::done; }, 5000));
    EXPECT_EQ(textOf(f.dialog, u"aiCreditsAdded"_s), u"נוספו 50 קרדיטים!"_s);
    EXPECT_EQ(textOf(f.dialog, u"aiCreditsBalanceNow"_s), u"היתרה עכשיו: 60 קרדיטים"_s);
    EXPECT_FALSE(f.dialog->isPolling());
    f.clock.advance(12s);
    EXPECT_EQ(f.statusRequests(), 3);
}

TEST(AiCreditsDialog, ChecksStopAfterTwentyMinutesButTheButtonStillWorks)
{
    DialogFixture f;
    ASSERT_TRUE(f.started);
    // The first three balances serve the load and the two ticks. The 60 is left for the manual
    // check at the end, so reaching done shows that the button sent its own request.
    for (int balance : {10, 10, 10, 60})
        f.scriptStatus(statusJson(balance));
    f.scriptCheckout(kPage);
    f.loadStatus();
    f.open();
    f.startAndWait();
    f.tick(2);
    f.tick(3);
    // Time passes with the thread busy; the next tick is past 20 minutes.
    f.clock.block(AiCreditsDialog::kPollFor);
    // This advance brings the tick that finds kPollFor used up. It must end the polling without
    // sending a request, which is why the total below is still 3.
    f.clock.advance(AiCreditsDialog::kPollInterval);
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.dialog->isPolling());
    f.clock.advance(1min);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.statusRequests(), 3);
    EXPECT_EQ(f.dialog->phase(), AiCreditsPhase::waiting);

    child<QPushButton>(f.dialog, u"aiCreditsCheckNow"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return f.dialog->phase() == AiCreditsPhase::done; }, 5000));
    EXPECT_EQ(f.dialog->addedCredits(), 50);
}

TEST(AiCreditsDialog, EveryCheckoutFailureReturnsToChooseWithANotice)
{
    const QString pageText = u"לא הצלחנו לפתוח את דף התשלום. נסו שוב."_s;
    // launches is how many links reach the launcher: 0 when the dialog turns down the link or the
    // answer first, 1 when the launcher was asked and then failed or threw.
    struct Row
    {
        const char *tag;
        QByteArray reply;
        RecordingLauncher::Answer launcher;
        QString notice;
        int launches;
    };
    // The five bad links are paired with a launcher that would open them, so a recorded launch
    // means the dialog did not stop the link itself. The server's refusal carries tags, and the
    // notice must repeat them unchanged.
    const Row rows[] = {
        {"empty link", R"({"ok": true, "url": ""})", RecordingLauncher::Answer::opens, pageText, 0},
        {"plain http", R"({"ok": true, "url": "http://pay.example.test/c"})", RecordingLauncher::Answer::opens,
         pageText, 0},
        {"a local file", R"({"ok": true, "url": "file:///etc/passwd"})", RecordingLauncher::Answer::opens, pageText, 0},
        {"a custom scheme", R"({"ok": true, "url": "tessavora-pay://open?x=1"})", RecordingLauncher::Answer::opens,
         pageText, 0},
        {"https without a host", R"({"ok": true, "url": "https:///nothing"})", RecordingLauncher::Answer::opens,
         pageText, 0},
        {"the browser does not open", kPage, RecordingLauncher::Answer::fails, u"לא הצלחנו לפתוח את הדפדפן."_s, 1},
        {"the launcher throws", kPage, RecordingLauncher::Answer::throws, u"משהו השתבש. נסו שוב."_s, 1},
        {"the server refuses", R"({"ok": false, "message": "<i>החשבון חסום</i>"})", RecordingLauncher::Answer::opens,
         u"<i>החשבון חסום</i>"_s, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        DialogFixture f;
        ASSERT_TRUE(f.started);
        f.scriptStatus(statusJson(10));
        f.scriptCheckout(row.reply);
        f.launcher->answer = row.launcher;
        f.loadStatus();
        f.open();
        f.mainButton()->click();
        // Waits for the end of opening rather than for choose, so a dialog that wrongly went on to
        // waiting fails on the next line instead of using up the timeout.
        ASSERT_TRUE(waitUntil([&] { return f.dialog->phase() != AiCreditsPhase::opening; }, 5000));
        EXPECT_EQ(f.dialog->phase(), AiCreditsPhase::choose);
        EXPECT_EQ(f.dialog->errorText(), std::optional<QString>(row.notice));
        auto *notice = child<QLabel>(f.dialog, u"aiCreditsError"_s);
        EXPECT_TRUE(shown(notice, f.dialog));
        // The notice can hold the server's own words. As plain text a tag appears as typed, while
        // QLabel's default format could render it.
        EXPECT_EQ(notice->textFormat(), Qt::PlainText);
        EXPECT_TRUE(f.mainButton()->isEnabled());
        EXPECT_EQ(f.launcher->opened.size(), row.launches);
        EXPECT_FALSE(f.dialog->isPolling());
    }
}

TEST(AiCreditsDialog, PackSelection)
{
    struct Row
    {
        const char *tag;
        QByteArray packs;
        std::optional<QString> initial;
        QString selected;
        QStringList highlighted;
        QString price;
    };
    const QByteArray one = "[" + packJson("solo", 30, 49) + "]";
    // An initial id that is not among the packs is treated like a missing one: "gone" selects p10,
    // the first of the four, and the button shows ₪20.
    const Row rows[] = {
        {"one pack: highlighted, not tappable", one, std::nullopt, u"solo"_s, {u"solo"_s}, u"₪49"_s},
        {"known initial pack", fourPacks(), u"p25"_s, u"p25"_s, {u"p25"_s}, u"₪45"_s},
        {"unknown initial pack: the first", fourPacks(), u"gone"_s, u"p10"_s, {u"p10"_s}, u"₪20"_s},
        {"no initial pack: the first", fourPacks(), std::nullopt, u"p10"_s, {u"p10"_s}, u"₪20"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        DialogFixture f;
        ASSERT_TRUE(f.started);
        f.scriptStatus(statusJson(10, row.packs));
        f.loadStatus();
        f.open(std::nullopt, row.initial);
        ASSERT_TRUE(f.dialog->selectedPack());
        EXPECT_EQ(f.dialog->selectedPack()->id, row.selected);
        QStringList highlighted;
        for (AiPackCard *card : f.dialog->findChildren<AiPackCard *>()) {
            if (card->look().highlighted)
                highlighted << card->look().pack.id;
        }
        EXPECT_EQ(highlighted, row.highlighted);
        EXPECT_TRUE(f.mainButton()->text().contains(row.price)) << f.mainButton()->text().toStdString();

        // A tap on the last card moves the choice only when there is a choice.
        QList<AiPackCard *> cards = f.dialog->findChildren<AiPackCard *>();
        cards.back()->click();
        // With four cards the tapped one must become the choice, whatever was selected before.
        // With one card the selection stays "solo".
        const QString expected = cards.size() > 1 ? cards.back()->look().pack.id : row.selected;
        EXPECT_EQ(f.dialog->selectedPack()->id, expected);
    }
}

TEST(AiCreditsDialog, CardsShowServerTextsAsText)
{
    DialogFixture f;
    ASSERT_TRUE(f.started);
    f.scriptStatus(statusJson(10));
    f.loadStatus();
    f.open();
    QStringList best;
    for (AiPackCard *card : f.dialog->findChildren<AiPackCard *>()) {
        if (card->look().isBest)
            best << card->look().pack.id;
        if (card->look().pack.id == u"p50"_s) {
            EXPECT_EQ(card->look().pack.saleLabel, std::optional<QString>(u"<b>Sale</b>"_s));
        }
    }
    EXPECT_EQ(best, QStringList {u"p50"_s});
}

TEST(AiCreditsDialog, AccountThatCannotSpendDisablesTheButton)
{
    DialogFixture f;
    ASSERT_TRUE(f.started);
    // The last argument is spliced in after the other fields of the status object, hence its
    // leading comma.
    f.scriptStatus(statusJson(10, fourPacks(), R"(, "can_spend": false, "account_notice": "<a href=x>עצור</a>")"));
    f.loadStatus();
    f.open(u"אין מספיק קרדיטים"_s);
    EXPECT_FALSE(f.mainButton()->isEnabled());
    auto *notice = child<QLabel>(f.dialog, u"aiCreditsAccountNotice"_s);
    EXPECT_TRUE(shown(notice, f.dialog));
    EXPECT_TRUE(notice->text().endsWith(u"<a href=x>עצור</a>"_s));
    EXPECT_EQ(notice->textFormat(), Qt::PlainText);
    EXPECT_TRUE(shown(child<QLabel>(f.dialog, u"aiCreditsMessage"_s), f.dialog));
}

TEST(AiCreditsDialog, NoStatusShowsTheErrorAndRetries)
{
    DialogFixture f;
    ASSERT_TRUE(f.started);
    // The first answer is a refusal, so loadStatus() leaves the service without a status and the
    // dialog opens on the error. The second answer is for the retry.
    f.scriptStatus(R"({"ok": false, "message": "השרת בתחזוקה"})");
    f.scriptStatus(statusJson(7));
    f.loadStatus();
    f.open();
    EXPECT_EQ(textOf(f.dialog, u"aiCreditsConnectError"_s), u"השרת בתחזוקה"_s);
    child<QPushButton>(f.dialog, u"aiCreditsRetry"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return f.service.status().has_value() && !f.service.isLoading(); }, 5000));
    EXPECT_EQ(textOf(f.dialog, u"aiCreditsBalance"_s), u"7"_s);
    // U+2066 and U+2069 open and close a left-to-right isolate, which keeps the masked account in
    // order inside right-to-left Hebrew.
    EXPECT_TRUE(textOf(f.dialog, u"aiCreditsAccountLine"_s).contains(u"\u2066••••-7F3E\u2069"_s));
}

TEST(AiCreditsDialog, AnswersYesOnlyWhenClosedInDone)
{
    struct Row
    {
        const char *tag;
        bool reachDone;
        bool outside; // a click on the veil, else the close button
        bool answer;
    };
    const Row rows[] = {
        {"close button in done", true, false, true},
        {"click outside in done", true, true, false},
        {"close button while choosing", false, false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        DialogFixture f;
        ASSERT_TRUE(f.started);
        f.scriptStatus(statusJson(10));
        f.scriptStatus(statusJson(60));
        f.scriptCheckout(kPage);
        f.loadStatus();
        std::optional<bool> answer;
        // The coroutine reaches its captures through the lambda object, so the lambda needs a name
        // and must live as long as the task. The answer stays empty until the dialog has closed.
        auto show = [&]() -> QCoro::Task<> { answer = co_await showAiCreditsDialog(&f.page, f.service); };
        QCoro::Task<> shownTask = show();
        ASSERT_TRUE(waitUntil([] { return shownTopLevel<AiCreditsDialog>() != nullptr; }, 5000));
        f.dialog = shownTopLevel<AiCreditsDialog>();
        if (row.reachDone) {
            f.startAndWait();
            f.tick(2);
            ASSERT_TRUE(waitUntil([&] { return f.dialog->phase() == AiCreditsPhase::done; }, 5000));
        }
        // The point lies in the corner of the dialog widget, where the veil is.
        if (row.outside)
            QTest::mouseClick(f.dialog, Qt::LeftButton, {}, QPoint(3, 3));
        else
            child<QPushButton>(f.dialog, u"aiCreditsClose"_s)->click();
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 5000));
        EXPECT_EQ(*answer, row.answer);
    }
}

TEST(AiCreditsBadge, AsksForTheStatusWhenFirstShown)
{
    StudioScreenFixture f;
    ASSERT_TRUE(f.started);
    f.scriptStatus(statusJson(1));
    f.loadStatus(); // the service already holds one; the badge asks anyway
    auto *badge = new AiCreditsBadge(f.service);
    EXPECT_EQ(f.server.requestsTo(apiPath("/status")).size(), 1);
    badge->show();
    ASSERT_TRUE(f.server.waitForRequests(2));
    ASSERT_TRUE(waitUntil([&] { return !f.service.isLoading(); }, 5000));
    EXPECT_EQ(textOf(badge, u"aiCreditsBadgeBalance"_s), u"קרדיט אחד"_s);
    // The masked account keeps its order inside the Hebrew line.
    EXPECT_TRUE(textOf(badge, u"aiCreditsBadgeLine"_s).contains(u"\u2066••••-7F3E\u2069"_s));
    badge->hide();
    badge->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.server.requestsTo(apiPath("/status")).size(), 2);
    // The badge was made without a parent, so the test deletes it, and does so while the service
    // it was given still exists.
    delete badge;
}

} // namespace
} // namespace tv
