/*
 * Reads a JSON status reply into account data and words the prices of its credit packs.
 * AiAccountStatus::fromJson drives the parsing: scalar fields fall back to defaults, while lists
 * go through one shared helper that throws on a wrong shape. Those throws are caught in that one
 * place and become a failure Result, so a caller gets a full status or none. The price helpers
 * work on the parsed packs alone.
 */
#include "app/ai/service/ai_account_status.h"

#include "common/numbers.h"

#include <cmath>

namespace tv {

namespace {

// A list key: absent or null is empty; anything but an array of objects is
// a wrong type.
template<typename Parse> auto parseList(const AiJson &reply, const char *key, Parse parse)
{
    // The element type is whatever parse returns, so one template serves packs, styles and groups.
    QList<std::invoke_result_t<Parse, const AiJson &>> out;
    auto it = reply.find(key);
    if (it == reply.end() || it->is_null())
        return out;
    if (!it->is_array())
        throw AiReplyTypeError(std::string("\"") + key + "\" is not a list");
    for (const AiJson &element : *it) {
        // One bad element rejects the whole list instead of being skipped.
        if (!element.is_object())
            throw AiReplyTypeError(std::string("an element of \"") + key + "\" is not an object");
        out.append(parse(element));
    }
    return out;
}

// The account hint and notice travel under these keys.
constexpr const char *kStarterCreditsKey = "starter_credits";
constexpr const char *kAccountHintKey = "account_hint";
constexpr const char *kAccountNoticeKey = "account_notice";

} // namespace

AiCreditPack AiCreditPack::fromJson(const AiJson &object)
{
    AiCreditPack pack;
    pack.id = aiJsonText(object, "id");
    // A pack without a credit count gets 0, which pricePerCredit and isBestValuePack both treat as
    // having no unit price.
    pack.credits = aiJsonWholeNumber(object, "credits").value_or(0);
    pack.price = aiJsonReal(object, "price").value_or(0);
    // An absent or null currency leaves the value the struct starts with.
    if (object.contains("currency") && !object["currency"].is_null())
        pack.currency = aiJsonText(object, "currency");
    pack.originalPrice = aiJsonReal(object, "original_price");
    if (auto label = aiJsonString(object, "sale_label")) {
        // A label of nothing but spaces counts as no label.
        const QString trimmed = label->trimmed();
        if (!trimmed.isEmpty())
            pack.saleLabel = trimmed;
    }
    return pack;
}

// The shekel sign sits directly before the amount, while other codes are set off by a space, as in
// "USD 12.50".
QString AiCreditPack::currencySymbol() const
{
    return currency == QLatin1String("ILS") ? QStringLiteral("₪") : currency + QLatin1Char(' ');
}

QString AiCreditPack::formatAmount(double amount) const
{
    // Whole amounts go without decimals: 20 is written "20" and 19.9 is written "19.90".
    const bool whole = amount == std::round(amount);
    return currencySymbol() + QString::fromStdString(whole ? num::formatFixed(amount, 0) : num::formatFixed(amount, 2));
}

// A bare number without currency: 30 for 100 credits gives "0.30". Below one credit the text is
// empty, which also avoids a division by zero.
QString AiCreditPack::pricePerCredit() const
{
    if (credits < 1)
        return {};
    return QString::fromStdString(num::formatFixed(price / credits, 2));
}

// The best pack has the lowest price per credit: 50 credits for 75 (1.5 each) beat 10 for 20 (2
// each). With fewer than two packs there is nothing to compare, so none is marked.
bool isBestValuePack(const QList<AiCreditPack> &packs, const AiCreditPack &pack)
{
    if (packs.size() < 2 || pack.credits < 1)
        return false;
    const AiCreditPack *best = nullptr;
    for (const AiCreditPack &candidate : packs) {
        if (candidate.credits <= 0)
            continue;
        // The strict comparison lets the earlier pack win a tie, so packs with distinct ids yield
        // a single winner.
        if (!best || candidate.price / candidate.credits < best->price / best->credits)
            best = &candidate;
    }
    // Comparing ids as well lets a copy of the winning pack match, not just the element in the
    // list.
    return best && (best == &pack || best->id == pack.id);
}

AiStyle AiStyle::fromJson(const AiJson &object)
{
    AiStyle style;
    style.id = aiJsonText(object, "id");
    style.name = aiJsonText(object, "name");
    style.group = aiJsonText(object, "group");
    style.icon = aiJsonText(object, "icon");
    // An empty preview text is treated like a missing one.
    if (auto preview = aiJsonString(object, "preview"); preview && !preview->isEmpty())
        style.preview = preview;
    style.art = aiJsonIsTrue(object, "art");
    return style;
}

QList<AiStyleGroup> parseStyleGroups(const AiJson &list)
{
    // The bare list is wrapped in an object because parseList looks lists up by key; this way null
    // and wrong types are handled as for the other lists.
    AiJson holder = AiJson::object();
    holder["groups"] = list;
    return parseList(holder, "groups", [](const AiJson &object) {
        return AiStyleGroup {aiJsonText(object, "id"), aiJsonText(object, "name")};
    });
}

Result<AiAccountStatus> AiAccountStatus::fromJson(const AiJson &reply)
{
    try {
        AiAccountStatus status;
        status.balance = aiJsonWholeNumber(reply, "balance").value_or(0);
        status.totalUsed = aiJsonWholeNumber(reply, "total_used").value_or(0);
        status.starterCredits = aiJsonWholeNumber(reply, kStarterCreditsKey).value_or(0);
        status.accountHint = aiJsonText(reply, kAccountHintKey);
        auto canSpend = reply.find("can_spend");
        // Spending is blocked by an explicit boolean false alone; an absent key, null or a value
        // of another type leaves it allowed.
        status.canSpend = !(canSpend != reply.end() && canSpend->is_boolean() && !canSpend->get<bool>());
        if (reply.contains(kAccountNoticeKey) && !reply[kAccountNoticeKey].is_null())
            status.accountNotice = aiJsonText(reply, kAccountNoticeKey);
        status.available = aiJsonIsTrue(reply, "available");
        status.packs = parseList(reply, "packs", &AiCreditPack::fromJson);
        status.styles = parseList(reply, "styles", &AiStyle::fromJson);
        status.fxStyles = parseList(reply, "fx_styles", &AiStyle::fromJson);
        // The key is checked first because operator[] on a const JSON object must not be given an
        // absent key.
        if (reply.contains("groups"))
            status.groups = parseStyleGroups(reply["groups"]);
        if (reply.contains("fx_groups"))
            status.fxGroups = parseStyleGroups(reply["fx_groups"]);
        if (auto example = aiJsonString(reply, "fx_example"); example && !example->isEmpty())
            status.fxExample = example;
        // Without values in the reply, each of these two costs is 1, a count costs 2 and its
        // maximum is 120.
        status.costBg = aiJsonWholeNumber(reply, "cost_bg").value_or(1);
        status.costFx = aiJsonWholeNumber(reply, "cost_fx").value_or(1);
        status.countCost = aiJsonWholeNumber(reply, "cost_count").value_or(2);
        status.countMax = aiJsonWholeNumber(reply, "count_max").value_or(120);
        status.countAvailable = aiJsonIsTrue(reply, "count_available");
        return ResultSuccess(std::move(status));
    } catch (const std::exception &e) {
        // Fields parsed before the throw are discarded with the local status.
        return ResultFailure(
            GeneralFailure(QStringLiteral("the status reply does not parse: ") + QString::fromUtf8(e.what())));
    }
}

// Replaces the balance in a copy, so this status stays as it was; canSpend and the rest are
// carried over, not worked out again.
AiAccountStatus AiAccountStatus::copyWithBalance(int newBalance) const
{
    AiAccountStatus copy = *this;
    copy.balance = newBalance;
    return copy;
}

} // namespace tv
