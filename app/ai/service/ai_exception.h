#pragma once

// The error of every request to the AI web API, with its message ready to
// show, and the outcome type of those requests.

#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace tv {

struct AiException
{
    QString message; // shown as it is: the server's own text or one of ours
    QString code = {}; // "not_installed", "offline", "timeout", the server's code or empty
    std::optional<int> balance = {}; // the balance the server sent with a refusal

    QString toString() const { return QStringLiteral("AiException(") + code + QStringLiteral("): ") + message; }

    friend bool operator==(const AiException &, const AiException &) = default;
};

// A request's value or its AiException.
template<typename T> class [[nodiscard]] AiResult
{
public:
    AiResult(T value)
        : m_state(std::in_place_index<0>, std::move(value))
    {
    }
    AiResult(AiException error)
        : m_state(std::in_place_index<1>, std::move(error))
    {
    }

    bool isSuccess() const { return m_state.index() == 0; }
    const T &value() const { return std::get<0>(m_state); }
    T &value() { return std::get<0>(m_state); }
    const AiException &error() const { return std::get<1>(m_state); }

private:
    std::variant<T, AiException> m_state;
};

} // namespace tv
