/*
 * Checks how the credits service fetches, remembers and forgets the account status, and how a
 * status reply is parsed and its packs are priced. The service tests queue replies for the status
 * path on a scripted server before they fetch, then run the returned tasks to their end. They
 * compare what the caller receives with what the service itself holds afterwards: status, last
 * error and loading flag. The parsing and pack tests need no server, since they feed JSON text or
 * hand-built packs straight to the code.
 */
#include "ai_client_fixture.h"

namespace tv {
namespace {

using namespace Qt::StringLiterals;
using testing::ScriptedReply;

// Parses a reply that has to be accepted. A rejected one is recorded as a failure with its text,
// and a default status comes back, so the caller's own checks still run without reading the value
// of a failed result.
AiAccountStatus parsed(const char *reply)
{
    Result<AiAccountStatus> status = AiAccountStatus::fromJson(AiJson::parse(reply));
    EXPECT_TRUE(status.isSuccess()) << reply;
    return status.isSuccess() ? status.value() : AiAccountStatus {};
}

TEST(AiStatus, TwoCallersInOneTurnShareOneRequest)
{
    AiClientFixture f;
    ASSERT_TRUE(f.started);
    f.server.script(apiPath("/status"), ScriptedReply::json(200, R"({"ok": true, "balance": 12})"));
    QList<bool> loading;
    // The flag is read at each signal, so the list shows the order of states and not just the last
    // one.
    QObject::connect(&f.service, &AiCreditsService::changed, [&] { loading << f.service.isLoading(); });

    // Both tasks are made before either is run. Running the first to its end here would finish its
    // request, and the second call would then start one of its own.
    auto first = f.service.fetchStatus();
    auto second = f.service.fetchStatus();
    EXPECT_TRUE(loading.isEmpty()) << "nothing runs inside the caller's own step";
    auto a = f.run(std::move(first));
    auto b = f.run(std::move(second));
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->isSuccess() && b->isSuccess());
    ASSERT_TRUE(a->value() && b->value());
    EXPECT_EQ(a->value()->balance, 12);
    EXPECT_EQ(*a->value(), *b->value());
    EXPECT_EQ(f.server.requestsTo(apiPath("/status")).size(), 1);
    // One true for the start and one false for the end: the second caller adds no pair of its own.
    EXPECT_EQ(loading, (QList<bool> {true, false}));
    EXPECT_EQ(bodyOf(f.server.requests().first()).size(), 2u) << "the key and the device only";

