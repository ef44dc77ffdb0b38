#pragma once

// The client of the AI web API, as far as it is built: the read side of the
// account status that the copy-count dialog shows (the status, whether a
// request runs, the last request's error) and its change notice. The web
// client is not built yet, so the service holds no status, and a status
// request ends at once with the not-available text as its error.

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

class QWidget;

namespace tv {

struct AiAccountStatus
{
    int balance = 0; // reply key "balance"
    int countCost = 2; // "cost_count"
    int countMax = 120; // "count_max"
    bool countAvailable = false; // "count_available"

    friend bool operator==(const AiAccountStatus &, const AiAccountStatus &) = default;
};

class AiCreditsService : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    const std::optional<AiAccountStatus> &status() const { return m_status; }
    bool isLoading() const { return m_loading; }
    const std::optional<QString> &errorMessage() const { return m_error; }

    // Joins the status request that runs, or starts one; the fields change
    // and changed() tells when it ends. Nothing waits for it.
    virtual void fetchStatus();

signals:
    // The status, the loading flag or the error message changed.
    void changed();

protected:
    // Sets all three and tells the listeners when any of them changed.
    void setState(std::optional<AiAccountStatus> status, bool loading, std::optional<QString> error);

private:
    std::optional<AiAccountStatus> m_status;
    bool m_loading = false;
    std::optional<QString> m_error;
};

// The credits purchase dialog; completes when it closes. Not built yet: it
// says so.
QCoro::Task<> showAiCreditsDialog(QWidget *parent, std::optional<QString> message = std::nullopt);

} // namespace tv
