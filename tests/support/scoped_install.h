#pragma once

namespace kestran {

// Installs a fake as the shared service for the life of the guard.
template <class Service> class ScopedInstall {
public:
    explicit ScopedInstall(Service& fake) { Service::install(&fake); }
    ~ScopedInstall() { Service::install(nullptr); }
    ScopedInstall(const ScopedInstall&) = delete;
    ScopedInstall& operator=(const ScopedInstall&) = delete;
};

} // namespace kestran
