#pragma once

// The rules the paid smart count follows, as plain values: how many copies
// each kind of group gets, the free extra instructions for the AI, what to
// prefer when the AI is unsure, the pair-adults option and the options for
// near-duplicate photos. Stored as one JSON object; reading it also brings
// the built-in rules up to the texts of the running program.

#include "app/core/result.h"

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace tv {

enum class SmartCountCopies { group, person, none };
enum class SmartCountUnsure { more, fewer };

QString smartCountCopiesName(SmartCountCopies copies);
// The label of the rules page, in the current language.
QString smartCountCopiesLabel(SmartCountCopies copies);

struct SmartCountRule
{
    QString id;
    QString title;
    QString when;
    SmartCountCopies copies = SmartCountCopies::group;
    bool enabled = true;
    bool builtIn = false;
    // The user changed the title, description or copies: a built-in rule
    // then stops following the program's texts.
    bool edited = false;

    struct Changes
    {
        std::optional<QString> title {};
        std::optional<QString> when {};
        std::optional<SmartCountCopies> copies {};
        std::optional<bool> enabled {};
    };
    // A change of enabled alone keeps edited as it was.
    SmartCountRule copyWith(const Changes &changes) const;

    nlohmann::ordered_json toJson() const;
    static SmartCountRule fromJson(const nlohmann::ordered_json &json);

    friend bool operator==(const SmartCountRule &, const SmartCountRule &) = default;
};

struct DuplicateSettings
{
    bool enabled = true;
    int windowSeconds = 20; // 2..120
    int keepPerSession = 1; // 1..5
    bool acrossOrientation = true;
    bool preferMorePeople = true;
    bool checkEyes = true;
    bool checkCutOff = true;
    bool checkTilt = true;
    bool checkSharpness = true;

    nlohmann::ordered_json toJson() const;
    // Fails when windowSeconds or keepPerSession is there but not a number.
    static Result<DuplicateSettings> fromJson(const nlohmann::ordered_json &json);

    friend bool operator==(const DuplicateSettings &, const DuplicateSettings &) = default;
};

struct SmartCountSettings
{
    QList<SmartCountRule> rules; // the built-in rules in their order, then the user's
    QString extra;
    SmartCountUnsure unsure = SmartCountUnsure::more;
    DuplicateSettings duplicates;
    bool pairAdults = true;

    static SmartCountSettings defaults();
    QList<SmartCountRule> enabledRules() const;

    struct Changes
    {
        std::optional<QList<SmartCountRule>> rules {};
        std::optional<QString> extra {};
        std::optional<SmartCountUnsure> unsure {};
        std::optional<bool> pairAdults {};
    };
    SmartCountSettings copyWith(const Changes &changes) const;

    nlohmann::ordered_json toJson() const;
    // Fails on a shape it cannot read (see the store); everything else is
    // read leniently, with the built-in rules merged in.
    static Result<SmartCountSettings> fromJson(const nlohmann::ordered_json &json);

    friend bool operator==(const SmartCountSettings &, const SmartCountSettings &) = default;
};

// The eight built-in rules of this program, in their order.
const QList<SmartCountRule> &builtInSmartCountRules();

// A built-in rule's title or description in the current language; any other
// text (the user's own, or an edited one) as it is.
QString translateRuleText(const QString &text);

} // namespace tv
