/*
 * Checks what typed reads of a channel call's arguments come to: a read looks up a key in a map
 * and yields a value, an absence or a failure. The table test wraps each typed read in a Reader,
 * which hides the type and flattens the result to an Outcome, so that kinds as different as bool
 * and StringList run through one loop. The later tests look at what that flattening drops: the key
 * and message of a failure, the fallback of valueOr, where the value pointed to lives, and records
 * that are not maps.
 */
#include "channels/channel_args.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tv::channels;

namespace {

// What one read came to, in words a table can hold.
struct Outcome
{
    // Missing and WrongKind are both failures, told apart by the failure's missing flag; Absent is
    // not a failure.
    enum { Value, Absent, Missing, WrongKind } state;
    std::string shown = {}; // debugString of the value read
};

// Rules out a value and an absence before it touches failure(). The value goes back through
// debugString, whose text also carries the kind: an int64 shows as "-5L" and a double as "2d", so
// a read that yields the wrong type fails on the text as well.
template<typename K> Outcome outcomeOf(const ArgOf<K> &arg)
{
    if (arg.hasValue()) {
        // A StringList is turned into an EncodableList element by element before it is wrapped, so
        // it prints like a list that was sent.
        if constexpr (std::is_same_v<K, StringList>) {
            EncodableList shown(arg->begin(), arg->end());
            return {Outcome::Value, debugString(EncodableValue(shown))};
        } else {
            return {Outcome::Value, debugString(EncodableValue(*arg))};
        }
    }
    if (arg.isAbsent())
        return {Outcome::Absent};
    // shown stays empty without a value, which is what the rows that give no text expect.
    return {arg.failure().missing ? Outcome::Missing : Outcome::WrongKind};
}

using Reader = std::function<Outcome(const EncodableMap &)>;

// The key is fixed to "k", the one the table's loop fills in. The null rule is captured by value
// because the Reader outlives this call.
template<typename K> Reader requiredRead(IfNull ifNull)
{
    return [ifNull](const EncodableMap &m) { return outcomeOf<K>(required<K>(m, "k", ifNull)); };
}

// Differs from requiredRead for a key that was not sent: Absent here, Missing there.
template<typename K> Reader optionalRead(IfNull ifNull)
{
    return [ifNull](const EncodableMap &m) { return outcomeOf<K>(optional<K>(m, "k", ifNull)); };
}

struct Row
{
    const char *tag;
    Reader read;
    // A null that was sent is an EncodableValue() held in here. The two differ: for an optional
    // read under IfNull::Fails, nullopt gives Absent and a held null gives WrongKind.
    std::optional<EncodableValue> sent; // nullopt: the key is not in the map
    Outcome expected;
};

// Widening goes one way: int32 -5 reads as an int64 and int32 2 reads as a Number. Number refuses
// an int64, and int64 refuses the real 2.0 although it is whole.
TEST(ChannelArgs, KindsNullsAndMissingKeys)
{
    // Lets a row mix kinds in one list, or build an empty one, which passes as a StringList
    // because no element contradicts it.
    const auto list = [](std::initializer_list<EncodableValue> items) { return EncodableValue(EncodableList(items)); };
    const std::vector<Row> rows = {
        // Strict kinds: nothing is converted that the kind does not name.
        {"int32 as int32", requiredRead<int32_t>(IfNull::Absent), EncodableValue(int32_t(7)), {Outcome::Value, "7"}},
        {"int64 is not an int32",
         requiredRead<int32_t>(IfNull::Absent),
         EncodableValue(int64_t(7)),
         {Outcome::WrongKind}},
        {"a real is not an int32", requiredRead<int32_t>(IfNull::Absent), EncodableValue(7.0), {Outcome::WrongKind}},
        {"an int32 is not a bool",
         requiredRead<bool>(IfNull::Absent),
         EncodableValue(int32_t(1)),
         {Outcome::WrongKind}},
        {"a string is not a number", requiredRead<Number>(IfNull::Absent), EncodableValue("3"), {Outcome::WrongKind}},
        {"int32 widens to int64",
         requiredRead<int64_t>(IfNull::Absent),
         EncodableValue(int32_t(-5)),
         {Outcome::Value, "-5L"}},
        {"int64 as int64",
         requiredRead<int64_t>(IfNull::Absent),
         EncodableValue(int64_t(1) << 40),
         {Outcome::Value, "1099511627776L"}},
        {"a real is not an int64", requiredRead<int64_t>(IfNull::Absent), EncodableValue(2.0), {Outcome::WrongKind}},
        {"double takes no int32",
         requiredRead<double>(IfNull::Absent),
         EncodableValue(int32_t(2)),
         {Outcome::WrongKind}},
        {"Number takes an int32",
         requiredRead<Number>(IfNull::Absent),
         EncodableValue(int32_t(2)),
         {Outcome::Value, "2d"}},
        {"Number takes a double", requiredRead<Number>(IfNull::Absent), EncodableValue(0.5), {Outcome::Value, "0.5d"}},
        {"Number takes no int64",
         requiredRead<Number>(IfNull::Absent),
         EncodableValue(int64_t(2)),
         {Outcome::WrongKind}},
        {"string list", requiredRead<StringList>(IfNull::Absent), list({"a", "b"}), {Outcome::Value, "[\"a\", \"b\"]"}},
        {"a string list with a number in it",
         requiredRead<StringList>(IfNull::Absent),
         list({"a", int32_t(1)}),
         {Outcome::WrongKind}},
        {"an empty string list", requiredRead<StringList>(IfNull::Absent), list({}), {Outcome::Value, "[]"}},

        // Not sent, and null under either rule.
        {"required, not sent", requiredRead<std::string>(IfNull::Absent), std::nullopt, {Outcome::Missing}},
        {"required, null as absent", requiredRead<std::string>(IfNull::Absent), EncodableValue(), {Outcome::Missing}},
        {"required, null fails", requiredRead<std::string>(IfNull::Fails), EncodableValue(), {Outcome::WrongKind}},
        {"optional, not sent", optionalRead<std::string>(IfNull::Fails), std::nullopt, {Outcome::Absent}},
        {"optional, null as absent", optionalRead<std::string>(IfNull::Absent), EncodableValue(), {Outcome::Absent}},
        {"optional, null fails", optionalRead<std::string>(IfNull::Fails), EncodableValue(), {Outcome::WrongKind}},
        {"optional of another kind",
         optionalRead<std::string>(IfNull::Absent),
         EncodableValue(true),
         {Outcome::WrongKind}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        // The unrelated key keeps the map from being empty, so the rows with nothing sent test a
        // failed lookup among other entries.
        EncodableMap m {{EncodableValue("other"), EncodableValue(int32_t(1))}};
        if (row.sent)
            m[EncodableValue("k")] = *row.sent;
        Outcome got = row.read(m);
        // The state needs its own check, since the empty text is the same for Absent, Missing and
        // WrongKind.
        EXPECT_EQ(got.state, row.expected.state);
        EXPECT_EQ(got.shown, row.expected.shown);
    }
}

// A message is the key, a colon and the reason. argumentAs is handed the value itself, so its
// second parameter serves as the name to report; a null there counts as the wrong kind.
TEST(ChannelArgs, FailuresNameTheKeyAndTheKind)
{
    EncodableMap m {{EncodableValue("rows"), EncodableValue(int64_t(2))}};
    auto rows = required<int32_t>(m, "rows", IfNull::Absent);
    ASSERT_TRUE(rows.isFailure());
    EXPECT_EQ(rows.failure().key, "rows");
    EXPECT_EQ(rows.failure().message(), "rows: expected a 32-bit integer");
    EXPECT_EQ(required<int32_t>(m, "columns", IfNull::Absent).failure().message(), "columns: missing");
    EXPECT_EQ(argumentAs<int32_t>(EncodableValue(), "jobId").failure().message(), "jobId: expected a 32-bit integer");
}

// valueOr hides a failure as well as an absence: the text at "w" and the unsent "x" both give 9. A
// caller that has to report a wrong kind must look at the Arg before it falls back.
TEST(ChannelArgs, ValueOrTakesTheFallbackForAbsentAndWrongKinds)
{
    EncodableMap m {{EncodableValue("w"), EncodableValue("wide")}, {EncodableValue("h"), EncodableValue(int32_t(3))}};
    EXPECT_EQ(optional<int32_t>(m, "w", IfNull::Absent).valueOr(9), 9);
    EXPECT_EQ(optional<int32_t>(m, "x", IfNull::Absent).valueOr(9), 9);
    EXPECT_EQ(optional<int32_t>(m, "h", IfNull::Absent).valueOr(9), 3);
}

TEST(ChannelArgs, ListsAreReadWhereTheyLie)
{
    EncodableMap m {{EncodableValue("rgba"), EncodableValue(std::vector<uint8_t>(16, 7))}};
    auto bytes = required<std::vector<uint8_t>>(m, "rgba", IfNull::Absent);
    ASSERT_TRUE(bytes);
    // getIf gives the address inside the map's own value, so equal pointers mean that the Arg
    // refers into the map and must not outlive it.
    EXPECT_EQ(bytes.get(), m.begin()->second.getIf<std::vector<uint8_t>>()) << "a byte list is not copied";

    // A copied Arg that holds a converted value points at its own copy.
    auto widened
        = required<int64_t>(EncodableMap {{EncodableValue("n"), EncodableValue(int32_t(4))}}, "n", IfNull::Absent);
    // The map was a temporary and is gone by now, so the widened 4 has to live in the Arg itself.
    // A copy that kept the old pointer would refer to storage inside the first Arg and dangle once
    // that one is destroyed.
    auto copy = widened;
    EXPECT_EQ(*copy, 4);
    EXPECT_NE(copy.get(), widened.get());
}

// A record that is not a map acts like an empty one: a required read reports the key as missing,
// not as the wrong kind. A null record is absent even under IfNull::Fails, because that rule
// concerns the value at the key, not the record.
TEST(ChannelArgs, RecordsThatAreNotMapsHaveNoKeys)
{
    EXPECT_TRUE(required<std::string>(EncodableValue("text"), "path", IfNull::Absent).failure().missing);
    EXPECT_TRUE(optional<std::string>(EncodableValue(), "path", IfNull::Fails).isAbsent());
    EncodableValue record(EncodableMap {{EncodableValue("path"), EncodableValue("/a")}});
    EXPECT_EQ(*required<std::string>(record, "path", IfNull::Absent), "/a");
}

} // namespace
