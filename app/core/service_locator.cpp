/*
 * Keeps services in a list of type-erased entries and finds them by comparing type indexes from
 * the front. add() appends an entry that holds either an instance or a factory; lookup() runs a
 * factory at the first request and keeps the result in the same entry. Teardown takes that list
 * from the back.
 */
#include "app/core/service_locator.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>

namespace tv {

struct ServiceLocator::Entry
{
    std::type_index type;
    std::string name;
    // The deleter was set where the type was still known and casts back to it, so dropping the
    // entry runs the right destructor.
    std::shared_ptr<void> instance;
    // Empty for a service registered as an instance, and again once lookup() has taken it.
    std::function<std::shared_ptr<void>()> factory;
};

ServiceLocator::ServiceLocator() = default;

ServiceLocator::~ServiceLocator()
{
    // Emptied by hand because a vector's own destructor promises no last-to-first order.
    resetForTesting();
}

std::string ServiceLocator::typeName(const std::type_info &type)
{
    int status = 0;
    char *demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string out = (status == 0 && demangled) ? demangled : type.name();
    // __cxa_demangle allocates with malloc, so the buffer is freed here, after its text was
    // copied; freeing null is harmless.
    std::free(demangled);
    return out;
}

void ServiceLocator::add(const std::type_info &type, std::shared_ptr<void> instance,
                         std::function<std::shared_ptr<void>()> factory)
{
    if (contains(type))
        throw StateError("ServiceLocator: " + typeName(type) + " is already registered");
    m_entries.push_back(std::make_unique<Entry>(Entry {type, typeName(type), std::move(instance), std::move(factory)}));
}

void *ServiceLocator::lookup(const std::type_info &type, bool required)
{
    const std::type_index wanted(type);
    for (auto &entry : m_entries) {
        if (entry->type != wanted)
            continue;
        if (!entry->instance && entry->factory) {
            // Moved out first: a factory that looks itself up must fail
            // loudly rather than recurse.
            auto factory = std::move(entry->factory);
            entry->factory = nullptr;
            entry->instance = factory();
        }
        // Reached when the factory returned null, or when a running factory asks for its own type
        // through get(): the factory is already taken and the instance not yet set. find() gets
        // null instead.
        if (!entry->instance && required)
            throw StateError("ServiceLocator: " + entry->name + " is registered without an instance");
        return entry->instance.get();
    }
    if (required)
        throw StateError("ServiceLocator: " + typeName(type)
                         + " is not registered; start-up registers every service before the first screen");
    return nullptr;
}

bool ServiceLocator::contains(const std::type_info &type) const
{
    const std::type_index wanted(type);
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const auto &e) { return e->type == wanted; });
}

std::vector<std::string> ServiceLocator::registrationOrder() const
{
    std::vector<std::string> out;
    out.reserve(m_entries.size());
    for (const auto &entry : m_entries)
        out.push_back(entry->name);
    return out;
}

void ServiceLocator::resetForTesting()
{
    // Later services hold earlier ones (the queue monitor holds the print
    // progress), so they go first.
    while (!m_entries.empty())
        m_entries.pop_back();
}

ServiceLocator &serviceLocator()
{
    // Never destroyed: services are QObjects and must not outlive the
    // application object in a static destructor.
    static ServiceLocator *locator = new ServiceLocator;
    return *locator;
}

} // namespace tv
