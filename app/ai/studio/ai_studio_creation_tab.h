#pragma once

// The studio's tab ai: a style from the AI service (an effect, or a new
// background with the photo's people on it), one drawn by chance, a free
// prompt, or a fix by prompt, sent to the jobs queue after the credit
// check. The operations work on the studio's state; the panel and the
// create bar only show it.

#include "app/ai/studio/ai_studio_state.h"

#include <QCoroTask>
#include <QImage>
#include <QString>
#include <QUrl>

class QWidget;

namespace tv {

struct CommonFix
{
    char32_t icon;
    QString label;
    QString prompt; // shown and sent through tv::tr
};
const QList<CommonFix> &commonFixes();

// The icon of a style by its icon name, else its group name.
char32_t styleIconFor(const AiStyle &style);
QString iconText(char32_t codePoint);

// Effects and backgrounds interleaved, the longer list's rest at the end.
// backgroundsPossible false leaves the backgrounds out: their people could
// not be put on them.
QList<StyleChoice> styleChoices(const AiAccountStatus &status, bool backgroundsPossible = true);
// The state's: none without a status; backgrounds only while the matting
// model is loaded.
QList<StyleChoice> styleChoices(const AiStudioState &state);

void setFixMode(AiStudioState &state, bool fixMode);
void selectStyle(AiStudioState &state, const StyleChoice &choice);
void clearSelectedStyle(AiStudioState &state);
// The prompt field's listener: a non-empty prompt drops the chosen style.
void onPromptChanged(AiStudioState &state, const QString &text);
void pickRandomStyle(AiStudioState &state);
// The fix's prompt into the field, the cursor at its end, the field focused
// (when the studio shows one).
void applyCommonFix(AiStudioState &state, const CommonFix &fix);

// What the create bar shows for the state now.
struct CreateBarLook
{
    std::optional<StyleChoice> style; // none in fix mode
    int cost = 1;
    bool hasInput = false;
    bool shortOfCredits = false; // by the balance alone
    std::optional<QString> blockText;
    bool canCreate = false;
    bool buys = false; // the create button opens the purchase dialog
    QString tooltip;
    QString hint;
};
CreateBarLook createBarLook(const AiStudioState &state);

// True when the balance less the credits running jobs hold covers the cost,
// after a purchase when it did not.
QCoro::Task<bool> ensureCredits(AiStudioState &state, int cost, QWidget *context);
QCoro::Task<> submitCreation(AiStudioState &state, QWidget *context);

// A style preview is fetched only from https, or plain http on this
// computer, without redirects, at most this many bytes, and must decode as
// an image within the dimension cap; else the tile keeps its placeholder.
inline constexpr qint64 kStylePreviewMaxBytes = 4 * 1024 * 1024;
bool isAllowedPreviewUrl(const QUrl &url);
QImage decodeStylePreview(const QByteArray &bytes);

QWidget *buildCreationPanel(AiStudioState &state, QWidget *parent);
QWidget *buildCreateBar(AiStudioState &state, QWidget *parent);

} // namespace tv
