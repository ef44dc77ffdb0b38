#pragma once

// Stand-in until the AI web client is built: a notifier that is not loading
// and holds no account data, created at start-up and registered.

#include <QObject>

namespace tv {

class AiCreditsService : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    bool isLoading() const { return false; }
    bool hasAccount() const { return false; }

signals:
    void changed();
};

} // namespace tv
