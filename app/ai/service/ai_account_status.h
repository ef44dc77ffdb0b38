#pragma once

// What the AI web API says about the user's account ("/status"): the
// balance, whether credits may be spent, the prices, the credit packs and
// the styles; and how the credits dialog writes a pack's prices and picks
// the best-value pack.

#include "app/ai/service/ai_json.h"
#include "app/core/result.h"

#include <QList>
#include <QString>

#include <optional>

namespace tv {

struct AiCreditPack
{
    QString id;
    int credits = 0;
    double price = 0;
    QString currency = QStringLiteral("ILS");
    std::optional<double> originalPrice = {};
    std::optional<QString> saleLabel = {};

    // Throws AiReplyTypeError on a value of the wrong type.
    static AiCreditPack fromJson(const AiJson &object);

    QString currencySymbol() const;
    QString formatAmount(double amount) const;
    QString formattedPrice() const { return formatAmount(price); }
    QString formattedOriginalPrice() const { return originalPrice ? formatAmount(*originalPrice) : QString(); }
    QString pricePerCredit() const;

    friend bool operator==(const AiCreditPack &, const AiCreditPack &) = default;
};

// The pack with the lowest price per credit, the earlier one on a tie; never
// when fewer than two packs are on sale.
bool isBestValuePack(const QList<AiCreditPack> &packs, const AiCreditPack &pack);

struct AiStyle
{
    QString id;
    QString name;
    QString group = {};
    QString icon = {};
    std::optional<QString> preview = {};
    bool art = false;

    static AiStyle fromJson(const AiJson &object);

    friend bool operator==(const AiStyle &, const AiStyle &) = default;
};

struct AiStyleGroup
{
    QString id;
    QString name;

    friend bool operator==(const AiStyleGroup &, const AiStyleGroup &) = default;
};

QList<AiStyleGroup> parseStyleGroups(const AiJson &list);

struct AiAccountStatus
{
    int balance = 0; // reply key "balance"
    int countCost = 2; // "cost_count"
    int countMax = 120; // "count_max"
    bool countAvailable = false; // "count_available"
    int totalUsed = 0;
    int starterCredits = 0;
    QString accountHint = {};
    bool canSpend = true;
    std::optional<QString> accountNotice = {};
    bool available = false;
    QList<AiCreditPack> packs = {};
    QList<AiStyle> styles = {};
    QList<AiStyleGroup> groups = {};
    QList<AiStyle> fxStyles = {};
    QList<AiStyleGroup> fxGroups = {};
    std::optional<QString> fxExample = {};
    int costBg = 1;
    int costFx = 1;

    // A failure names the key whose value has the wrong type.
    static Result<AiAccountStatus> fromJson(const AiJson &reply);
    AiAccountStatus copyWithBalance(int newBalance) const;

    friend bool operator==(const AiAccountStatus &, const AiAccountStatus &) = default;
};

} // namespace tv
