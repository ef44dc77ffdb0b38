#pragma once

// A start that runs once at a time: whoever asks while it runs waits for it
// and gets its outcome instead of starting a second one. A failed start
// can be asked for again. GUI thread only.

#include "app/core/completion.h"
#include "app/core/result.h"

#include <QCoroTask>

#include <functional>
#include <optional>

namespace tv {

class SharedStart
{
public:
    QCoro::Task<Result<>> run(std::function<QCoro::Task<Result<>>()> start);

private:
    std::optional<Completion<Result<>>> m_running;
};

} // namespace tv
