#pragma once

// The registry of the application's services by type. Start-up fills it in
// a fixed order before the first screen; afterwards it is only read, on the
// GUI thread. Each type is registered once and never removed.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace tv {

// A programming error: a lookup of a type that was never registered, or a
// second registration of one.
class StateError : public std::logic_error
{
public:
    using std::logic_error::logic_error;
};

class ServiceLocator
{
public:
    ServiceLocator();
    ~ServiceLocator();
    ServiceLocator(const ServiceLocator &) = delete;
    ServiceLocator &operator=(const ServiceLocator &) = delete;

    // The registry keeps the instance until the process ends.
    template<typename T> void registerSingleton(std::unique_ptr<T> instance)
    {
        std::shared_ptr<void> held(instance.release(), [](void *p) { delete static_cast<T *>(p); });
        add(typeid(T), std::move(held), {});
    }

    // Made by the factory at the first lookup, then kept.
    template<typename T> void registerLazySingleton(std::function<std::unique_ptr<T>()> factory)
    {
        add(typeid(T), {}, [factory = std::move(factory)]() -> std::shared_ptr<void> {
            std::unique_ptr<T> made = factory();
            return std::shared_ptr<void>(made.release(), [](void *p) { delete static_cast<T *>(p); });
        });
    }

    // Throws StateError naming the type when T was never registered.
    template<typename T> T &get() { return *static_cast<T *>(lookup(typeid(T), true)); }

    // Null when T was never registered.
    template<typename T> T *find() { return static_cast<T *>(lookup(typeid(T), false)); }

    template<typename T> bool isRegistered() const { return contains(typeid(T)); }

    // Readable type names in registration order, for the start-up checks.
    std::vector<std::string> registrationOrder() const;

    // Tests run start-up more than once per process: destroys every
    // instance, the latest registered first, and empties the registry.
    void resetForTesting();

    static std::string typeName(const std::type_info &type);

private:
    struct Entry;
    void add(const std::type_info &type, std::shared_ptr<void> instance,
             std::function<std::shared_ptr<void>()> factory);
    void *lookup(const std::type_info &type, bool required);
    bool contains(const std::type_info &type) const;

    std::vector<std::unique_ptr<Entry>> m_entries; // in registration order
};

// The application's one registry, made at first use.
ServiceLocator &serviceLocator();

// Registers instance with the registry, which keeps it, and hands back the
// reference the composition root passes on to what needs it.
template<typename T> T &registerOwned(ServiceLocator &locator, std::unique_ptr<T> instance)
{
    T *raw = instance.get();
    locator.registerSingleton<T>(std::move(instance));
    return *raw;
}

// The registered instance of T; a StateError when there is none.
template<typename T> T &locate()
{
    return serviceLocator().get<T>();
}

} // namespace tv
