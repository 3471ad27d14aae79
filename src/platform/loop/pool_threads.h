#pragma once

namespace kestran {

// Qt spreads large fills and image conversions over its global thread pool, and each new pool
// thread makes an event loop that needs a descriptor: at the open-file limit GLib ends the
// process there ("Creating pipes for GWakeup"). Makes the pool's one thread at once and keeps
// it for the life of the process, so that painting never needs a new descriptor.
void keepQtPoolThreads();

} // namespace kestran