    // Once it ended, the next caller gets a new request.
    auto again = f.run(f.service.fetchStatus());
    ASSERT_TRUE(again && again->isSuccess());
    EXPECT_EQ(f.server.requestsTo(apiPath("/status")).size(), 2);
}

TEST(AiStatus, ARefusedRefreshForgetsTheStatus)
{
    AiClientFixture f;
    ASSERT_TRUE(f.started);
    f.server.script(apiPath("/status"), ScriptedReply::json(200, R"({"ok": true, "balance": 12})"));
    // Replies queued for one path are used in turn, so the first fetch gets the balance of 12 and
    // the second gets the refusal.
    f.server.script(apiPath("/status"),
                    ScriptedReply::json(403, R"({"ok": false, "message": "החשבון חסום", "code": "blocked"})"));
    auto first = f.run(f.service.fetchStatus());
    ASSERT_TRUE(first && first->isSuccess() && first->value());
    auto refused = f.run(f.service.fetchStatus());
    ASSERT_TRUE(refused);
    ASSERT_TRUE(refused->isSuccess()) << "a refusal reaches the callers as no status";
    // Success with an empty optional inside is how a refusal looks to a caller, unlike a reply
    // that cannot be parsed, which arrives as a failed result.
    EXPECT_FALSE(refused->value());
    EXPECT_FALSE(f.service.status());
    EXPECT_EQ(f.service.lastError(), u"החשבון חסום"_s);
    EXPECT_EQ(f.service.lastErrorCode(), u"blocked"_s);
    EXPECT_FALSE(f.service.isLoading());
}

TEST(AiStatus, AWrongTypedKeyKeepsTheOldStatusAndFailsTheCallers)
{
    AiClientFixture f;
    ASSERT_TRUE(f.started);
    f.server.script(apiPath("/status"), ScriptedReply::json(200, R"({"ok": true, "balance": 5})"));
    // The balance of 9 is valid by itself, but "packs" is text where a list belongs. The reply is
    // taken whole or not at all, so the 9 must not show up below.
    f.server.script(apiPath("/status"), ScriptedReply::json(200, R"({"ok": true, "balance": 9, "packs": "none"})"));
    auto first = f.run(f.service.fetchStatus());
    ASSERT_TRUE(first && first->isSuccess());

    // Again two callers before any run, so the failure has to reach both of them.
    auto second = f.service.fetchStatus();
    auto third = f.service.fetchStatus();
    auto a = f.run(std::move(second));
    auto b = f.run(std::move(third));
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(a->isSuccess());
    EXPECT_FALSE(b->isSuccess());
    ASSERT_TRUE(f.service.status());
    EXPECT_EQ(f.service.status()->balance, 5);
    // The error text is kept for a refusal by the server. A reply that fails to parse leaves it
    // unset and tells only the callers.
    EXPECT_FALSE(f.service.lastError());
    EXPECT_FALSE(f.service.isLoading());
}

TEST(AiStatus, WrongTypesThatFailTheParse)
{
    // Each reply holds one wrong type, at the top level or inside a list entry. One bad value in
    // one pack or style is enough to fail the whole parse.
    for (const char *reply : {R"({"packs": [1]})", R"({"styles": {}})", R"({"balance": "5"})", R"({"fx_example": 3})",
                              R"({"packs": [{"sale_label": 2}]})", R"({"fx_styles": [{"preview": true}]})"}) {
        SCOPED_TRACE(reply);
        EXPECT_FALSE(AiAccountStatus::fromJson(AiJson::parse(reply)).isSuccess());
    }
}

TEST(AiStatus, DefaultsOfAShortReply)
{
    // No key is required. The flags fall back in different directions: spending is allowed until
    // denied, while the availability flags are off until granted.
    const AiAccountStatus empty = parsed("{}");
    EXPECT_EQ(empty.balance, 0);
    EXPECT_TRUE(empty.canSpend);
    EXPECT_FALSE(empty.available);
    EXPECT_FALSE(empty.countAvailable);
    EXPECT_EQ(empty.costBg, 1);
    EXPECT_EQ(empty.costFx, 1);
    EXPECT_EQ(empty.countCost, 2);
    EXPECT_EQ(empty.countMax, 120);
    EXPECT_FALSE(empty.fxExample);
    EXPECT_FALSE(empty.accountNotice);

    EXPECT_TRUE(parsed(R"({"can_spend": null})").canSpend);
    EXPECT_TRUE(parsed(R"({"can_spend": 0})").canSpend) << "only false says no";
    EXPECT_FALSE(parsed(R"({"can_spend": false})").canSpend);
    // The reverse of can_spend: the text "true" does not switch the flag on.
    EXPECT_FALSE(parsed(R"({"available": "true"})").available);
    // A fraction is cut off, not rounded: 2.9 becomes 2.
    EXPECT_EQ(parsed(R"({"balance": 2.9, "cost_count": 3})").balance, 2);
    EXPECT_FALSE(parsed(R"({"fx_example": ""})").fxExample);
    // A number is taken as text here, so not each mismatch of types fails the parse.
    EXPECT_EQ(parsed(R"({"account_hint": 4711})").accountHint, u"4711"_s);

    // The first pack has a numeric id, no currency and a label of spaces only; the second has a
    // label with spaces around it. Labels are trimmed first, and one that is empty after that
    // counts as none.
    const AiAccountStatus packs = parsed(R"({"packs": [{"id": 7, "sale_label": "   "},
        {"id": "b", "sale_label": "  מבצע  ", "currency": "EUR"}],
        "styles": [{"id": "s1", "name": "Neon", "preview": "", "art": 1}]})");
    ASSERT_EQ(packs.packs.size(), 2);
    EXPECT_EQ(packs.packs[0].id, u"7"_s);
    EXPECT_EQ(packs.packs[0].currency, u"ILS"_s);
    EXPECT_FALSE(packs.packs[0].saleLabel);
    EXPECT_EQ(packs.packs[1].saleLabel, u"מבצע"_s);
    ASSERT_EQ(packs.styles.size(), 1);
    EXPECT_FALSE(packs.styles[0].preview);
    // The number 1 does not count as true.
    EXPECT_FALSE(packs.styles[0].art);
}

