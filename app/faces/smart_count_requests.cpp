/*
 * Builds the JSON bodies of the smart count requests, posts them through AiCreditsService and
 * reads the replies. requestSmartCountStart gives the id that each analysis and the finish send
 * back as "session". requestSmartCountAnalysis returns the raw reply, and readSmartCountAnalysis
 * turns it into groups and copies as a separate step, so the caller chooses when to parse and
 * where to catch AiReplyTypeError. The finish catches that error itself.
 */
#include "app/faces/smart_count_requests.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace tv {

using namespace std::chrono_literals;

namespace {

constexpr auto kStartLimit = 30s;
// An analysis carries a whole photo and gets far longer than the two small requests around it.
constexpr auto kAnalysisLimit = 75s;
constexpr auto kFinishLimit = 30s;

// Holds a number to 0..99: -3 becomes 0 and 150 becomes 99. Zero is a valid answer and means no
// print.
int clampedCopies(int copies)
{
    return std::clamp(copies, 0, kSmartCountMaxCopies);
}

// Accepts any JSON number and cuts off the fraction, so 3.0 and 3.7 both give 3. what names the
// value in the error text.
int wholeNumber(const AiJson &value, const char *what)
{
    if (!value.is_number())
        throw AiReplyTypeError(std::string(what) + " is not a number");
    const double number = std::trunc(value.get<double>());
    // The test is negated so that NaN, which fails both comparisons, is refused too. It has to
    // come before the cast, because converting a double outside the range of int is undefined.
    if (!(number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max()))
        throw AiReplyTypeError(std::string(what) + " is out of range");
    return static_cast<int>(number);
}

SmartCountGroup readGroup(const AiJson &entry)
{
    if (!entry.is_object())
        throw AiReplyTypeError("a group is not an object");
    SmartCountGroup group;
    // A missing list and a null one mean the same: a group without numbered faces.
    if (auto faces = entry.find("faces"); faces != entry.end() && !faces->is_null()) {
        if (!faces->is_array())
            throw AiReplyTypeError("a group's faces are not a list");
        for (const AiJson &face : *faces)
            group.faces.push_back(wholeNumber(face, "a face number"));
    }
    if (auto rule = entry.find("rule"); rule != entry.end() && !rule->is_null())
        group.rule = aiJsonText(*rule);
    group.why = aiJsonText(entry, "why");
    // A group without copies counts as one, whereas a whole reply without them falls back to the
    // number of faces sent.
    group.copies = clampedCopies(aiJsonWholeNumber(entry, "copies").value_or(1));
    return group;
}

// Any value other than fewer is sent as "more".
const char *unsureName(SmartCountUnsure unsure)
{
    return unsure == SmartCountUnsure::fewer ? "fewer" : "more";
}

} // namespace

// ai is held by reference across the await, so it has to outlive the task.
QCoro::Task<AiResult<QString>> requestSmartCountStart(AiCreditsService &ai, int photos, int count)
{
    AiJson body = AiJson::object();
    body["photos"] = photos;
    body["count"] = count;
    AiResult<AiJson> reply = co_await ai.postJson(QStringLiteral("/smart-count/start"), std::move(body), kStartLimit);
    if (!reply.isSuccess()) {
        ai.updateBalance(reply.error().balance);
        co_return reply.error();
    }
    ai.updateBalance(aiJsonWholeNumber(reply.value(), "balance"));
    co_return aiJsonText(reply.value(), "session");
}

AiJson smartCountAnalysisBody(const SmartCountAnalysisInput &input)
{
    // The order carries the numbering: the first entry is face 1, as painted on the photo and as
    // named in the reply's groups.
    AiJson faces = AiJson::array();
    for (size_t i = 0; i < input.faces.size(); ++i) {
        const SmartCountFace &face = input.faces[i];
        AiJson entry = AiJson::object();
        entry["x"] = face.left;
        entry["y"] = face.top;
        // The far edges are sent as sizes: left 0.2 and right 0.5 give a "w" of 0.3.
        entry["w"] = face.right - face.left;
        entry["h"] = face.bottom - face.top;
        // A face beyond the end of scores, or with an empty score, is sent without "s".
        if (i < input.scores.size() && input.scores[i])
            entry["s"] = *input.scores[i];
        faces.push_back(std::move(entry));
    }
    AiJson rules = AiJson::array();
    for (const SmartCountRule &rule : input.rules) {
        AiJson entry = AiJson::object();
        entry["id"] = rule.id.toStdString();
        entry["title"] = rule.title.toStdString();
        entry["when"] = rule.when.toStdString();
        entry["copies"] = smartCountCopiesName(rule.copies).toStdString();
        rules.push_back(std::move(entry));
    }
    AiJson body = AiJson::object();
    body["session"] = input.countId.toStdString();
    body["image_base64"] = input.jpeg.toBase64().toStdString();
    body["faces"] = std::move(faces);
    body["rules"] = std::move(rules);
    body["extra"] = input.extra.toStdString();
    body["unsure"] = unsureName(input.unsure);
    body["pair_adults"] = input.pairAdults;
    return body;
}

// Takes input by value, so that the data lives in the coroutine itself. The error or reply is
// passed on as it came, and the balance is not touched here.
QCoro::Task<AiResult<AiJson>> requestSmartCountAnalysis(AiCreditsService &ai, SmartCountAnalysisInput input)
{
    AiJson body = smartCountAnalysisBody(input);
    co_return co_await ai.postJson(QStringLiteral("/smart-count/analyze"), std::move(body), kAnalysisLimit);
}

SmartCountAnalysis readSmartCountAnalysis(const AiJson &reply, int facesSent)
{
    SmartCountAnalysis analysis;
    if (auto groups = reply.find("groups"); groups != reply.end() && !groups->is_null()) {
        if (!groups->is_array())
            throw AiReplyTypeError("\"groups\" is not a list");
        for (const AiJson &entry : *groups)
            analysis.groups.push_back(readGroup(entry));
    }
    // The fallback is clamped as well: 4 faces give 4 copies, 120 give 99.
    analysis.copies = clampedCopies(aiJsonWholeNumber(reply, "copies").value_or(facesSent));
    if (auto confidence = reply.find("confidence"); confidence != reply.end() && !confidence->is_null())
        analysis.confidence = aiJsonText(*confidence);
    else
        analysis.confidence = QStringLiteral("medium");
    return analysis;
}

// A failed request, a malformed reply and a reply without a refund all give 0, so the caller
// cannot tell them apart.
QCoro::Task<int> requestSmartCountFinish(AiCreditsService &ai, QString countId)
{
    AiJson body = AiJson::object();
    body["session"] = countId.toStdString();
    AiResult<AiJson> reply = co_await ai.postJson(QStringLiteral("/smart-count/finish"), std::move(body), kFinishLimit);
    if (!reply.isSuccess())
        co_return 0;
    try {
        // The balance is handed over before the refund is read, so it is kept even when "refunded"
        // turns out malformed.
        ai.updateBalance(aiJsonWholeNumber(reply.value(), "balance"));
        co_return aiJsonWholeNumber(reply.value(), "refunded").value_or(0);
    } catch (const AiReplyTypeError &) {
        // A malformed closing reply changes nothing the user paid for.
        co_return 0;
    }
}

} // namespace tv
