#pragma once

// The three requests of a paid smart count on the AI web API: start (opens
// the count and gives its id), analyze (one photo with several people) and
// finish (closes the count, may refund). The only place their bodies are
// built and their replies read.

#include "app/ai/service/ai_credits_service.h"
#include "app/faces/smart_count_settings.h"
#include "app/model/smart_count_result.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace tv {

// The server decides copies; they are held to what the copies stepper can
// show and set, so a wild reply cannot order a thousand prints.
inline constexpr int kSmartCountMaxCopies = 99;

struct SmartCountAnalysisInput
{
    QString countId = {};
    QByteArray jpeg = {}; // the prepared photo, sent in Base64
    std::vector<SmartCountFace> faces = {}; // face 1 first
    std::vector<std::optional<double>> scores = {}; // one per face, or shorter
    QList<SmartCountRule> rules = {}; // the enabled ones, as stored
    QString extra = {};
    SmartCountUnsure unsure = SmartCountUnsure::more;
    bool pairAdults = true;
};

struct SmartCountAnalysis
{
    std::vector<SmartCountGroup> groups;
    int copies = 0; // 0..99, before the run's minimum of one
    QString confidence;
};

// The count id ("session" as text, empty when absent). The balance of the
// reply, or of a refusal, reaches the service either way.
QCoro::Task<AiResult<QString>> requestSmartCountStart(AiCreditsService &ai, int photos, int count);
QCoro::Task<AiResult<AiJson>> requestSmartCountAnalysis(AiCreditsService &ai, SmartCountAnalysisInput input);
// The refunded credits; 0 when the request failed, silently.
QCoro::Task<int> requestSmartCountFinish(AiCreditsService &ai, QString countId);

// The request body of an analysis, keys in the order the server reads them.
AiJson smartCountAnalysisBody(const SmartCountAnalysisInput &input);
// Reads an analysis reply; facesSent is the copies when the reply has none.
// A value of the wrong kind throws AiReplyTypeError.
SmartCountAnalysis readSmartCountAnalysis(const AiJson &reply, int facesSent);

} // namespace tv
