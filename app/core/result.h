#pragma once

// The outcome of a fallible operation: a value or an AppFailure. Errors are
// values here; nothing throws across a module boundary.

#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace tv {

struct AppFailure
{
    enum class Kind { General, ImageDecode, Export, FileMissing };

    Kind kind = Kind::General;
    QString message; // already translated where it is meant for the user
    std::optional<QString> code; // capitals with underscores, absent when none

    friend bool operator==(const AppFailure &a, const AppFailure &b)
    {
        return a.kind == b.kind && a.message == b.message && a.code == b.code;
    }
};

inline AppFailure GeneralFailure(QString message, std::optional<QString> code = std::nullopt)
{
    return {AppFailure::Kind::General, std::move(message), std::move(code)};
}
inline AppFailure ImageDecodeFailure(QString message)
{
    return {AppFailure::Kind::ImageDecode, std::move(message), std::nullopt};
}
inline AppFailure ExportFailure(QString message)
{
    return {AppFailure::Kind::Export, std::move(message), QStringLiteral("EXPORT_ERROR")};
}
inline AppFailure FileMissingFailure(QString message)
{
    return {AppFailure::Kind::FileMissing, std::move(message), std::nullopt};
}

// The failure code of operations whose subsystem is not built yet.
inline constexpr const char *kNotAvailableCode = "NOT_AVAILABLE";

// The one failure such an operation answers: a GeneralFailure with that code
// and its UI text in the current language.
AppFailure notAvailableFailure();

template<typename T> struct ResultSuccessValue
{
    T value;
};

struct ResultFailureValue
{
    AppFailure failure;
};

template<typename T> ResultSuccessValue<T> ResultSuccess(T value)
{
    return {std::move(value)};
}

struct VoidValue
{
    friend bool operator==(const VoidValue &, const VoidValue &) = default;
};

inline ResultSuccessValue<VoidValue> ResultSuccess()
{
    return {VoidValue {}};
}

inline ResultFailureValue ResultFailure(AppFailure failure)
{
    return {std::move(failure)};
}

template<typename T = void> class [[nodiscard]] Result
{
public:
    using ValueType = std::conditional_t<std::is_void_v<T>, VoidValue, T>;

    Result(ResultSuccessValue<ValueType> s)
        : m_state(std::in_place_index<0>, std::move(s.value))
    {
    }
    template<typename U,
             typename = std::enable_if_t<std::is_convertible_v<U, ValueType> && !std::is_same_v<U, ValueType>>>
    Result(ResultSuccessValue<U> s)
        : m_state(std::in_place_index<0>, ValueType(std::move(s.value)))
    {
    }
    Result(ResultFailureValue f)
        : m_state(std::in_place_index<1>, std::move(f.failure))
    {
    }

    bool isSuccess() const { return m_state.index() == 0; }
    bool isFailure() const { return m_state.index() == 1; }

    const ValueType &value() const { return std::get<0>(m_state); }
    ValueType &value() { return std::get<0>(m_state); }
    const AppFailure &failure() const { return std::get<1>(m_state); }

    template<typename OnFailure, typename OnSuccess> auto fold(OnFailure &&onFailure, OnSuccess &&onSuccess) const
    {
        if (isSuccess()) {
            if constexpr (std::is_void_v<T>)
                return onSuccess();
            else
                return onSuccess(value());
        }
        return onFailure(failure());
    }

    friend bool operator==(const Result &a, const Result &b) { return a.m_state == b.m_state; }

private:
    std::variant<ValueType, AppFailure> m_state;
};

} // namespace tv