TEST(AiStatus, PackTexts)
{
    struct Row
    {
        const char *tag;
        AiCreditPack pack;
        QString price;
        QString original;
        QString perCredit;
    };
    // A whole price is shown without decimals and any other with two: 49 and 4.50. The price per
    // credit has two decimals throughout: 49 / 20 is 2.45, 12 / 10 is 1.20. A pack with no credits
    // has an empty text there, as there is nothing to divide by.
    const std::vector<Row> rows = {
        {"shekels", {.id = u"a"_s, .credits = 20, .price = 49}, u"₪49"_s, {}, u"2.45"_s},
        {"euros", {.id = u"b"_s, .credits = 10, .price = 12, .currency = u"EUR"_s}, u"EUR 12"_s, {}, u"1.20"_s},
        {"cents",
         {.id = u"c"_s, .credits = 3, .price = 4.5, .currency = u"USD"_s, .originalPrice = 6},
         u"USD 4.50"_s,
         u"USD 6"_s,
         u"1.50"_s},
        {"no credits", {.id = u"d"_s, .credits = 0, .price = 10}, u"₪10"_s, {}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        EXPECT_EQ(row.pack.formattedPrice(), row.price);
        EXPECT_EQ(row.pack.formattedOriginalPrice(), row.original);
        EXPECT_EQ(row.pack.pricePerCredit(), row.perCredit);
    }
}

TEST(AiStatus, BestValuePack)
{
    auto pack = [](const char *id, int credits, double price) {
        return AiCreditPack {.id = QString::fromLatin1(id), .credits = credits, .price = price};
    };
    struct Row
    {
        const char *tag;
        QList<AiCreditPack> packs;
        QString best; // empty: none
    };
    // In the tie the prices per credit are 2.00, 1.80, 1.60 and 1.60, so the pack of 50 wins over
    // the later one of 100. In the last row the free pack is passed over, and 2.00 beats 2.50.
    const std::vector<Row> rows = {
        {"one pack is never best", {pack("a", 10, 20)}, {}},
        {"the lower price per credit", {pack("a", 10, 20), pack("b", 20, 30)}, u"b"_s},
        {"a tie keeps the earlier pack",
         {pack("10", 10, 20), pack("25", 25, 45), pack("50", 50, 80), pack("100", 100, 160)},
         u"50"_s},
        {"a pack without credits is never best", {pack("free", 0, 0), pack("a", 10, 20), pack("b", 10, 25)}, u"a"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        QStringList best;
        // All packs are asked and each yes is collected, so two packs both claiming to be best
        // would fail the row.
        for (const AiCreditPack &candidate : row.packs)
            if (isBestValuePack(row.packs, candidate))
                best << candidate.id;
        EXPECT_EQ(best, row.best.isEmpty() ? QStringList {} : QStringList {row.best});
    }
}

TEST(AiStatus, UpdateBalanceNeedsAStatus)
{
    AiClientFixture f;
    ASSERT_TRUE(f.started);
    int changes = 0;
    QObject::connect(&f.service, &AiCreditsService::changed, [&] { ++changes; });
    // With no status there is no balance to replace: the call is ignored, without a signal and
    // without making up a status.
    f.service.updateBalance(4);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(f.service.status());

    f.server.script(apiPath("/status"), ScriptedReply::json(200, R"({"ok": true, "balance": 12, "total_used": 3})"));
    ASSERT_TRUE(f.run(f.service.fetchStatus()));
    // The fetch has sent signals of its own, so the count starts again.
    changes = 0;
    f.service.updateBalance(std::nullopt);
    EXPECT_EQ(changes, 0);
    f.service.updateBalance(4);
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(f.service.status());
    EXPECT_EQ(f.service.status()->balance, 4);
    // The new balance goes into the status already held; its other values stay.
    EXPECT_EQ(f.service.status()->totalUsed, 3);
}

} // namespace
} // namespace tv
