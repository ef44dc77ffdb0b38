/*
 * Checks two small building blocks: a locator that hands out one object per type, and a result
 * that holds either a value or a failure. The locator tests follow an object from registration
 * through lookup to the end of the locator, using a type that counts its own constructions and
 * destructions. The result tests fold both kinds of outcome and compare results built from equal
 * and unequal failures.
 */
#include "app/core/result.h"
#include "app/core/service_locator.h"

#include <gtest/gtest.h>

using namespace tv;

namespace {

// The counts are static, so they outlive the objects and can still be read after the locator is
// gone. They also outlast a test, so a test must reset them first.
struct Counter
{
    static inline int made = 0;
    static inline int destroyed = 0;
    Counter() { ++made; }
    ~Counter() { ++destroyed; }
};

struct NeverRegistered
{
};

} // namespace

TEST(ServiceLocator, LooksUpByTypeAndNamesAMissingOne)
{
    ServiceLocator locator;
    locator.registerSingleton(std::make_unique<int>(7));
    EXPECT_EQ(locator.get<int>(), 7);
    // find answers an unknown type with null, while get throws for it.
    EXPECT_EQ(locator.find<NeverRegistered>(), nullptr);
    // Caught by hand instead of with EXPECT_THROW, because the message has to name the type that
    // was asked for.
    try {
        locator.get<NeverRegistered>();
        FAIL() << "a lookup of an unregistered type must not succeed";
    } catch (const StateError &e) {
        EXPECT_NE(std::string(e.what()).find("NeverRegistered"), std::string::npos) << e.what();
    }
    EXPECT_THROW(locator.registerSingleton(std::make_unique<int>(8)), StateError) << "each type once";
    // The refused second registration must leave the first object in place: still 7, not 8.
    EXPECT_EQ(locator.get<int>(), 7);
}

TEST(ServiceLocator, AFactoryRunsAtTheFirstLookupOnly)
{
    Counter::made = Counter::destroyed = 0;
    {
        ServiceLocator locator;
        locator.registerLazySingleton<Counter>([] { return std::make_unique<Counter>(); });
        EXPECT_EQ(Counter::made, 0) << "registered lazily";
        // The first get runs the factory; the second must return the same address without running
        // it again.
        Counter *first = &locator.get<Counter>();
        Counter *second = &locator.get<Counter>();
        EXPECT_EQ(first, second);
        EXPECT_EQ(Counter::made, 1);
        // The name is the readable form of the C++ type, with its namespace, not the mangled
        // symbol.
        EXPECT_EQ(locator.registrationOrder(), std::vector<std::string> {"(anonymous namespace)::Counter"});
    }
    // The locator owns what the factory made: leaving the block destroys the one object exactly
    // once.
    EXPECT_EQ(Counter::destroyed, 1);
}

TEST(Result, FoldCallsOneSideOnly)
{
    int successCalls = 0;
    int failureCalls = 0;
    const Result<int> failed = ResultFailure(GeneralFailure(QStringLiteral("x")));
    // The failure handler comes first and the success handler second; fold returns what the chosen
    // one returns.
    const int a = failed.fold(
        [&](const AppFailure &) {
            ++failureCalls;
            return -1;
        },
        [&](int v) {
            ++successCalls;
            return v;
        });
    EXPECT_EQ(a, -1);
    EXPECT_EQ(successCalls, 0);
    const Result<int> ok = ResultSuccess(5);
    const int b = ok.fold(
        [&](const AppFailure &) {
            ++failureCalls;
            return -1;
        },
        [&](int v) {
            ++successCalls;
            return v;
        });
    EXPECT_EQ(b, 5);
    // Counted over both folds: the failed result ran the failure handler once, and the successful
    // one did not add to it.
    EXPECT_EQ(failureCalls, 1);
    EXPECT_EQ(successCalls, 1);

    // A result without a value calls its success handler with no argument.
    const Result<> done = ResultSuccess();
    EXPECT_TRUE(done.fold([](const AppFailure &) { return false; }, [] { return true; }));
}

TEST(Result, FailureEquality)
{
    struct Row
    {
        const char *tag;
        AppFailure a;
        AppFailure b;
        bool equal;
    };
    // Both sides are held as plain AppFailure, so what tells two kinds apart has to survive that
    // conversion.
    const Row rows[] = {
        {"same message, no code", GeneralFailure(QStringLiteral("m")), GeneralFailure(QStringLiteral("m")), true},
        {"different codes", GeneralFailure(QStringLiteral("m"), QStringLiteral("GRID_ERROR")),
         GeneralFailure(QStringLiteral("m"), QStringLiteral("PREPARE_ERROR")), false},
        {"code against none", GeneralFailure(QStringLiteral("m"), QStringLiteral("GRID_ERROR")),
         GeneralFailure(QStringLiteral("m")), false},
        {"different kinds", FileMissingFailure(QStringLiteral("m")), ImageDecodeFailure(QStringLiteral("m")), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        EXPECT_EQ(row.a == row.b, row.equal);
        // Wrapping the failures in results must not change the answer.
        EXPECT_EQ(Result<int>(ResultFailure(row.a)) == Result<int>(ResultFailure(row.b)), row.equal);
    }
    EXPECT_EQ(ExportFailure(QStringLiteral("m")).code, QStringLiteral("EXPORT_ERROR"));
    EXPECT_EQ(notAvailableFailure().code, QStringLiteral("NOT_AVAILABLE"));
    EXPECT_FALSE(Result<int>(ResultSuccess(1)) == Result<int>(ResultSuccess(2)));
}
